"""End-to-end: online play between two games on one machine over 127.0.0.1, each in a virtual X
display of its own, driven and read back as the other end-to-end tests are (see harness.py).
The host is player 1, the guest player 2."""

import os
import select
import signal
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from game_flow import (P1_PICKER_NUMBER, P2_PICKER_NUMBER, PICKER_HEADING, P2_PICKER_LABEL,  # noqa: E402
                       SELECT_ROW, fighter_at, picker_shows, title_shown)
from match_test import FLOOR, P1_IN_REACH, P1_START, P2_START  # noqa: E402

TIMEOUT = 20
P1_COLOR, P2_COLOR = 3, 1


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def answer_to(port, sent):
    """What the host answers a connection of the test's own that sends `sent`, until it closes
    it (at most 5 s)."""
    with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
        s.sendall(sent)
        answer = b""
        try:
            while chunk := s.recv(4096):
                answer += chunk
        except (ConnectionResetError, socket.timeout):
            pass
        return answer


def waiting(port):
    return lambda sc: sc.reads(10, 3, f"Waiting for a guest on port {port}", 14)


def fight(sc, p1_col, p2_col):
    return (sc.reads(15, 1, FLOOR, 115) and fighter_at(sc, p1_col, P1_COLOR)
            and fighter_at(sc, p2_col, P2_COLOR))


class Pair:
    """A host and a guest, each a session of its own."""

    def __init__(self, game, tables):
        self.port = free_port()
        self.host = harness.Session(game, tables)
        self.guest = harness.Session(game, tables)

    def __enter__(self):
        self.host.__enter__()
        self.guest.__enter__()
        return self

    def __exit__(self, *exc):
        self.guest.__exit__(*exc)
        self.host.__exit__(*exc)
        return False

    def start_host(self):
        self.host.start_game(args=(f"--host={self.port}",))
        self.host.wait_for(waiting(self.port), timeout=TIMEOUT)

    def start_guest(self):
        self.guest.start_game(args=(f"--join=127.0.0.1:{self.port}",))

    def both(self, predicate, mode=13):
        """Waits until both windows show what `predicate` says; the host's screen must then be the
        guest's, cell for cell."""
        try:
            h = self.host.wait_for(predicate, timeout=TIMEOUT, mode=mode)
        except AssertionError as e:
            raise AssertionError(f"the host's window: {e}\nthe guest's window shows:\n"
                                 f"{self.guest.screen(mode).dump()}\nthe host said: {self.host.stderr()}"
                                 f"\nthe guest said: {self.guest.stderr()}") from None
        try:
            g = self.guest.wait_for(predicate, timeout=TIMEOUT, mode=mode)
        except AssertionError as e:
            raise AssertionError(f"the guest's window: {e}\nthe host's window shows:\n"
                                 f"{self.host.screen(mode).dump()}\nthe host said: {self.host.stderr()}"
                                 f"\nthe guest said: {self.guest.stderr()}") from None
        return h, g

    def same(self, predicate, mode=13):
        deadline = time.monotonic() + TIMEOUT
        while True:
            h, g = self.both(predicate, mode)
            if h.dump() == g.dump():
                return h
            assert time.monotonic() < deadline, \
                f"the windows differ:\nhost\n{h.dump()}\nguest\n{g.dump()}"
            time.sleep(0.2)

    def to_fight(self):
        """From the title to the fight: each side picks its own colour (the other side's keys do
        nothing in a picker not its own), the guest types the arena."""
        self.start_host()
        self.start_guest()
        self.same(title_shown)
        self.guest.key("space")  # any key, from either side
        self.same(lambda sc: sc.reads(*PICKER_HEADING) and not sc.reads(10, 15, "KAZUM 2.0!", 10))
        self.guest.key("Right", "Right")  # not the guest's picker: nothing
        self.host.key(*["Right"] * P1_COLOR)
        self.same(lambda sc: picker_shows(sc, P1_PICKER_NUMBER, P1_COLOR))
        self.host.key("Return")
        self.same(lambda sc: sc.reads(*P2_PICKER_LABEL))
        self.host.key("Right")  # not the host's picker: nothing
        self.guest.key(*["Right"] * P2_COLOR)
        self.same(lambda sc: picker_shows(sc, P2_PICKER_NUMBER, P2_COLOR))
        self.guest.key("Return")
        self.same(lambda sc: sc.text(SELECT_ROW, 1, 8) == "Select: ")
        self.guest.type("1")
        self.guest.key("Return")
        self.same(lambda sc: fight(sc, P1_START, P2_START))


def test_match(game, tables):
    with Pair(game, tables) as p:
        p.to_fight()
        # Each side's fight keys move its own player only, whichever set it uses: the host walks
        # with player 2's Right arrow, the guest with player 1's Z.
        p.host.key(*["Right"] * 3)
        p.guest.key(*["z"] * 2)
        p.same(lambda sc: fight(sc, P1_START + 3, P2_START - 2))
        p.host.key(*["Right"] * (P1_IN_REACH - P1_START - 5))
        p.same(lambda sc: fight(sc, P1_IN_REACH - 2, P2_START - 2))
        for _ in range(10):
            p.host.key("c")
            time.sleep(0.15)
        p.same(lambda sc: sc.reads(8, 10, "FINISH HIM/HER!", 40))
        p.guest.key("a")
        p.same(lambda sc: any(sc.reads(12, c, ":.:", 40) for c in range(1, 38)))
        p.host.key("space")
        p.same(lambda sc: sc.reads(1, 1, "Player 1 Wins!", 40))
        p.guest.key("Escape")  # ends the game for both
        assert p.guest.wait_exit() == 0, p.guest.stderr()
        assert p.host.wait_exit() == 0, p.host.stderr()


def test_refusals(game, tables):
    """Bytes that are not the protocol are refused and the host goes on waiting; a second guest
    during a match is refused while the first plays on."""
    with Pair(game, tables) as p:
        p.start_host()
        answer = answer_to(p.port, b"GET / HTTP/1.1\r\nHost: x\r\n\r\n")
        assert b"bye" in answer, f"the host answered {answer!r}"
        time.sleep(0.5)
        assert p.host.game.poll() is None, "the host ended"
        p.host.wait_for(waiting(p.port), timeout=TIMEOUT)

        p.start_guest()
        p.same(title_shown)
        answer = answer_to(p.port, b"hello kazum-net 1 kazum 2.0\n")
        assert b"bye" in answer and b"guest" in answer, f"a second guest got {answer!r}"
        p.guest.key("space")
        p.same(lambda sc: sc.reads(*PICKER_HEADING))
        p.host.close_button()
        assert p.host.wait_exit() == 0


def test_guest_lost(game, tables):
    """The guest killed mid-fight: the host says so and goes on, its keyboard playing both players
    again (its Left arrow walks player 2)."""
    with Pair(game, tables) as p:
        p.to_fight()
        p.guest.send_signal(signal.SIGKILL)
        killed = time.monotonic()
        def told():
            after = p.host.stderr().split("playing online", 1)[-1]
            return any(w in after for w in ("closed", "left", "lost", "dropped"))
        while not told():
            assert time.monotonic() - killed < 2, f"the host did not say so in 2 s: {p.host.stderr()!r}"
            time.sleep(0.05)
        print(f"the host said so {time.monotonic() - killed:.2f} s after the kill: "
              f"{p.host.stderr().strip().splitlines()[-1]}")
        p.host.key("Left")
        p.host.wait_for(lambda sc: fight(sc, P1_START, P2_START - 1), timeout=TIMEOUT)
        p.host.close_button()
        assert p.host.wait_exit() == 0


def test_no_host(game, tables):
    """--join to a host that is not there: one line and exit 1 within a few seconds, no window."""
    import subprocess
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    started = time.monotonic()
    r = subprocess.run([game, f"--join=127.0.0.1:{free_port()}"], env=env, capture_output=True,
                       text=True, timeout=30)
    took = time.monotonic() - started
    assert r.returncode == 1, f"exit code {r.returncode}: {r.stderr!r}"
    assert r.stderr.count("\n") == 1 and r.stderr.startswith("kazum: cannot connect to 127.0.0.1:"), \
        repr(r.stderr)
    assert took < 6, f"it took {took:.1f} s"
    print(f"{r.stderr.strip()} ({took:.2f} s)")


def memory_kb(pid, field):
    """A figure of /proc/PID/status in kB ("VmRSS", "VmHWM"); None once the process is gone."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def test_flooding_host(game, tables):
    """A host of the test's own sends the guest a whole recorded match (its events, every screen
    as recorded) and then time readings as fast as the guest takes them, for 12 s. The guest
    plays the match all the same while the flood waits behind it, with its memory staying within
    64 MB of what it was at rest; it reads the flood no faster than its game plays, so the
    connection's flow control holds the host back; and at the match's end it finds the flood and
    says that it is out of step with the host."""
    corpus = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "replays", "matches.kzr")
    with open(corpus, "rb") as f:
        events = f.read().splitlines()[1:]
    # Up to the story's last poll: the guest's game polls there, and finds a time reading.
    assert events[-1].startswith(b"end ") and events[-3].startswith(b"k ") and b" p - " in events[-3], \
        events[-3:]
    match = events[:-3]
    last_micros = int(match[-1].split()[1])
    flood = f"t {last_micros} 00:00:00.00 1\n".encode() * 4096
    flood_for, most_kb = 12, 64 * 1024

    with socket.socket() as listener, harness.Session(game, tables) as guest:
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        listener.settimeout(TIMEOUT)
        guest.start_game(args=(f"--join=127.0.0.1:{listener.getsockname()[1]}",), wait_window=False)
        conn, _ = listener.accept()
        with conn:
            conn.settimeout(TIMEOUT)
            hello = b""
            while not hello.endswith(b"\n"):
                chunk = conn.recv(1)
                assert chunk, f"the guest said no hello: {guest.stderr()!r}"
                hello += chunk
            assert hello.startswith(b"hello kazum-net "), hello
            conn.sendall(hello)  # the same game and protocol
            guest.find_window()
            guest.wait_for(title_shown, timeout=TIMEOUT)
            time.sleep(1)  # the title's last pause: the game then waits for the host's first event
            pid = guest.game.pid
            try:
                with open(f"/proc/{pid}/clear_refs", "w") as f:
                    f.write("5")  # the peak (VmHWM) starts again from here
                peak_field = "VmHWM"
            except OSError:
                peak_field = "VmRSS"  # the peak since the start would count the start: samples
            resting = memory_kb(pid, "VmRSS")

            conn.sendall(b"".join(e + b"\n" for e in match))
            conn.setblocking(False)
            sent, peak = 0, resting
            started = time.monotonic()
            while time.monotonic() - started < flood_for:
                _, ready, _ = select.select([], [conn], [], 0.05)
                if ready:
                    try:
                        sent += conn.send(flood)
                    except BlockingIOError:
                        pass
                hwm = memory_kb(pid, peak_field)
                assert hwm is not None, f"the guest ended during the flood: {guest.stderr()!r}"
                peak = max(peak, hwm)
            print(f"at rest {resting / 1024:.1f} MB; during {flood_for} s of flood at most "
                  f"{peak / 1024:.1f} MB ({(peak - resting) / 1024:.1f} MB more); the guest took "
                  f"{sent / 2**20:.1f} MB of the flood")
            assert peak - resting < most_kb, \
                f"the guest grew by {(peak - resting) / 1024:.0f} MB during the flood"
            assert "out of step" not in guest.stderr(), guest.stderr()
            # What the guest took is what the connection's buffers hold (a few MB), not what the
            # host could send.
            assert sent < 32 * 2**20, f"the guest took {sent / 2**20:.0f} MB of the flood"
            # The match plays to its end, every screen as the host's, and then the guest meets
            # the flood.
            assert guest.wait_exit(timeout=60) == 1, guest.stderr()
            words = f"out of step with the host, the game ends: event {len(match) + 1} "
            assert words in guest.stderr() and "recorded a time-of-day reading" in guest.stderr(), \
                guest.stderr()


if __name__ == "__main__":
    harness.main({"match": test_match, "refusals": test_refusals, "guest_lost": test_guest_lost,
                  "no_host": test_no_host, "flooding_host": test_flooding_host})
