#!/usr/bin/python3
"""Measures the game in a virtual X display (not a test: it reports, it does not judge).

- Idle CPU: the processor time (user + system, every thread) the game takes over 5 s while it
  waits for a key, at the title and at the colour picker, as a share of one core. Target: below 1%.
- Key to screen: for Right arrow presses at the colour picker, the time from the key event's
  arrival in the game to the presenting of the first frame finished after it (the picker redrawn
  with the next colour). Target: within one display refresh (16.7 ms at 60 Hz). Also from the
  moment xdotool was started, which adds xdotool's own start-up and the X server.

The game logs the times with KAZUM_TRACE_PRESENT=1 (monotonic clock, the one Python reads too).

Usage: tools/measure_latency.py [--game build/kazum] [--tables build/tests/e2e/e2e_dump_tables]
"""

import argparse
import os
import statistics
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import harness  # noqa: E402

CLK_TCK = os.sysconf("SC_CLK_TCK")


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime (fields 14 and 15 of the line)


def cpu_ns(pid):
    """Time on a CPU of every thread, in nanoseconds (finer than the clock ticks of utime)."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass  # a thread that ended meanwhile
    return total


def idle_cpu(pid, seconds=5.0):
    """Share of one core, in percent: (from utime + stime, from the threads' schedstat)."""
    t0, c0, n0 = time.monotonic(), cpu_ticks(pid), cpu_ns(pid)
    time.sleep(seconds)
    t1, c1, n1 = time.monotonic(), cpu_ticks(pid), cpu_ns(pid)
    return 100.0 * (c1 - c0) / CLK_TCK / (t1 - t0), 100.0 * (n1 - n0) / 1e9 / (t1 - t0)


def parse_trace(text):
    keys, presents = [], []
    for line in text.splitlines():
        parts = line.split()
        if len(parts) >= 3 and parts[0] == "kazum-trace":
            if parts[1] == "key":
                keys.append(int(parts[2]))
            elif parts[1] == "present":
                presents.append((int(parts[2]), int(parts[4])))  # presented at, frame made at
    return keys, presents


def first_present_after(presents, t):
    for presented, made in presents:
        if made >= t:
            return presented
    return None


def summary(values_ms):
    if not values_ms:
        return "no samples"
    return (f"median {statistics.median(values_ms):.1f} ms, min {min(values_ms):.1f} ms, "
            f"max {max(values_ms):.1f} ms over {len(values_ms)} keys")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--game", default=os.path.join(ROOT, "build", "kazum"))
    parser.add_argument("--tables", default=os.path.join(ROOT, "build", "tests", "e2e", "e2e_dump_tables"))
    parser.add_argument("--keys", type=int, default=30)
    args = parser.parse_args()

    with harness.Session(args.game, args.tables) as s:
        s.start_game(extra_env={"KAZUM_TRACE_PRESENT": "1"})
        s.wait_for(lambda sc: sc.reads(11, 17, " vs. ", 14), timeout=30)
        time.sleep(1.5)  # the title's last pause, then its key wait
        title_cpu = idle_cpu(s.game.pid)

        s.key("space")
        s.wait_for(lambda sc: sc.reads(3, 15, "KAZUM!--2.0", 40))
        time.sleep(0.5)
        picker_cpu = idle_cpu(s.game.pid)

        sent = []
        for _ in range(args.keys):
            s._check_focus()  # before the clock starts: it runs an xdotool of its own
            sent.append(time.monotonic_ns())
            s.xdotool("key", "--delay", "20", "Right")
            time.sleep(0.25)
        time.sleep(0.5)
        keys, presents = parse_trace(s.stderr())
        s.close_button()
        s.wait_exit()

    arrival = [(p - k) / 1e6 for k in keys[-args.keys:] if (p := first_present_after(presents, k))]
    from_xdotool = []
    for t in sent:
        p = first_present_after(presents, t)
        if p is not None:
            from_xdotool.append((p - t) / 1e6)
    for name, (ticks, precise) in (("title key wait", title_cpu), ("picker key wait", picker_cpu)):
        print(f"idle CPU, {name}: {ticks:.2f}% of a core over 5 s by utime+stime, "
              f"{precise:.3f}% by schedstat (target < 1%)")
    print(f"key arrival -> presented frame: {summary(arrival)} (target < 16.7 ms)")
    print(f"xdotool started -> presented frame: {summary(from_xdotool)}")


if __name__ == "__main__":
    try:
        main()
    except harness.Skip as e:
        print(f"cannot measure here: {e}")
        sys.exit(harness.SKIP)
