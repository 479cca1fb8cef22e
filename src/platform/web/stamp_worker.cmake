# Writes WEB_DIR/sw.js from TEMPLATE with its cache's version: a digest of every file it caches,
# so that each build that changes one of them is a new service worker.
# cmake -DWEB_DIR=... -DTEMPLATE=.../sw.js -P stamp_worker.cmake
set(files index.html kazum.js kazum.wasm manifest.webmanifest kazum-192.png kazum-512.png kazum.svg)
set(all "")
foreach(f IN LISTS files)
  if(NOT EXISTS ${WEB_DIR}/${f})
    message(FATAL_ERROR "stamp_worker: ${WEB_DIR}/${f} is missing")
  endif()
  file(SHA256 ${WEB_DIR}/${f} digest)
  string(APPEND all "${digest}")
endforeach()
string(SHA256 version "${all}")
string(SUBSTRING "${version}" 0 16 version)
file(READ ${TEMPLATE} text)
string(REPLACE "@KAZUM_CACHE_VERSION@" "${version}" text "${text}")
file(WRITE ${WEB_DIR}/sw.js.new "${text}")
file(COPY_FILE ${WEB_DIR}/sw.js.new ${WEB_DIR}/sw.js ONLY_IF_DIFFERENT)
file(REMOVE ${WEB_DIR}/sw.js.new)
