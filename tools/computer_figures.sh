#!/bin/sh
# Prints the computer opponent's level figures: whole matches with no window, the computer as
# player 2 against a scripted person (walks in and punches, 8 keys a second, sees the screen
# 200 ms late) and against a second computer as player 1.
# Usage: tools/computer_figures.sh [BUILD-DIR] [MATCHES-PER-PAIRING]   (build, 100)
set -eu
build=${1:-build}
matches=${2:-100}
cmake --build "$build" -j4 --target computer_figures >/dev/null
exec "$build/tests/platform/input/computer_figures" "$matches"
