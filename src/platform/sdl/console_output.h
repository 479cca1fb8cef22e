// Where the program's own text (--help, --version, an option error, a failure to start) goes.
// On Linux, the terminal's standard output and error as they are. A Windows program built for
// the desktop (a windowed program) starts with no console at all, so that text would be lost:
// there it attaches to the console of the program that started it (a Command Prompt, a
// PowerShell), which also makes Ctrl+C in that console reach the game (see signals.h).
#pragma once

namespace kazum::sdl {

// Call first in main, before anything is written. Output that was handed over already (to a
// file, a pipe, or the terminal that Wine passes on) is kept as it is.
void use_starting_console();

}  // namespace kazum::sdl
