"""End-to-end: a desktop host tells its guest where to join. Over IPv6 loopback the guest joins
with --join=[::1]:PORT; in a home network of the test's own (a network namespace with a 10.x
address on a veth, deleted at the end) the host prints that address, and a guest in the same
home joins with the very line it printed. Both play a whole match (online_test's)."""

import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import online_test  # noqa: E402

HOME_ADDRESS = "10.27.0.2"
JOIN_LINE = re.compile(r"^kazum: on this network the guest joins with --join=(\S+)$", re.M)


def printed_joins(session, port):
    """The --join values the host printed, once it has printed how to reach it from elsewhere."""
    deadline = time.monotonic() + online_test.TIMEOUT
    while f"TCP port {port} is forwarded" not in session.stderr():
        assert session.game.poll() is None, session.stderr()
        assert time.monotonic() < deadline, f"the host said: {session.stderr()!r}"
        time.sleep(0.05)
    return JOIN_LINE.findall(session.stderr())


def guest_seen_from(session, prefix):
    """Waits for the host to take its guest in, and checks where the guest came from."""
    deadline = time.monotonic() + online_test.TIMEOUT
    while (m := re.search(r"^kazum: playing online with (\S+) \(player 2\)$", session.stderr(), re.M)) is None:
        assert session.game.poll() is None, session.stderr()
        assert time.monotonic() < deadline, f"the host said: {session.stderr()!r}"
        time.sleep(0.05)
    assert m.group(1).startswith(prefix), session.stderr()


class Ipv6Pair(online_test.Pair):
    def start_host(self):
        super().start_host()
        joins = printed_joins(self.host, self.port)
        for j in joins:
            assert not j.startswith(("127.", "[::1]", "[fe80:")), joins
            host = j.rsplit(":", 1)[0]
            assert (":" in host) == host.startswith("["), f"an IPv6 address without brackets: {joins}"

    def start_guest(self):
        self.guest.start_game(args=(f"--join=[::1]:{self.port}",))
        guest_seen_from(self.host, "[::1]:")


class Home:
    """A network namespace with one veth pair inside it, HOME_ADDRESS on one end."""

    def __init__(self):
        self.name = f"internet-{os.getpid()}"

    def ip(self, *args):
        subprocess.run(["ip", "netns", "exec", self.name, "ip", *args], check=True, capture_output=True)

    def __enter__(self):
        if shutil.which("ip") is None or os.geteuid() != 0:
            raise harness.Skip("making a network namespace needs ip (iproute2) and root")
        subprocess.run(["ip", "netns", "add", self.name], check=True, capture_output=True)
        try:
            self.ip("link", "set", "lo", "up")
            self.ip("link", "add", "kz0", "type", "veth", "peer", "name", "kz1")
            self.ip("addr", "add", f"{HOME_ADDRESS}/24", "dev", "kz0")
            self.ip("link", "set", "kz0", "up")
            self.ip("link", "set", "kz1", "up")
        except BaseException:
            self.__exit__()
            raise
        return self

    def __exit__(self, *exc):
        subprocess.run(["ip", "netns", "del", self.name], capture_output=True)
        return False

    def command(self, game):
        return ["ip", "netns", "exec", self.name, game]


def home_pair(home):
    class HomePair(online_test.Pair):
        """Host and guest both in the home; the guest joins with what the host printed."""

        def start_host(self):
            self.host.start_game(command=home.command(self.host.game_path), args=(f"--host={self.port}",))
            self.host.wait_for(online_test.waiting(self.port), timeout=online_test.TIMEOUT)
            self.joins = printed_joins(self.host, self.port)
            assert self.joins == [f"{HOME_ADDRESS}:{self.port}"], self.host.stderr()

        def start_guest(self):
            self.guest.start_game(command=home.command(self.guest.game_path), args=(f"--join={self.joins[0]}",))
            guest_seen_from(self.host, f"{HOME_ADDRESS}:")

    return HomePair


def test_ipv6_loopback(game, tables):
    online_test.test_match(game, tables, pair=Ipv6Pair)


def test_home_network(game, tables):
    with Home() as home:
        online_test.test_match(game, tables, pair=home_pair(home))


if __name__ == "__main__":
    harness.main({"ipv6_loopback": test_ipv6_loopback, "home_network": test_home_network})
