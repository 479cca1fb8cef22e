"""The game as the Debian package installs it: the binary unpacked into a scratch root starts
in a virtual X display, shows the title with the package's icons (32 pixels among them) as its window icon and
a window class (WM_CLASS) that the installed desktop entry names, so that docks group the window
with its launcher, and ends with exit code 0 when its window is closed.
Usage: installed_game_test.py --game ROOT/usr/games/kazum --tables e2e_dump_tables title"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402
from game_flow import title_shown  # noqa: E402


def window_icons(s):
    """The window's _NET_WM_ICON: {size: [0xAARRGGBB...]} for each square image it holds."""
    from Xlib import X
    from Xlib.display import Display

    d = Display(s.display)
    try:
        w = d.create_resource_object("window", int(s.window, 0))
        prop = w.get_full_property(d.intern_atom("_NET_WM_ICON"), X.AnyPropertyType)
    finally:
        d.close()
    assert prop is not None, "the window has no icon"
    values, icons, at = list(prop.value), {}, 0
    while at + 2 <= len(values):
        width, height = values[at], values[at + 1]
        assert width == height and at + 2 + width * height <= len(values), \
            f"the window icon's image {width}x{height} at {at} is not whole"
        icons[width] = [v & 0xFFFFFFFF for v in values[at + 2 : at + 2 + width * height]]
        at += 2 + width * height
    return icons


def window_class(s):
    """The window's WM_CLASS: (instance name, class name)."""
    from Xlib.display import Display

    d = Display(s.display)
    try:
        got = d.create_resource_object("window", int(s.window, 0)).get_wm_class()
    finally:
        d.close()
    assert got is not None, "the window has no WM_CLASS"
    return got


def desktop_entry(game):
    """The installed desktop entry: its id (the file's name without .desktop) and its keys."""
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(game))))
    folder = os.path.join(root, "usr", "share", "applications")
    names = [n for n in os.listdir(folder) if n.endswith(".desktop")]
    assert len(names) == 1, f"the package installs {names} in /usr/share/applications"
    keys = {}
    with open(os.path.join(folder, names[0]), encoding="utf-8") as f:
        group = None
        for line in f:
            line = line.strip()
            if line.startswith("["):
                group = line
            elif group == "[Desktop Entry]" and "=" in line and not line.startswith("#"):
                key, value = line.split("=", 1)
                keys[key.strip()] = value.strip()
    return names[0][: -len(".desktop")], keys


def packaged_icon(game, size):
    from PIL import Image

    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(game))))
    path = os.path.join(root, "usr", "share", "icons", "hicolor", f"{size}x{size}", "apps", "kazum.png")
    if not os.path.exists(path):
        return None
    with Image.open(path) as im:
        rgba = im.convert("RGBA")
        return [(a << 24) | (r << 16) | (g << 8) | b for r, g, b, a in rgba.getdata()]


def test_title(game, tables):
    with harness.Session(game, tables) as s:
        s.start_game()
        s.wait_for(title_shown, timeout=30)
        icons = window_icons(s)
        assert 32 in icons, f"the window icon has no 32x32 image, only {sorted(icons)}"
        # Each size the package installs too is the same picture (the package has no 16x16).
        for size, pixels in icons.items():
            packaged = packaged_icon(game, size)
            assert packaged is None or pixels == packaged, \
                f"the window's {size}-pixel icon is not the package's"
        # Docks match a window to its launcher by the class: the entry's id or its StartupWMClass.
        instance, klass = window_class(s)
        entry_id, keys = desktop_entry(game)
        names = {entry_id, keys.get("StartupWMClass")} - {None}
        assert klass in names, f"the window's class {klass!r} is none of the desktop entry's {sorted(names)}"
        assert instance == klass, f"the window's WM_CLASS instance {instance!r} differs from its class {klass!r}"
        print(f"WM_CLASS {instance!r}, {klass!r}; desktop entry {entry_id}, StartupWMClass {keys.get('StartupWMClass')!r}")
        s.close_button()
        code = s.wait_exit()
        assert code == 0, f"the installed game ended with exit code {code}"


if __name__ == "__main__":
    harness.main({"title": test_title})
