"""End-to-end: online play between two games on one machine over 127.0.0.1, each in a virtual X
display of its own, driven and read back as the other end-to-end tests are (see harness.py).
The host is player 1, the guest player 2."""

import os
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


class RawGuest:
    """A guest of the test's own over a socket: it says the host's own hello back, sends keys in
    one write each time it is told (a burst), floods, and reads what the host sends in a thread
    of its own, noting when a bye came."""

    def __init__(self, port):
        import threading
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=5)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        hello = b""
        while not hello.endswith(b"\n"):
            chunk = self.sock.recv(1)
            assert chunk, f"the host closed before its hello: {hello!r}"
            hello += chunk
        self.sock.sendall(hello)
        self.sock.settimeout(None)
        self.lock = threading.Lock()
        self.heard = b""
        self.bye_at = None
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        try:
            while chunk := self.sock.recv(65536):
                with self.lock:
                    # Only the tail is kept: the host's events are not needed.
                    self.heard = (self.heard + chunk)[-4096:]
                    if self.bye_at is None and b"\nbye " in self.heard:
                        self.bye_at = time.monotonic()
        except OSError:
            pass

    def bye(self):
        with self.lock:
            if self.bye_at is None:
                return None
            return self.heard[self.heard.rindex(b"\nbye ") + 1:].split(b"\n", 1)[0].decode()

    def keys(self, *lines):
        """Sends key lines ("c32", "x77", "b") in one write."""
        self.sock.sendall(b"".join(f"key {k}\n".encode() for k in lines))

    def flood(self, line, seconds):
        """Sends `line` as fast as the host takes it, for `seconds` at most or until the host
        ends the connection; from a thread of its own. Returns the thread and when it began."""
        import threading
        chunk = line * (65536 // len(line))
        began = time.monotonic()

        def run():
            try:
                while time.monotonic() - began < seconds and self.bye_at is None:
                    self.sock.sendall(chunk)
            except OSError:
                pass
        t = threading.Thread(target=run, daemon=True)
        t.start()
        return t, began

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


SPACE, RIGHT, ENTER, BREAK = "c32", "x77", "c13", "b"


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


def test_hostile_guest(game, tables):
    """A guest that sends its keys in bursts, each all in one write: at the title a space, Right
    x7 and Enter, which are player 1's to press in its picker, not the guest's; at "Select: " its
    break key ("*Break*" would end the host's run at its next key), then the arena and Enter with
    x x x, which in the fight are the guest's own walk right, not player 1's. Player 1's colour
    and fighter stay the host's. Then a flood of alive lines: the host's own keys still walk its
    player, and the flood ends in a bye within 6 s."""
    with harness.Session(game, tables) as host:
        port = free_port()
        host.start_game(args=(f"--host={port}",))
        host.wait_for(waiting(port), timeout=TIMEOUT)
        guest = RawGuest(port)
        try:
            host.wait_for(title_shown, timeout=TIMEOUT)
            time.sleep(1.5)  # the title's last pause, then its key wait
            guest.keys(SPACE, *[RIGHT] * 7, ENTER)
            sc = host.wait_for(lambda sc: sc.reads(*PICKER_HEADING) and not sc.reads(10, 15, "KAZUM 2.0!", 10),
                               timeout=TIMEOUT)
            time.sleep(0.5)
            sc = host.screen()
            assert not sc.reads(*P2_PICKER_LABEL), f"player 1's colour was confirmed:\n{sc.dump()}"
            assert sc.text(*P1_PICKER_NUMBER, 3) == "   ", f"player 1's colour moved:\n{sc.dump()}"
            host.key(*["Right"] * P1_COLOR)
            host.wait_for(lambda sc: picker_shows(sc, P1_PICKER_NUMBER, P1_COLOR), timeout=TIMEOUT)
            host.key("Return")
            host.wait_for(lambda sc: sc.reads(*P2_PICKER_LABEL), timeout=TIMEOUT)
            guest.keys(*[RIGHT] * P2_COLOR, ENTER)
            host.wait_for(lambda sc: sc.text(SELECT_ROW, 1, 8) == "Select: ", timeout=TIMEOUT)

            guest.keys(BREAK)
            time.sleep(0.5)
            sc = host.screen()
            assert (sc.text(SELECT_ROW, 1, 8) == "Select: " and "Break" not in sc.text(SELECT_ROW, 1, 40)
                    and not sc.text(SELECT_ROW + 1, 1, 40).strip()), f"the guest's break key acted:\n{sc.dump()}"
            guest.keys("c49", ENTER, "c120", "c120", "c120")
            # Player 2 walked right; player 1 stands where it began.
            p2_col = P2_START + 3
            host.wait_for(lambda sc: fight(sc, P1_START, p2_col), timeout=TIMEOUT)
            time.sleep(0.5)
            sc = host.screen()
            assert fight(sc, P1_START, p2_col), f"the guest's x walked player 1:\n{sc.dump()}"

            flood, began = guest.flood(b"alive\n", 8)
            for step in range(1, 4):
                time.sleep(0.5)
                host.key("x")
                host.wait_for(lambda sc: fight(sc, P1_START + step, p2_col), timeout=5)
            flood.join(10)
            assert guest.bye_at is not None, "no bye within 8 s of the flood"
            took = guest.bye_at - began
            print(f"the flood ended in a bye {took:.2f} s after it began: {guest.bye()}")
            assert took <= 6, f"the bye came {took:.2f} s after the flood began"
            assert host.game.poll() is None, "the host ended"
            host.key("x")
            host.wait_for(lambda sc: fight(sc, P1_START + 4, p2_col), timeout=5)
            host.close_button()
            assert host.wait_exit() == 0
        finally:
            guest.close()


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


if __name__ == "__main__":
    harness.main({"match": test_match, "refusals": test_refusals, "guest_lost": test_guest_lost,
                  "no_host": test_no_host, "hostile_guest": test_hostile_guest})
