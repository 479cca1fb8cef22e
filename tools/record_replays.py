#!/usr/bin/python3
"""Records the corpus of real play in tests/replays/: the game in a virtual X display (the
end-to-end harness), played with real key events and recorded with --record. Each file is then
checked with --replay --check. See docs/replays.md.

- matches.kzr: seven matches in one run, in all six arenas and one with no scenery; each player
  winning; winners of colour 0, 1 to 100 and 101 and more (all three heroes); both finishing
  effects (the run is played again until both have come); a next match after each story.
- bad_lines.kzr: the arena menu given "abc" (Redo from start), "1E39" (Overflow) and "1.5%"
  (Type mismatch), then Ctrl+C: "*Break*", "Hit any key to return to system" and a key.
- escape.kzr: a match that ends with Escape on the winner screen.

Usage: tools/record_replays.py [--game build/kazum] [--tables build/tests/e2e/e2e_dump_tables]
       [--out tests/replays]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import harness  # noqa: E402
from game_flow import FIGHTER_ROW, PICKER_HEADING, SELECT_ROW, wait_title  # noqa: E402

TIMEOUT = 30
BARS = {1: (2, 2, 10), 2: (2, 19, 10)}  # each player's health bar: row, first column, length
WALK = {1: "x", 2: "Left"}  # toward the other player
PUNCH = {1: "c", 2: "0"}
TRIES = 6  # a run of matches is played again until both finishing effects have come


def bar_blocks(sc, player):
    row, column, length = BARS[player]
    block = sc.tables.to_cp437("\u2588")[0]
    return sum(1 for c in range(column, column + length) if sc.cell(row, c)[0] == block
               and sc.cell(row, c)[1] == 14)


def effect_of(sc):
    """The finishing effect once it has ended (both leave ":.:" over player 1's head), else None."""
    for c in range(1, 38):
        if sc.reads(FIGHTER_ROW, c, ":.:", 40):
            return "dots" if sc.reads(FIGHTER_ROW + 1, c, ".:.", 40) else "melt"
    return None


def picker_steps(s, steps):
    for key in steps:
        s.key(key)
        time.sleep(0.15)


def play_match(s, p1_keys, p2_keys, arena, winner, last):
    """From the first colour picker of a match to its story (or, when `last` is "escape", to
    Escape on the winner screen). Returns the finishing effect."""
    wait = lambda pred, **kw: s.wait_for(pred, timeout=TIMEOUT, **kw)  # noqa: E731
    wait(lambda sc: sc.reads(*PICKER_HEADING))
    picker_steps(s, p1_keys)
    s.key("Return")
    wait(lambda sc: sc.reads(5, 18, "Player 2 Color: ", 40))
    picker_steps(s, p2_keys)
    s.key("Return")
    wait(lambda sc: sc.text(SELECT_ROW, 1, 8) == "Select: ")
    s.type(arena)
    s.key("Return")
    wait(lambda sc: sc.reads(4, 1, "  Player 1", 10) and bar_blocks(sc, 1) == 10)
    loser = 2 if winner == 1 else 1
    for _ in range(15):  # the winner walks up to the other: 15 steps
        s.key(WALK[winner], delay_ms=60)
    time.sleep(0.5)
    for hit in range(1, 11):
        s.key(PUNCH[winner])
        if hit < 10:
            wait(lambda sc, left=10 - hit: bar_blocks(sc, loser) == left)
    wait(lambda sc: sc.reads(8, 10, "FINISH HIM/HER!", 40))
    s.key("a")
    effect = effect_of(wait(effect_of))
    s.key("space")
    wait(lambda sc: sc.reads(1, 1, f"Player {winner} Wins!", 40))
    if last == "escape":
        s.key("Escape")
        return effect
    s.key("space")
    wait(lambda sc: sc.reads(1, 1, "Story:", 9), mode=12)
    time.sleep(0.3)
    s.key("Escape" if last == "story" else "space")
    return effect


# (player 1's picker keys, player 2's, the arena line, the winner). Colours are kept from one
# match to the next; the winner's colour picks the hero.
MATCHES = [
    (["Right"] * 3, ["Right"], "1", 1),             # 3 vs 1: hero of 1 to 100
    (["Left"] * 4, [], "2", 1),                     # 246 vs 1: hero of 101 and more
    ([], ["Left"], "3", 2),                         # 246 vs 0: player 2 wins, hero of colour 0
    (["Right"] * 2, [], "4", 2),                    # 1 vs 0
    ([], ["Right"], "5", 1),                        # 1 vs 1
    ([], [], "6", 2),                               # 1 vs 1
    (["Left"], ["Left"] * 2, "9", 1),               # 0 vs 246, no scenery: hero of colour 0
]


def record(game, tables, path, scenario):
    with harness.Session(game, tables) as s:
        s.start_game(args=("--record", path))
        result = scenario(s)
        code = s.wait_exit(timeout=30)
        assert code == 0, f"the game ended with exit code {code}: {s.stderr()}"
    return result


def matches(s):
    wait_title(s)
    s.key("space")
    effects = set()
    for i, (p1, p2, arena, winner) in enumerate(MATCHES):
        effects.add(play_match(s, p1, p2, arena, winner, "story" if i == len(MATCHES) - 1 else "next"))
    return effects


def escape(s):
    wait_title(s)
    s.key("space")
    return {play_match(s, ["Right"] * 7, ["Right"] * 2, "6", 2, "escape")}


def bad_lines(s):
    wait = lambda pred, **kw: s.wait_for(pred, timeout=TIMEOUT, **kw)  # noqa: E731
    wait_title(s)
    s.key("space")
    wait(lambda sc: sc.reads(*PICKER_HEADING))
    s.key("Return")
    wait(lambda sc: sc.reads(5, 18, "Player 2 Color: ", 40))
    s.key("Return")
    row = SELECT_ROW
    for line, message in (("abc", "Redo from start"), ("1E39", "Overflow"), ("1.5%", "Type mismatch")):
        wait(lambda sc, r=row: sc.text(r, 1, 8) == "Select: ")
        s.type(line)
        s.key("Return")
        wait(lambda sc, r=row, m=message: any(sc.reads(rr, 1, m, 40) for rr in range(r + 1, r + 4)))
        time.sleep(0.2)
        sc = s.screen()
        row = next(r for r in range(1, 26) if sc.text(r, 1, 8) == "Select: " and r > row)
    s.type("12")
    s.key("ctrl+c")
    wait(lambda sc: any(sc.text(r, 1, 31) == "Hit any key to return to system" for r in range(1, 26)))
    time.sleep(0.8)
    s.key("space")
    return set()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--game", default=os.path.join(ROOT, "build", "kazum"))
    p.add_argument("--tables", default=os.path.join(ROOT, "build", "tests", "e2e", "e2e_dump_tables"))
    p.add_argument("--out", default=os.path.join(ROOT, "tests", "replays"))
    p.add_argument("only", nargs="*", help="the files to record (default: all)")
    args = p.parse_args()
    os.makedirs(args.out, exist_ok=True)
    scenarios = {"matches": (matches, {"dots", "melt"}), "bad_lines": (bad_lines, set()),
                 "escape": (escape, set())}
    with tempfile.TemporaryDirectory() as tmp:
        for name, (scenario, wanted) in scenarios.items():
            if args.only and name not in args.only:
                continue
            path = os.path.join(tmp, name + ".kzr")
            for attempt in range(TRIES):
                effects = record(args.game, args.tables, path, scenario)
                if wanted <= effects:
                    break
                print(f"{name}: only {sorted(effects)} came; again")
            else:
                sys.exit(f"{name}: the effects {sorted(wanted)} did not all come in {TRIES} runs")
            r = subprocess.run([args.game, "--replay", path, "--check"], capture_output=True, text=True)
            if r.returncode != 0:
                sys.exit(f"{name}: the new recording does not check: {r.stderr}")
            shutil.copy(path, os.path.join(args.out, name + ".kzr"))
            print(r.stdout.strip().replace(path, name + ".kzr"))


if __name__ == "__main__":
    main()
