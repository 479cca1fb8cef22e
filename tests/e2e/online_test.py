"""End-to-end: online play between two games on one machine over 127.0.0.1, each in a virtual X
display of its own, driven and read back as the other end-to-end tests are (see harness.py).
The host is player 1, the guest player 2."""

import os
import select
import signal
import socket
import subprocess
import sys
import threading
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


def heard_of(stderr):
    """How many connections the host has said it took in or refused."""
    return sum(line.startswith(("kazum: a connection from", "kazum: refused"))
               for line in stderr.splitlines())


class Silent:
    """Connections that say nothing and connect again as soon as they are refused (each at most
    1000 times), until the block ends."""

    def __init__(self, port, count=3):
        self.port = port
        self.stop = threading.Event()
        self.connections = 0
        self.threads = [threading.Thread(target=self._run, daemon=True) for _ in range(count)]

    def __enter__(self):
        for t in self.threads:
            t.start()
        return self

    def __exit__(self, *exc):
        self.stop.set()
        for t in self.threads:
            t.join(timeout=10)
        return False

    def _run(self):
        for _ in range(1000):
            if self.stop.is_set():
                return
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1) as s:
                    self.connections += 1
                    s.settimeout(0.1)
                    while not self.stop.is_set():
                        try:
                            if not s.recv(4096):
                                break  # refused: a hello, a bye, and the end
                        except socket.timeout:
                            continue
            except OSError:
                time.sleep(0.01)


def no_display_env():
    return {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}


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

    guest_env = {}

    def start_guest(self):
        self.guest.start_game(extra_env=self.guest_env, args=(f"--join=127.0.0.1:{self.port}",))

    def both(self, predicate, mode=13):
        """Waits until both windows show what `predicate` says; the host's screen must then be the
        guest's, cell for cell."""
        shown = []
        for side, window, other, other_window in (("host", self.host, "guest", self.guest),
                                                  ("guest", self.guest, "host", self.host)):
            try:
                shown.append(window.wait_for(predicate, timeout=TIMEOUT, mode=mode))
            except AssertionError as e:
                raise AssertionError(f"the {side}'s window: {e}\nthe {other}'s window shows:\n"
                                     f"{other_window.screen(mode).dump()}\nthe host said: {self.host.stderr()}"
                                     f"\nthe guest said: {self.guest.stderr()}") from None
        return tuple(shown)

    def same(self, predicate, mode=13):
        deadline = time.monotonic() + TIMEOUT
        while True:
            h, g = self.both(predicate, mode)
            if h.dump() == g.dump():
                return h
            assert time.monotonic() < deadline, \
                f"the windows differ:\nhost\n{h.dump()}\nguest\n{g.dump()}"
            time.sleep(0.2)

    def to_fight(self, at_title=None):
        """From the title to the fight: each side picks its own colour (the other side's keys do
        nothing in a picker not its own), the guest types the arena. `at_title` is called once
        both show the title."""
        self.start_host()
        self.start_guest()
        self.same(title_shown)
        if at_title:
            at_title()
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


def test_match(game, tables, pair=Pair):
    with pair(game, tables) as p:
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


class PlainPair(Pair):
    """The pair, the guest a plain replica that shows its keys once the host's events bring them
    (the desktop's guest predicts them)."""
    guest_env = {"KAZUM_PREDICT": "0"}


def test_match_plain(game, tables):
    test_match(game, tables, pair=PlainPair)


# The most of a core either side may take over a few seconds while nobody presses a key: a wait
# that spins (or presents the same frame again and again) takes a core or a good part of one,
# one that rests well under 1 %.
RESTING_MOST = 0.2


def test_resting(game, tables):
    """Nobody pressing, both sides rest: at the title's key wait and standing in the fight (which
    polls the keys), each side's processor time over 3 s (every thread of it, the renderer's
    too) stays under RESTING_MOST of a core."""
    used = []

    def rest(where, p):
        time.sleep(1.5)  # the title's last pause; the fight's first frames
        pids = {"host": p.host.game.pid, "guest": p.guest.game.pid}
        before = {who: harness.cpu_seconds(pid) for who, pid in pids.items()}
        t0 = time.monotonic()
        time.sleep(3.0)
        elapsed = time.monotonic() - t0
        for who, pid in pids.items():
            share = (harness.cpu_seconds(pid) - before[who]) / elapsed
            print(f"{where}: the {who} took {100 * share:.1f}% of a core")
            used.append((share, f"{where}, the {who}"))

    with Pair(game, tables) as p:
        p.to_fight(at_title=lambda: rest("the title", p))
        rest("the fight", p)
        p.host.close_button()
        assert p.host.wait_exit() == 0, p.host.stderr()
        p.guest.wait_exit()
    busy = [f"{where}: {100 * share:.1f}% of a core" for share, where in used if share >= RESTING_MOST]
    assert not busy, "not resting: " + "; ".join(busy)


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


def last_said(session):
    """The last line the game said on the terminal, without "kazum: "."""
    lines = session.stderr().strip().splitlines()
    return lines[-1].removeprefix("kazum: ") if lines else ""


def notice_within(session, words, seconds, since):
    """The notice the window shows (read from its pixels) once it starts with `words`; fails
    when it does not within `seconds` of `since` (not scaled: these are the limits players are
    promised). Returns it and when it was seen."""
    while True:
        shown = session.notice()
        if shown is not None and shown.startswith(words):
            return shown, time.monotonic() - since
        assert time.monotonic() - since < seconds, \
            (f"the window did not show \"{words}...\" within {seconds} s (it shows {shown!r}); "
             f"the game said: {session.stderr()!r}")
        time.sleep(0.05)


def test_guest_lost(game, tables):
    """The guest killed mid-fight: the host says so, on the terminal and in its window, and goes
    on, its keyboard playing both players again (its Left arrow walks player 2)."""
    with Pair(game, tables) as p:
        p.to_fight()
        assert p.host.notice() is None, p.host.notice()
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
        shown, after = notice_within(p.host, "the guest 127.0.0.1:", 2, killed)
        assert shown == last_said(p.host), (shown, p.host.stderr())
        print(f"the host's window showed \"{shown}\" {after:.2f} s after the kill")
        # The notice goes after a few seconds; the screen under it was never touched.
        while p.host.notice() is not None:
            assert time.monotonic() - killed < 8 * harness.LIMIT_SCALE, "the notice stayed"
            time.sleep(0.2)
        p.host.key("Left")
        p.host.wait_for(lambda sc: fight(sc, P1_START, P2_START - 1), timeout=TIMEOUT)
        p.host.close_button()
        assert p.host.wait_exit() == 0


def test_silent_host(game, tables):
    """--join to a host that accepts the connection and says nothing: the window opens and shows
    why within 5 s, then the guest ends with exit code 1, having said the same on the terminal."""
    with harness.Session(game, tables) as guest, socket.socket() as server:
        server.bind(("127.0.0.1", 0))
        server.listen(1)
        port = server.getsockname()[1]
        guest.start_game(args=(f"--join=127.0.0.1:{port}",), wait_window=False)
        server.settimeout(10)
        conn, _ = server.accept()
        accepted = time.monotonic()
        with conn:
            guest.find_window()
            shown, after = notice_within(guest, "no hello from 127.0.0.1:", 6, accepted)
            print(f"the guest's window showed \"{shown}\" {after:.2f} s after the connection")
            assert shown == f"no hello from 127.0.0.1:{port} within 5 s: it is not a kazum host", shown
            assert after >= 4.5, f"given up after {after:.2f} s"
            assert guest.wait_exit() == 1, guest.stderr()
            assert last_said(guest) == shown, guest.stderr()


def test_quiet_and_host_lost(game, tables):
    """A guest that stops answering (SIGSTOP): after 5 s without its bytes the host's window says
    "waiting for the other side" until it answers again, and the run goes on in step. Then the
    host killed: the guest's window says the connection is lost within 2 s, and the guest ends
    with exit code 1."""
    with Pair(game, tables) as p:
        p.start_host()
        p.start_guest()
        p.same(title_shown)
        p.guest.send_signal(signal.SIGSTOP)
        stopped = time.monotonic()
        try:
            shown, after = notice_within(p.host, "waiting for the other side", 8 * harness.LIMIT_SCALE, stopped)
            assert shown == "waiting for the other side" == last_said(p.host), p.host.stderr()
            assert after >= 3, f"said after {after:.2f} s"
            print(f"the host's window said \"{shown}\" {after:.2f} s after the guest stopped")
            time.sleep(1)
            assert p.host.notice() == shown, "it went while the guest was still stopped"
        finally:
            p.guest.send_signal(signal.SIGCONT)
        resumed = time.monotonic()
        while p.host.notice() is not None:
            assert time.monotonic() - resumed < 3 * harness.LIMIT_SCALE, "it stayed"
            time.sleep(0.1)
        # The run goes on in step: the notice was never in the host's screen.
        p.guest.key("space")
        p.same(lambda sc: sc.reads(*PICKER_HEADING) and not sc.reads(10, 15, "KAZUM 2.0!", 10))
        p.host.send_signal(signal.SIGKILL)
        killed = time.monotonic()
        shown, after = notice_within(p.guest, "the connection with the host is lost: ", 2, killed)
        print(f"the guest's window showed \"{shown}\" {after:.2f} s after the host was killed")
        assert p.guest.wait_exit() == 1, p.guest.stderr()
        assert last_said(p.guest) == shown, p.guest.stderr()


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
    env = no_display_env()
    started = time.monotonic()
    r = subprocess.run([game, f"--join=127.0.0.1:{free_port()}"], env=env, capture_output=True,
                       text=True, timeout=30)
    took = time.monotonic() - started
    assert r.returncode == 1, f"exit code {r.returncode}: {r.stderr!r}"
    assert r.stderr.count("\n") == 1 and r.stderr.startswith("kazum: cannot connect to 127.0.0.1:"), \
        repr(r.stderr)
    assert took < 6, f"it took {took:.1f} s"
    print(f"{r.stderr.strip()} ({took:.2f} s)")


def test_silent_connections(game, tables):
    """Three connections that say nothing, and connect again as soon as they are refused, came
    first: a real guest joins within 1 s of starting, ten times in ten."""
    took = []
    with harness.Session(game, tables) as host, harness.Session(game, tables) as guest:
        for trial in range(10):
            port = free_port()
            host.start_game(args=(f"--host={port}",))
            host.wait_for(waiting(port), timeout=TIMEOUT)
            with Silent(port):
                deadline = time.monotonic() + TIMEOUT
                while heard_of(host.stderr()) < 3:
                    assert time.monotonic() < deadline, f"the host heard of none: {host.stderr()!r}"
                    time.sleep(0.02)
                started = time.monotonic()
                guest.start_game(args=(f"--join=127.0.0.1:{port}",), wait_window=False)
                while " joined" not in host.stderr():
                    assert guest.game.poll() is None, \
                        f"trial {trial}: the guest was refused: {guest.stderr()!r}"
                    assert time.monotonic() - started < TIMEOUT, f"trial {trial}: no join"
                    time.sleep(0.01)
                took.append(time.monotonic() - started)
                # The silent ones come and go, refused at once; the guest stays.
                guest.find_window()
                guest.wait_for(title_shown, timeout=TIMEOUT)
                assert guest.game.poll() is None, guest.stderr()
                assert "the host already has a guest" in host.stderr(), host.stderr()
            for s in (guest, host):
                s.game.kill()
                s.game.wait()
    print("joined after " + ", ".join(f"{t:.2f}" for t in took) + " s")
    assert max(took) < 1, f"a guest took {max(took):.2f} s to join"


def test_late_guest(game, tables):
    """A guest coming after the first has gone, while the host's title waits for a key, is
    refused at once with "the run has begun"."""
    with Pair(game, tables) as p:
        p.start_host()
        p.start_guest()
        p.same(title_shown)
        p.guest.close_button()
        assert p.guest.wait_exit() == 0, p.guest.stderr()
        deadline = time.monotonic() + TIMEOUT
        while "the guest 127.0.0.1" not in p.host.stderr().split(" joined", 1)[-1]:
            assert time.monotonic() < deadline, f"the host never saw the guest go: {p.host.stderr()!r}"
            time.sleep(0.05)
        time.sleep(1)  # the guest comes later, the host's title waiting for a key meanwhile
        started = time.monotonic()
        answer = answer_to(p.port, b"hello kazum-net 1 kazum 2.0\n")
        took = time.monotonic() - started
        assert answer.endswith(b"\nbye the run has begun; it takes no new guest\n"), \
            f"the host answered {answer!r} after {took:.2f} s"
        # A --join opens its window once the host accepts, so it runs in a display of its own.
        with harness.Session(game, tables) as late:
            started = time.monotonic()
            late.start_game(args=(f"--join=127.0.0.1:{p.port}",), wait_window=False)
            # It is told at once; the window then shows the reason for a while before the end.
            while "the run has begun" not in late.stderr():
                assert late.game.poll() is None, late.stderr()
                assert time.monotonic() - started < TIMEOUT, late.stderr()
                time.sleep(0.01)
            took_join = time.monotonic() - started
            code = late.wait_exit(30)
            said = late.stderr()
        assert code == 1, f"exit code {code}: {said!r}"
        assert said.endswith("kazum: the other side ended the connection: the run has begun; it "
                             "takes no new guest\n"), repr(said)
        print(f"refused after {took:.2f} s; a --join after {took_join:.2f} s: {said.strip()}")
        assert took < 1 and took_join < 1, f"{took:.2f} s, {took_join:.2f} s"
        p.host.wait_for(title_shown, timeout=TIMEOUT)
        p.host.close_button()
        assert p.host.wait_exit() == 0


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


def host_of_our_own(listener, guest):
    """Listens on `listener` as a host of the test's own, starts `guest` joining it and takes its
    connection and its hello line (which the host answers with the same, to be the same game)."""
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(TIMEOUT)
    guest.start_game(args=(f"--join=127.0.0.1:{listener.getsockname()[1]}",), wait_window=False)
    conn, _ = listener.accept()
    conn.settimeout(TIMEOUT)
    hello = b""
    while not hello.endswith(b"\n"):
        chunk = conn.recv(1)
        assert chunk, f"the guest said no hello: {guest.stderr()!r}"
        hello += chunk
    assert hello.startswith(b"hello kazum-net "), hello
    return conn, hello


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
        conn, hello = host_of_our_own(listener, guest)
        with conn:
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


def test_host_goes_on(game, tables):
    """A host whose run goes on where the guest's game ended (Escape on the story screen, then a
    time reading): the guest says it is out of step with the host and ends with exit code 1."""
    corpus = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "replays", "matches.kzr")
    with open(corpus, "rb") as f:
        events = f.read().splitlines()[1:]
    assert events[-1].startswith(b"end ") and b" c27 " in events[-2], events[-2:]
    micros = int(events[-2].split()[1])
    stream = b"".join(e + b"\n" for e in events[:-1]) + f"t {micros} 00:00:00.00 1\n".encode()
    with socket.socket() as listener, harness.Session(game, tables) as guest:
        conn, hello = host_of_our_own(listener, guest)
        with conn:
            conn.sendall(hello + stream)
            assert guest.wait_exit(timeout=60) == 1, guest.stderr()
    said = guest.stderr()
    assert "out of step with the host, the game ends: " in said and "internal error" not in said, said


if __name__ == "__main__":
    harness.main({"match": test_match, "match_plain": test_match_plain, "resting": test_resting,
                  "refusals": test_refusals, "guest_lost": test_guest_lost,
                  "no_host": test_no_host, "silent_host": test_silent_host,
                  "quiet_and_host_lost": test_quiet_and_host_lost,
                  "silent_connections": test_silent_connections, "late_guest": test_late_guest,
                  "flooding_host": test_flooding_host, "host_goes_on": test_host_goes_on,
                  "hostile_guest": test_hostile_guest})
