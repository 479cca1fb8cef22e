"""End-to-end: the replay viewer (--replay FILE) in the real window, on recordings of the corpus.
What the window shows is read from the game's own trace (KAZUM_TRACE_PRESENT=1: the digest of
every frame it presents, and the key read each seek lands on) against the digests the recording
holds, and from screenshots. Run through CTest (label e2e); see harness.py."""

import os
import re
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

REPLAYS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "replays")
TRACE = {"KAZUM_TRACE_PRESENT": "1"}
WINNER_TEXT = "Press escape to end and"


def key_reads(name):
    """The recording's key reads as (micros, digest), and its last event's time."""
    reads, last = [], 0
    with open(os.path.join(REPLAYS, name)) as f:
        for line in f:
            words = line.split()
            if len(words) >= 2 and words[0] in ("k", "t", "end", "quit"):
                last = int(words[1])
            if len(words) == 5 and words[0] == "k":
                reads.append((int(words[1]), int(words[4], 16)))
    return reads, last


def read_at(reads, micros):
    """The key read a seek to `micros` lands on: the last at or before it, or the first."""
    at = 0
    for i, (m, _) in enumerate(reads):
        if m <= micros:
            at = i
    return at


def trace(s, what):
    """The trace lines `what` so far, as (seconds on the monotonic clock, rest of the line)."""
    out = []
    for line in s.stderr().splitlines():
        m = re.match(r"kazum-trace (\S+) (\d+) ?(.*)$", line)
        if m and m.group(1) == what:
            out.append((int(m.group(2)) / 1e9, m.group(3)))
    return out


def presented(s):
    """The digests of the frames presented so far, with their times."""
    return [(t, int(rest.split("digest ")[1], 16)) for t, rest in trace(s, "present")]


def wait_trace(s, what, count, timeout=10):
    deadline = time.monotonic() + timeout * harness.LIMIT_SCALE
    while True:
        lines = trace(s, what)
        if len(lines) >= count:
            return lines
        if s.game.poll() is not None:
            raise AssertionError(f"the viewer ended (exit {s.game.returncode}) before {what}: {s.stderr()}")
        if time.monotonic() >= deadline:
            raise AssertionError(f"no {what} within {timeout} s: {s.stderr()[-2000:]}")
        time.sleep(0.02)


def shows_winner(sc):
    return any(WINNER_TEXT in sc.row_text(r) for r in range(1, 25))


def land(s, keys, expected, reads, what):
    """Presses `keys` and waits for the seek they make to land: on key read `expected`, whose
    screen the window then presents."""
    before = len(trace(s, "replay-landed"))
    s.key(*keys)
    landed = wait_trace(s, "replay-landed", before + 1)[-1]
    index = int(landed[1])
    assert index == expected, f"{what} landed on key read {index}, not {expected}"
    deadline = time.monotonic() + 5 * harness.LIMIT_SCALE
    while True:
        after = [d for t, d in presented(s) if t >= landed[0]]
        if after:
            break
        assert time.monotonic() < deadline, f"{what}: no frame presented after the landing"
        time.sleep(0.02)
    assert after[0] == reads[expected][1], \
        f"{what}: the window shows {after[0]:016x}, the recording holds {reads[expected][1]:016x}"
    print(f"{what}: key read {expected} at {reads[expected][0] / 1e6:.1f} s, screen {after[0]:016x}")


def test_from_winner(game, tables):
    """--from at the winner screen of escape.kzr opens paused on that screen within 1 s, and holds
    it for 5 s."""
    reads, _ = key_reads("escape.kzr")
    winner = len(reads) - 1  # Escape read on the winner screen
    with harness.Session(game, tables) as s:
        started = time.monotonic()
        s.start_game(extra_env=TRACE, args=("--replay", os.path.join(REPLAYS, "escape.kzr"),
                                            f"--from={reads[winner][0] / 1e6:.3f}"))
        deadline = time.monotonic() + 10 * harness.LIMIT_SCALE
        while not (first := [t for t, d in presented(s) if d == reads[winner][1]]):
            assert time.monotonic() < deadline, f"the winner screen was never presented: {s.stderr()[-2000:]}"
            time.sleep(0.02)
        took = first[0] - started
        print(f"the winner screen shown {took:.2f} s after the start")
        assert took < 1.0, f"the winner screen came {took:.2f} s after the start"
        assert shows_winner(s.screen()), "the window does not show the winner screen:\n" + s.screen().dump()
        # Paused: once the bar has gone (2 s after the last viewer key), nothing changes for 5 s.
        time.sleep(max(0.0, started + 3.0 - time.monotonic()))
        held = s.screenshot()
        count = len(presented(s))
        time.sleep(5.0)
        assert harness.np_equal(held, s.screenshot()), "the paused screen changed"
        assert len(presented(s)) == count, "frames were presented while paused"
        assert s.game.poll() is None, "the paused viewer ended"
        s.key("Escape")
        assert s.wait_exit() == 0, f"Escape: exit {s.game.returncode}"


def test_seeks(game, tables):
    """Paused, then End, Home and Right three times each land on the screen the recording holds
    at the key read a straight replay would be at."""
    reads, _ = key_reads("matches.kzr")
    with harness.Session(game, tables) as s:
        s.start_game(extra_env=TRACE, args=("--replay", os.path.join(REPLAYS, "matches.kzr")))
        wait_trace(s, "present", 1)
        s.key("space")
        wait_trace(s, "replay-paused", 1)
        land(s, ["End"], len(reads) - 1, reads, "End")
        land(s, ["Home"], 0, reads, "Home")
        at = 0
        for n in range(3):
            at = read_at(reads, reads[at][0] + 5_000_000)
            land(s, ["Right"], at, reads, f"Right {n + 1}")
        # The bar, over the picture (the frames' digests above are the game's screen alone).
        seconds = reads[at][0] // 1_000_000
        bar = s.notice()
        assert bar and re.search(rf"\] 0:{seconds:02d} / 0:48 +paused$", bar), f"the bar reads {bar!r}"
        print(f"the bar: {bar}")
        time.sleep(2.5)
        assert s.notice() is None, f"the bar stays 2 s after the last key: {s.notice()!r}"
        s.close_button()
        assert s.wait_exit() == 0, f"the close button: exit {s.game.returncode}"


def test_eight_times(game, tables):
    """At x8 matches.kzr (seven matches, 45 s from its first key read) plays in an eighth of its
    time (within 10 %), to its end."""
    reads, end = key_reads("matches.kzr")
    # A 640 by 480 window (the first window on this desktop): at x8 its frames come eight times as
    # often, and a larger one's, drawn by llvmpipe on a loaded machine, would take the time measured.
    with harness.Session(game, tables, screen="1024x768x24") as s:
        s.start_game(extra_env=TRACE, args=("--replay", os.path.join(REPLAYS, "matches.kzr"), "--from=0"))
        wait_trace(s, "replay-landed", 1)
        s.key("Up", "Up", "Up")
        s.key("space")
        playing = wait_trace(s, "replay-playing", 1)[0]
        assert playing[1] == "5", f"the speed is {playing[1]}, not x8 (5)"
        assert s.wait_exit(timeout=30) == 0, f"exit {s.game.returncode}: {s.stderr()[-2000:]}"
        ended = trace(s, "replay-ended")
        assert ended, "the replay did not end by the game"
        took = ended[0][0] - playing[0]
        expected = (end - reads[0][0]) / 1e6 / 8
        print(f"x8: {took:.2f} s for {expected * 8:.1f} s of the recording ({expected:.2f} s expected)")
        assert abs(took - expected) <= expected * 0.1, f"x8 took {took:.2f} s, not {expected:.2f} s"


def write_hour(path):
    """An hour of play: matches.kzr up to its first fight, then player 1 walking right and left
    in turn, a key every 47 ms. Its two screens are the ones matches.kzr holds there: the fight's
    first, and the one after player 1's first step right (a step back shows the first again).
    Returns its key reads as (micros, digest)."""
    with open(os.path.join(REPLAYS, "matches.kzr")) as f:
        lines = f.read().splitlines()
    arena = next(i for i, l in enumerate(lines) if " e c13 " in l)
    first = lines[arena + 1].split()
    assert first[2:4] == ["p", "-"] and lines[arena + 2].split()[2:4] == ["p", "c120"], \
        "matches.kzr's first fight no longer begins with a step right"
    screens = (first[4], lines[arena + 3].split()[4])
    fight = int(lines[arena].split()[1]) + 100_000
    out = lines[:arena + 1] + [f"k {fight - 50} p - {screens[0]}"]
    steps = 3_601_000_000 // 47_000
    for i in range(steps):
        at = fight + i * 47_000
        out.append(f"k {at} p {'c120' if i % 2 == 0 else 'c122'} {screens[i % 2]}")
        out.append(f"k {at + 60} p - {screens[(i + 1) % 2]}")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")
    return [(int(w[1]), int(w[4], 16)) for w in (l.split() for l in out) if len(w) == 5 and w[0] == "k"]


def test_hour(game, tables):
    """An hour's recording opened with --from 5 s before its end: its seek there runs the hour,
    and meanwhile the window answers: Escape and the close button end the viewer at once. Left
    alone, it lands on the screen the recording holds there."""
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "hour.kzr")
        reads = write_hour(path)
        seconds = reads[-1][0] // 1_000_000 - 5
        expected = reads[read_at(reads, seconds * 1_000_000)]
        args = ("--replay", path, f"--from={seconds}")
        for how in ("Escape", "close button"):
            with harness.Session(game, tables) as s:
                s.start_game(extra_env=TRACE, args=args)
                time.sleep(0.3)
                asked = time.monotonic()
                if how == "Escape":
                    s.key("Escape")
                else:
                    s.close_button()
                assert s.wait_exit() == 0, f"{how}: exit {s.game.returncode}"
                took = time.monotonic() - asked
                landed = trace(s, "replay-landed")
                print(f"{how} during the seek: ended {took:.2f} s after it" + (" (it had landed)" if landed else ""))
                assert took < 0.5 * harness.LIMIT_SCALE, f"{how} took {took:.2f} s to end the viewer"
        with harness.Session(game, tables) as s:
            started = time.monotonic()
            s.start_game(extra_env=TRACE, args=args)
            landed = wait_trace(s, "replay-landed", 1, timeout=60)[0]
            deadline = time.monotonic() + 5 * harness.LIMIT_SCALE
            while not (after := [d for t, d in presented(s) if t >= landed[0]]):
                assert time.monotonic() < deadline, "no frame presented after the landing"
                time.sleep(0.02)
            print(f"the end of an hour shown {time.monotonic() - started:.1f} s after the start")
            assert after[0] == expected[1], \
                f"the window shows {after[0]:016x}, the recording holds {expected[1]:016x} there"
            s.key("Escape")
            assert s.wait_exit() == 0, f"Escape: exit {s.game.returncode}"


if __name__ == "__main__":
    harness.main({"from_winner": test_from_winner, "seeks": test_seeks, "eight_times": test_eight_times,
                  "hour": test_hour})
