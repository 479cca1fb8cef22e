"""End-to-end: a match played in the real window with --record, checked with --replay --check (no
display needed), and played back in the window with --replay: the same finishing effect and the
same story at the recorded pace. And the files --replay refuses. Run through CTest (label e2e);
see harness.py."""

import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from game_flow import FIGHTER_ROW, pick_colors  # noqa: E402
from match_test import P1_COLOR, P1_IN_REACH, P2_COLOR, TIMEOUT, fight_to_finish  # noqa: E402

STORY_ROWS = range(1, 8)
PACE_TOLERANCE = 0.2  # the replay's length against the recording's
HOLD = 2.0  # seconds the recorded run stays on the effect and the story, so the replay's can be seen


def effect_of(sc):
    """Which finishing effect the screen shows once it has ended, or None while it has not."""
    if not sc.reads(FIGHTER_ROW, P1_IN_REACH, ":.:", 40):
        return None
    return "dots" if sc.reads(FIGHTER_ROW + 1, P1_IN_REACH, ".:.", 40) else "melt"


def story_of(sc):
    return [sc.row_text(r) for r in STORY_ROWS]


def recorded_seconds(path):
    last = None
    with open(path) as f:
        for line in f:
            words = line.split()
            if len(words) >= 2 and words[0] in ("k", "t", "end", "quit"):
                last = int(words[1])
    return last / 1e6


def no_display_env():
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"):
        env.pop(name, None)
    return env


def run_check(game, path):
    return subprocess.run([game, "--replay", path, "--check"], env=no_display_env(),
                          capture_output=True, text=True, timeout=60)


def test_record_and_replay(game, tables):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "match.kzr")
        with harness.Session(game, tables) as s:
            s.start_game(args=("--record", path))

            def wait(predicate, **kw):
                return s.wait_for(predicate, timeout=TIMEOUT, **kw)

            pick_colors(s, P1_COLOR, P2_COLOR)
            s.type("1")
            s.key("Return")
            fight_to_finish(s, wait)
            s.key("a")
            effect = effect_of(wait(effect_of))
            time.sleep(HOLD)  # so that the replay shows it as long, for the test to see it
            s.key("space")
            wait(lambda sc: sc.reads(1, 1, "Player 1 Wins!", 40))
            s.key("space")
            story = story_of(wait(lambda sc: sc.reads(7, 1, "Press escape to end.", 2), mode=12))
            time.sleep(HOLD)
            s.key("Escape")
            assert s.wait_exit() == 0

        # Checked without a display, as fast as the machine goes.
        started = time.monotonic()
        r = run_check(game, path)
        checked = time.monotonic() - started
        assert r.returncode == 0, f"--check gave {r.returncode}: {r.stdout}{r.stderr}"
        assert r.stdout.count("\n") == 1 and "all as recorded" in r.stdout, r.stdout
        length = recorded_seconds(path)
        print(f"recorded {length:.1f} s with the {effect} in {os.path.getsize(path)} bytes; "
              f"--check took {checked:.2f} s: {r.stdout.strip()}")

        # Played back in the window: the same effect and story, at the recorded pace; the
        # player's keys do not reach the game.
        with harness.Session(game, tables) as s:
            started = time.monotonic()
            s.start_game(args=("--replay", path))
            s.key("Escape")  # ignored: a replay is only watched
            seen = s.wait_for(effect_of, timeout=TIMEOUT + length)
            assert effect_of(seen) == effect, f"the replay shows the {effect_of(seen)}, not the {effect}"
            sc = s.wait_for(lambda sc: sc.reads(7, 1, "Press escape to end.", 2), mode=12,
                            timeout=TIMEOUT + length)
            assert story_of(sc) == story, f"the replay's story differs:\n{sc.dump()}"
            code = s.wait_exit(timeout=TIMEOUT + length)
            took = time.monotonic() - started
            assert code == 0, f"the replay ended with exit code {code}: {s.stderr()}"
        assert abs(took - length) <= PACE_TOLERANCE * length + 1.0, \
            f"the replay took {took:.1f} s for a recording of {length:.1f} s"
        print(f"replayed in the window in {took:.1f} s")


def test_refused_files(game, tables):
    """Files --replay cannot use: exit 2 and one line naming the file (and the line), with no
    display at all; and a recording that cannot be written stops before any window opens."""
    with tempfile.TemporaryDirectory() as tmp:
        def file(name, content):
            path = os.path.join(tmp, name)
            with open(path, "wb") as f:
                f.write(content)
            return path

        cases = {
            "missing": (os.path.join(tmp, "missing.kzr"), "cannot read the recording"),
            "empty": (file("empty.kzr", b""), "the file is empty"),
            "random bytes": (file("random.kzr", bytes(range(256)) * 40), "not a kazum recording"),
            "a picture": (file("picture.png", b"\x89PNG\r\n\x1a\n" + b"\0" * 64), "not a kazum recording"),
            "a newer format": (file("newer.kzr", b"kazum-replay 9 kazum 9.0\n"), "a newer format"),
            "a malformed line": (file("bad.kzr", b"kazum-replay 1 kazum 2.0\nk 1 w\n"), "line 2: a key read"),
        }
        for name, (path, says) in cases.items():
            r = run_check(game, path)
            assert r.returncode == 2, f"{name}: exit code {r.returncode}, not 2: {r.stderr}"
            assert r.stderr.count("\n") == 1 and path in r.stderr and says in r.stderr, \
                f"{name}: {r.stderr!r}"
            assert r.stdout == "", f"{name}: {r.stdout!r}"

        r = subprocess.run([game, "--record", os.path.join(tmp, "no", "such", "dir.kzr")],
                           env=no_display_env(), capture_output=True, text=True, timeout=30)
        assert r.returncode == 2 and r.stderr.startswith("kazum: cannot write the recording "), \
            f"exit {r.returncode}: {r.stderr!r}"
        assert r.stderr.count("\n") == 1, r.stderr


if __name__ == "__main__":
    harness.main({"record_and_replay": test_record_and_replay, "refused_files": test_refused_files})
