"""End-to-end tests of the desktop program as a player or a packager meets it: the command line,
a first build without the test packages. Run through CTest (label e2e); see harness.py."""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from game_flow import fighter_at, p2_health_blocks, pick_colors, title_shown, typed_line  # noqa: E402

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def no_display_env():
    return {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}


def test_command_line(game, tables):
    """--help and --version answer without a display; a bad option or value is refused with one
    line and the usage on stderr, exit code 2, before any window could open."""
    env = no_display_env()
    for args in (["--help"], ["-h"]):
        r = subprocess.run([game, *args], env=env, capture_output=True, text=True, timeout=30)
        assert r.returncode == 0, f"{args}: exit code {r.returncode}, stderr {r.stderr!r}"
        assert r.stdout.startswith("Usage: kazum [OPTION]..."), f"{args}: {r.stdout!r}"
        for option in ("--fullscreen", "--scale=MODE", "--help", "--version"):
            assert option in r.stdout, f"the usage does not name {option}"
        assert r.stderr == "", r.stderr
    for args in (["--version"], ["-V"]):
        r = subprocess.run([game, *args], env=env, capture_output=True, text=True, timeout=30)
        assert r.returncode == 0, f"{args}: exit code {r.returncode}"
        assert re.fullmatch(r"kazum \d+\.\d+(\.\d+)*\n", r.stdout), f"{args}: {r.stdout!r}"
        assert r.stderr == "", r.stderr
    usage = subprocess.run([game, "--help"], env=env, capture_output=True, text=True).stdout
    for args, message in ((["--bogus"], "unrecognised option '--bogus'"),
                          (["-q"], "unrecognised option '-q'"),
                          (["--scale=blurry"], "unknown scaling 'blurry' for --scale: use sharp or integer"),
                          (["--scale"], "option '--scale' needs a value"),
                          (["--version=2"], "option '--version' takes no value"),
                          (["arena"], "unexpected argument 'arena'")):
        r = subprocess.run([game, *args], env=env, capture_output=True, text=True, timeout=30)
        assert r.returncode == 2, f"{args}: exit code {r.returncode}, not 2"
        assert r.stdout == "", f"{args}: stdout {r.stdout!r}"
        assert r.stderr == f"kazum: {message}\n" + usage, f"{args}: stderr {r.stderr!r}"

    # With a display there, a refused option still opens no window.
    with harness.Session(game, tables) as s:
        for args in (["--bogus"], ["--scale=blurry"]):
            s.start_game(args=args, wait_window=False)
            assert s.wait_exit(timeout=10) == 2
            ids = subprocess.run(["xdotool", "search", "--pid", str(s.game.pid)], env=s.env,
                                 capture_output=True, text=True).stdout.split()
            assert ids == [], f"{args} opened windows {ids}"
            assert s.stderr().splitlines()[0].startswith("kazum: "), s.stderr()


def test_fresh_build(game, tables):
    """The README's first command on a machine with only the build packages: GoogleTest and
    Google Benchmark are hidden from CMake; configuring says so in one line, a plain build
    builds the game, and scripts/play.sh (building there) starts it into its title screen."""
    harness.require_tools()
    build = tempfile.mkdtemp(prefix="kazum-fresh-")
    try:
        hide = "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON"
        r = subprocess.run(["cmake", "-S", SOURCE, "-B", build, *hide.split()], capture_output=True, text=True,
                           timeout=300)
        assert r.returncode == 0, f"configure failed:\n{r.stdout}\n{r.stderr}"
        said = [line for line in r.stdout.splitlines() if line.startswith("-- kazum ")]
        assert len(said) == 1, f"expected one configure line about the parts, got {said}"
        assert "tests OFF (GTest not found)" in said[0] and "benchmarks OFF (benchmark not found)" in said[0], said
        r = subprocess.run(["cmake", "--build", build, f"-j{min(os.cpu_count() or 2, 8)}"], capture_output=True,
                           text=True, timeout=1200)
        assert r.returncode == 0, f"build failed:\n{r.stdout[-4000:]}\n{r.stderr[-4000:]}"
        assert os.access(os.path.join(build, "kazum"), os.X_OK), "no game binary"
        assert not os.path.exists(os.path.join(build, "tests")), "tests were configured without GoogleTest"

        with harness.Session(os.path.join(build, "kazum"), tables) as s:
            env = {"KAZUM_PLAY_BUILD_DIR": build, "KAZUM_PLAY_CMAKE_ARGS": hide}
            s.start_game(extra_env=env, command=[os.path.join(SOURCE, "scripts", "play.sh")])
            s.wait_for(title_shown, timeout=60)
            s.send_signal(signal.SIGTERM)
            code = s.wait_exit(timeout=30)
            assert code == 128 + signal.SIGTERM, f"exit code {code}; stderr: {s.stderr()}"
    finally:
        shutil.rmtree(build, ignore_errors=True)


P1_COLOR, P2_COLOR = 3, 1
FLOOR = "\u2500" * 31


def fighters(sc):
    """The columns of player 1 and player 2 on the fight screen (None where one is not seen in
    its neutral pose)."""
    if not sc.reads(15, 1, FLOOR, 115):
        return None, None
    found = {}
    for color in (P1_COLOR, P2_COLOR):
        found[color] = next((c for c in range(1, 39) if fighter_at(sc, c, color)), None)
    return found[P1_COLOR], found[P2_COLOR]


def to_fight(s):
    pick_colors(s, P1_COLOR, P2_COLOR)
    # The line editor's held Backspace repeats too, one character a repeat.
    s.type("98765")
    s.wait_for(lambda sc: typed_line(sc, 5) == "98765")
    held(s, "BackSpace")
    s.wait_for(lambda sc: typed_line(sc, 5).strip(" \u2588") == "", timeout=10)
    released(s, "BackSpace")
    s.type("1")
    s.key("Return")
    s.wait_for(lambda sc: fighters(sc) == (2, 20), timeout=20)


def held(s, *keys):
    s._check_focus()
    s.xdotool("keydown", *keys)


def released(s, *keys):
    s.xdotool("keyup", *keys)


def watch_fighters(s, seconds):
    """The fighters' columns, read from the window for `seconds`."""
    seen = []
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        seen.append(fighters(s.screen()))
    return seen


def test_held_keys(game, tables):
    """Both players hold their walking keys at once and both walk until they meet; a tap by one
    player does not stop the other's walk; a released key stops at once."""
    with harness.Session(game, tables) as s:
        s.start_game()
        to_fight(s)

        def p2_at(predicate):
            return lambda sc: fighters(sc)[1] is not None and predicate(fighters(sc)[1])

        # Player 2 holds Left; once it walks, player 1 taps C (a punch out of reach). X's own
        # repeat would now repeat C, not Left, and player 2 would stop; here player 2 walks on
        # until it touches player 1.
        held(s, "Left")
        s.wait_for(p2_at(lambda c: c <= 18), timeout=10)
        s.key("c", delay_ms=30)
        s.wait_for(lambda sc: fighters(sc) == (2, 5), timeout=10)
        released(s, "Left")

        # Player 2 walks back right; once the key is up, not a step more.
        held(s, "Right")
        s.wait_for(p2_at(lambda c: c >= 14), timeout=10)
        released(s, "Right")
        stopped_at = fighters(s.wait_settled())[1]  # the repeats already queued are drawn
        time.sleep(1.0)
        assert fighters(s.screen())[1] == stopped_at, f"player 2 walked on from {stopped_at} after Right was released"

        # Both hold their keys: both walk, until they touch (player 1 three columns left of 2).
        held(s, "x", "Left")
        sc = s.wait_for(lambda sc: None not in fighters(sc) and fighters(sc)[1] - fighters(sc)[0] == 3, timeout=15)
        p1, p2 = fighters(sc)
        time.sleep(0.5)
        assert fighters(s.screen()) == (p1, p2), "the fighters walked through each other"
        released(s, "x", "Left")
        assert p1 - 2 >= 2 and stopped_at - p2 >= 2, \
            f"only one fighter walked: player 1 from 2 to {p1}, player 2 from {stopped_at} to {p2}"
        s.send_signal(signal.SIGTERM)
        assert s.wait_exit(timeout=30) == 128 + signal.SIGTERM


def first_window(desktop_w, desktop_h):
    """The largest multiple of 640 by 480 within 90% of the desktop (Xvfb has no panels)."""
    k = max(1, min(desktop_w * 9 // 10 // 640, desktop_h * 9 // 10 // 480))
    return 640 * k, 480 * k


def min_size_hint(s):
    from Xlib import Xutil
    from Xlib.display import Display

    d = Display(s.display)
    try:
        hints = d.create_resource_object("window", int(s.window, 0)).get_wm_normal_hints()
    finally:
        d.close()
    if hints is None or not hints.flags & Xutil.PMinSize:
        return None
    return hints.min_width, hints.min_height


def switch_scaling(s, to, shows, mode=13):
    """Alt+S, then waits until the screen reads as `to` scaling shows it."""
    s.key("alt+s")
    s.scaling = to
    return s.wait_for(shows, mode=mode, timeout=15)


def story_shown(sc):
    return sc.reads(1, 1, "Story:", 9) and sc.reads(7, 1, "Press escape to end.", 2)


def play_to_story(s):
    """One quick match from the title: player 1 walks up to player 2 and punches ten times."""
    pick_colors(s, P1_COLOR, P2_COLOR)
    s.type("1")
    s.key("Return")
    s.wait_for(lambda sc: fighters(sc) == (2, 20), timeout=20)
    s.type("x" * 15)
    s.wait_for(lambda sc: fighters(sc) == (17, 20), timeout=20)
    for _ in range(10):
        s.key("c")
    s.wait_for(lambda sc: sc.reads(8, 10, "FINISH HIM/HER!", 40), timeout=20)
    s.key("a")
    s.wait_for(lambda sc: sc.reads(12, 17, ":.:", 40), timeout=30)
    s.key("space")
    s.wait_for(lambda sc: sc.reads(1, 1, "Player 1 Wins!", 40), timeout=20)
    s.key("space")
    return s.wait_for(story_shown, mode=12, timeout=20)


def blend_row(sc):
    share, lit, down, across = sc.blend()
    return {"blended": round(100 * share, 2), "lit": lit, "soft_rows": down, "soft_columns": across}


def row_edge_error(sc):
    """How far the edges between emulated rows lie from where an even scaling puts them, in window
    rows: the largest error over every edge between two runs, each at least two emulated pixels
    long, of different colours down an emulated column. The edge's position is measured from the
    colours of the window rows across it (a blended row counts by its share of either colour), so
    an edge that the smooth pass puts a fifth of a row from its place reads 0.2, and rows of 4 and
    5 window rows where 4.8 is due read up to 0.5."""
    import numpy as np

    rx, ry, rw, rh = sc.rect
    palette = np.array(sc.tables.palettes[sc.mode], dtype=np.float64)
    source = palette[sc.pixels]
    window = sc.image[ry : ry + rh, rx : rx + rw].astype(np.float64)
    per_row = rh / sc.height
    worst, edges = 0.0, 0
    for c in range(sc.width):
        x = int((c + 0.5) * rw / sc.width)
        column = source[:, c]
        for r in range(1, sc.height - 2):
            a, b = column[r], column[r + 1]
            if np.array_equal(a, b) or not (np.array_equal(column[r - 1], a) and np.array_equal(column[r + 2], b)):
                continue
            edge = (r + 1) * per_row  # where an even scaling puts it
            first = int(np.floor(edge - per_row)) + 1  # rows that show only a or b, or both blended
            last = int(np.ceil(edge + per_row)) - 1
            shares = []
            for y in range(first, last):
                d = b - a
                shares.append(float(np.clip(np.dot(window[y, x] - a, d) / np.dot(d, d), 0.0, 1.0)))
            measured = first + sum(1.0 - f for f in shares)  # rows of colour a from `first` on
            worst = max(worst, abs(measured - edge))
            edges += 1
    return worst, edges


def test_scaling(game, tables, desktop):
    """On a desktop of the given size: the first window, its minimum size, and the share of
    blended lit pixels of a 320 by 200 screen (the title) and of the 640 by 480 story in both
    scalings, switched with Alt+S. Prints one JSON line of figures for the table of docs/performance.md."""
    import json

    w, h = desktop
    with harness.Session(game, tables, screen=f"{w}x{h}x24") as s:
        s.start_game()
        size = s.window_size()
        assert size == first_window(w, h), f"first window {size} on a {w}x{h} desktop"
        assert min_size_hint(s) == (320, 240), f"minimum size hints {min_size_hint(s)}"
        figures = {"desktop": f"{w}x{h}", "window": f"{size[0]}x{size[1]}"}

        title = s.wait_for(title_shown, timeout=30)
        figures["title_sharp"] = blend_row(title)
        figures["title_sharp"]["row_edge_error"], edges = row_edge_error(title)
        figures["title_sharp"]["row_edge_error"] = round(figures["title_sharp"]["row_edge_error"], 2)
        title = switch_scaling(s, "integer", lambda sc: title_shown(sc) and sc.letterbox_black())
        figures["title_integer"] = blend_row(title)
        figures["title_integer_rect"] = title.rect
        story = play_to_story(s)  # in integer scaling: Alt+S did not go on from the title
        figures["story_integer"] = blend_row(story)
        story = switch_scaling(s, "sharp", story_shown, mode=12)
        figures["story_sharp"] = blend_row(story)
        print("scaling " + json.dumps(figures))

        assert figures["story_sharp"]["blended"] == 0, f"the story blends in the first window: {figures}"
        assert figures["story_integer"]["blended"] == 0 and figures["title_integer"]["blended"] == 0, \
            f"integer scaling blends: {figures}"
        t = figures["title_sharp"]
        assert t["soft_rows"] <= 1 and t["soft_columns"] <= 1, f"more than one soft pixel row per edge: {figures}"
        # 200 rows never fill the 4:3 rectangle's height by a whole number: the smooth pass
        # shrinks the enlarged screen into it, so the rows are even (every edge within a third
        # of a window row of its place, where rows of whole heights miss by up to a half) and
        # one row at each edge is blended.
        assert edges > 100, f"the title has only {edges} edges between emulated rows to measure"
        assert t["row_edge_error"] <= 0.3, f"uneven rows in sharp scaling (the smooth pass skipped?): {figures}"
        assert t["blended"] > 0 and t["soft_rows"] == 1, \
            f"sharp scaling blends nothing where the rectangle is no whole multiple: {figures}"
        s.key("Escape")
        assert s.wait_exit(timeout=30) == 0


DESKTOPS = {"1366x768": (1366, 768), "1280x1024": (1280, 1024), "1920x1080": (1920, 1080),
            "2560x1440": (2560, 1440), "3840x2160": (3840, 2160)}


def test_fullscreen(game, tables):
    """--fullscreen starts in full screen (with a window manager, which full screen needs):
    the window covers the screen, the screen fills its 4:3 rectangle; Alt+Enter goes back to
    the first window size."""
    with harness.Session(game, tables, screen="1920x1080x24") as s:
        wm = s.start_window_manager()
        s.start_game(args=["--fullscreen"])
        s.wait_for(lambda sc: sc.image.shape[:2] == (1080, 1920) and title_shown(sc), timeout=30)
        assert any(action in ("add", "toggle") for _, action in wm.requests), f"requests: {wm.requests}"
        s.key("alt+Return")
        s.wait_for(lambda sc: sc.image.shape[:2] == (960, 1280) and title_shown(sc), timeout=15)
        s.send_signal(signal.SIGTERM)
        assert s.wait_exit(timeout=30) == 128 + signal.SIGTERM


def test_scale_option_and_minimum(game, tables):
    """--scale=integer starts in integer scaling; the window's size hints keep it at 320 by 240 or
    more."""
    with harness.Session(game, tables) as s:
        s.start_game(args=["--scale=integer"])
        s.scaling = "integer"
        sc = s.wait_for(lambda sc: title_shown(sc) and sc.letterbox_black(), timeout=30)
        share, _, _, _ = sc.blend()
        assert share == 0, f"integer scaling blends {share:.2%} of the title"
        assert min_size_hint(s) == (320, 240), f"minimum size hints {min_size_hint(s)}"
        # At the smallest size the 320 by 200 screen still shows whole, one window pixel each.
        s.resize(320, 240)
        sc = s.wait_for(lambda sc: sc.image.shape[:2] == (240, 320) and title_shown(sc))
        assert sc.rect == (0, 20, 320, 200) and sc.blend()[0] == 0, f"at 320x240: {sc.rect}, {sc.blend()}"
        s.send_signal(signal.SIGTERM)
        assert s.wait_exit(timeout=30) == 128 + signal.SIGTERM


# X keycodes (evdev) of physical keys, by their place on a US keyboard.
KEYCODE = {"1": 10, "w": 25, "a": 38, "b": 56, "c": 54, "x": 53, "z": 52, "space": 65, "Return": 36,
           "KP_1": 87, "KP_Enter": 104}


def physical(s, *names, delay_ms=80):
    """Presses physical keys by their X keycodes (XTest, as xdotool does), whatever the layout
    makes of them."""
    from Xlib import X
    from Xlib.display import Display
    from Xlib.ext import xtest

    s._check_focus()
    d = Display(s.display)
    try:
        for name in names:
            for kind in (X.KeyPress, X.KeyRelease):
                xtest.fake_input(d, kind, KEYCODE[name])
                d.sync()
                time.sleep(delay_ms / 2000)
    finally:
        d.close()


def fighter1_at(column, body="\u250c\u253c\u2510"):
    return lambda sc: sc.reads(15, 1, FLOOR, 115) and fighter_at(sc, column, P1_COLOR, body)


def with_layout(game, tables, layout, play):
    with harness.Session(game, tables) as s:
        subprocess.run(["setxkbmap", "-display", s.display, layout], check=True, timeout=30)
        s.start_game()
        play(s)
        s.send_signal(signal.SIGTERM)
        assert s.wait_exit(timeout=30) == 128 + signal.SIGTERM


def test_layout_cyrillic(game, tables):
    """Under a Russian layout the keys of Z, X and C type Cyrillic letters that code page 437
    lacks: they give Z, X and C, so player 1 walks and punches; letters reach the line editor."""
    if shutil.which("setxkbmap") is None:
        raise harness.Skip("setxkbmap is not installed")

    def play(s):
        pick_colors(s, P1_COLOR, P2_COLOR)
        physical(s, "a", "b", "c")  # ф, и, с on the keys
        s.wait_for(lambda sc: typed_line(sc, 3) == "abc")
        physical(s, "Return")
        s.wait_for(lambda sc: sc.reads(10, 1, "Redo from start", 40))
        physical(s, "1", "Return")
        s.wait_for(lambda sc: fighters(sc) == (2, 20), timeout=20)
        physical(s, "x", "x", "x")
        s.wait_for(fighter1_at(5))
        physical(s, "z")
        s.wait_for(fighter1_at(4))
        physical(s, *["x"] * 13)  # up to player 2, then a punch that lands
        s.wait_for(lambda sc: fighters(sc) == (17, 20))
        physical(s, "c")
        s.wait_for(lambda sc: p2_health_blocks(sc) == 9)

    with_layout(game, tables, "ru", play)


def test_layout_french(game, tables):
    """Under a French layout the key labelled Z (where US has W) walks player 1 left, and the
    keypad's digits choose the arena."""
    if shutil.which("setxkbmap") is None:
        raise harness.Skip("setxkbmap is not installed")

    def play(s):
        pick_colors(s, P1_COLOR, P2_COLOR)
        physical(s, "KP_1")
        s.wait_for(lambda sc: typed_line(sc, 1) == "1")
        physical(s, "KP_Enter")
        s.wait_for(lambda sc: fighters(sc) == (2, 20), timeout=20)
        physical(s, "x", "x", "x")
        s.wait_for(fighter1_at(5))
        physical(s, "w")  # labelled Z on a French keyboard
        s.wait_for(fighter1_at(4))
        physical(s, "z")  # labelled W: no key of the game
        time.sleep(0.5)
        assert fighter1_at(4)(s.screen()), "the key labelled W moved player 1"

    with_layout(game, tables, "fr", play)


if __name__ == "__main__":
    harness.main({
        "command_line": test_command_line,
        "fresh_build": test_fresh_build,
        "held_keys": test_held_keys,
        "fullscreen": test_fullscreen,
        "layout_cyrillic": test_layout_cyrillic,
        "layout_french": test_layout_french,
        "scale_option_and_minimum": test_scale_option_and_minimum,
        **{f"scaling_{name}": (lambda g, t, d=size: test_scaling(g, t, d)) for name, size in DESKTOPS.items()},
    })
