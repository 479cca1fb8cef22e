# The unit and screen test suites as WebAssembly (the emscripten build): GoogleTest compiled from
# Debian's sources (libgtest-dev's googletest package) for the target, and each test executable
# one CTest test that node runs whole, instead of one node start per discovered case.
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
# Its CMake project defines the GTest::gtest and GTest::gtest_main aliases itself.
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

find_program(KAZUM_NODE node REQUIRED)

# Replaces GoogleTest's discovery: `node --no-experimental-fetch target.js` runs every case.
function(gtest_discover_tests target)
  # NODERAWFS: the tests that read files of the source tree read them as the native ones do.
  target_link_options(${target} PRIVATE -sENVIRONMENT=node -sALLOW_MEMORY_GROWTH=1 -sEXIT_RUNTIME=1 -sNODERAWFS=1)
  set(run ${KAZUM_NODE} --no-experimental-fetch $<TARGET_FILE:${target}>)
  if(DEFINED KAZUM_WASM_LONG_${target})
    # The suite's long cases run as a test of their own, beside the rest (two cores, half the wait).
    set(long ${KAZUM_WASM_LONG_${target}})
    add_test(NAME wasm_${target} COMMAND ${run} --gtest_filter=-${long})
    add_test(NAME wasm_${target}_long COMMAND ${run} --gtest_filter=${long})
    set_tests_properties(wasm_${target}_long PROPERTIES LABELS wasm TIMEOUT 600)
  else()
    add_test(NAME wasm_${target} COMMAND ${run})
  endif()
  set_tests_properties(wasm_${target} PROPERTIES LABELS wasm TIMEOUT 600)
endfunction()
# A million driver steps take two minutes as WebAssembly, four times the rest of the suite.
set(KAZUM_WASM_LONG_game_tests DriverTest.AMillionStepsRunInConstantMemory)

# The glyph tables and palettes as the game has them, for the browser tests to read the canvas.
add_executable(web_dump_tables ${PROJECT_SOURCE_DIR}/tests/e2e/dump_tables.cpp)
target_link_libraries(web_dump_tables PRIVATE console)
target_compile_options(web_dump_tables PRIVATE ${KAZUM_WARNINGS})
target_link_options(web_dump_tables PRIVATE -sENVIRONMENT=node -sEXIT_RUNTIME=1)

# The page in headless Chromium (node's test runner, playwright-core from tests/web's lock file:
# scripts/web.sh test installs it); the page's server and scripts/relay.sh's relay; two pages in a
# simulated internet of network namespaces; both sides walking at random for 60 s at 50 ms each way.
foreach(name match page server replay controls touch online phone relay internet computer reader viewer
             online_random_walks)
  add_test(NAME web_${name} COMMAND ${KAZUM_NODE} --test ${CMAKE_CURRENT_LIST_DIR}/${name}.test.mjs
           WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
  set_tests_properties(web_${name} PROPERTIES LABELS web TIMEOUT 600
    ENVIRONMENT "KAZUM_WEB_DIR=${CMAKE_BINARY_DIR}/web;KAZUM_WEB_TABLES=$<TARGET_FILE:web_dump_tables>")
endforeach()
