"""End-to-end tests of the game's window: the real binary under Xvfb, real key events, the
window read back from screenshots. Run through CTest (label e2e); see harness.py."""

import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from game_flow import TITLE, VS, title_shown, to_arena_menu, typed_line  # noqa: E402

CURSOR = "\u2588"  # the line editor's cursor over a blank cell: a full block


def glyph_ink_box(tables, text, row, column, cell_height=8):
    """Bounding box (x0, y0, x1, y1) in emulated pixels of the set glyph pixels of `text`."""
    xs, ys = [], []
    for i, code in enumerate(tables.to_cp437(text)):
        for y, bits in enumerate(tables.glyphs[cell_height][code]):
            for x in range(8):
                if bits & (0x80 >> x):
                    xs.append(8 * (column - 1 + i) + x)
                    ys.append(cell_height * (row - 1) + y)
    return min(xs), min(ys), max(xs) + 1, max(ys) + 1


def union(a, b):
    return min(a[0], b[0]), min(a[1], b[1]), max(a[2], b[2]), max(a[3], b[3])


def check_title_geometry(sc, tables):
    """The title's letters, measured in the window, show the 320 by 200 screen at 4:3, centred
    and filling the window in one direction."""
    expected = union(glyph_ink_box(tables, TITLE[2], TITLE[0], TITLE[1]),
                     glyph_ink_box(tables, VS[2], VS[0], VS[1]))
    title_box, vs_box = sc.ink_box(TITLE[3]), sc.ink_box(VS[3])
    assert title_box is not None and vs_box is not None, "the title's colours are not in the window"
    ex0, ey0, ex1, ey1 = expected
    wx0, wy0, wx1, wy1 = union(title_box, vs_box)
    sx = (wx1 - wx0) / (ex1 - ex0)  # window pixels per emulated pixel, across
    sy = (wy1 - wy0) / (ey1 - ey0)  # and down
    aspect = (320 * sx) / (200 * sy)
    assert abs(aspect - 4 / 3) < 0.04, f"emulated screen shown at {aspect:.3f}:1, not 4:3 (sx {sx}, sy {sy})"
    win_h, win_w = sc.image.shape[:2]
    left, top = wx0 - ex0 * sx, wy0 - ey0 * sy
    width, height = 320 * sx, 200 * sy
    assert abs(left - (win_w - width) / 2) <= 3 and abs(top - (win_h - height) / 2) <= 3, \
        f"emulated screen at {left:.1f},{top:.1f} size {width:.1f}x{height:.1f} is not centred in {win_w}x{win_h}"
    assert min(abs(width - win_w) / win_w, abs(height - win_h) / win_h) <= 0.03, \
        f"emulated screen {width:.1f}x{height:.1f} does not fill the window {win_w}x{win_h} in one direction"
    assert sc.letterbox_black(), "the area around the 4:3 rectangle is not black"


def test_title_keys_close(game, tables):
    with harness.Session(game, tables) as s:
        s.start_game()
        w, h = s.window_size()
        assert (w, h) == (1280, 960), f"first window {w}x{h}; on a 1920x1200 desktop it is 1280x960"

        sc = s.wait_for(title_shown, timeout=30)
        check_title_geometry(sc, s.tables)

        # Alt+Enter is the window's (full screen and back): the title, which goes on at any key,
        # must stay. Without a window manager the window itself cannot change, so only the way
        # back is looked at.
        s.key("alt+Return")
        time.sleep(0.8)
        s.key("alt+KP_Enter")
        time.sleep(0.8)
        assert s.window_size() == (1280, 960), "leaving full screen did not restore the window's size"
        assert title_shown(s.wait_for(lambda sc: sc.reads(*TITLE))), "Alt+Enter reached the game"

        # Any window size: still 4:3, centred, black bars, every cell readable.
        s.resize(1500, 900)
        sc = s.wait_for(lambda sc: sc.image.shape[:2] == (900, 1500) and title_shown(sc))
        assert sc.rect == (150, 0, 1200, 900)
        check_title_geometry(sc, s.tables)
        s.resize(1000, 1000)
        sc = s.wait_for(lambda sc: sc.image.shape[:2] == (1000, 1000) and title_shown(sc))
        check_title_geometry(sc, s.tables)

        # A key goes on, to the first colour picker.
        s.key("space")
        s.wait_for(lambda sc: sc.reads(3, 15, "KAZUM!--2.0", 40) and not sc.reads(*TITLE))

        s.close_button()
        code = s.wait_exit()
        assert code == 0, f"the close button ended the game with exit code {code}, not 0"


def test_keys(game, tables):
    """Typed keys reach the line editor once each, as the layout types them."""
    with harness.Session(game, tables) as s:
        s.start_game()
        to_arena_menu(s)

        def shows(text):
            s.wait_for(lambda sc: typed_line(sc, len(text) + 1) == text + CURSOR)

        s.type("ab")
        s.key("shift+c")
        shows("abC")
        s.key("alt+q")  # Alt+Q: an extended key (a beep here), never also the letter
        s.key("ctrl+a")  # code 1, which the editor takes as a character: the glyph ☺
        shows("abC\u263a")
        s.key("KP_3", "KP_Add")  # Num Lock is on: the keypad types
        shows("abC\u263a3+")
        s.key("BackSpace", "BackSpace")
        shows("abC\u263a")
        s.type("\u00e9")  # é, code 130
        shows("abC\u263a\u00e9")
        s.key("Home")
        s.type("x")
        # "x" replaced "a"; the cursor (an exclusive-or over the cell) now stands on "b".
        s.wait_for(lambda sc: typed_line(sc, 1) == "x" and sc.text(8, 11, 4) == "C\u263a\u00e9 ")
        s.key("Escape")  # empties the line
        shows("")
        # Ctrl+Left goes back a word at a time, the last time to the start of the line.
        s.type("12 34")
        shows("12 34")
        s.key("ctrl+Left", "ctrl+Left")
        s.type("9")
        s.wait_for(lambda sc: typed_line(sc, 1) == "9" and sc.text(8, 11, 4) == " 34 ")
        s.key("Escape")
        shows("")

        # Ctrl+Break in the line editor: "*Break*", then the error stop's key ends the program.
        s.type("12")
        shows("12")
        s.key("ctrl+Pause")
        s.wait_for(lambda sc: typed_line(sc, 9) == "12*Break*"
                   and sc.text(9, 1, 31) == "Hit any key to return to system")
        time.sleep(1.5)  # the error stop discards the keys typed during its pause
        s.key("space")
        code = s.wait_exit()
        assert code == 0, f"the error stop ended with exit code {code}, not 0"


def test_signals(game, tables):
    with harness.Session(game, tables) as s:
        # During the title's reveal the game sleeps in its delays: SIGTERM must cut that short.
        s.start_game()
        s.send_signal(signal.SIGTERM)
        code = s.wait_exit(timeout=10)
        assert code == 143, f"SIGTERM during a delay gave exit code {code}, not 143"
        assert s.stderr() == "", f"unexpected output: {s.stderr()!r}"

        # Waiting for a key at the end of the title: SIGINT.
        s.start_game()
        s.wait_for(title_shown, timeout=30)
        s.send_signal(signal.SIGINT)
        code = s.wait_exit(timeout=10)
        assert code == 130, f"SIGINT during a key wait gave exit code {code}, not 130"

        # In the middle of typing a line.
        s.start_game()
        to_arena_menu(s)
        s.type("12")
        s.wait_for(lambda sc: typed_line(sc, 3) == "12" + CURSOR)
        s.send_signal(signal.SIGTERM)
        code = s.wait_exit(timeout=10)
        assert code == 143, f"SIGTERM in the line editor gave exit code {code}, not 143"


# Started from a terminal: the game's session has the terminal as its controlling terminal, and
# its standard input and output on it, as a shell gives them.
IN_TERMINAL = """
import os, sys
os.setsid()
fd = os.open(sys.argv[1], os.O_RDWR)  # a session leader's first terminal becomes its own
os.dup2(fd, 0)
os.dup2(fd, 1)
os.close(fd)
os.execv(sys.argv[2], sys.argv[2:])
"""


def test_hangup(game, tables):
    """The terminal that started the game closes (the player closes its window): the kernel sends
    SIGHUP, and the game ends cleanly, its window gone, with exit code 129 and nothing written,
    whether it sleeps in the title's reveal, waits for a key or edits a typed line."""
    import pty

    def in_terminal(s, reach, what):
        master, slave = pty.openpty()
        path = os.ttyname(slave)
        os.close(slave)
        try:
            s.start_game(command=[sys.executable, "-c", IN_TERMINAL, path, game])
            reach(s)
        finally:
            os.close(master)  # the terminal goes: the kernel hangs up its session
        code = s.wait_exit(timeout=10)
        assert code == 129, f"the terminal closing {what} gave exit code {code}, not 129"
        assert s.stderr() == "", f"the terminal closing {what}: unexpected output {s.stderr()!r}"
        windows = subprocess.run(["xdotool", "search", "--pid", str(s.game.pid)], env=s.env,
                                 capture_output=True, text=True).stdout.split()
        assert not windows, f"windows {windows} are left after the terminal closed {what}"

    def at_arena_line(s):
        to_arena_menu(s)
        s.type("12")
        s.wait_for(lambda sc: typed_line(sc, 3) == "12" + CURSOR)

    with harness.Session(game, tables) as s:
        in_terminal(s, lambda s: None, "during the title's reveal")
        in_terminal(s, lambda s: s.wait_for(title_shown, timeout=30), "at the title's key wait")
        in_terminal(s, at_arena_line, "in the line editor")


def test_window_destroyed(game, tables):
    # Another X client destroying the window (not a close request): the game ends as if closed.
    with harness.Session(game, tables) as s:
        s.start_game()  # during the title's reveal: the game sleeps in a delay
        s.xdotool("windowclose", s.window)
        code = s.wait_exit(timeout=10)
        assert code == 0, f"the destroyed window gave exit code {code}, not 0"
        assert s.stderr() == "", f"unexpected output: {s.stderr()!r}"

        s.start_game()  # waiting for the title's key
        s.wait_for(title_shown, timeout=30)
        s.xdotool("windowclose", s.window)
        code = s.wait_exit(timeout=10)
        assert code == 0, f"the destroyed window gave exit code {code}, not 0"
        assert s.stderr() == "", f"unexpected output: {s.stderr()!r}"


def test_no_display(game, tables):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
    r = subprocess.run([game], env=env, capture_output=True, text=True, timeout=30)
    assert r.returncode == 1, f"exit code {r.returncode} without a display, not 1"
    lines = r.stderr.splitlines()
    assert len(lines) == 1, f"expected one line on stderr, got {r.stderr!r}"
    assert "DISPLAY" in lines[0] and "WAYLAND_DISPLAY" in lines[0], lines[0]

    # A display that cannot be opened: the same, with SDL's reason.
    env["DISPLAY"] = ":9999"
    r = subprocess.run([game], env=env, capture_output=True, text=True, timeout=30)
    assert r.returncode == 1, f"exit code {r.returncode} with a dead display, not 1"
    lines = r.stderr.splitlines()
    assert len(lines) == 1 and "DISPLAY" in lines[0], f"expected one line naming DISPLAY, got {r.stderr!r}"


WINDOW_ICON_SIZES = (16, 32, 48, 64, 128, 256)


def test_icon(game, tables):
    """The window offers its desktop the icon at every size from 16 to 256 pixels in
    _NET_WM_ICON, each the design as icongen draws it at that size (named by KAZUM_ICONGEN),
    pixel for pixel."""
    from Xlib import Xatom
    from Xlib.display import Display

    with harness.Session(game, tables) as s:
        s.start_game()
        d = Display(s.display)
        try:
            w = d.create_resource_object("window", int(s.window, 0))
            prop = w.get_full_property(d.intern_atom("_NET_WM_ICON"), Xatom.CARDINAL, sizehint=1 << 20)
        finally:
            d.close()
        assert prop is not None and prop.format == 32, "the window has no _NET_WM_ICON"
        data = list(prop.value)
        images, at = {}, 0
        while at + 2 <= len(data):
            width, height = data[at], data[at + 1]
            assert width == height and width > 0, f"an icon of {width}x{height} at {at}"
            images[width] = data[at + 2:at + 2 + width * height]
            assert len(images[width]) == width * height, f"the {width} pixel icon is cut short"
            at += 2 + width * height
        assert tuple(sorted(images)) == WINDOW_ICON_SIZES, f"the window's icons are {sorted(images)} pixels"
        icongen = os.environ.get("KAZUM_ICONGEN")
        if icongen and os.path.exists(icongen):
            import tempfile

            from PIL import Image
            with tempfile.TemporaryDirectory() as drawn:
                subprocess.run([icongen, drawn] + [str(n) for n in WINDOW_ICON_SIZES], check=True)
                for size in WINDOW_ICON_SIZES:
                    want = [(a << 24) | (r << 16) | (g << 8) | b for r, g, b, a in
                            Image.open(os.path.join(drawn, f"kazum-{size}.png")).convert("RGBA").getdata()]
                    assert images[size] == want, f"the {size} pixel icon is not the design drawn at {size} pixels"
        s.close_button()
        assert s.wait_exit() == 0
    print(f"_NET_WM_ICON holds {', '.join(str(n) for n in sorted(images))} pixels"
          + (", each the design" if icongen else ""))


if __name__ == "__main__":
    harness.main({
        "title_keys_close": test_title_keys_close,
        "keys": test_keys,
        "signals": test_signals,
        "hangup": test_hangup,
        "no_display": test_no_display,
        "window_destroyed": test_window_destroyed,
        "icon": test_icon,
    })
