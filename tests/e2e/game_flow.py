"""Steps through the game's screens in the real window, for end-to-end tests (see harness.py).
Each helper sends the keys of a screen and waits until the next screen shows."""

TITLE = (10, 15, "KAZUM 2.0!", 10)
VS = (11, 17, " vs. ", 14)
PICKER_HEADING = (3, 15, "KAZUM!--2.0", 40)
SELECT_ROW = 8
SELECT_COLUMN = 9  # editing starts after "Select: "


def title_shown(sc):
    return sc.reads(*TITLE) and sc.reads(*VS)


def wait_title(s, timeout=30):
    """Waits for the title's final screen; the game then waits for its key (after a last pause,
    during which a key is kept in the queue)."""
    return s.wait_for(title_shown, timeout=timeout)


def to_pickers(s):
    wait_title(s)
    s.key("space")
    return s.wait_for(lambda sc: sc.reads(*PICKER_HEADING) and not sc.reads(*TITLE))


def to_arena_menu(s):
    to_pickers(s)
    s.key("Return")
    s.wait_for(lambda sc: sc.reads(5, 18, "Player 2 Color: ", 40))
    s.key("Return")
    return s.wait_for(lambda sc: sc.text(SELECT_ROW, 1, 8) == "Select: ")


def typed_line(sc, length):
    """What the line editor shows after "Select: ", `length` cells."""
    return sc.text(SELECT_ROW, SELECT_COLUMN, length)
