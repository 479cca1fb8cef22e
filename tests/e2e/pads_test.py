"""End-to-end tests of gamepads: the test-only build of the game with SDL virtual game
controllers (pad_driver.cpp), worked through its FIFO, in the real window under Xvfb with no key
sent at all. See harness.py."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from game_flow import (PICKER_HEADING, P1_PICKER_NUMBER, P2_PICKER_NUMBER, SELECT_ROW,  # noqa: E402
                       fighter_at, p2_health_blocks, picker_shows, title_shown, typed_line)

P1_COLOR, P2_COLOR = 3, 5


class Pads:
    """The driver's FIFO: pad commands, one a line."""

    def __init__(self, s, count=2, trace=False):
        self.path = os.path.join(s.tmp.name, "pads")
        os.mkfifo(self.path)
        env = {"KAZUM_PAD_FIFO": self.path, "KAZUM_PADS": str(count)}
        if trace:
            env["KAZUM_TRACE_PRESENT"] = "1"
        s.start_game(extra_env=env)
        self.f = open(self.path, "w")  # the driver has it open for reading by now, or soon

    def send(self, line):
        self.f.write(line + "\n")
        self.f.flush()

    def press(self, pad, button):
        self.send(f"press {pad} {button}")

    def release(self, pad, button):
        self.send(f"release {pad} {button}")

    def tap(self, pad, button, times=1):
        for _ in range(times):
            self.press(pad, button)
            time.sleep(0.06)
            self.release(pad, button)
            time.sleep(0.06)

    def close(self):
        try:
            self.f.close()
        except BrokenPipeError:  # the game has ended
            pass


def fighters(sc):
    """The columns of both fighters in their neutral pose (None where one is not seen)."""
    found = []
    for color in (P1_COLOR, P2_COLOR):
        found.append(next((c for c in range(1, 39) if fighter_at(sc, c, color)), None))
    return tuple(found)


def to_fight(s, pads):
    """Title, both pickers and arena 2, by pads alone: pad 0 becomes player 1 at its first
    press, pad 1 player 2 at its first (in player 2's picker)."""
    s.wait_for(title_shown, timeout=30)
    pads.tap(0, "a")
    s.wait_for(lambda sc: sc.reads(*PICKER_HEADING) and not title_shown(sc))
    pads.tap(0, "dpright", P1_COLOR)
    s.wait_for(lambda sc: picker_shows(sc, P1_PICKER_NUMBER, P1_COLOR))
    pads.tap(1, "dpright")  # not player 1's pad: player 1's picker ignores it
    time.sleep(0.3)
    assert picker_shows(s.screen(), P1_PICKER_NUMBER, P1_COLOR), "pad 1 stepped player 1's colour"
    pads.tap(0, "a")
    s.wait_for(lambda sc: sc.reads(5, 18, "Player 2 Color: ", 40))
    pads.tap(1, "dpright", P2_COLOR - 1)  # its first press above stepped nothing
    # Pad 1 took player 2 at its first press, so the steps are its own.
    pads.tap(1, "dpright")
    s.wait_for(lambda sc: picker_shows(sc, P2_PICKER_NUMBER, P2_COLOR))
    pads.tap(1, "a")
    s.wait_for(lambda sc: sc.text(SELECT_ROW, 1, 8) == "Select: ")
    pads.tap(0, "dpup")
    s.wait_for(lambda sc: typed_line(sc, 2).rstrip(" \u2588") == "1")
    pads.tap(0, "dpup")
    s.wait_for(lambda sc: typed_line(sc, 2).rstrip(" \u2588") == "2")
    pads.tap(0, "a")
    # Arena 2 (the ice world) hangs a row of "V" in colour 3 over the fight.
    return s.wait_for(lambda sc: fighters(sc) == (2, 20) and sc.reads(5, 1, "V" * 30, 3), timeout=20)


def test_match(game, tables):
    """Two pads and no keyboard play a whole match: title, both pickers, arena 2 by D-pad up
    twice and A, both players holding their D-pads walk at once, A punches to "FINISH HIM/HER!",
    through the effect to the winner, and Back ends the game with exit code 0."""
    with harness.Session(game, tables) as s:
        pads = Pads(s)
        to_fight(s, pads)
        pads.press(0, "dpright")
        pads.press(1, "dpleft")
        both_walked, seen = False, []
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            p1, p2 = fighters(s.screen())
            seen.append((p1, p2))
            if p1 is not None and p2 is not None:
                both_walked |= p1 > 2 and p2 < 20 and (p1, p2) != (17, 20) and (p1, p2) != (2, 5)
                if p2 - p1 == 3:
                    break
        pads.release(0, "dpright")
        pads.release(1, "dpleft")
        assert both_walked, f"the two never walked at once: {seen}"
        p1, p2 = seen[-1]
        assert p2 - p1 == 3, f"the fighters never met: {seen[-5:]}"
        pads.tap(0, "a", 9)
        s.wait_for(lambda sc: p2_health_blocks(sc) == 1, timeout=20)
        pads.tap(0, "a")
        s.wait_for(lambda sc: sc.reads(8, 10, "FINISH HIM/HER!", 40), timeout=20)
        pads.tap(0, "x")  # its flash shows "X"
        s.wait_for(lambda sc: sc.reads(12, p1, ":.:", 40), timeout=30)
        pads.tap(1, "b")
        s.wait_for(lambda sc: sc.reads(1, 1, "Player 1 Wins!", 40), timeout=20)
        pads.press(1, "back")  # the game ends at once: no one reads its release
        assert s.wait_exit(timeout=30) == 0
        pads.close()
        print(f"match: met at columns {p1} and {p2} after {len(seen)} screens, both walking at once")


def schedstat_seconds(pid):
    """Processor time that process `pid` has run so far, to the nanosecond (every thread)."""
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
            total += int(f.read().split()[0])
    return total / 1e9


def median(values):
    v = sorted(values)
    return v[len(v) // 2]


def test_idle_cpu(game, tables):
    """The title waiting for a key with two pads plugged in: under 1% of a core over 10 s. Then
    how long a press of the D-pad takes to reach the game and the screen (the picker's number)."""
    with harness.Session(game, tables) as s:
        pads = Pads(s, trace=True)
        s.wait_for(title_shown, timeout=30)
        time.sleep(1.0)
        pid = s.game.pid
        ticks, sched, t0 = harness.cpu_seconds(pid), schedstat_seconds(pid), time.monotonic()
        time.sleep(10.0)
        elapsed = time.monotonic() - t0
        used = (harness.cpu_seconds(pid) - ticks) / elapsed
        used_sched = (schedstat_seconds(pid) - sched) / elapsed
        pads.tap(0, "a")  # and a press is still seen
        s.wait_for(lambda sc: sc.reads(*PICKER_HEADING) and not title_shown(sc))
        for _ in range(30):
            pads.tap(0, "dpright")
            time.sleep(0.1)
        s.wait_for(lambda sc: picker_shows(sc, P1_PICKER_NUMBER, 30))
        s.close_button()
        assert s.wait_exit(timeout=30) == 0
        pads.close()
        presses, keys, presents = [], [], []
        for line in s.stderr().splitlines():
            parts = line.split()
            if line.startswith("pad-driver press"):
                presses.append(int(parts[2]))
            elif line.startswith("kazum-trace key"):
                keys.append(int(parts[2]))
            elif line.startswith("kazum-trace present"):
                presents.append(int(parts[2]))
        to_key, to_frame = [], []
        for p in presses[1:]:  # the first left the title
            k = next((k for k in keys if k >= p), None)
            f = next((f for f in presents if k is not None and f >= k), None)
            if k is not None and f is not None:
                to_key.append((k - p) / 1e6)
                to_frame.append((f - p) / 1e6)
        print(f"idle_cpu: {100 * used:.2f}% of a core (utime+stime), {100 * used_sched:.2f}% "
              f"(schedstat) at the title with two pads, over 10 s")
        print(f"idle_cpu: press to key median {median(to_key):.1f} ms (max {max(to_key):.1f}), "
              f"press to frame median {median(to_frame):.1f} ms (max {max(to_frame):.1f}) over "
              f"{len(to_key)} presses")
        assert len(to_key) >= 25, f"only {len(to_key)} of 30 presses traced"
        assert used_sched < 0.01, f"{100 * used_sched:.2f}% of a core"


def test_plug(game, tables):
    """Pads plugged in and out while the game runs: a pad plugged in later plays; one unplugged
    while held stops walking and frees its player, whom the keyboard then plays, and the next
    pad to press takes."""
    with harness.Session(game, tables) as s:
        pads = Pads(s, count=0)
        s.wait_for(title_shown, timeout=30)
        pads.send("plug")  # pad 0, plugged in at the title
        time.sleep(0.5)
        pads.tap(0, "start")
        s.wait_for(lambda sc: sc.reads(*PICKER_HEADING) and not title_shown(sc))
        pads.tap(0, "dpright", P1_COLOR)
        s.wait_for(lambda sc: picker_shows(sc, P1_PICKER_NUMBER, P1_COLOR))
        pads.tap(0, "start")
        s.wait_for(lambda sc: sc.reads(5, 18, "Player 2 Color: ", 40))
        # Player 2 has no pad: player 1's pads steps player 2's colour.
        pads.tap(0, "dpright", P2_COLOR)
        s.wait_for(lambda sc: picker_shows(sc, P2_PICKER_NUMBER, P2_COLOR))
        pads.tap(0, "a")
        s.wait_for(lambda sc: sc.text(SELECT_ROW, 1, 8) == "Select: ")
        s.type("1")
        pads.tap(0, "a")
        s.wait_for(lambda sc: fighters(sc) == (2, 20), timeout=20)
        pads.press(0, "dpright")
        s.wait_for(lambda sc: (fighters(sc)[0] or 0) >= 5, timeout=20)
        pads.send("unplug 0")
        time.sleep(0.5)
        stopped = fighters(s.screen())[0]
        time.sleep(1.0)
        assert fighters(s.screen())[0] == stopped, "the unplugged pad's walk went on"
        s.key("x")  # the keyboard plays player 1 again
        s.wait_for(lambda sc: fighters(sc)[0] == stopped + 1, timeout=10)
        pads.send("plug")  # pad 1: takes the free player 1 at its first press
        time.sleep(0.5)
        pads.tap(1, "dpleft")
        s.wait_for(lambda sc: fighters(sc)[0] == stopped, timeout=10)
        s.close_button()
        assert s.wait_exit(timeout=30) == 0
        pads.close()
        print(f"plug: unplugged at column {stopped}, walk stopped; a new pad took player 1")


if __name__ == "__main__":
    harness.main({"match": test_match, "idle_cpu": test_idle_cpu, "plug": test_plug})
