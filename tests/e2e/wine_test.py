"""End-to-end tests of the Windows build: the zip made by scripts/windows.sh, unpacked and run
under Wine in a virtual X display, driven and read back exactly as the Linux window is (see
harness.py). Run through CTest (label e2e):

    wine_test.py --game kazum-<version>-win64.zip --tables e2e_dump_tables --wine-prefix DIR TEST

"prefix" makes the Wine prefix; CTest runs it once before the others (a fixture). Every test
skips (exit code 77) when the zip was not made or Wine is missing."""

import os
import subprocess
import sys
import tempfile
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import match_test  # noqa: E402
from game_flow import title_shown  # noqa: E402

IDLE_SECONDS = 5.0
IDLE_LIMIT = 1.0  # percent of one core: the idle game wakes a few times a second, nothing more
# wineserver also serves Wine's own processes of the session (explorer, winedevice): 0.4-0.6%
# measured, where a game that polled would keep it busy.
SERVER_IDLE_LIMIT = 2.0


class Unpacked:
    """The zip unpacked into a temporary folder, as a player would; path of kazum.exe in it."""

    def __init__(self, zip_path):
        if not os.path.exists(zip_path):
            raise harness.Skip(f"the Windows build was not made ({zip_path} is missing): run scripts/windows.sh")
        self.dir = tempfile.TemporaryDirectory(prefix="kazum-win-")
        with zipfile.ZipFile(zip_path) as z:
            z.extractall(self.dir.name)
            top = {name.split("/", 1)[0] for name in z.namelist()}
        assert len(top) == 1, f"the zip has more than one top folder: {sorted(top)}"
        self.exe = os.path.join(self.dir.name, top.pop(), "kazum.exe")
        assert os.path.exists(self.exe), "the zip has no kazum.exe"

    def __enter__(self):
        return self.exe

    def __exit__(self, *exc):
        self.dir.cleanup()
        return False


def test_prefix(zip_path, tables, wine):
    if not os.path.exists(zip_path):
        raise harness.Skip(f"the Windows build was not made ({zip_path} is missing): run scripts/windows.sh")
    seconds = wine.create_prefix()
    print(f"Wine prefix {wine.prefix} made in {seconds:.1f} s")


def test_match(zip_path, tables, wine):
    with Unpacked(zip_path) as exe:
        match_test.test_match(exe, tables, wine=wine)


def test_bad_option(zip_path, tables, wine):
    with Unpacked(zip_path) as exe, harness.Session(exe, tables, wine=wine) as s:
        r = subprocess.run(s.command("--no-such-option"), env=s.env, capture_output=True, text=True, timeout=60)
        assert r.returncode == 2, f"an unknown option gave exit code {r.returncode}, not 2 (stderr {r.stderr!r})"
        assert "no-such-option" in r.stderr, f"the error does not name the option: {r.stderr!r}"
        r = subprocess.run(s.command("--version"), env=s.env, capture_output=True, text=True, timeout=60)
        assert r.returncode == 0, f"--version gave exit code {r.returncode}, not 0 (stderr {r.stderr!r})"
        assert "2.0" in r.stdout, f"--version does not print the version: {r.stdout!r}"


def test_idle_cpu(zip_path, tables, wine):
    with Unpacked(zip_path) as exe, harness.Session(exe, tables, wine=wine) as s:
        s.start_game()
        s.wait_for(title_shown, timeout=30)  # the title waits for a key
        time.sleep(0.5)  # the last present and the window's first exposures settle
        # The game's process and the wineserver that serves its Windows calls.
        server = wine.server_pid()
        assert server is not None, "no wineserver runs for the game"
        pids = (s.game.pid, server)
        t0, c0 = time.monotonic(), [harness.cpu_seconds(p) for p in pids]
        time.sleep(IDLE_SECONDS)
        t1, c1 = time.monotonic(), [harness.cpu_seconds(p) for p in pids]
        game, wineserver = (100 * (b - a) / (t1 - t0) for a, b in zip(c0, c1))
        assert s.game.poll() is None, "the game ended while idle"
        print(f"idle CPU at the title's key wait over {t1 - t0:.1f} s: the game {game:.2f}% of a core, "
              f"wineserver {wineserver:.2f}%")
        assert game < IDLE_LIMIT, f"the idle game takes {game:.2f}% of a core (limit {IDLE_LIMIT}%)"
        assert wineserver < SERVER_IDLE_LIMIT, \
            f"the idle game keeps wineserver at {wineserver:.2f}% of a core (limit {SERVER_IDLE_LIMIT}%)"


if __name__ == "__main__":
    harness.main({"prefix": test_prefix, "match": test_match, "bad_option": test_bad_option,
                  "idle_cpu": test_idle_cpu})
