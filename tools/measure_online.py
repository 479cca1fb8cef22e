#!/usr/bin/python3
"""Measures online play between two games on one machine (not a test: it reports, it does not judge).

Two real games, each in a virtual X display of its own, the host with --host=PORT and the guest
with --join=127.0.0.1:PORT, keys from xdotool as in the end-to-end tests. Each condition is run
twice over: straight over 127.0.0.1, and through a relay of this script's own that holds every
chunk of bytes for D ms each way (the network's one-way time; the games know nothing of it).

- Key to the host's game: a guest's Right arrow at player 2's colour picker, from its arrival
  in the guest's game (queued by its window) to the host's putting it in its game's key queue.
  Target: within the network's one-way time plus 2 ms.
- The guest's screen following the host's: each frame the host presents, to the guest's
  presenting the same screen (matched by the screen's digest), at player 1's picker (the host's
  Right arrow), at player 2's (the guest's) and in the fight (the host walking). Target: within
  the one-way time plus one display refresh (16.7 ms at 60 Hz).
- Idle CPU of both games while connected and waiting for a key (the picker), and standing in
  the fight (which polls the keys), each over 5 s, as a share of one core.

The one-way time of each key is read off the relay (its chunk's time out less the key's time of
leaving the guest); straight over 127.0.0.1 it is a ping-pong's half here. Times come from the
games' trace (KAZUM_TRACE_PRESENT=1) on the monotonic clock, which the two games and this script
share.

With --flood alive,keys it measures instead a host whose guest (this script's own connection)
floods it with `alive` lines, or with keys, as fast as the host takes them (1 GiB at most):

- Key to frame on the host: the host's own Right arrow at player 1's picker, from the key's
  arrival in the host's window to the presenting of the first frame finished after it, while the
  flood lasts. Target: within one display refresh (16.7 ms), median and p95.
- When the flood ends in a bye, after its start. Target: within 6 s.
- The host's CPU while the flood lasts, as a share of one core.

With --own-keys it measures instead the guest's own walk keys in the fight, through the relay
(--delays, 50 ms by default), from the key's arrival in the guest's window to the guest's
presenting the screen it changed: with the guest predicting its keys (as it plays), and as a
plain replica (KAZUM_PREDICT=0) for comparison. Target for the predicting guest: within one
display refresh (median; p95 within two). Before the presses, each guest's CPU standing in the
fight over 5 s: the predicting guest rests as the plain replica does.

Usage: tools/measure_online.py [--game build/kazum] [--tables build/tests/e2e/e2e_dump_tables]
                               [--delays 0,20] [--keys 30] [--flood alive,keys] [--own-keys]
"""

import argparse
import os
import queue
import socket
import statistics
import sys
import threading
import time

ROOT = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(ROOT), "tests", "e2e"))
sys.path.insert(0, ROOT)
import harness  # noqa: E402
from game_flow import P2_PICKER_LABEL, PICKER_HEADING, SELECT_ROW, title_shown  # noqa: E402
from measure_latency import cpu_ns, idle_cpu  # noqa: E402
from online_test import FLOOR, RawGuest  # noqa: E402

TIMEOUT = 30
REFRESH_MS = 1000 / 60
KEY_GAP = 0.25  # between presses: each is drawn and shown on both sides before the next


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# ---------------------------------------------------------------- the delaying relay


class Relay:
    """Takes one connection on 127.0.0.1 and joins it to `to_port`, holding every chunk that
    arrives from either side for `delay_ms` before passing it on, in order. It logs each chunk:
    (direction, time in, time out) in monotonic nanoseconds."""

    def __init__(self, to_port, delay_ms):
        self.to_port = to_port
        self.delay_ns = int(delay_ms * 1e6)
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.log = []  # (direction "g2h" or "h2g", t_in, t_out)
        self.lock = threading.Lock()
        self.sockets = []
        self.threads = [threading.Thread(target=self._serve, daemon=True)]
        self.threads[0].start()

    def _serve(self):
        try:
            guest, _ = self.listener.accept()
            host = socket.create_connection(("127.0.0.1", self.to_port))
        except OSError:
            return
        for s in (guest, host):
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.sockets = [guest, host]
        for name, src, dst in (("g2h", guest, host), ("h2g", host, guest)):
            held = queue.Queue()
            for target in (lambda: self._read(src, held), lambda: self._write(name, dst, held)):
                t = threading.Thread(target=target, daemon=True)
                t.start()
                self.threads.append(t)

    def _read(self, src, held):
        try:
            while data := src.recv(65536):
                held.put((time.monotonic_ns(), data))
        except OSError:
            pass
        held.put(None)

    def _write(self, name, dst, held):
        while (item := held.get()) is not None:
            t_in, data = item
            while (left := t_in + self.delay_ns - time.monotonic_ns()) > 0:
                time.sleep(left / 1e9)
            try:
                dst.sendall(data)
            except OSError:
                return
            with self.lock:
                self.log.append((name, t_in, time.monotonic_ns()))
        try:
            dst.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    def chunks(self, direction):
        with self.lock:
            return [(t_in, t_out) for d, t_in, t_out in self.log if d == direction]

    def close(self):
        for s in [self.listener, *self.sockets]:
            try:
                s.close()
            except OSError:
                pass


def loopback_one_way_ms(rounds=200):
    """Half the round trip of one byte over a TCP connection on 127.0.0.1 (median)."""
    with socket.socket() as lst:
        lst.bind(("127.0.0.1", 0))
        lst.listen(1)
        a = socket.create_connection(lst.getsockname())
        b, _ = lst.accept()
        with a, b:
            for s in (a, b):
                s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            echo = threading.Thread(target=lambda: [b.sendall(b.recv(1)) for _ in range(rounds)],
                                    daemon=True)
            echo.start()
            trips = []
            for _ in range(rounds):
                t = time.monotonic_ns()
                a.sendall(b"x")
                a.recv(1)
                trips.append(time.monotonic_ns() - t)
            echo.join()
    return statistics.median(trips) / 2e6


# ---------------------------------------------------------------- the games' traces


def parse_trace(text):
    """The trace lines of a game: {what: [(nanos, [rest...]), ...]}."""
    events = {}
    for line in text.splitlines():
        parts = line.split()
        if len(parts) >= 3 and parts[0] == "kazum-trace":
            try:
                events.setdefault(parts[1], []).append((int(parts[2]), parts[3:]))
            except ValueError:
                pass
    return events


def presents(events, start, end):
    """(time presented, digest) of the frames presented between start and end."""
    out = []
    for t, rest in events.get("present", []):
        if start <= t <= end and "digest" in rest:
            out.append((t, rest[rest.index("digest") + 1]))
    return out


def frame_lags(host_events, guest_events, start, end):
    """For each frame the host presented between start and end, the time until the guest
    presented the same screen (ms); frames of the host's that the guest never showed are left
    out (a frame a side replaced before a refresh let it be shown). A match is looked for only
    within KEY_GAP of the host's frame: the fight's screens come back again and again, and a
    frame the guest skipped must not be matched with a copy of it a cycle later."""
    host = presents(host_events, start, end)
    guest = presents(guest_events, start, end + 2_000_000_000)
    lags, j = [], 0
    for t, digest in host:
        for k in range(j, min(j + 20, len(guest))):
            if guest[k][0] - t >= KEY_GAP * 1e9:
                break
            if guest[k][1] == digest:
                lags.append((guest[k][0] - t) / 1e6)
                j = k + 1
                break
    return lags


def key_latencies(host_events, guest_events, start, end, relay):
    """For each key the guest's window queued between start and end: (total ms from there to the
    host's key queue, the network's one-way time ms for it, what the host heard it at ms)."""
    # The guest's window hands its keys straight to the network ("key-filtered"); a guest that
    # queues them first logs "key".
    keys = sorted(t for what in ("key", "key-filtered") for t, _ in guest_events.get(what, [])
                  if start <= t <= end)
    sent = [t for t, _ in guest_events.get("net-key-sent", []) if start <= t <= end]
    heard = [(t, rest) for t, rest in host_events.get("net-key-heard", []) if t >= start]
    queued = [t for t, _ in host_events.get("net-key-queued", []) if t >= start]
    taken = [t for t, rest in heard if rest[-1:] == ["taken"]]
    g2h = relay.chunks("g2h") if relay else []
    out = []
    for i, k in enumerate(keys):
        if i >= len(sent) or i >= len(taken) or i >= len(queued):
            break
        one_way = loopback_ms
        if relay:
            chunk = next((c for c in g2h if c[0] >= sent[i]), None)
            if chunk is None:
                break
            one_way = (chunk[1] - sent[i]) / 1e6
        out.append(((queued[i] - k) / 1e6, one_way, (taken[i] - k) / 1e6, (sent[i] - k) / 1e6))
    return out


def stats(values):
    if not values:
        return "no samples"
    ordered = sorted(values)
    p95 = ordered[min(len(ordered) - 1, int(round(0.95 * (len(ordered) - 1))))]
    return (f"median {statistics.median(ordered):.2f} ms, p95 {p95:.2f} ms, "
            f"max {ordered[-1]:.2f} ms over {len(ordered)}")


# ---------------------------------------------------------------- one condition


def presses(session, keys, count):
    """Presses `keys` in turn, `count` presses, KEY_GAP apart; the monotonic span they took."""
    start = time.monotonic_ns()
    for i in range(count):
        session._check_focus()
        session.xdotool("key", "--delay", "20", keys[i % len(keys)])
        time.sleep(KEY_GAP)
    time.sleep(0.5)
    return start, time.monotonic_ns()


def to_picker(host, guest, port, delay_ms, host_env, guest_env):
    """The host waits on `port`, the guest joins it (through a relay holding every chunk
    `delay_ms` each way, when not 0) and both come to the first picker. The relay, or None."""
    host.start_game(extra_env=host_env, args=(f"--host={port}",))
    host.wait_for(lambda sc: sc.reads(10, 3, f"Waiting for a guest on port {port}", 14),
                  timeout=TIMEOUT)
    relay = Relay(port, delay_ms) if delay_ms > 0 else None
    try:
        join_port = relay.port if relay else port
        guest.start_game(extra_env=guest_env, args=(f"--join=127.0.0.1:{join_port}",))
        for s in (host, guest):
            s.wait_for(title_shown, timeout=TIMEOUT)
        time.sleep(1.5)  # the title's last pause, then its key wait
        guest.key("space")
        for s in (host, guest):
            s.wait_for(lambda sc: sc.reads(*PICKER_HEADING) and not sc.reads(10, 15, "KAZUM 2.0!", 10),
                       timeout=TIMEOUT)
    except BaseException:
        if relay:
            relay.close()
        raise
    return relay


def measure(game, tables, delay_ms, count):
    port = free_port()
    env = {"KAZUM_TRACE_PRESENT": "1"}
    relay = None
    with harness.Session(game, tables) as host, harness.Session(game, tables) as guest:
        try:
            relay = to_picker(host, guest, port, delay_ms, env, env)
            time.sleep(0.5)

            p1_span = presses(host, ["Right"], count)
            host.key("Return")
            for s in (host, guest):
                s.wait_for(lambda sc: sc.reads(*P2_PICKER_LABEL), timeout=TIMEOUT)
            time.sleep(0.5)
            cpu = {"picker": (idle_cpu(host.game.pid), idle_cpu(guest.game.pid))}
            p2_span = presses(guest, ["Right"], count)
            guest.key("Return")
            for s in (host, guest):
                s.wait_for(lambda sc: sc.text(SELECT_ROW, 1, 8) == "Select: ", timeout=TIMEOUT)
            guest.type("1")
            guest.key("Return")
            time.sleep(3)  # the arena drawn, the fight's first frames
            cpu["fight"] = (idle_cpu(host.game.pid), idle_cpu(guest.game.pid))
            fight_span = presses(host, ["Right", "Left"], count)
            host_trace, guest_trace = parse_trace(host.stderr()), parse_trace(guest.stderr())
            for s in (guest, host):
                if s.game.poll() is None:
                    s.close_button()
                    s.wait_exit()
        finally:
            if relay:
                relay.close()

    result = {"cpu": cpu, "relay": relay}
    result["keys"] = key_latencies(host_trace, guest_trace, *p2_span, relay)
    result["frames"] = {
        "player 1's picker (the host's keys)": frame_lags(host_trace, guest_trace, *p1_span),
        "player 2's picker (the guest's keys)": frame_lags(host_trace, guest_trace, *p2_span),
        "the fight (the host walking)": frame_lags(host_trace, guest_trace, *fight_span),
    }
    return result


def report(delay_ms, r):
    relay = r["relay"]
    if relay:
        g2h = [(o - i) / 1e6 for i, o in relay.chunks("g2h")]
        h2g = [(o - i) / 1e6 for i, o in relay.chunks("h2g")]
        print(f"\n== through the relay, {delay_ms:g} ms each way "
              f"(held: guest to host {stats(g2h)}; host to guest {stats(h2g)})")
        one_way = statistics.median(h2g) if h2g else delay_ms
    else:
        print(f"\n== straight over 127.0.0.1 (one-way time {loopback_ms * 1000:.0f} us)")
        one_way = loopback_ms
    keys = r["keys"]
    print("a guest's key reaches the host's game (target: the one-way time + 2 ms):")
    print(f"  from the guest's window to the host's key queue: {stats([k[0] for k in keys])}")
    print(f"  beyond the network's one-way time for that key:   {stats([k[0] - k[1] for k in keys])}")
    print(f"    of which the guest's sending:                   {stats([k[3] for k in keys])}")
    print(f"    the host's hearing it, past the one-way time:   {stats([k[2] - k[1] for k in keys])}")
    print(f"the guest's screen follows the host's (target: the one-way time + {REFRESH_MS:.1f} ms;"
          f" one-way here {one_way:.2f} ms):")
    everything = []
    for where, lags in r["frames"].items():
        everything += lags
        print(f"  {where}: {stats(lags)}")
    print(f"  all frames: {stats(everything)}; beyond the one-way time: "
          f"{stats([v - one_way for v in everything])}")
    for where, (h, g) in r["cpu"].items():
        what = "waiting for a key at the picker" if where == "picker" else "standing in the fight"
        print(f"CPU {what}, over 5 s: host {h[0]:.2f}% of a core (utime+stime), {h[1]:.2f}% "
              f"(schedstat); guest {g[0]:.2f}%, {g[1]:.2f}%")


# ---------------------------------------------------------------- a flooding guest

# "none": the same presses beside a guest that says nothing, for comparison.
FLOOD_LINES = {"alive": b"alive\n", "keys": b"key x77\n", "none": b""}
FLOOD_GAP = 0.1  # between the host's presses during the flood


def host_key_to_frame(events, start, end):
    """For each key the host's window queued between start and end, the times (ms) until the
    first frame finished after it was presented, and until that frame was finished (the game's
    own part, before the presenter's)."""
    keys = [t for t, _ in events.get("key", []) if start <= t <= end]
    shown = sorted((int(rest[1]), t) for t, rest in events.get("present", [])
                   if len(rest) >= 2 and rest[0] == "made")
    lags, made_lags = [], []
    for k in keys:
        after = next(((made, t) for made, t in shown if made >= k), None)
        if after is not None:
            lags.append((after[1] - k) / 1e6)
            made_lags.append((after[0] - k) / 1e6)
    return lags, made_lags


def measure_flood(game, tables, kind):
    port = free_port()
    with harness.Session(game, tables) as host:
        host.start_game(extra_env={"KAZUM_TRACE_PRESENT": "1"}, args=(f"--host={port}",))
        host.wait_for(lambda sc: sc.reads(10, 3, f"Waiting for a guest on port {port}", 14),
                      timeout=TIMEOUT)
        guest = RawGuest(port)
        try:
            host.wait_for(title_shown, timeout=TIMEOUT)
            time.sleep(1.5)
            host.key("space")
            host.wait_for(lambda sc: sc.reads(*PICKER_HEADING) and not sc.reads(10, 15, "KAZUM 2.0!", 10),
                          timeout=TIMEOUT)
            time.sleep(0.5)
            line = FLOOD_LINES[kind]
            cpu0 = cpu_ns(host.game.pid)
            if line:
                flood, began = guest.flood(line, (1 << 30) / (200 << 20))  # 1 GiB at 200 MB/s at most
            else:
                flood, began = None, time.monotonic()
            start = time.monotonic_ns()
            presses = 0
            while guest.bye_at is None and time.monotonic() - began < (10 if line else 5):
                host._check_focus()
                host.xdotool("key", "--delay", "20", "Right")
                presses += 1
                time.sleep(FLOOD_GAP)
            end = time.monotonic_ns()
            cpu = 100.0 * (cpu_ns(host.game.pid) - cpu0) / (end - start)
            if flood:
                flood.join(10)
            time.sleep(0.3)
            trace = parse_trace(host.stderr())
            bye = (guest.bye_at - began) if guest.bye_at is not None else None
            said = guest.bye()
            alive = host.game.poll() is None
            if alive:
                host.close_button()
                host.wait_exit()
        finally:
            guest.close()
    lags, made_lags = host_key_to_frame(trace, start, end)
    return {"lags": lags, "made": made_lags, "bye": bye, "said": said, "cpu": cpu,
            "presses": presses, "alive": alive}


def report_flood(kind, r):
    if kind == "none":
        print("\n== a guest that sends nothing (for comparison)")
    else:
        print(f"\n== a guest flooding {kind} lines ({FLOOD_LINES[kind].decode().strip()!r})")
    print(f"the host's own key to its frame while it lasts (target: within {REFRESH_MS:.1f} ms): "
          f"{stats(r['lags'])} ({r['presses']} presses)")
    print(f"  of which the game's, to its frame finished: {stats(r['made'])}")
    if kind == "none":
        pass
    elif r["bye"] is None:
        print("no bye within 10 s (target: within 6 s)")
    else:
        print(f"the bye came {r['bye']:.2f} s after the flood began (target: within 6 s): {r['said']}")
    print(f"the host's CPU meanwhile: {r['cpu']:.1f}% of a core (schedstat); "
          f"the host {'plays on' if r['alive'] else 'had ended'}")


# ---------------------------------------------------------------- the guest's own keys


def own_key_lags(events, start, end):
    """For each key the guest's window took between start and end, the time (ms) until it
    presented a screen other than the one it showed when the key came."""
    keys = sorted(t for what in ("key", "key-filtered") for t, _ in events.get(what, [])
                  if start <= t <= end)
    shown = presents(events, start - 2_000_000_000, end + 2_000_000_000)
    lags = []
    for k in keys:
        before = [d for t, d in shown if t <= k]
        if not before:
            continue
        after = next((t for t, d in shown if t > k and d != before[-1]), None)
        if after is not None:
            lags.append((after - k) / 1e6)
    return lags


def measure_own_keys(game, tables, delay_ms, count, predict):
    port = free_port()
    env = {"KAZUM_TRACE_PRESENT": "1"}
    guest_env = dict(env, KAZUM_PREDICT="1" if predict else "0")
    relay = None
    with harness.Session(game, tables) as host, harness.Session(game, tables) as guest:
        try:
            relay = to_picker(host, guest, port, delay_ms, env, guest_env)
            time.sleep(0.5)
            host.key("Right", "Right", "Right", "Return")
            for s in (host, guest):
                s.wait_for(lambda sc: sc.reads(*P2_PICKER_LABEL), timeout=TIMEOUT)
            time.sleep(0.5)
            guest.key("Right", "Return")
            for s in (host, guest):
                s.wait_for(lambda sc: sc.text(SELECT_ROW, 1, 8) == "Select: ", timeout=TIMEOUT)
            guest.type("1")
            guest.key("Return")
            for s in (host, guest):
                s.wait_for(lambda sc: sc.reads(15, 1, FLOOR, 115), timeout=TIMEOUT)
            time.sleep(1)
            cpu = idle_cpu(guest.game.pid)
            span = presses(guest, ["Left", "Right"], count)
            trace = parse_trace(guest.stderr())
            for s in (guest, host):
                if s.game.poll() is None:
                    s.close_button()
                    s.wait_exit()
        finally:
            if relay:
                relay.close()
    return own_key_lags(trace, *span), cpu


def report_own_keys(delay_ms, predicted, today):
    print(f"\n== the guest's own walk key to its own screen, {delay_ms:g} ms each way "
          f"(target predicting: median within {REFRESH_MS:.1f} ms, p95 within {2 * REFRESH_MS:.1f} ms)")
    print(f"  predicting its keys:           {stats(predicted[0])}")
    print(f"  a plain replica (as before):   {stats(today[0])}")
    for what, (_, (ticks, sched)) in (("predicting", predicted), ("a plain replica", today)):
        print(f"CPU of the guest standing in the fight, {what}, over 5 s: {ticks:.2f}% of a core "
              f"(utime+stime), {sched:.2f}% (schedstat)")


loopback_ms = 0.0


def main():
    global loopback_ms
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--game", default=os.path.join(os.path.dirname(ROOT), "build", "kazum"))
    parser.add_argument("--tables", default=os.path.join(os.path.dirname(ROOT), "build", "tests", "e2e",
                                                         "e2e_dump_tables"))
    parser.add_argument("--delays", default="0,20",
                        help="one-way delays to measure, in ms, comma-separated (0: no relay)")
    parser.add_argument("--keys", type=int, default=30, help="presses per measure")
    parser.add_argument("--flood", help="measure a flooding guest instead: alive, keys or both "
                        "(comma-separated)")
    parser.add_argument("--own-keys", action="store_true",
                        help="measure the guest's own keys on its own screen, predicting and not")
    args = parser.parse_args()
    if args.own_keys:
        for d in [float(d) for d in (args.delays if args.delays != "0,20" else "50").split(",")]:
            report_own_keys(d, measure_own_keys(args.game, args.tables, d, args.keys, True),
                            measure_own_keys(args.game, args.tables, d, args.keys, False))
        return
    if args.flood:
        kinds = [k.strip() for k in args.flood.split(",") if k.strip()]
        if not kinds or any(k not in FLOOD_LINES for k in kinds):
            parser.error(f"--flood: one or more of {', '.join(FLOOD_LINES)}")
        for k in kinds:
            report_flood(k, measure_flood(args.game, args.tables, k))
        return
    try:
        delays = [float(d) for d in args.delays.split(",") if d.strip()]
    except ValueError:
        parser.error(f"--delays: not a list of milliseconds: {args.delays!r}")
    if not delays or any(not 0 <= d <= 10_000 for d in delays):
        parser.error("--delays: each delay is 0 to 10000 ms")
    if args.keys < 2:
        parser.error("--keys: at least 2")
    loopback_ms = loopback_one_way_ms()
    for d in delays:
        report(d, measure(args.game, args.tables, d, args.keys))


if __name__ == "__main__":
    try:
        main()
    except harness.Skip as e:
        print(f"cannot measure here: {e}")
        sys.exit(harness.SKIP)
