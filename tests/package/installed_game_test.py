"""The game as the Debian package installs it: the binary unpacked into a scratch root starts
in a virtual X display, shows the title, and ends with exit code 0 when its window is closed.
Usage: installed_game_test.py --game ROOT/usr/games/kazum --tables e2e_dump_tables title"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402
from game_flow import title_shown  # noqa: E402


def test_title(game, tables):
    with harness.Session(game, tables) as s:
        s.start_game()
        s.wait_for(title_shown, timeout=30)
        s.close_button()
        code = s.wait_exit()
        assert code == 0, f"the installed game ended with exit code {code}"


if __name__ == "__main__":
    harness.main({"title": test_title})
