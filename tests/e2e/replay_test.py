"""End-to-end: a match played in the real window with --record, checked with --replay --check (no
display needed), and played back in the window with --replay: the same finishing effect and the
same story at the recorded pace. Games killed during the melt, whose recordings still check and
replay; a recording on a full disk. And the files --replay refuses. Run through CTest (label
e2e); see harness.py."""

import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from game_flow import FIGHTER_ROW, PICKER_HEADING, pick_colors, wait_title  # noqa: E402
from match_test import P1_COLOR, P1_IN_REACH, P2_COLOR, TIMEOUT, fight_to_finish, next_match  # noqa: E402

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
            # A game's key reaches only the viewer, which takes no command from it (Escape is its
            # own: it leaves).
            s.key("Return", "z", "1")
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


KILLS = 5  # games killed during the melt
KILL_AT = 2.2  # seconds after the key that starts it; the melt takes 2.5 s
GAMES = 12  # at most: a match melts two times in three, and a game plays on until one does
MATCHES = 6  # at most, in one game


def recorded_events(path):
    """The recording's event lines, split into words (the header left out)."""
    with open(path, newline="") as f:
        return [line.split() for line in f.read().splitlines()[1:]]


def record_killed_in_melt(s, path):
    """Plays matches recorded into `path` until one melts, and kills the game with SIGKILL
    KILL_AT s after the key that started the melt. False when no match of MATCHES melted."""
    s.start_game(args=("--record", path))

    def wait(predicate, **kw):
        return s.wait_for(predicate, timeout=TIMEOUT, **kw)

    pick_colors(s, P1_COLOR, P2_COLOR)
    for _ in range(MATCHES):
        s.type("1")
        s.key("Return")
        fight_to_finish(s, wait)
        s.key("a")
        pressed = time.monotonic()
        # The dots show at once; the melt goes on for 2.5 s. Two looks, for a key that comes late.
        dots = False
        for look in (0.8, 1.6):
            time.sleep(max(0.0, pressed + look - time.monotonic()))
            dots = dots or effect_of(s.screen()) == "dots"
        if dots:
            next_match(s, wait)
            continue
        time.sleep(max(0.0, pressed + KILL_AT - time.monotonic()))
        s.game.kill()
        s.game.wait()
        print(f"killed {time.monotonic() - pressed:.2f} s after the melt's key")
        return True
    return False


def test_killed_in_melt(game, tables):
    """Five games killed with SIGKILL 2.2 s into the melt: each recording ends with a whole
    line and holds the melt until a moment before the kill (its readings reach the file at least
    every 100 ms); --check passes it as cut short (exit 0), and --replay plays it to its end in
    the window (exit 0, as long as it was recorded)."""
    with tempfile.TemporaryDirectory() as tmp:
        killed = []
        for n in range(GAMES):
            if len(killed) == KILLS:
                break
            path = os.path.join(tmp, f"killed{n}.kzr")
            with harness.Session(game, tables) as s:
                if not record_killed_in_melt(s, path):
                    continue
            with open(path, "rb") as f:
                data = f.read()
            assert data.endswith(b"\n"), f"game {n + 1}'s recording ends in half a line: {data[-80:]!r}"
            events = recorded_events(path)
            keyed = [i for i, e in enumerate(events) if e[0] == "k"]
            after = events[keyed[-1] + 1:]
            readings = sum(int(e[3]) for e in after if e[0] == "t")
            assert events[keyed[-1]][2:4] == ["w", "c97"], \
                f"game {n + 1}'s last key read is not the melt's key: {events[keyed[-1]]}"
            assert all(e[0] == "t" for e in after), f"game {n + 1}: {after[-1]} after the melt's key"
            assert 100 <= readings < 10000, \
                f"game {n + 1}'s recording holds {readings} readings of a melt killed at {KILL_AT} s"
            melted = (int(after[-1][1]) - int(events[keyed[-1]][1])) / 1e6
            assert melted >= 1.0, \
                f"game {n + 1}'s recording holds only {melted:.2f} s of the melt, killed at {KILL_AT} s"

            r = run_check(game, path)
            assert r.returncode == 0 and r.stdout.count("\n") == 1 and "cut short" in r.stdout, \
                f"game {n + 1}: --check gave {r.returncode}: {r.stdout}{r.stderr}"
            assert f"{len(keyed)} key reads" in r.stdout, r.stdout
            print(f"game {n + 1}: {melted:.2f} s of the melt kept ({readings} readings): {r.stdout.strip()}")
            killed.append(path)
        assert len(killed) == KILLS, f"only {len(killed)} of {GAMES} games were killed in a melt"

        # Played back in the window, all at once: each to its end, as long as recorded.
        with harness.Session(game, tables, screen="800x600x24") as s:
            started = time.monotonic()
            replays = [subprocess.Popen([game, "--replay", path], env=s.env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, text=True) for path in killed]
            try:
                for path, p in zip(killed, replays):
                    length = recorded_seconds(path)
                    _, err = p.communicate(timeout=TIMEOUT + 2 * length)
                    took = time.monotonic() - started
                    assert p.returncode == 0, f"--replay {path} ended with {p.returncode}: {err}"
                    assert took >= length - 1.0, \
                        f"--replay {path} ended after {took:.1f} s of a recording of {length:.1f} s"
                    print(f"{os.path.basename(path)}: {length:.1f} s recorded, replayed to its end "
                          f"({took:.1f} s after the replays started)")
            finally:
                for p in replays:
                    if p.poll() is None:
                        p.kill()
                        p.wait()


def test_record_full_disk(game, tables):
    """A recording that cannot be written (a full disk: /dev/full) is said once on stderr, and
    the game plays on; it ends as usual."""
    with harness.Session(game, tables) as s:
        s.start_game(args=("--record", "/dev/full"))
        wait_title(s)
        s.key("space")
        s.wait_for(lambda sc: sc.reads(*PICKER_HEADING))
        s.key("Right", "Return")
        s.wait_for(lambda sc: sc.reads(5, 18, "Player 2 Color: ", 40))
        s.close_button()
        assert s.wait_exit() == 0, f"exit code {s.game.returncode}: {s.stderr()}"
        err = s.stderr()
        said = [line for line in err.splitlines() if "could not be written" in line]
        assert len(said) == 1 and "/dev/full" in said[0] and "No space left on device" in said[0], \
            f"the full disk is not said once: {err!r}"
        print(said[0])


if __name__ == "__main__":
    harness.main({"record_and_replay": test_record_and_replay, "refused_files": test_refused_files,
                  "killed_in_melt": test_killed_in_melt, "record_full_disk": test_record_full_disk})
