"""End-to-end tests of the Windows build: the zip made by scripts/windows.sh, unpacked and run
under Wine in a virtual X display, driven and read back exactly as the Linux window is (see
harness.py). Run through CTest (label e2e):

    wine_test.py --game kazum-<version>-win64.zip --tables e2e_dump_tables --wine-prefix DIR TEST

"prefix" makes the Wine prefix; CTest runs it once before the others (a fixture). "zip" looks
at the zip itself and needs no Wine. Every test skips (exit code 77) when the zip was not made
or Wine is missing.

What Wine cannot show here: the console's Ctrl+C. A Unix SIGINT does not reach a windowed
program's console handlers (started from a Unix process it has no Windows console), and Ctrl+C
typed into the console of a Wine cmd that started the game (`start /wait`) did not reach them
either. Under Wine a windowed program also inherits its parent's console and standard handles,
which Windows does not give it, so --help and option errors come out without the attach to the
parent's console that Windows needs."""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import match_test  # noqa: E402
import online_test  # noqa: E402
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


ZIP_LIMIT = 2 * 1024 * 1024
# DLLs that every Windows installation has; anything else kazum.exe needs must be in the zip.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll", "ole32.dll",
               "oleaut32.dll", "msvcrt.dll", "ucrtbase.dll", "winmm.dll", "imm32.dll", "version.dll",
               "setupapi.dll", "ws2_32.dll"}


def test_zip(zip_path, tables, wine=None):
    """What a player unpacks: the one program file, the README and the licences, under 2 MB; a
    kazum.exe that needs no DLL but the system's (SDL2 and the C++ runtime linked in), a windowed
    program that carries its icon, its version and its manifest."""
    objdump = shutil.which("x86_64-w64-mingw32-objdump")
    if objdump is None:
        raise harness.Skip("x86_64-w64-mingw32-objdump is not installed")
    with Unpacked(zip_path) as exe:
        size = os.path.getsize(zip_path)
        assert size < ZIP_LIMIT, f"the zip has {size} bytes, over {ZIP_LIMIT}"
        folder = os.path.dirname(exe)
        files = sorted(os.path.relpath(os.path.join(d, f), folder) for d, _, fs in os.walk(folder) for f in fs)
        for name in ("kazum.exe", "README.txt", "licenses/kazum.txt", "licenses/SDL2.txt",
                     "licenses/fonts.txt", "licenses/winpthreads.txt"):
            assert name in files, f"the zip has no {name}: {files}"
        dlls = [f for f in files if f.lower().endswith(".dll")]
        assert not dlls, f"the zip holds DLLs beside kazum.exe: {dlls}"
        dump = subprocess.run([objdump, "-p", exe], check=True, capture_output=True, text=True).stdout
        imports = re.findall(r"DLL Name: (\S+)", dump)
        assert "SDL2.dll" not in imports, f"kazum.exe imports SDL2.dll instead of containing SDL2: {imports}"
        foreign = [d for d in imports if d.lower() not in SYSTEM_DLLS]
        assert not foreign, f"kazum.exe needs DLLs that are not Windows' own: {foreign}"
        subsystem = re.search(r"Subsystem\s+\S+\s+\((.*)\)", dump)
        assert subsystem and subsystem.group(1) == "Windows GUI", f"kazum.exe is not a windowed program: {subsystem}"
        version = re.fullmatch(r"kazum-(.+)-win64\.zip", os.path.basename(zip_path)).group(1)
        check_resources(exe, version)
    print(f"zip: {size} bytes, {len(files)} files; kazum.exe imports {', '.join(imports)}")


ICON_SIZES = (16, 32, 48, 256)


def check_resources(exe, version):
    """The resources Explorer, shortcuts, the taskbar and Properties read: an icon group with the
    16, 32, 48 and 256 pixel images of the design (compared with icongen's drawing, named by
    KAZUM_ICONGEN), version information naming `version`, and a manifest declaring per-monitor
    (v2) DPI awareness and UTF-8 as the active code page."""
    windres = shutil.which("x86_64-w64-mingw32-windres")
    wrestool, icotool = shutil.which("wrestool"), shutil.which("icotool")
    if windres is None or wrestool is None or icotool is None:
        raise harness.Skip("x86_64-w64-mingw32-windres, or wrestool and icotool (icoutils), are not installed")
    with tempfile.TemporaryDirectory() as tmp:
        # The icon group as the .ico it was made from, and each of its images as a PNG.
        ico = os.path.join(tmp, "kazum.ico")
        with open(ico, "wb") as f:
            subprocess.run([wrestool, "-x", "--type=14", exe], check=True, stdout=f)
        listed = subprocess.run([icotool, "-l", ico], check=True, capture_output=True, text=True).stdout
        entries = sorted((int(w), int(h), int(b)) for w, h, b in
                         re.findall(r"--width=(\d+) --height=(\d+) --bit-depth=(\d+)", listed))
        assert entries == [(s, s, 32) for s in ICON_SIZES], f"the icon group holds {entries}"
        # Each image is the design as icongen draws it at that size (the PNGs of the desktop's
        # icons come from the same drawing), pixel for pixel.
        icongen = os.environ.get("KAZUM_ICONGEN")
        if not icongen or not os.path.exists(icongen):
            raise harness.Skip("KAZUM_ICONGEN names no icongen to draw the design with")
        subprocess.run([icotool, "-x", "-o", tmp, ico], check=True)
        drawn = os.path.join(tmp, "drawn")
        os.mkdir(drawn)
        subprocess.run([icongen, drawn] + [str(s) for s in ICON_SIZES], check=True)
        from PIL import Image
        for size in ICON_SIZES:
            got = Image.open(os.path.join(tmp, f"kazum_{ICON_SIZES.index(size) + 1}_{size}x{size}x32.png"))
            want = Image.open(os.path.join(drawn, f"kazum-{size}.png"))
            assert list(got.convert("RGBA").getdata()) == list(want.convert("RGBA").getdata()), \
                f"the {size} pixel icon is not the design drawn at {size} pixels"

        rc = subprocess.run([windres, "-i", exe, "-O", "rc"], check=True, capture_output=True, text=True).stdout
        numbers = ", ".join((version.split(".") + ["0"] * 4)[:4])
        for line in (f"FILEVERSION {numbers}", f"PRODUCTVERSION {numbers}", f'VALUE "ProductVersion", "{version}"',
                     f'VALUE "FileVersion", "{version}"', f'VALUE "ProductName", "KAZUM {version}!"',
                     'VALUE "OriginalFilename", "kazum.exe"'):
            assert line in rc, f"the version information lacks {line!r}"
        for field in ("FileDescription", "LegalCopyright", "CompanyName"):
            assert re.search(rf'VALUE "{field}", "[^"]+"', rc), f"the version information has no {field}"

        manifest = subprocess.run([wrestool, "-x", "--raw", "--type=24", "--name=1", exe], check=True,
                                  capture_output=True).stdout
        import xml.etree.ElementTree as ET
        root = ET.fromstring(manifest)
        awareness = [e.text for e in root.iter("{http://schemas.microsoft.com/SMI/2016/WindowsSettings}dpiAwareness")]
        aware = [e.text for e in root.iter("{http://schemas.microsoft.com/SMI/2005/WindowsSettings}dpiAware")]
        assert awareness == ["PerMonitorV2"], f"the manifest's dpiAwareness is {awareness}"
        assert aware == ["true/pm"], f"the manifest's dpiAware (before Windows 10 1607) is {aware}"
        code_page = [e.text for e in root.iter("{http://schemas.microsoft.com/SMI/2019/WindowsSettings}activeCodePage")]
        assert code_page == ["UTF-8"], f"the manifest's activeCodePage is {code_page}"
    print(f"kazum.exe resources: icons {', '.join(str(s) for s in ICON_SIZES)}; version {version}; "
          "manifest PerMonitorV2, UTF-8")


def test_prefix(zip_path, tables, wine):
    if not os.path.exists(zip_path):
        raise harness.Skip(f"the Windows build was not made ({zip_path} is missing): run scripts/windows.sh")
    seconds = wine.create_prefix()
    print(f"Wine prefix {wine.prefix} made in {seconds:.1f} s")


def test_match(zip_path, tables, wine):
    with Unpacked(zip_path) as exe:
        match_test.test_match(exe, tables, wine=wine)


def test_bad_option(zip_path, tables, wine):
    """An unknown option is refused with exit code 2; --version, --help and /? answer."""
    with Unpacked(zip_path) as exe, harness.Session(exe, tables, wine=wine) as s:
        r = subprocess.run(s.command("--no-such-option"), env=s.env, capture_output=True, text=True, timeout=60)
        assert r.returncode == 2, f"an unknown option gave exit code {r.returncode}, not 2 (stderr {r.stderr!r})"
        assert "no-such-option" in r.stderr, f"the error does not name the option: {r.stderr!r}"
        r = subprocess.run(s.command("--version"), env=s.env, capture_output=True, text=True, timeout=60)
        assert r.returncode == 0, f"--version gave exit code {r.returncode}, not 0 (stderr {r.stderr!r})"
        assert "2.0" in r.stdout, f"--version does not print the version: {r.stdout!r}"
        # Windows' own way of asking for the usage prints what --help prints.
        usage = subprocess.run(s.command("--help"), env=s.env, capture_output=True, text=True, timeout=60)
        assert usage.returncode == 0 and usage.stdout.startswith("Usage: kazum"), \
            f"--help gave exit code {usage.returncode} and {usage.stdout!r}"
        r = subprocess.run(s.command("/?"), env=s.env, capture_output=True, text=True, timeout=60)
        assert r.returncode == 0, f"/? gave exit code {r.returncode}, not 0 (stderr {r.stderr!r})"
        assert r.stdout == usage.stdout, f"/? printed {r.stdout!r}, not the usage of --help"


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


def test_online(zip_path, tables, wine):
    """kazum.exe hosts a Linux game over 127.0.0.1: both windows play to the fight and each side's
    keys walk its own player; the guest killed, the host says so within 2 s and its keyboard
    plays player 2 again."""
    native = os.environ.get("KAZUM_NATIVE_GAME", "")
    if not os.path.exists(native):
        raise harness.Skip("the Linux game to join with is not known (KAZUM_NATIVE_GAME)")
    with Unpacked(zip_path) as exe:
        pair = online_test.Pair(native, tables)
        pair.host = harness.Session(exe, tables, wine=wine)
        with pair as p:
            p.to_fight()
            p.host.key("x", "x")  # player 1's walk right, from the Windows side
            p.guest.key("Left")  # player 2's walk left, from the Linux side
            p.same(lambda sc: online_test.fight(sc, match_test.P1_START + 2, match_test.P2_START - 1))
            p.guest.send_signal(signal.SIGKILL)
            killed = time.monotonic()
            while "playing online" not in p.host.stderr() or not any(
                    w in p.host.stderr().split("playing online", 1)[-1] for w in ("closed", "left", "lost")):
                assert time.monotonic() - killed < 2, f"the host did not say so in 2 s: {p.host.stderr()!r}"
                time.sleep(0.05)
            p.host.key("Left")
            p.host.wait_for(lambda sc: online_test.fight(sc, match_test.P1_START + 2, match_test.P2_START - 2),
                            timeout=online_test.TIMEOUT)
            p.host.close_button()
            assert p.host.wait_exit() == 0, p.host.stderr()


REPLAYS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "replays")


def test_replays(zip_path, tables, wine):
    """Every recording of the corpus checks with kazum.exe --replay FILE --check, with no display:
    the Windows build computes the same screens."""
    files = sorted(f for f in os.listdir(REPLAYS) if f.endswith(".kzr"))
    assert files, f"no recordings in {REPLAYS}"
    env = wine.environ()
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    with Unpacked(zip_path) as exe:
        try:
            for f in files:
                windows_path = "Z:" + os.path.join(REPLAYS, f).replace("/", "\\")
                for attempt in (1, 2):
                    r = subprocess.run(wine.command(exe, "--replay", windows_path, "--check"), env=env,
                                       capture_output=True, text=True, timeout=120)
                    # The game never ends with 1 unheard (a replay that differs says where): exit
                    # code 1 with nothing printed, within some 30 ms, is Wine not starting it (seen
                    # once on a 2-core machine, at the first file, after the session before ended).
                    if attempt == 1 and r.returncode == 1 and not r.stdout and not r.stderr:
                        print(f"{f}: Wine did not start the game (exit code 1, nothing printed): once more")
                        wine.stop()
                        continue
                    break
                assert r.returncode == 0, f"{f}: exit code {r.returncode}: {r.stdout}{r.stderr}"
                assert "all as recorded" in r.stdout, f"{f}: {r.stdout!r}"
                print(r.stdout.strip())
        finally:
            wine.stop()


# Letters of several scripts, a symbol and a character beyond 16 bits (two UTF-16 units): none
# of them in a Western ANSI code page but the Latin ones.
ANY_SCRIPT_NAME = "\u2603 \u00dcn\u00ef \u6f22\u5b57 \u043a\u043e\u0442 \u03b5\u03bb \u0639\u0631\u0628\u064a \U0001f94a.kzr"


def wine_appdata(wine):
    """The Unix path of the prefix's %APPDATA% (its user's Roaming folder)."""
    users = os.path.join(wine.prefix, "drive_c", "users")
    found = [os.path.join(users, u, "AppData", "Roaming") for u in sorted(os.listdir(users))
             if u != "Public" and os.path.isdir(os.path.join(users, u, "AppData", "Roaming"))]
    assert len(found) == 1, f"not one user's AppData\\Roaming in {users}: {found}"
    return found[0]


def test_any_script(zip_path, tables, wine):
    """A recording whose name has letters of several scripts: kazum.exe --record makes it in the
    window and --replay FILE --check checks it. The setting changed meanwhile (Alt+S) is where
    the README.txt says, and the file's header points to that README."""
    with Unpacked(zip_path) as exe:
        settings_dir = os.path.join(wine_appdata(wine), "kazum")
        shutil.rmtree(settings_dir, ignore_errors=True)  # the other tests start from the defaults
        try:
            with tempfile.TemporaryDirectory(prefix="kazum-names-") as tmp:
                path = os.path.join(tmp, ANY_SCRIPT_NAME)
                windows_path = "Z:" + path.replace("/", "\\")
                with harness.Session(exe, tables, wine=wine) as s:
                    s.start_game(args=("--record", windows_path))
                    s.wait_for(title_shown, timeout=60)
                    s.key("alt+s")
                    s.scaling = "integer"
                    s.wait_for(lambda sc: title_shown(sc) and sc.letterbox_black(), timeout=30)
                    s.key("space")  # to player 1's colour picker
                    s.wait_for(lambda sc: sc.reads(3, 15, "KAZUM!--2.0", 40) and not title_shown(sc), timeout=30)
                    s.close_button()
                    assert s.wait_exit(timeout=60) == 0, s.stderr()
                assert os.listdir(tmp) == [ANY_SCRIPT_NAME], f"the recording is not named so: {os.listdir(tmp)}"
                env = wine.environ()
                for name in ("DISPLAY", "WAYLAND_DISPLAY"):
                    env.pop(name, None)
                r = subprocess.run(wine.command(exe, "--replay", windows_path, "--check"), env=env,
                                   capture_output=True, timeout=120)
                out = r.stdout.decode("utf-8", "replace") + r.stderr.decode("utf-8", "replace")
                assert r.returncode == 0 and "all as recorded" in out, f"exit code {r.returncode}: {out}"
                assert ANY_SCRIPT_NAME in out, f"the check does not name the file as it is named: {out}"
                print(out.strip())
            with open(os.path.join(os.path.dirname(exe), "README.txt"), encoding="utf-8") as f:
                readme = f.read()
            assert "%APPDATA%\\kazum\\settings.ini" in readme, "the README.txt does not say where the settings are"
            with open(os.path.join(settings_dir, "settings.ini"), encoding="utf-8") as f:
                settings = f.read()
            assert "scaling = integer" in settings, settings
            header = settings.splitlines()[0]
            assert "README.txt" in header and "kazum(6)" not in header, f"the settings' header: {header}"
            print(f"settings in %APPDATA%\\kazum\\settings.ini, as the README.txt says; header: {header}")
        finally:
            wine.stop()
            shutil.rmtree(settings_dir, ignore_errors=True)


if __name__ == "__main__":
    harness.main({"zip": test_zip, "prefix": test_prefix, "match": test_match, "bad_option": test_bad_option,
                  "idle_cpu": test_idle_cpu, "replays": test_replays, "online": test_online,
                  "any_script": test_any_script})
