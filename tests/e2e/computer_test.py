"""End-to-end: one person alone against the computer in the real window (kazum --cpu), with
xdotool keys for player 1 only: the computer picks a colour that can be seen, waits for the
arena line, walks up and hits; the run reaches the winner screen, idles there, and Escape ends
it with 0. A run against the computer recorded with --record checks with --check (no computer
running) and plays back in the window. --cpu with --host is refused. Run through CTest (label
e2e); see harness.py."""

import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from game_flow import (FIGHTER_ROW, HEALTH_COLOR, P1_BAR, P1_PICKER_NUMBER, P2_BAR,  # noqa: E402
                       P2_PICKER_LABEL, P2_PICKER_NUMBER, SELECT_ROW, picker_shows, to_pickers,
                       typed_line)
from pads_test import schedstat_seconds  # noqa: E402
from replay_test import no_display_env, recorded_seconds, run_check  # noqa: E402

TIMEOUT = 30  # seconds for any one screen; generous for a busy machine
P1_COLOR = 3
BODY, DASH, CROSS = "\u250c\u253c\u2510", "\u2500", "\u253c"


def fighters(sc):
    """The two fighters' columns and colours, read from their body row's ┼; None when not two."""
    cross = sc.tables.to_cp437(CROSS)[0]
    found = [(c - 1, sc.cell(FIGHTER_ROW + 1, c)[1]) for c in range(2, 40)
             if sc.cell(FIGHTER_ROW + 1, c)[0] == cross]
    return found if len(found) == 2 else None


def ring_steps(a, b):
    """Steps between two of the picker's colours, which go round 0..246."""
    d = abs(a - b) % 247
    return min(d, 247 - d)


def bar_blocks(sc, bar):
    row, column, length = bar
    block = sc.tables.to_cp437("\u2588")[0]
    return sum(1 for c in range(column, column + length) if sc.cell(row, c) == (block, HEALTH_COLOR))


def striking(sc, column):
    """A stretched arm or leg (─) in the fighter's cell `column`."""
    dash = sc.tables.to_cp437(DASH)[0]
    return any(sc.cell(FIGHTER_ROW + r, column)[0] == dash for r in (1, 2))


def play_alone(s):
    """From the start to the winner screen, player 1's keys only. Returns (p2's colour, winner)."""
    def wait(predicate, **kw):
        return s.wait_for(predicate, timeout=TIMEOUT, **kw)

    to_pickers(s)
    s.key(*["Right"] * P1_COLOR)
    wait(lambda sc: picker_shows(sc, P1_PICKER_NUMBER, P1_COLOR))
    s.key("Return")
    wait(lambda sc: sc.reads(*P2_PICKER_LABEL))

    # The computer steps its colour and confirms it: the picker's number, in its own colour,
    # until the arena line replaces the screen. Its last colour is shown some 170 ms before it
    # confirms: a screenshot on a loaded machine may take longer, so the last colour seen may be
    # one step short of the one it took.
    row, column = P2_PICKER_NUMBER[0], P2_PICKER_NUMBER[1] + 1
    seen, deadline = None, time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        sc = s.screen()
        if sc.text(SELECT_ROW, 1, 8) == "Select: ":
            break
        if sc.reads(*P2_PICKER_LABEL):
            seen = sc.cell(row, column)[1]
        time.sleep(0.05)
    wait(lambda sc: sc.text(SELECT_ROW, 1, 8) == "Select: ")
    assert seen not in (None, 0), "the computer's colour was never seen"

    # The arena line waits for player 1: nothing typed there by the computer.
    time.sleep(1.5)
    sc = s.screen()
    assert not any(ch.isalnum() for ch in typed_line(sc, 3)), "something was typed at the arena line:\n" + sc.dump()
    s.type("1")
    s.key("Return")

    sc = wait(lambda sc: sc.reads(4, 1, "  Player 1", 10) and fighters(sc) is not None)
    (p1_place, p1_drawn), (p2_place, p2_color) = fighters(sc)
    assert (p1_place, p1_drawn, p2_place) == (2, P1_COLOR, 20), sc.dump()
    assert ring_steps(p2_color, seen) <= 1, \
        f"player 2 is drawn in {p2_color}, the picker last showed {seen}:\n" + sc.dump()
    assert ring_steps(p2_color, P1_COLOR) > 5, f"the computer took {p2_color}, next to player 1's {P1_COLOR}"
    # It walks up to player 1, who stands still, and hits.
    wait(lambda sc: fighters(sc) is not None and fighters(sc)[1][0] < 20)
    wait(lambda sc: fighters(sc) is not None and bar_blocks(sc, P1_BAR) < 10)

    # Player 1 answers with punches until the fight ends, one way or the other.
    deadline = time.monotonic() + 120
    while True:
        assert time.monotonic() < deadline, "the fight did not end:\n" + s.screen().dump()
        sc = s.screen()
        if sc.reads(8, 10, "FINISH HIM/HER!", 40):
            break
        assert sc.reads(4, 1, "  Player 1", 10), "neither the fight nor its end:\n" + sc.dump()
        # Near the end no key of player 1's may be on its way when the last blow lands: it would
        # end the announcement. With three blocks left, player 1 leaves the end to the computer.
        if bar_blocks(sc, P1_BAR) <= 3:
            time.sleep(0.1)
            continue
        s.key("c")
        if bar_blocks(sc, P2_BAR) <= 3:
            time.sleep(0.6)  # the picture may show a frame one key old
    places = fighters(sc) or [(None, None), (None, None)]
    p1_col, p2_col = places[0][0], places[1][0]
    winner = 1 if p1_col is not None and striking(sc, p1_col + 2) else 2
    if winner == 1:
        s.key("a")  # the computer waits: the winner ends the announcement
    # Both effects end with ":.:" at player 1's place; a key then brings the winner screen.
    wait(lambda sc: p1_col is not None and sc.reads(FIGHTER_ROW, p1_col, ":.:", 40))
    s.key("space")
    wait(lambda sc: sc.reads(1, 1, f"Player {winner} Wins!", 40))
    return p2_color, winner


def test_alone(game, tables):
    with harness.Session(game, tables) as s:
        s.start_game(args=("--cpu",))
        p2_color, winner = play_alone(s)
        # At the winner screen the computer waits for the person, at no cost.
        time.sleep(1.0)
        pid = s.game.pid
        sched, t0 = schedstat_seconds(pid), time.monotonic()
        time.sleep(5.0)
        used = (schedstat_seconds(pid) - sched) / (time.monotonic() - t0)
        s.key("Escape")
        code = s.wait_exit()
        assert code == 0, f"Escape on the winner screen gave {code}: {s.stderr()}"
        print(f"alone: the computer took colour {p2_color}; player {winner} won; "
              f"{100 * used:.2f}% of a core at the winner screen over 5 s")
        assert used < 0.01, f"{100 * used:.2f}% of a core at the winner screen"


def test_recorded(game, tables):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "alone.kzr")
        with harness.Session(game, tables) as s:
            s.start_game(args=("--cpu=3", "--record", path))
            play_alone(s)
            s.key("Escape")
            assert s.wait_exit() == 0
        with open(path) as f:
            head = [f.readline(), f.readline()]
        assert head[1] == "# player 2: the computer, level 3\n", head
        r = run_check(game, path)
        assert r.returncode == 0 and "all as recorded" in r.stdout, \
            f"--check gave {r.returncode}: {r.stdout}{r.stderr}"
        length = recorded_seconds(path)
        # Played back in the window with no computer: to the end as recorded.
        with harness.Session(game, tables) as s:
            s.start_game(args=("--replay", path))
            code = s.wait_exit(timeout=TIMEOUT + 2 * length)
            assert code == 0, f"the replay ended with {code}: {s.stderr()}"
        print(f"recorded {length:.1f} s against level 3; --check: {r.stdout.strip()}")


def test_refused_online(game, tables):
    for args in (["--cpu", "--host"], ["--cpu=1", "--join=127.0.0.1"]):
        r = subprocess.run([game, *args], env=no_display_env(), capture_output=True, text=True,
                           timeout=30)
        assert r.returncode == 2, f"{args}: exit {r.returncode}"
        assert r.stderr.count("\n") == 1 and "--cpu cannot be used with --host or --join" in r.stderr, \
            f"{args}: {r.stderr!r}"


if __name__ == "__main__":
    harness.main({"alone": test_alone, "recorded": test_recorded, "refused_online": test_refused_online})
