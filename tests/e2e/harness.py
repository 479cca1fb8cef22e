"""Drives the real game binary in a virtual X display for end-to-end tests.

A test starts an Xvfb server, starts the game in it, sends real key events with xdotool,
captures the window with xwd and reads the picture back as text cells: every emulated pixel is
sampled at its centre inside the centred 4:3 rectangle, mapped to the nearest palette colour,
and every cell is matched against the glyph table the game itself draws with (printed by the
e2e_dump_tables tool).

    with harness.Session(game_path, tables_path) as s:
        s.start_game()
        screen = s.wait_for(lambda sc: sc.reads(10, 15, "KAZUM 2.0!", 10))
        s.key("space")
        s.close_button()
        assert s.wait_exit() == 0

Tests skip (exit code 77) when the tools are missing: see require_tools().

The Windows build runs the same way under Wine, from a prefix made once (Wine.create_prefix):

    with harness.Session("kazum.exe", tables_path, wine=harness.Wine(prefix)) as s:
        ...
"""

import fcntl
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

SKIP = 77
# The limits of the waits for what the window shows (wait_for, wait_settled, wait_exit), as a
# factor of what each test names: a loaded machine (two cores, the other suites beside) is slow to
# show what a working game shows at once, and only a real fault reaches limits this generous.
LIMIT_SCALE = float(os.environ.get("KAZUM_E2E_LIMIT_SCALE", "3"))


class Skip(Exception):
    """Raised when the machine lacks what the tests need; main() turns it into exit code 77."""


def require_tools():
    for tool in ("Xvfb", "xdotool", "xwd"):
        if shutil.which(tool) is None:
            raise Skip(f"{tool} is not installed")
    try:
        import numpy  # noqa: F401
        import Xlib.display  # noqa: F401
    except ImportError as e:
        raise Skip(f"python module missing: {e.name}")


# ---------------------------------------------------------------- the game's tables


class Tables:
    """Glyphs, palettes and the code page, as the game binary has them compiled in."""

    def __init__(self, tables_tool):
        data = json.loads(subprocess.run([tables_tool], check=True, capture_output=True, text=True).stdout)
        self.glyphs = {8: data["glyphs8"], 16: data["glyphs16"]}
        self.palettes = {13: data["palette13"], 12: data["palette12"]}
        self.unicode = [chr(c) for c in data["unicode"]]
        self._lookup = {h: self._build_lookup(self.glyphs[h]) for h in (8, 16)}
        self._codes = {}
        for code in self.PREFERENCE:
            self._codes.setdefault(self.unicode[code], code)

    # For codes that look alike (the same bitmap, or the same character: 0, 32 and 255 are all
    # blank), the one a reader would name: blank first, then printable ASCII, then the rest.
    PREFERENCE = [32] + list(range(33, 127)) + list(range(128, 255)) + list(range(1, 32)) + [127, 0, 255]

    @classmethod
    def _build_lookup(cls, glyphs):
        lookup = {}
        for code in cls.PREFERENCE:
            lookup.setdefault(tuple(glyphs[code]), code)
        return lookup

    def code_of(self, cell_height, rows):
        return self._lookup[cell_height].get(tuple(rows), -1)

    def to_cp437(self, text):
        return [self._codes.get(ch, ord("?")) for ch in text]


# ---------------------------------------------------------------- screenshots


def read_xwd(data):
    """An xwd dump (ZPixmap, 24 or 32 bits per pixel) as an H x W x 3 uint8 RGB array."""
    import numpy as np

    fields = struct.unpack(">25I", data[:100])
    header_size, _version, pixmap_format, _depth, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    red_mask, green_mask, blue_mask = fields[14:17]
    ncolors = fields[19]
    if pixmap_format != 2 or bits_per_pixel not in (24, 32):
        raise RuntimeError(f"unsupported xwd picture: format {pixmap_format}, {bits_per_pixel} bits")
    offset = header_size + 12 * ncolors
    raw = np.frombuffer(data, dtype=np.uint8, count=bytes_per_line * height, offset=offset)
    raw = raw.reshape(height, bytes_per_line)
    step = bits_per_pixel // 8
    px = raw[:, : width * step].reshape(height, width, step).astype(np.uint32)
    if byte_order == 0:  # least significant byte first
        value = sum(px[:, :, i] << (8 * i) for i in range(step))
    else:
        value = sum(px[:, :, i] << (8 * (step - 1 - i)) for i in range(step))

    def channel(mask):
        shift = (mask & -mask).bit_length() - 1
        return ((value & mask) >> shift).astype(np.uint8)

    return np.dstack([channel(red_mask), channel(green_mask), channel(blue_mask)])


def screen_rect(width, height):
    """The centred 4:3 rectangle the game shows its screen in (x, y, w, h), in window pixels."""
    if width * 3 >= height * 4:
        h = height
        w = min(width, (height * 4 + 1) // 3)
    else:
        w = width
        h = min(height, (width * 3 + 2) // 4)
    return (width - w) // 2, (height - h) // 2, w, h


def integer_rect(src_w, src_h, out_w, out_h):
    """Where integer scaling puts a src_w by src_h screen in the window (x, y, w, h), or None
    when the window is smaller than the screen: the game's own arithmetic, written again."""
    max_x, max_y = out_w // src_w, out_h // src_h
    if max_x < 1 or max_y < 1:
        return None
    across, down = 4 * src_h, 3 * src_w
    ky = max_y
    kx = (2 * ky * across + down) // (2 * down)
    if kx > max_x:
        kx = max_x
        ky = (2 * kx * down + across) // (2 * across)
    kx, ky = max(1, min(kx, max_x)), max(1, min(ky, max_y))
    w, h = src_w * kx, src_h * ky
    return (out_w - w) // 2, (out_h - h) // 2, w, h


MODES = {
    13: dict(width=320, height=200, cell_height=8, rows=25, columns=40),
    12: dict(width=640, height=480, cell_height=16, rows=30, columns=80),
}


class Screen:
    """A screenshot read back as the emulated display: colour numbers per pixel, then cells."""

    def __init__(self, image, tables, mode=13, scaling="sharp"):
        import numpy as np

        self.image = image
        self.tables = tables
        self.mode = mode
        m = MODES[mode]
        self.width, self.height = m["width"], m["height"]
        self.cell_height, self.rows, self.columns = m["cell_height"], m["rows"], m["columns"]
        win_h, win_w = image.shape[:2]
        self.rect = screen_rect(win_w, win_h)
        if scaling == "integer":
            self.rect = integer_rect(self.width, self.height, win_w, win_h) or self.rect
        rx, ry, rw, rh = self.rect
        # The centre of each emulated pixel: at fractional scales a window pixel on a boundary
        # between two emulated pixels may show either.
        xs = np.clip((rx + (np.arange(self.width) + 0.5) * rw / self.width).astype(int), 0, win_w - 1)
        ys = np.clip((ry + (np.arange(self.height) + 0.5) * rh / self.height).astype(int), 0, win_h - 1)
        samples = image[ys][:, xs].astype(np.int32)  # height x width x 3
        packed = (samples[:, :, 0] << 16) | (samples[:, :, 1] << 8) | samples[:, :, 2]
        colours, where = np.unique(packed, return_inverse=True)
        rgb = np.stack([(colours >> 16) & 255, (colours >> 8) & 255, colours & 255], axis=1)
        palette = np.array(tables.palettes[mode], dtype=np.int32)
        dist = ((rgb[:, None, :] - palette[None, :, :]) ** 2).sum(axis=2)
        nearest = dist.argmin(axis=1)  # ties go to the lowest colour number
        self.pixels = nearest[where].reshape(self.height, self.width)
        # How far the samples lie from the palette colour they were taken for.
        self.error = np.sqrt(dist.min(axis=1))[where].reshape(self.height, self.width)

    def letterbox_black(self):
        """Whether every window pixel outside the 4:3 rectangle is black."""
        rx, ry, rw, rh = self.rect
        img = self.image
        outside = [img[:ry], img[ry + rh :], img[:, :rx], img[:, rx + rw :]]
        return all(part.size == 0 or int(part.max()) == 0 for part in outside)

    def blend(self):
        """How much of the screen the scaling blended: a window pixel is lit when one of the
        emulated pixels it covers is not black, and blended when its colour is none of theirs.
        Returns (blended share of the lit pixels, lit count, soft rows at an edge between emulated
        rows, soft columns at an edge between emulated columns), the last two counted up to 3:
        the longest run of blended pixels down a column that lies inside one emulated column, and
        along a row inside one emulated row."""
        import numpy as np

        rx, ry, rw, rh = self.rect
        palette = np.array(self.tables.palettes[self.mode], dtype=np.int32)
        source = palette[self.pixels]  # height x width x 3
        xs, ys = np.arange(rw), np.arange(rh)
        x0, x1 = xs * self.width // rw, ((xs + 1) * self.width - 1) // rw
        y0, y1 = ys * self.height // rh, ((ys + 1) * self.height - 1) // rh
        window = self.image[ry : ry + rh, rx : rx + rw].astype(np.int32)
        lit = np.zeros((rh, rw), dtype=bool)
        pure = np.zeros((rh, rw), dtype=bool)
        for yy in (y0, y1):
            for xx in (x0, x1):
                covered = source[yy][:, xx]
                lit |= covered.sum(axis=2) > 0
                pure |= np.abs(window - covered).max(axis=2) <= 2
        blended = lit & ~pure

        def longest_run(b):
            run = 0
            for n in (1, 2, 3):
                if b[: b.shape[0] - n + 1].shape[0] <= 0:
                    break
                joined = np.ones_like(b[: b.shape[0] - n + 1])
                for i in range(n):
                    joined = joined & b[i : b.shape[0] - n + 1 + i]
                if joined.any():
                    run = n
            return run

        n_lit = int(lit.sum())
        share = float(blended.sum()) / n_lit if n_lit else 0.0
        inside_columns = blended[:, x0 == x1]
        inside_rows = blended[y0 == y1, :]
        return share, n_lit, longest_run(inside_columns), longest_run(inside_rows.T)

    def cell(self, row, column):
        """(code, colour) of the cell at row, column (from 1); (-1, 0) if it shows no glyph."""
        h = self.cell_height
        block = self.pixels[h * (row - 1) : h * row, 8 * (column - 1) : 8 * column]
        inks = {int(v) for v in block.flat if v != 0}
        if len(inks) > 1:
            return -1, 0
        ink = inks.pop() if inks else 0
        rows = [sum(0x80 >> x for x in range(8) if block[y, x] != 0) for y in range(h)]
        code = self.tables.code_of(h, rows)
        return (code, ink) if code >= 0 else (-1, 0)

    def text(self, row, column, length):
        """The cells from row, column as Unicode text; unreadable cells as '\ufffd'."""
        out = []
        for c in range(column, column + length):
            code, _ = self.cell(row, c)
            out.append(self.tables.unicode[code] if code >= 0 else "\ufffd")
        return "".join(out)

    def row_text(self, row):
        return self.text(row, 1, self.columns).rstrip()

    def reads(self, row, column, text, color):
        """Row `row` from `column` shows `text`, every non-blank cell in `color`."""
        for i, code in enumerate(self.tables.to_cp437(text)):
            got, ink = self.cell(row, column + i)
            if got != code:
                return False
            if code not in (0, 32, 255) and ink != color:
                return False
        return True

    def dump(self):
        return "\n".join(f"{r:2}|{self.row_text(r)}" for r in range(1, self.rows + 1))

    def ink_box(self, color):
        """Bounding box (x0, y0, x1, y1) in window pixels of the pixels showing `color` (on a black
        background)."""
        import numpy as np

        # Nearer the colour than black: a pixel the smooth fit blended half and half counts on the
        # side it leans to, so edges are found to half a pixel.
        target = np.array(self.tables.palettes[self.mode][color], dtype=np.int32)
        img = self.image.astype(np.int32)
        match = ((img - target) ** 2).sum(axis=2) < (img ** 2).sum(axis=2)
        ys, xs = np.nonzero(match)
        if len(xs) == 0:
            return None
        return int(xs.min()), int(ys.min()), int(xs.max()) + 1, int(ys.max()) + 1


# ---------------------------------------------------------------- the port's notice line


def read_notice(image, tables, scaling="sharp"):
    """The notice line that the port draws over the lowest rows of the picture (online play's
    trouble), read from a screenshot against the console's 8x16 glyphs: its lines joined by
    spaces, or None when none is shown. The layout is the game's own (notice.h), written again:
    glyphs enlarged by the whole number that gives about 80 columns, one glyph in from the
    picture's left, on a black band four glyph pixels taller than the text above and below."""
    import numpy as np

    win_h, win_w = image.shape[:2]
    rx, ry, rw, rh = screen_rect(win_w, win_h)
    if scaling == "integer":
        rx, ry, rw, rh = integer_rect(320, 200, win_w, win_h) or (rx, ry, rw, rh)
    s = max(1, rw // 640)
    columns = (rw - 16 * s) // (8 * s)
    if columns <= 0:
        return None
    # Whether each glyph pixel is ink: the centre of its s by s block is bright.
    lit = image.astype(np.int32).sum(axis=2) > 3 * 96
    for lines in (3, 2, 1):
        band_h = lines * 16 * s + 8 * s
        band_y = ry + rh - band_h
        if band_y < ry:
            continue
        band = lit[band_y : ry + rh, rx : rx + rw]
        pad = 4 * s
        if band[:pad].any() or band[-pad:].any():
            continue  # no black band this high
        text_x, text_y = rx + 8 * s, band_y + pad
        ys = text_y + np.arange(lines * 16) * s + s // 2
        xs = text_x + np.arange(columns * 8) * s + s // 2
        bits = lit[ys][:, xs]
        read = []
        for n in range(lines):
            line = []
            for c in range(columns):
                block = bits[16 * n : 16 * (n + 1), 8 * c : 8 * (c + 1)]
                rows = [sum(0x80 >> x for x in range(8) if block[y, x]) for y in range(16)]
                code = tables.code_of(16, rows)
                if code < 0:
                    break
                line.append(tables.unicode[code])
            else:
                read.append("".join(line).rstrip())
                continue
            break
        else:
            text = " ".join(r for r in read if r)
            return text or None
    return None


# ---------------------------------------------------------------- Wine


class Wine:
    """Runs Windows programs under Wine (64-bit only), every one in the prefix `prefix`.

    Each session starts a wineserver of its own and ends it (stop()), so a session leaves no
    Wine process behind; the sessions of one prefix must not overlap (CTest's RESOURCE_LOCK)."""

    LOADER = "/usr/lib/wine/wine64"
    SERVER = "/usr/lib/wine/wineserver64"

    def __init__(self, prefix):
        if not (os.access(self.LOADER, os.X_OK) and os.access(self.SERVER, os.X_OK)):
            raise Skip("wine64 is not installed")
        self.prefix = prefix
        # No Mono or Gecko installer (they would be downloaded), no debug chatter on stderr.
        self.env = {"WINEPREFIX": prefix, "WINEDLLOVERRIDES": "mscoree,mshtml=", "WINEDEBUG": "-all",
                    "WINEARCH": "win64"}

    def environ(self, base=None):
        return dict(os.environ if base is None else base, **self.env)

    def created(self):
        return os.path.exists(os.path.join(self.prefix, "system.reg"))

    def create_prefix(self, timeout=300):
        """Makes the prefix, with no display: its set-up can open no window, so none is ever
        taken for a game's. Returns the seconds it took."""
        started = time.monotonic()
        env = self.environ()
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        subprocess.run([self.LOADER, "wineboot", "-i"], env=env, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=timeout)
        self.stop()
        if not self.created():
            raise RuntimeError(f"wineboot made no prefix in {self.prefix}")
        return time.monotonic() - started

    def command(self, exe, *args):
        return [self.LOADER, exe, *args]

    def server_pid(self):
        """The process id of this prefix's running wineserver, or None."""
        want = f"WINEPREFIX={self.prefix}".encode()
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                if os.readlink(f"/proc/{pid}/exe") != self.SERVER:
                    continue
                with open(f"/proc/{pid}/environ", "rb") as f:
                    if want in f.read().split(b"\0"):
                        return int(pid)
            except OSError:
                continue
        return None

    def stop(self):
        """Ends every process of the prefix and its wineserver, and waits until they are gone."""
        env = self.environ()
        subprocess.run([self.SERVER, "-k"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=30)
        subprocess.run([self.SERVER, "-w"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=30)


# ---------------------------------------------------------------- a window manager


class WindowManager:
    """The little of a window manager that full screen needs, for tests that switch it (Xvfb has
    none): windows are mapped and configured as they ask, and a _NET_WM_STATE request for full
    screen covers the screen (and undoing it restores the window), as EWMH window managers do.
    Runs on a thread of its own; stop() ends it."""

    def __init__(self, display):
        import threading

        from Xlib import X, Xatom
        from Xlib.display import Display

        self.X = X
        self.d = Display(display)
        self.root = self.d.screen().root
        atom = self.d.intern_atom
        self.NET_WM_STATE = atom("_NET_WM_STATE")
        self.FULLSCREEN = atom("_NET_WM_STATE_FULLSCREEN")
        self.root.change_attributes(event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
        check = self.root.create_window(-10, -10, 1, 1, 0, X.CopyFromParent)
        for w in (self.root, check):
            w.change_property(atom("_NET_SUPPORTING_WM_CHECK"), Xatom.WINDOW, 32, [check.id])
        check.change_property(atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, b"e2e")
        self.root.change_property(atom("_NET_SUPPORTED"), Xatom.ATOM, 32, [self.NET_WM_STATE, self.FULLSCREEN])
        self.d.sync()
        self.requests = []  # (window id, "add" | "remove" | "toggle") of every full-screen request
        self.saved = {}
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def stop(self):
        self._stop.set()
        self._thread.join(timeout=5)
        self.d.close()

    def _run(self):
        import select

        X = self.X
        while not self._stop.is_set():
            if not self.d.pending_events():
                select.select([self.d.fileno()], [], [], 0.05)
                if not self.d.pending_events():
                    continue
            e = self.d.next_event()
            try:
                if e.type == X.MapRequest:
                    e.window.map()
                elif e.type == X.ConfigureRequest:
                    fields = {}
                    for name, bit in (("x", X.CWX), ("y", X.CWY), ("width", X.CWWidth), ("height", X.CWHeight)):
                        if e.value_mask & bit:
                            fields[name] = getattr(e, name)
                    if fields:
                        e.window.configure(**fields)
                elif e.type == X.ClientMessage and e.client_type == self.NET_WM_STATE:
                    action, first, second = e.data[1][:3]
                    if self.FULLSCREEN in (first, second):
                        self._fullscreen(e.window, ("remove", "add", "toggle")[action])
                self.d.flush()
            except Exception:  # a window gone meanwhile: nothing to manage
                pass

    def _fullscreen(self, window, action):
        self.requests.append((window.id, action))
        state = window.get_full_property(self.NET_WM_STATE, 0)
        now = state is not None and self.FULLSCREEN in state.value
        full = {"add": True, "remove": False, "toggle": not now}[action]
        if full and not now:
            g = window.get_geometry()
            self.saved[window.id] = (g.x, g.y, g.width, g.height)
            screen = self.d.screen()
            window.configure(x=0, y=0, width=screen.width_in_pixels, height=screen.height_in_pixels)
        elif not full and now and window.id in self.saved:
            x, y, w, h = self.saved.pop(window.id)
            window.configure(x=x, y=y, width=w, height=h)
        from Xlib import Xatom
        window.change_property(self.NET_WM_STATE, Xatom.ATOM, 32, [self.FULLSCREEN] if full else [])


# ---------------------------------------------------------------- the X server and the game


class Session:
    """An Xvfb display with one game in it. Use as a context manager: everything it started is
    stopped on exit, whatever happened."""

    def __init__(self, game, tables_tool, screen="1920x1200x24", wine=None):
        require_tools()
        self.game_path = game
        self.wine = wine  # a Wine: `game` is a Windows program run under it
        self.tables = Tables(tables_tool)
        self.screen_spec = screen
        self.tmp = tempfile.TemporaryDirectory(prefix="kazum-e2e-")
        self.xvfb = None
        self.display = None
        self.game = None
        self.window = None
        self._stderr = None
        self.scaling = "sharp"  # how the game scales: screens are read accordingly

    # ---- lifecycle
    def __enter__(self):
        try:
            self.start_x()
        except BaseException:
            self.stop()  # __exit__ does not run when __enter__ fails
            raise
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def start_x(self):
        # Two Xvfb started at once with -displayfd can both settle on the same display number
        # (the second then fails to listen, and its clients reach the first server, until that
        # one stops). Tests run in parallel, so the servers start one at a time.
        with open(os.path.join(tempfile.gettempdir(), "kazum-e2e-xvfb.lock"), "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            read_fd, write_fd = os.pipe()
            self.xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", self.screen_spec, "-nolisten", "tcp",
                 "-noreset"],
                pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(write_fd)
            number = b""
            with os.fdopen(read_fd, "rb") as f:
                while not number.endswith(b"\n"):
                    chunk = f.read(1)
                    if not chunk:
                        raise RuntimeError("Xvfb did not start")
                    number += chunk
        self.display = ":" + number.decode().strip()
        # The game keeps its settings in a folder of the session's own: a test never reads what
        # another (or the machine's user) saved.
        self.config_home = os.path.join(self.tmp.name, "config")
        self.env = dict(os.environ, DISPLAY=self.display, SDL_AUDIODRIVER="dummy",
                        XDG_CONFIG_HOME=self.config_home)
        self.env.pop("WAYLAND_DISPLAY", None)
        if self.wine is not None:
            self.env = self.wine.environ(self.env)
        self.set_num_lock(True)

    def start_window_manager(self):
        """Starts a WindowManager on this display (before the game, which looks for one when
        it starts)."""
        self.wm = WindowManager(self.display)
        return self.wm

    def stop(self):
        if getattr(self, "wm", None) is not None:
            self.wm.stop()
            self.wm = None
        if self.game is not None and self.game.poll() is None:
            self.game.kill()
            self.game.wait()
        if self.wine is not None:
            self.wine.stop()
        if self.xvfb is not None and self.xvfb.poll() is None:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
                self.xvfb.wait()
        self.tmp.cleanup()

    def xdotool(self, *args, timeout=30):
        return subprocess.run(["xdotool", *args], env=self.env, check=True, capture_output=True, text=True,
                              timeout=timeout).stdout.strip()

    def set_num_lock(self, on):
        """Locks Num Lock (before the game starts), so keypad digits arrive as single presses."""
        from Xlib import X
        from Xlib.display import Display

        d = Display(self.display)
        try:
            is_on = bool(d.screen().root.query_pointer().mask & X.Mod2Mask)
        finally:
            d.close()
        if is_on != on:
            self.xdotool("key", "Num_Lock")

    def command(self, *args):
        """The command line that starts the game with `args`."""
        if self.wine is not None:
            return self.wine.command(self.game_path, *args)
        return [self.game_path, *args]

    def start_game(self, extra_env=None, wait_window=True, args=(), command=None, stdout=subprocess.DEVNULL):
        """Starts the game (or `command`, a list that ends up running it in the same process)
        with `args` on its command line, its standard output to `stdout`."""
        env = dict(self.env, **(extra_env or {}))
        self._stderr = open(os.path.join(self.tmp.name, "stderr"), "w+b")
        argv = list(command) + list(args) if command else self.command(*args)
        self.game = subprocess.Popen(argv, env=env, stdout=stdout, stderr=self._stderr)
        if wait_window:
            self.find_window()
            self.focus()
        return self.game

    def stderr(self):
        self._stderr.flush()
        self._stderr.seek(0)
        return self._stderr.read().decode(errors="replace")

    def find_window(self, timeout=30):
        """The game's visible window, once its id has stayed the same for half a second (SDL may
        make its first window again when the renderer starts)."""
        deadline = time.monotonic() + timeout
        last, since = None, None
        while time.monotonic() < deadline:
            if self.game.poll() is not None:
                raise RuntimeError(f"the game ended before its window appeared: {self.stderr()}")
            r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.game.pid)],
                               env=self.env, capture_output=True, text=True)
            ids = r.stdout.split()
            current = ids[-1] if ids else None
            if current != last:
                last, since = current, time.monotonic()
            elif current is not None and time.monotonic() - since >= 0.5:
                self.window = current
                return current
            time.sleep(0.1)
        raise RuntimeError("the game's window did not appear")

    def focus(self):
        # No window manager: the focus is ours to set, and SDL takes it about 200 ms later.
        for _ in range(5):
            self.xdotool("windowfocus", "--sync", self.window)
            time.sleep(0.3)
            if self.xdotool("getwindowfocus") == self.window:
                return
        raise RuntimeError("could not focus the game's window")

    def _check_focus(self):
        if self.xdotool("getwindowfocus") != self.window:
            self.focus()

    def key(self, *names, delay_ms=80):
        """Presses keys by X keysym name ("Right", "Return", "alt+Return", "KP_1", "z")."""
        self._check_focus()
        self.xdotool("key", "--delay", str(delay_ms), *names)

    def type(self, text, delay_ms=80):
        """Types characters as a keyboard layout would (any Unicode character xdotool can map).
        Control keys are not characters here: send Enter as key("Return")."""
        self._check_focus()
        self.xdotool("type", "--delay", str(delay_ms), text)

    def window_size(self):
        out = self.xdotool("getwindowgeometry", "--shell", self.window)
        values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
        return int(values["WIDTH"]), int(values["HEIGHT"])

    def resize(self, width, height):
        self.xdotool("windowsize", "--sync", self.window, str(width), str(height))

    def screenshot(self):
        data = subprocess.run(["xwd", "-id", self.window, "-silent"], env=self.env, check=True,
                              capture_output=True, timeout=30).stdout
        return read_xwd(data)

    def screen(self, mode=13):
        return Screen(self.screenshot(), self.tables, mode, self.scaling)

    def notice(self):
        """The notice line the window shows over its picture, or None (read_notice)."""
        return read_notice(self.screenshot(), self.tables, self.scaling)

    def wait_for(self, predicate, timeout=15, mode=13, interval=0.1):
        """The first screen for which predicate(screen) holds; fails with the last one's dump.
        The limit is `timeout` times LIMIT_SCALE."""
        deadline = time.monotonic() + timeout * LIMIT_SCALE
        while True:
            sc = self.screen(mode)
            if predicate(sc):
                return sc
            if time.monotonic() >= deadline:
                raise AssertionError("the screen never showed what was expected; it shows:\n" + sc.dump())
            if self.game.poll() is not None:
                raise AssertionError(f"the game ended (exit code {self.game.returncode}); last screen:\n"
                                     + sc.dump())
            time.sleep(interval)

    def close_button(self):
        """What a window manager's close button does: a WM_DELETE_WINDOW client message."""
        from Xlib import X, protocol
        from Xlib.display import Display

        d = Display(self.display)
        try:
            w = d.create_resource_object("window", int(self.window, 0))
            wm_protocols = d.intern_atom("WM_PROTOCOLS")
            wm_delete = d.intern_atom("WM_DELETE_WINDOW")
            offered = w.get_full_property(wm_protocols, X.AnyPropertyType)
            if offered is None or wm_delete not in offered.value:
                raise AssertionError("the window does not take WM_DELETE_WINDOW")
            event = protocol.event.ClientMessage(window=w, client_type=wm_protocols,
                                                 data=(32, [wm_delete, X.CurrentTime, 0, 0, 0]))
            w.send_event(event, event_mask=X.NoEventMask)
            # A round trip, so that the server has taken the request before this connection
            # closes: Xvfb drops a client whose socket hangs up with requests still unread, and a
            # flush alone lost the close about half of the time.
            d.sync()
        finally:
            d.close()

    def send_signal(self, sig):
        self.game.send_signal(sig)

    def wait_settled(self, quiet=0.5, timeout=30, mode=13):
        """The screen once it has stayed the same for `quiet` seconds (queued keys drawn, a walk
        stopped), rather than after a fixed pause; fails if it never settles."""
        deadline = time.monotonic() + timeout * LIMIT_SCALE
        last, since = None, None
        while True:
            sc = self.screen(mode)
            now = time.monotonic()
            if last is None or not np_equal(sc.pixels, last.pixels):
                last, since = sc, now
            elif now - since >= quiet:
                return sc
            if now >= deadline:
                raise AssertionError("the screen never settled; it shows:\n" + sc.dump())
            time.sleep(0.05)

    def wait_exit(self, timeout=15):
        """The game's exit code, once it ends within `timeout` times LIMIT_SCALE seconds."""
        try:
            return self.game.wait(timeout=timeout * LIMIT_SCALE)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the game did not end within {timeout * LIMIT_SCALE:g} s")


def np_equal(a, b):
    import numpy as np

    return a.shape == b.shape and np.array_equal(a, b)


def cpu_seconds(pid):
    """Processor time (user + system, every thread) that process `pid` has taken so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


# ---------------------------------------------------------------- running tests


def main(tests):
    """Runs the test named by the last command-line argument from the dict `tests`, passing the
    game binary and tables tool given as --game and --tables (and a Wine, with --wine-prefix).
    Exit code 0, 1, or 77 (skipped)."""
    import argparse

    parser = argparse.ArgumentParser()
    parser.add_argument("--game", required=True)
    parser.add_argument("--tables", required=True)
    parser.add_argument("--wine-prefix", help="run the Windows build under Wine in this prefix; the test "
                        "then takes a third argument, the Wine")
    parser.add_argument("test", choices=sorted(tests))
    args = parser.parse_args()
    try:
        if args.wine_prefix:
            tests[args.test](args.game, args.tables, Wine(os.path.abspath(args.wine_prefix)))
        else:
            tests[args.test](args.game, args.tables)
    except Skip as e:
        print(f"skipped: {e}")
        sys.exit(SKIP)
    except AssertionError as e:
        print(f"FAILED: {e}")
        sys.exit(1)
    print("passed")
    sys.exit(0)


__all__ = ["Session", "Screen", "Tables", "Skip", "SKIP", "Wine", "cpu_seconds", "main", "read_notice", "read_xwd", "screen_rect", "signal"]
