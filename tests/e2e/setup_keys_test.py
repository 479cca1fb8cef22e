"""End-to-end test of fight keys that players set: --setup-keys asks for the eight keys (a key
taken already is refused), the new keys fight, the ones they replace do not, and the next start
keeps them. See harness.py."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from game_flow import fighter_at, p2_health_blocks, pick_colors, title_shown  # noqa: E402

P1_COLOR, P2_COLOR = 3, 5
# X keysyms (the US layout of Xvfb) for player 1's walk left, walk right, punch, kick, then
# player 2's.
NEW_KEYS = ["a", "d", "f", "g", "j", "l", "k", "i"]
ACTIONS = ["Player 1 walk left", "Player 1 walk right", "Player 1 punch", "Player 1 kick",
           "Player 2 walk left", "Player 2 walk right", "Player 2 punch", "Player 2 kick"]
CODES = ["KeyA", "KeyD", "KeyF", "KeyG", "KeyJ", "KeyL", "KeyK", "KeyI"]


def asking(action):
    return lambda sc: sc.reads(3, 15, "KAZUM!--2.0", 40) and sc.reads(17, 1, "Press a key for", 40) \
        and sc.reads(18, 1, action, 15)


def fighters(sc):
    found = []
    for color in (P1_COLOR, P2_COLOR):
        found.append(next((c for c in range(1, 39) if fighter_at(sc, c, color)), None))
    return tuple(found)


def stays(s, want, seconds=0.6):
    time.sleep(seconds)
    got = fighters(s.screen())
    assert got == want, f"fighters at {got}, expected them to stay at {want}"


def to_fight(s):
    s.wait_for(title_shown, timeout=30)
    pick_colors(s, P1_COLOR, P2_COLOR)  # the pickers keep their keys: Right and Enter
    s.type("1")
    s.key("Return")
    s.wait_for(lambda sc: fighters(sc) == (2, 20), timeout=20)


def test_setup_keys(game, tables):
    with harness.Session(game, tables) as s:
        s.start_game(args=["--setup-keys"])
        sc = s.wait_for(asking(ACTIONS[0]), timeout=30)
        # Before: the game's own keys, in grey.
        for row, label in enumerate(["Z", "X", "C", "Space", "Left arrow", "Right arrow", "0", "1"]):
            assert sc.reads(7 + row, 23, label, 7), sc.dump()
        s.key(NEW_KEYS[0])
        s.wait_for(lambda sc: asking(ACTIONS[1])(sc) and sc.reads(7, 23, "A", 10))
        s.key(NEW_KEYS[0])  # taken by player 1's walk left: refused, asked again
        s.wait_for(lambda sc: asking(ACTIONS[1])(sc) and sc.reads(20, 1, "That key is taken: press another.", 40))
        for i in range(1, 8):
            s.key(NEW_KEYS[i])
            if i < 7:
                s.wait_for(lambda sc, i=i: asking(ACTIONS[i + 1])(sc) and sc.reads(7 + i, 23, NEW_KEYS[i].upper(), 10))
        s.wait_for(title_shown, timeout=30)
        with open(os.path.join(s.config_home, "kazum", "settings.ini")) as f:
            text = f.read()
        for name, code in zip(["player1_left", "player1_right", "player1_punch", "player1_kick",
                               "player2_left", "player2_right", "player2_punch", "player2_kick"], CODES):
            assert f"{name} = {code}\n" in text, text

        def fight_with_new_keys():
            to_fight(s)
            s.key("x")  # replaced: player 1 no longer walks with it
            stays(s, (2, 20))
            s.key("d")
            s.wait_for(lambda sc: fighters(sc) == (3, 20))
            s.key("Left")  # replaced: player 2 no longer walks with it
            stays(s, (3, 20))
            s.key("j")
            s.wait_for(lambda sc: fighters(sc) == (3, 19))
            s.key("l")
            s.wait_for(lambda sc: fighters(sc) == (3, 20))
            s.key(*["d"] * 14)
            s.wait_for(lambda sc: fighters(sc) == (17, 20), timeout=20)
            s.key("c", "space")  # the old punch and kick: nothing
            time.sleep(0.6)
            assert p2_health_blocks(s.screen()) == 10, "an old fight key hit"
            s.key("f")
            s.wait_for(lambda sc: p2_health_blocks(sc) == 9, timeout=10)
            s.key("g")
            s.wait_for(lambda sc: p2_health_blocks(sc) == 8, timeout=10)
            s.close_button()
            assert s.wait_exit(timeout=30) == 0

        fight_with_new_keys()
        # The next start keeps them.
        s.start_game()
        fight_with_new_keys()
        print("setup_keys: eight keys bound (one refused), they fight, the replaced ones do not, "
              "and the next start keeps them")


def test_setup_keys_escape(game, tables):
    """Escape keeps the keys not asked yet: here all of player 2's and player 1's kick. The Right
    arrow, with which player 2 still walks right, is refused for player 1's walk left."""
    with harness.Session(game, tables) as s:
        s.start_game(args=["--setup-keys"])
        s.wait_for(asking(ACTIONS[0]), timeout=30)
        s.key("Right")
        s.wait_for(lambda sc: asking(ACTIONS[0])(sc) and sc.reads(20, 1, "That key is taken: press another.", 40)
                   and sc.reads(7, 23, "Z", 7))
        s.key("a", "d", "f")
        s.wait_for(asking(ACTIONS[3]))
        s.key("Escape")
        s.wait_for(title_shown, timeout=30)
        with open(os.path.join(s.config_home, "kazum", "settings.ini")) as f:
            text = f.read()
        assert "player1_punch = KeyF\nplayer1_kick = default\nplayer2_left = default\n" in text, text
        to_fight(s)
        s.key("d", "Left")  # player 1's new key and player 2's own
        s.wait_for(lambda sc: fighters(sc) == (3, 19))
        s.key("Right")  # player 2 still walks right with it
        s.wait_for(lambda sc: fighters(sc) == (3, 20))
        s.close_button()
        assert s.wait_exit(timeout=30) == 0


if __name__ == "__main__":
    harness.main({"setup_keys": test_setup_keys, "setup_keys_escape": test_setup_keys_escape})
