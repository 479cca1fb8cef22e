#!/usr/bin/env bash
# Keeps the C++ files on the house style (.clang-format), with clang-format 14 from Debian.
# Usage: scripts/format.sh [--check] [FILE...]
#   scripts/format.sh            rewrites every file that clang-format would change
#   scripts/format.sh --check    changes nothing: names each file off the style, exits 1 if any
# Without FILEs it takes every C++ file of the tree (src/, tests/, tools/, bench/: what git tracks,
# and new files it would add). CLANG_FORMAT names another clang-format. Exit 2: none is installed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
clang_format=${CLANG_FORMAT:-clang-format-14}
check=0
if [ "${1:-}" = --check ]; then
  check=1
  shift
fi
if ! command -v "$clang_format" > /dev/null; then
  echo "scripts/format.sh: $clang_format is not installed (scripts/deps.sh test installs it)" >&2
  exit 2
fi

files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  patterns=('*.cpp' '*.h' '*.cc' '*.hpp')
  if git -C "$root" rev-parse --is-inside-work-tree > /dev/null 2>&1; then
    while IFS= read -r f; do
      # A tracked file deleted in the worktree is listed too, until the deletion is committed.
      [ -f "$root/$f" ] && files+=("$root/$f")
    done < <(git -C "$root" ls-files --cached --others --exclude-standard -- "${patterns[@]}")
  else
    while IFS= read -r f; do files+=("$f"); done < <(
      find "$root/src" "$root/tests" "$root/tools" "$root/bench" -type f \
        \( -name '*.cpp' -o -name '*.h' -o -name '*.cc' -o -name '*.hpp' \) | sort)
  fi
fi
[ ${#files[@]} -gt 0 ] || exit 0

# The house file is named outright, so that a file outside the tree is held to it too.
style=--style=file:$root/.clang-format
if [ "$check" = 0 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P "$(nproc)" "$clang_format" "$style" -i
  exit 0
fi

# A file is off the style when its formatted text differs from it; the files are read in
# parallel, and listed in their order.
mapfile -t off < <(printf '%s\0' "${files[@]}" | xargs -0 -n 8 -P "$(nproc)" sh -c '
  style=$1; shift; for f; do "$0" "$style" "$f" | cmp -s - "$f" || echo "$f"; done' "$clang_format" "$style" |
  sort)
if [ ${#off[@]} -gt 0 ]; then
  "$clang_format" "$style" --dry-run "${off[@]}" 2>&1 | head -n 60 >&2 || true
  echo "${#off[@]} of ${#files[@]} C++ files are off the house style (.clang-format):" >&2
  printf '  %s\n' "${off[@]#"$root"/}" >&2
  echo "scripts/format.sh mends them." >&2
  exit 1
fi
echo "${#files[@]} C++ files on the house style"
