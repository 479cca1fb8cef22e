#!/usr/bin/env bash
# Checks the Debian package as the distribution would, then as a player gets it:
#   - the package, the binary's --version, the metadata, the changelog and the manual page all
#     carry the CMake project's version;
#   - lintian reports no error and no warning;
#   - the package holds the binary in /usr/games, the desktop entry, the AppStream metadata, the
#     icons at every size, the manual page, copyright and changelog.gz, and nothing unexpected;
#   - Depends names exactly the packages of the libraries the binary is linked with;
#   - appstreamcli and desktop-file-validate accept the metadata and the desktop entry as
#     installed; man reads the manual page without a warning;
#   - unpacked into a scratch root (never the machine's own), the binary starts to the title,
#     its window icons the package's (the 32-pixel one among them), its window class (WM_CLASS) the one the
#     desktop entry names (its id or StartupWMClass), so that docks group it with its launcher.
# Usage: tests/package/check_deb.sh PACKAGE.deb E2E_DUMP_TABLES
set -euo pipefail
deb=$(realpath "${1:?usage: check_deb.sh PACKAGE.deb E2E_DUMP_TABLES}")
tables=$(realpath "${2:?usage: check_deb.sh PACKAGE.deb E2E_DUMP_TABLES}")
here=$(cd "$(dirname "$0")" && pwd)
version=$(sed -n 's/^project(kazum VERSION \([^ ]*\) .*/\1/p' "$here/../../CMakeLists.txt")
id=$(sed -n 's/^set(KAZUM_APP_ID \(.*\))$/\1/p' "$here/../../CMakeLists.txt")
arch=$(dpkg --print-architecture)

passed=0
failed=0
check() {  # check NAME COMMAND...: runs one check, reports it, counts it
  local name=$1; shift
  local out
  if out=$("$@" 2>&1); then
    echo "ok   $name"
    passed=$((passed + 1))
  else
    echo "FAIL $name"
    echo "$out" | sed 's/^/     /'
    failed=$((failed + 1))
  fi
}

root=$(mktemp -d "${TMPDIR:-/tmp}/kazum-deb-root.XXXXXX")
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"

file_name() {
  [ "$(basename "$deb")" = "kazum_${version}_${arch}.deb" ] ||
    { echo "named $(basename "$deb"), not kazum_${version}_${arch}.deb"; return 1; }
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || { echo "Version: $(dpkg-deb -f "$deb" Version)"; return 1; }
}

lintian_clean() {
  # Root is fine here: lintian only reads the package. Informational tags are not failures.
  local out
  out=$(lintian --fail-on error,warning --display-level '>=warning' "$deb" 2>&1 |
        grep -v '^running with root privileges' || true)
  echo "$out"
  lintian --fail-on error,warning "$deb" > /dev/null 2>&1 && [ -z "$out" ]
}

file_list() {
  local expected=(
    ./usr/games/kazum
    "./usr/share/applications/$id.desktop"
    "./usr/share/metainfo/$id.metainfo.xml"
    ./usr/share/icons/hicolor/32x32/apps/kazum.png
    ./usr/share/icons/hicolor/48x48/apps/kazum.png
    ./usr/share/icons/hicolor/64x64/apps/kazum.png
    ./usr/share/icons/hicolor/128x128/apps/kazum.png
    ./usr/share/icons/hicolor/256x256/apps/kazum.png
    ./usr/share/icons/hicolor/scalable/apps/kazum.svg
    ./usr/share/man/man6/kazum.6.gz
    ./usr/share/doc/kazum/copyright
    ./usr/share/doc/kazum/changelog.gz
  )
  local listed
  listed=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
  diff <(printf '%s\n' "${expected[@]}" | sort) <(echo "$listed") ||
    { echo "(< expected only, > in the package only)"; return 1; }
  dpkg-deb -c "$deb" | awk '$6 == "./usr/games/kazum" && $1 != "-rwxr-xr-x" {exit 1}' ||
    { echo "/usr/games/kazum is not an executable of mode 755"; return 1; }
}

depends_from_binary() {
  # The packages that own the libraries in the binary's NEEDED entries, found on this machine.
  local want=() lib path owner
  for lib in $(objdump -p "$root/usr/games/kazum" | awk '$1 == "NEEDED" {print $2}'); do
    path=$(ldconfig -p | awk -v l="$lib" '$1 == l && $NF ~ /^\// {print $NF; exit}')
    [ -n "$path" ] || { echo "no $lib on this machine"; return 1; }
    owner=$(dpkg -S "$path" 2>/dev/null || dpkg -S "$(realpath "$path")" 2>/dev/null) ||
      { echo "no package owns $path"; return 1; }
    want+=("$(echo "$owner" | head -1 | cut -d: -f1)")
  done
  local got
  got=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | sort -u)
  echo "Depends: $(dpkg-deb -f "$deb" Depends)"
  diff <(printf '%s\n' "${want[@]}" | sort -u) <(echo "$got") ||
    { echo "(< a linked library's package, > in Depends only)"; return 1; }
  # Versions come from the libraries' symbols files, as dpkg-shlibdeps writes them.
  dpkg-deb -f "$deb" Depends | grep -q 'libsdl2-2.0-0 (>= '
}

icon_sizes() {
  /usr/bin/python3 - "$root/usr/share/icons/hicolor" <<'PY'
import os, sys
from PIL import Image
base = sys.argv[1]
bad = []
for size in (32, 48, 64, 128, 256):
    with Image.open(os.path.join(base, f"{size}x{size}", "apps", "kazum.png")) as im:
        if im.size != (size, size):
            bad.append(f"{size}x{size} icon is {im.size}")
        # Crisp: no colour but the design's (black, green, red, yellow) and no partial alpha.
        colours = {c for _, c in im.convert("RGBA").getcolors(1 << 20)}
        extra = {c for c in colours if c[3] not in (0, 255) or (c[3] == 255 and c[:3] not in
                 {(0, 0, 0), (0x55, 0xFF, 0x55), (0xFF, 0x55, 0x55), (0xFF, 0xFF, 0x55)})}
        if extra:
            bad.append(f"{size}x{size} icon has blended pixels: {sorted(extra)[:4]}")
print("\n".join(bad))
sys.exit(1 if bad else 0)
PY
}

man_page() {
  local out
  out=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z \
        "$root/usr/share/man/man6/kazum.6.gz" 2>&1 > /dev/null)
  [ -z "$out" ] || { echo "$out"; return 1; }
  zcat "$root/usr/share/man/man6/kazum.6.gz" | grep -q "\"kazum $version\"" ||
    { echo "the manual page does not name version $version"; return 1; }
}

metainfo_version() {
  grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/$id.metainfo.xml" ||
    { echo "the metainfo's release is not $version"; return 1; }
  zcat "$root/usr/share/doc/kazum/changelog.gz" | head -1 | grep -q "^kazum ($version) " ||
    { echo "the changelog's first entry is not $version"; return 1; }
}

binary_version() {
  local out
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/games/kazum" --version) || return 1
  [ "$out" = "kazum $version" ] || { echo "kazum --version printed '$out', not 'kazum $version'"; return 1; }
}

check "package name and version" file_name
check "installed kazum --version (no display) prints the same version" binary_version
check "lintian: no errors or warnings" lintian_clean
check "file list" file_list
check "Depends from the binary's libraries" depends_from_binary
check "appstreamcli validate --no-net" appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml"
check "appstreamcli validate-tree --no-net (metadata, desktop entry and icon together)" \
  appstreamcli validate-tree --no-net "$root"
check "desktop-file-validate" desktop-file-validate "$root/usr/share/applications/$id.desktop"
check "icons at their sizes, crisp" icon_sizes
check "manual page" man_page
check "one version in metainfo and changelog" metainfo_version
# The e2e harness skips (77) without Xvfb and its tools; here that is a failure: deps.sh installs them.
check "installed binary starts to the title, with the package's icon and a window class the desktop entry names" /usr/bin/python3 "$here/installed_game_test.py" \
  --game "$root/usr/games/kazum" --tables "$tables" title

echo "package checks: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
