#!/usr/bin/env bash
# The house style's check (scripts/format.sh): it fails on a file clang-format would change and
# names it, passes a file on the style, mends what it failed, keeps apart the include blocks that
# a blank line separates (winsock2.h before windows.h); and every C++ file of the tree is on the
# style, so that a change or a merge off it fails here before CI. Exit 77 (skipped) without
# clang-format 14.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
format=$root/scripts/format.sh
command -v "${CLANG_FORMAT:-clang-format-14}" > /dev/null || {
  echo "clang-format 14 is not installed: skipped"
  exit 77
}

dir=$(mktemp -d "${TMPDIR:-/tmp}/kazum-format-test.XXXXXX")
trap 'rm -rf "$dir"' EXIT
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

# name | text | on the style
cases=(
  "spacing|int  main( ){return 0;}\n|no"
  "long_line|int f(int a, int b) { return a + b + a + b + a + b + a + b + a + b + a + b + a + b + a + b + a + b + a + b + a + b + a; }\n|no"
  "include_order|#include <vector>\n#include <string>\n|no"
  "on_style|#include <string>\n#include <vector>\n\nint f() { return 0; }\n|yes"
  "guarded_blocks|#include <winsock2.h>\n\n#include <windows.h>\n|yes"
  "one_block|#include <winsock2.h>\n#include <windows.h>\n|no"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name text on_style <<< "$c"
  file=$dir/$name.cpp
  printf "$text" > "$file"
  before=$(cat "$file")
  out=$("$format" --check "$file" 2>&1)
  code=$?
  if [ "$on_style" = yes ]; then
    [ "$code" = 0 ] || fail "$name: --check exited $code on a file on the style: $out"
    "$format" "$file"
    [ "$(cat "$file")" = "$before" ] || fail "$name: a file on the style was changed"
    continue
  fi
  [ "$code" = 1 ] || fail "$name: --check exited $code on a file off the style (want 1)"
  grep -q "$name.cpp" <<< "$out" || fail "$name: --check did not name the file: $out"
  [ "$(cat "$file")" = "$before" ] || fail "$name: --check changed the file"
  "$format" "$file"
  [ "$(cat "$file")" != "$before" ] || fail "$name: formatting left the file as it was"
  out=$("$format" --check "$file" 2>&1) || fail "$name: still off the style once formatted: $out"
done

# The blank line is what keeps winsock2.h first: in one block the two are sorted.
[ "$(head -n 1 "$dir/one_block.cpp")" = "#include <windows.h>" ] ||
  fail "one_block: the includes of one block were not sorted"
[ "$(head -n 1 "$dir/guarded_blocks.cpp")" = "#include <winsock2.h>" ] ||
  fail "guarded_blocks: winsock2.h no longer comes first"

# The whole tree.
"$format" --check || fail "C++ files off the house style: run scripts/format.sh"

[ "$failed" = 0 ] && echo "the house style's check holds"
exit "$failed"
