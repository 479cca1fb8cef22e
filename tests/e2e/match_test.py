"""End-to-end: one whole match played in the real window with real key events, from the title to
the story and out with Escape. Run through CTest (label e2e); see harness.py.

Every step waits for the screen to show what its key did before the next key goes out, so a
slow machine only makes the test slower. xdotool holds each key for half of its delay, far from
the X auto-repeat's 0.6 s."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from game_flow import (FIGHTER_ROW, PICKER_HEADING, SELECT_ROW, fighter_at, p2_health_blocks,  # noqa: E402
                       pick_colors, typed_line)

TIMEOUT = 20  # seconds for any one screen to show; generous for a busy machine
P1_COLOR, P2_COLOR = 3, 1  # Right pressed three times and once: 3 gives the Pezz Rio story
P1_START, P2_START = 2, 20
P1_IN_REACH = P2_START - 3  # where 15 steps right take player 1, touching player 2
FLOOR = "\u2500" * 31
PUNCH = "\u250c\u253c\u2500"


def fight_screen(sc, p1_col, body="\u250c\u253c\u2510"):
    return (sc.reads(15, 1, FLOOR, 115) and sc.reads(4, 1, "  Player 1", 10)
            and fighter_at(sc, p1_col, P1_COLOR, body) and fighter_at(sc, P2_START, P2_COLOR))


def fight_to_finish(s, wait):
    """From arena 1's first fight screen: player 1 walks up to player 2 and punches ten times, to
    "FINISH HIM/HER!"."""
    sc = wait(lambda sc: fight_screen(sc, P1_START))
    assert p2_health_blocks(sc) == 10, "player 2 does not start with a full bar:\n" + sc.dump()

    # Player 1 walks up to player 2. A step too many would be refused, so a key that arrives
    # twice changes nothing here.
    s.type("x" * (P1_IN_REACH - P1_START))
    wait(lambda sc: fight_screen(sc, P1_IN_REACH))

    # Ten punches in reach: each costs a block of player 2's bar; the tenth ends the fight.
    # The next punch goes out only once the redraw after the last one shows.
    for hit in range(1, 10):
        s.key("c")
        wait(lambda sc, left=10 - hit: fight_screen(sc, P1_IN_REACH) and p2_health_blocks(sc) == left)
    s.key("c")
    sc = wait(lambda sc: sc.reads(8, 10, "FINISH HIM/HER!", 40))
    assert fight_screen(sc, P1_IN_REACH, PUNCH) and p2_health_blocks(sc) == 1, \
        "the announcement is not drawn over the last punch:\n" + sc.dump()


def next_match(s, wait):
    """From the dots' last screen to the next match's arena prompt."""
    s.key("space")
    wait(lambda sc: sc.reads(1, 1, "Player 1 Wins!", 40))
    s.key("space")
    wait(lambda sc: sc.reads(7, 1, "Press escape to end.", 2), mode=12)
    s.key("space")
    wait(lambda sc: sc.reads(*PICKER_HEADING))
    s.key("Return")
    wait(lambda sc: sc.reads(5, 18, "Player 2 Color: ", 40))
    s.key("Return")
    wait(lambda sc: sc.text(SELECT_ROW, 1, 8) == "Select: ")


def test_match(game, tables, wine=None):
    """`wine`: play the Windows build `game` under it (see wine_test.py)."""
    started = time.monotonic()
    with harness.Session(game, tables, wine=wine) as s:
        s.start_game()

        def wait(predicate, **kw):
            return s.wait_for(predicate, timeout=TIMEOUT, **kw)

        pick_colors(s, P1_COLOR, P2_COLOR)

        # Arena menu: a line that is no number is asked again; then arena 1.
        s.type("abc")
        wait(lambda sc: typed_line(sc, 3) == "abc")
        s.key("Return")
        wait(lambda sc: sc.reads(SELECT_ROW + 2, 1, "Redo from start", 40)
             and sc.reads(SELECT_ROW + 3, 1, "Select: ", 40))
        s.type("1")
        s.key("Return")

        fight_to_finish(s, wait)

        # A key starts the finishing effect. Both end with ":.:" over player 1's head in colour
        # 40: the dots at once, the melt after its passes and the flash of the key pressed.
        s.key("a")
        sc = wait(lambda sc: sc.reads(FIGHTER_ROW, P1_IN_REACH, ":.:", 40))
        if sc.reads(FIGHTER_ROW + 1, P1_IN_REACH, ".:.", 40):
            effect = "dots"
            assert sc.reads(FIGHTER_ROW + 2, P1_IN_REACH, ":..", 40), "the dots are incomplete:\n" + sc.dump()
        else:
            effect = "melt"
            assert sc.reads(FIGHTER_ROW + 1, 1, "a", 40), "the flash does not show the key:\n" + sc.dump()

        s.key("space")
        wait(lambda sc: sc.reads(1, 1, "Player 1 Wins!", 40)
             and sc.reads(2, 1, "Press escape to end and", 40)
             and sc.reads(3, 1, "any other key to view story!", 40))

        s.key("space")
        wait(lambda sc: sc.reads(1, 1, "Story:", 9)
             and sc.reads(2, 1, "  Pezz Rio was known for his text color", 2)
             and sc.reads(7, 1, "Press escape to end.", 2), mode=12)

        s.key("Escape")
        escaped = time.monotonic()
        code = s.wait_exit()
        exit_seconds = time.monotonic() - escaped
        assert code == 0, (f"Escape on the story ended the game with exit code {code}, not 0:\n"
                           f"{s.stderr()}")
    print(f"match played in {time.monotonic() - started:.1f} s, finished with the {effect}; "
          f"the game exited {exit_seconds:.2f} s after Escape")



MELT_TRIES = 8  # the melt comes two times in three: eight dots in a row are one run in 6561
MELT_SECONDS = (2.0, 3.0)  # its 5000 paced copies take 2.5 s
RESIZES = [(1280, 960), (900, 700), (1500, 900), (640, 480), (1000, 1000)]


def trace_times(text):
    """The game's trace (KAZUM_TRACE_PRESENT=1): the times keys were queued, and the times frames
    were finished that were presented, on the monotonic clock (nanoseconds), as time.monotonic()
    reads it."""
    keys, made = [], []
    for line in text.splitlines():
        parts = line.split()
        if len(parts) >= 5 and parts[:2] == ["kazum-trace", "present"]:
            made.append(int(parts[4]))
        elif len(parts) >= 3 and parts[:2] == ["kazum-trace", "key"]:
            keys.append(int(parts[2]))
    return keys, made


def test_melt(game, tables):
    """The melt keeps its length, 2 to 3 s from its key to the flash, while the window is resized
    again and again, and ends with its flash; a match that ends with the dots instead is
    followed by another until one melts. The length is the game's own: from the key's arrival
    to the last frame the melt and its flash finished, as the game's trace logs them, so a busy
    machine's slow screenshots do not count."""
    with harness.Session(game, tables) as s:
        s.start_game(extra_env={"KAZUM_TRACE_PRESENT": "1"})

        def wait(predicate, **kw):
            return s.wait_for(predicate, timeout=TIMEOUT, **kw)

        pick_colors(s, P1_COLOR, P2_COLOR)
        for attempt in range(MELT_TRIES):
            s.type("1")
            s.key("Return")
            fight_to_finish(s, wait)
            before = time.monotonic_ns()
            s.key("a")
            resized = 0
            deadline = time.monotonic() + TIMEOUT
            while True:
                sc = s.screen()
                if sc.reads(FIGHTER_ROW, P1_IN_REACH, ":.:", 40):
                    break
                assert time.monotonic() < deadline, "no effect ended:\n" + sc.dump()
                assert s.game.poll() is None, f"the game ended: {s.stderr()}"
                s.resize(*RESIZES[resized % len(RESIZES)])
                resized += 1
            if sc.reads(FIGHTER_ROW + 1, P1_IN_REACH, ".:.", 40):
                print(f"match {attempt + 1}: the dots; another match")
                next_match(s, wait)
                continue
            assert sc.reads(FIGHTER_ROW + 1, 1, "a", 40), "the flash does not show the key:\n" + sc.dump()
            time.sleep(0.5)  # the flash's frame is presented: it is the last until the next key
            keys, made = trace_times(s.stderr())
            pressed = min((k for k in keys if k >= before), default=None)
            assert pressed is not None, "the game's trace shows no key after the finish"
            seconds = (max(m for m in made if m >= pressed) - pressed) / 1e9
            low, high = MELT_SECONDS
            assert low <= seconds <= high, f"the melt took {seconds:.2f} s, not {low} to {high} s"
            print(f"match {attempt + 1}: the melt took {seconds:.2f} s from its key to its flash, "
                  f"the window resized {resized} times meanwhile")
            s.key("space")
            wait(lambda sc: sc.reads(1, 1, "Player 1 Wins!", 40))
            s.key("Escape")
            code = s.wait_exit()
            assert code == 0, f"Escape on the winner screen gave exit code {code}, not 0"
            return
        raise AssertionError(f"{MELT_TRIES} matches in a row ended with the dots")

HOLD_SECONDS = 1.5  # past the repeat delay (0.5 s): a held key repeats 30 times a second


def stays(s, predicate, seconds, what):
    """The screen keeps showing `predicate` for `seconds`: the game waits there for a key."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        sc = s.screen()
        assert predicate(sc), f"{what} did not wait for a key:\n" + sc.dump()
        time.sleep(0.1)


def test_typed_ahead(game, tables):
    """The screens that close a fight wait for a key pressed after they appeared: punch held
    through the last blow stays on "FINISH HIM/HER!" (its repeats pass nothing), and two keys
    typed during the melt end neither the flash nor the winner screen. A match that ends with
    the dots is followed by another until one melts."""
    with harness.Session(game, tables) as s:
        s.start_game()

        def wait(predicate, **kw):
            return s.wait_for(predicate, timeout=TIMEOUT, **kw)

        def announced(sc):
            return sc.reads(8, 10, "FINISH HIM/HER!", 40) and not sc.reads(FIGHTER_ROW, P1_IN_REACH, ":.:", 40)

        def winner(sc):
            return sc.reads(1, 1, "Player 1 Wins!", 40)

        pick_colors(s, P1_COLOR, P2_COLOR)
        for attempt in range(MELT_TRIES):
            s.type("1")
            s.key("Return")
            sc = wait(lambda sc: fight_screen(sc, P1_START))
            s.type("x" * (P1_IN_REACH - P1_START))
            wait(lambda sc: fight_screen(sc, P1_IN_REACH))
            for hit in range(1, 10):
                s.key("c")
                wait(lambda sc, left=10 - hit: fight_screen(sc, P1_IN_REACH) and p2_health_blocks(sc) == left)
            # The last blow with punch held down: its repeats do not answer the announcement.
            s._check_focus()
            s.xdotool("keydown", "c")
            try:
                wait(announced)
                stays(s, announced, HOLD_SECONDS, '"FINISH HIM/HER!" with punch held')
            finally:
                s.xdotool("keyup", "c")
            s.key("a")
            time.sleep(0.3)
            sc = s.screen()
            if sc.reads(FIGHTER_ROW + 1, P1_IN_REACH, ".:.", 40):
                print(f"match {attempt + 1}: the dots; another match")
                stays(s, lambda sc: not winner(sc), 1.0, "the dots")
                next_match(s, wait)
                continue
            # The melt runs for 2.5 s: two keys typed meanwhile.
            s.key("x", "y")
            assert not s.screen().reads(FIGHTER_ROW, P1_IN_REACH, ":.:", 40), \
                "the melt had ended before the two keys were typed"
            flash = wait(lambda sc: sc.reads(FIGHTER_ROW, P1_IN_REACH, ":.:", 40))
            assert flash.reads(FIGHTER_ROW + 1, 1, "a", 40), "the flash does not show the key:\n" + flash.dump()
            stays(s, lambda sc: sc.reads(FIGHTER_ROW, P1_IN_REACH, ":.:", 40) and not winner(sc), 1.0,
                  "the flash, after two keys typed during the melt,")
            s.key("space")
            wait(winner)
            stays(s, winner, 1.0, "the winner screen")
            s.key("space")
            wait(lambda sc: sc.reads(7, 1, "Press escape to end.", 2), mode=12)
            s.key("Escape")
            assert s.wait_exit() == 0
            print(f"match {attempt + 1}: the announcement held on through a held punch, the flash "
                  "and the winner through two keys typed during the melt")
            return
        raise AssertionError(f"{MELT_TRIES} matches in a row ended with the dots")


if __name__ == "__main__":
    harness.main({"match": test_match, "melt": test_melt, "typed_ahead": test_typed_ahead})
