"""End-to-end: online play with 50 ms of delay each way (a relay that holds every chunk), the
guest predicting its own keys. Both sides walk at random in the fight for 60 s, often at once (so
the guest's predictions are corrected again and again); once the keys stop, both screens are the
same, neither side reports a divergence, and the host's record of the run (the events it sent,
as the relay passed them on: a recording's lines) checks with --check.
Run through CTest (label e2e)."""

import os
import queue
import random
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools"))
import harness  # noqa: E402
from measure_online import Relay  # noqa: E402
from online_test import FLOOR, P1_START, P2_START, TIMEOUT, Pair, fight, no_display_env  # noqa: E402

DELAY_MS = 50
PLAY_SECONDS = 60


class KeepingRelay(Relay):
    """The relay, keeping what the host sent."""

    def __init__(self, to_port, delay_ms):
        self.from_host = bytearray()
        super().__init__(to_port, delay_ms)

    def _write(self, name, dst, held):
        if name != "h2g":
            return super()._write(name, dst, held)
        kept = queue.Queue()

        def keep():
            while (item := held.get()) is not None:
                self.from_host += item[1]
                kept.put(item)
            kept.put(None)

        threading.Thread(target=keep, daemon=True).start()
        return super()._write(name, dst, kept)

    def recording(self):
        """What the host sent as a recording: its version from its hello, its events."""
        lines = bytes(self.from_host).decode("ascii").splitlines()
        hello = lines[0].split()
        assert hello[:2] == ["hello", "kazum-net"] and hello[3] == "kazum", lines[0]
        events = [ln for ln in lines[1:] if ln.split(" ", 1)[0] in ("k", "t", "end", "quit")]
        return "".join(f"{ln}\n" for ln in [f"kazum-replay 1 kazum {hello[4]}", *events])


class RelayedPair(Pair):
    """The pair, the guest joining through the delaying relay."""

    def __init__(self, game, tables):
        super().__init__(game, tables)
        self.relay = None

    def start_host(self):
        self.host.start_game(args=(f"--host={self.port}",))
        self.host.wait_for(lambda sc: sc.reads(10, 3, f"Waiting for a guest on port {self.port}", 14),
                           timeout=TIMEOUT)
        self.relay = KeepingRelay(self.port, DELAY_MS)

    def start_guest(self):
        # Its trace tells each correction of its prediction.
        self.guest.start_game(extra_env={"KAZUM_TRACE_PRESENT": "1"},
                              args=(f"--join=127.0.0.1:{self.relay.port}",))

    def __exit__(self, *exc):
        super().__exit__(*exc)
        if self.relay:
            self.relay.close()
        return False


def test_random_walks(game, tables):
    rng = random.Random(os.getpid())
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "online.kzr")
        with RelayedPair(game, tables) as p:
            p.to_fight()
            assert fight(p.host.screen(), P1_START, P2_START)
            # The host's player 1 with its arrows, the guest's player 2 with its own; each side
            # keeps its player within the arena's walls by walking both ways about as often.
            ends = time.monotonic() + PLAY_SECONDS
            presses = 0
            while time.monotonic() < ends:
                side = p.host if rng.random() < 0.5 else p.guest
                side.key(rng.choice(("Left", "Right")), delay_ms=rng.choice((20, 40, 80)))
                presses += 1
                time.sleep(rng.uniform(0.0, 0.12))
            # The keys stop: both screens the same, and the fight's.
            screen = p.same(lambda sc: sc.reads(15, 1, FLOOR, 115))
            print(f"{presses} presses in {PLAY_SECONDS} s; the screens agree")
            for who, s in (("host", p.host), ("guest", p.guest)):
                said = s.stderr()
                assert "out of step" not in said and "internal error" not in said, f"{who}: {said}"
            # Both sides' keys crossed on the way often enough for the corrections to be tried.
            corrected = p.guest.stderr().count("kazum-trace net-rollback ")
            print(f"the guest corrected its prediction {corrected} times")
            assert corrected > 0, "no key of the host's ever came before a predicted one"
            assert screen is not None
            p.host.close_button()
            assert p.host.wait_exit(timeout=TIMEOUT) == 0, p.host.stderr()
            p.guest.wait_exit(timeout=TIMEOUT)
            time.sleep(0.2)  # the relay passes the last lines on
            with open(path, "w") as f:
                f.write(p.relay.recording())
        r = subprocess.run([game, "--replay", path, "--check"], capture_output=True, text=True,
                           timeout=120, env=no_display_env())
        assert r.returncode == 0 and "all as recorded" in r.stdout, \
            f"--check gave {r.returncode}: {r.stdout}{r.stderr}"
        print(r.stdout.strip())


if __name__ == "__main__":
    harness.main({"random_walks": test_random_walks})
