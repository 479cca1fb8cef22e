"""End-to-end tests of the settings that stay between runs (settings.ini in the session's own
XDG_CONFIG_HOME): what a player changes is there at the next start, even after a signal; a
file of random bytes starts the game with its defaults and a warning. See harness.py."""

import os
import random
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from game_flow import title_shown  # noqa: E402


def settings_path(s):
    return os.path.join(s.config_home, "kazum", "settings.ini")


def integer_title(sc):
    """The title as integer scaling shows it (read so): whole pixels, black borders."""
    return title_shown(sc) and sc.letterbox_black() and sc.blend()[0] == 0


def sharp_title(sc):
    """The title as sharp scaling shows it (read so): the 4:3 rectangle filled, some edges
    blended (the title's 200 rows do not go into the window's height a whole number of times)."""
    return title_shown(sc) and sc.blend()[0] > 0


def test_kept(game, tables):
    """Alt+S, then SIGTERM: the next start is integer-scaled. A window resized, then closed:
    the next start has that size. --scale=sharp on the command line wins for its run only."""
    with harness.Session(game, tables) as s:
        s.start_game()
        first = s.window_size()
        s.wait_for(sharp_title, timeout=30)
        assert not os.path.exists(settings_path(s)), "settings written before anything changed"
        s.key("alt+s")
        s.scaling = "integer"
        s.wait_for(integer_title, timeout=15)
        s.send_signal(signal.SIGTERM)
        assert s.wait_exit(timeout=30) == 128 + signal.SIGTERM
        with open(settings_path(s)) as f:
            text = f.read()
        assert "scaling = integer" in text, text

        s.start_game()
        assert s.window_size() == first, f"window {s.window_size()}, first was {first}"
        s.wait_for(integer_title, timeout=30)
        s.resize(800, 600)
        s.wait_for(lambda sc: sc.image.shape[:2] == (600, 800) and integer_title(sc))
        time.sleep(1.0)  # the size is written once it has stood half a second
        s.close_button()
        assert s.wait_exit(timeout=30) == 0

        # The command line wins and is not saved.
        s.start_game(args=["--scale=sharp"])
        assert s.window_size() == (800, 600), f"window {s.window_size()}"
        s.scaling = "sharp"
        s.wait_for(sharp_title, timeout=30)
        s.close_button()
        assert s.wait_exit(timeout=30) == 0
        with open(settings_path(s)) as f:
            text = f.read()
        assert "scaling = integer" in text and "window = 800x600" in text, text
        print(f"kept: integer scaling after SIGTERM, window 800x600 after the close button")


def test_garbage(game, tables):
    """A settings file of random bytes: the game starts with its defaults (first window, sharp
    scaling), says so on stderr naming the file, and leaves the file as it was."""
    with harness.Session(game, tables) as s:
        os.makedirs(os.path.dirname(settings_path(s)))
        data = random.Random(18).randbytes(4096)
        with open(settings_path(s), "wb") as f:
            f.write(data)
        s.start_game()
        assert s.window_size() == (1280, 960), f"window {s.window_size()}"
        s.wait_for(sharp_title, timeout=30)
        err = s.stderr()
        lines = [line for line in err.splitlines() if line.startswith(f"kazum: {settings_path(s)}:")]
        assert lines, f"no warning naming the file: {err!r}"
        assert len(lines) <= 9, f"{len(lines)} warning lines"
        s.close_button()
        assert s.wait_exit(timeout=30) == 0
        with open(settings_path(s), "rb") as f:
            assert f.read() == data, "the file was changed"
        print(f"garbage: defaults, {len(lines)} warning lines, first: {lines[0]}")


def test_no_folder(game, tables):
    """With neither HOME nor XDG_CONFIG_HOME set there is nowhere to keep the settings: the first
    change says so on stderr, naming both, and the next changes say nothing more."""
    with harness.Session(game, tables) as s:
        s.start_game(command=["env", "-u", "HOME", "-u", "XDG_CONFIG_HOME", game])
        s.wait_for(sharp_title, timeout=30)
        s.key("alt+s")
        s.scaling = "integer"
        s.wait_for(integer_title, timeout=15)
        s.key("alt+s")
        s.scaling = "sharp"
        s.wait_for(sharp_title, timeout=15)
        s.close_button()
        assert s.wait_exit(timeout=30) == 0
        told = [line for line in s.stderr().splitlines() if "settings are not kept" in line]
        assert len(told) == 1, f"told {len(told)} times, not once: {s.stderr()!r}"
        assert "HOME" in told[0] and "XDG_CONFIG_HOME" in told[0], told[0]
        assert not os.path.exists(settings_path(s)), "a settings file was written"
        print(f"no folder: {told[0]}")


if __name__ == "__main__":
    harness.main({"kept": test_kept, "garbage": test_garbage, "no_folder": test_no_folder})
