#!/usr/bin/env bash
# Builds the Windows game on Debian with Debian's own packages only, and packs it as
# build-win/kazum-<version>-win64.zip (kazum.exe, README.txt and the licences).
#
# - g++-mingw-w64-x86-64-posix through cmake/mingw-w64-x86_64-posix.cmake;
# - SDL2 from Debian's source package (apt-get source libsdl2; a deb-src entry for the
#   machine's own Debian archive is added when none exists), cross-built once with CMake into
#   build-win/sdl2 as a static library (a second run keeps it), linked into kazum.exe;
# - glyphgen and icongen from a native build (scripts/host-tools.sh build-win/host).
# Usage: scripts/windows.sh [BUILD_DIR]   (default build-win)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$(realpath -m "${1:-build-win}")
mkdir -p "$out"

SDL_VERSION=2.26.5
scripts/deps.sh only build-essential cmake pkg-config fonts-pc libfreetype-dev libpng-dev \
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev dpkg-dev zip
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
apt=("${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900)

# ---- SDL2's source, from Debian
# A deb-src twin of every Debian "deb" entry the machine has (deb822 .sources files and
# one-line lists alike), when apt knows no source of libsdl2 yet.
add_deb_src() {
  local list=/etc/apt/sources.list.d/kazum-deb-src.sources tmp
  tmp=$(mktemp)
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] && [ "$f" != "$list" ] || continue
    # Stanzas of Types: deb whose URIs are a Debian archive, with the type turned into deb-src.
    awk 'function flush() { if (deb && debian) printf "%s\n", stanza; stanza = ""; deb = debian = 0 }
         /^[ \t]*$/ { flush(); next }
         /^Types:/ { deb = (" " $0 " " ~ / deb /) }
         /^URIs:/ { debian = ($0 ~ /\/debian(-security)?\/?( |$)/) }
         { line = /^Types:/ ? "Types: deb-src" : $0; stanza = stanza line "\n" }
         END { flush() }' "$f" >> "$tmp"
  done
  if [ -e /etc/apt/sources.list ]; then
    sed -nE 's/^deb (\[[^]]*\] )?([^ ]+\/debian(-security)?\/? .*)$/Types: deb-src\nURIs: \2/p' \
      /etc/apt/sources.list | awk '/^URIs:/ { n = split($0, w, " ");
        print "URIs: " w[2]; print "Suites: " w[3]; c = "Components:"; for (i = 4; i <= n; i++) c = c " " w[i];
        print c; print ""; next } { print }' >> "$tmp"
  fi
  if [ ! -s "$tmp" ]; then
    rm -f "$tmp"
    echo "no Debian archive found in /etc/apt to take SDL2's source from" >&2
    exit 1
  fi
  echo "Adding deb-src entries for the machine's Debian archive: $list"
  "${sudo[@]}" install -m 644 "$tmp" "$list"
  rm -f "$tmp"
  "${apt[@]}" update -qq
}

sdl_src=$out/sdl2-source/libsdl2-$SDL_VERSION+dfsg
sdl_prefix=$out/sdl2
# The mark names the kind of build too: a prefix of the shared library from an older run is
# built again.
sdl_mark=$sdl_prefix/.built-$SDL_VERSION-static
if [ ! -f "$sdl_mark" ]; then
  if [ ! -d "$sdl_src" ]; then
    if ! apt-get source --print-uris "libsdl2=$SDL_VERSION+dfsg-1" > /dev/null 2>&1; then
      add_deb_src
    fi
    rm -rf "$out/sdl2-source" && mkdir -p "$out/sdl2-source"
    (cd "$out/sdl2-source" && apt-get source -qq "libsdl2=$SDL_VERSION+dfsg-1")
  fi
  echo "Cross-building SDL2 $SDL_VERSION for Windows into $sdl_prefix"
  rm -rf "$out/sdl2-build" "$sdl_prefix"
  cmake -S "$sdl_src" -B "$out/sdl2-build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64-posix.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$sdl_prefix" \
    -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_TESTS=OFF -DSDL_INSTALL_TESTS=OFF > /dev/null
  cmake --build "$out/sdl2-build" -j"$(nproc)" > /dev/null
  cmake --install "$out/sdl2-build" > /dev/null
  touch "$sdl_mark"
fi

# ---- the game
scripts/host-tools.sh "$out/host" > /dev/null
cmake -S . -B "$out/game" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64-posix.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DKAZUM_WINDOWS_PREFIX="$sdl_prefix" -DKAZUM_HOST_TOOLS="$out/host" \
  -DKAZUM_BUILD_TESTS=OFF -DKAZUM_BUILD_BENCH=OFF -DKAZUM_WERROR=ON > /dev/null
cmake --build "$out/game" -j"$(nproc)" --target kazum
exe=$out/game/kazum.exe

# ---- the zip
version=$(sed -nE 's/^project\(kazum VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
name=kazum-$version-win64
stage=$out/zip/$name
rm -rf "$out/zip" && mkdir -p "$stage/licenses"
x86_64-w64-mingw32-strip -o "$stage/kazum.exe" "$exe"
sed "s/@VERSION@/$version/" data/windows/README.txt.in | sed 's/$/\r/' > "$stage/README.txt"
licence() { sed 's/$/\r/' "$1" > "$stage/licenses/$2"; }
licence LICENSE kazum.txt
licence "$sdl_src/LICENSE.txt" SDL2.txt
# The fonts' notice and the full CC BY-SA 4.0 text; Debian's copyright file of fonts-pc too.
licence LICENSE-fonts.txt fonts.txt
licence /usr/share/doc/fonts-pc/copyright fonts-pc-debian-copyright.txt
# winpthreads (linked into kazum.exe): its paragraphs of the MinGW-w64 copyright file, with the
# licence texts they name.
awk 'BEGIN { RS = ""; ORS = "\n\n" }
     /^Files: mingw-w64-libraries\/winpthreads/ && !/tests_pthread/ { print; split($0, l, "\n");
       for (i in l) if (l[i] ~ /^License: /) { sub(/^License: /, "", l[i]); want[l[i]] = 1 } }
     /^License: / { split($0, l, "\n"); sub(/^License: /, "", l[1]); text[l[1]] = $0 }
     END { for (k in want) if (k in text) print text[k] }' \
  /usr/share/doc/mingw-w64-x86-64-dev/copyright > "$out/winpthreads.txt"
licence "$out/winpthreads.txt" winpthreads.txt
rm -f "$out/$name.zip"
(cd "$out/zip" && TZ=UTC zip -q -X -r -9 "$out/$name.zip" "$name")
echo "$out/$name.zip: $(stat -c %s "$out/$name.zip") bytes"
