"""End-to-end: `kazum --announce` says a whole match on its standard output as the page's live
region says it (tests/web/reader.test.mjs): each screen once it settles, in order, in the same
words, nothing during the finishing effect, at most one line each 500 ms. Run through CTest
(label e2e); see harness.py."""

import os
import re
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from game_flow import FIGHTER_ROW  # noqa: E402

TIMEOUT = 20  # seconds for any one line; generous for a busy machine
P1_IN_REACH = 17
STORY = re.compile(r"^Story: Pezz Rio was known for his text color fighting\. .* He died at \d+ "
                   r"when he was hit by .*\. Press escape to end\.$")


class Lines:
    """The game's standard output, each line with the time it arrived."""

    def __init__(self, pipe):
        self.heard = []
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self._read, args=(pipe,), daemon=True)
        self.thread.start()

    def _read(self, pipe):
        for raw in iter(pipe.readline, b""):
            with self.lock:
                self.heard.append((time.monotonic(), raw.decode(errors="replace").rstrip("\n")))

    def texts(self):
        with self.lock:
            return [t for _, t in self.heard]


def test_match(game, tables):
    with harness.Session(game, tables) as s:
        proc = s.start_game(args=("--announce",), stdout=subprocess.PIPE)
        out = Lines(proc.stdout)
        expected = []

        def says(line, *keys, typed=""):
            """Presses `keys` (or types `typed`) and waits until the game says `line`; a line
            after it, or another line, is a fault."""
            expected.append(line)
            if keys:
                s.key(*keys)
            if typed:
                s.type(typed)
            end = time.monotonic() + TIMEOUT
            while True:
                got = out.texts()
                if len(got) >= len(expected) and (got[len(expected) - 1] == line or (
                        line is STORY and STORY.match(got[len(expected) - 1]))):
                    return
                if len(got) > len(expected) or time.monotonic() > end:
                    assert got == expected, f"after {keys or typed or 'the start'}: {got}"
                time.sleep(0.05)

        says("KAZUM 2.0! vs.")
        says("Player 1 colour: 0, black", "space")
        says("Player 1 colour: 1, dark blue", "Right")
        # Keys quicker than a screen settles: only the screen they leave is said.
        says("Player 1 colour: 4, dark red", "Right", "Right", "Right")
        says("Player 2 colour: 0, black", "Return")
        says("Player 2 colour: 1, dark blue", "Right")
        says("Arenas: 1-Original 2-Ice World 3-Gravely 4-FIRE!!! 5-Moon 6-Finale Select:", "Return")
        says("Select: 1", "1")
        says("Player 1: 100, Player 2: 100", "Return")
        # Steps that change neither health nor touch say nothing.
        says("Player 1: 100, Player 2: 100, touching", typed="x" * 15)
        for health in range(90, 0, -10):
            says(f"Player 1: 100, Player 2: {health}, touching", "c")
        says("FINISH HIM/HER!", "c")
        # The dots, or the melt and the flash: nothing said meanwhile.
        s.key("a")
        s.wait_for(lambda sc: sc.reads(FIGHTER_ROW, P1_IN_REACH, ":.:", 40), timeout=30)
        says("Player 1 Wins! Press escape to end and any other key to view story!", "space")
        says(STORY, "space")
        # The next match's pickers begin from the colours chosen: the same screen, the same words.
        says("Player 1 colour: 4, dark red", "space")
        time.sleep(1.0)
        got = out.heard[:]
        assert len(got) == len(expected), f"more lines after the last: {[t for _, t in got]}"
        for (before, _), (at, text) in zip(got, got[1:]):
            # 500 ms apart by the game's clock; read here a little later or sooner each (without the
            # gap, a line 300 ms after a key could follow the one before within 400 ms).
            assert at - before >= 0.42, f'"{text}" came {at - before:.3f} s after the line before'


if __name__ == "__main__":
    harness.main({"match": test_match})
