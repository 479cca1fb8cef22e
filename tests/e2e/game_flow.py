"""Steps through the game's screens in the real window, for end-to-end tests (see harness.py).
Each helper sends the keys of a screen and waits until the next screen shows."""

import json
import os

# The screens' landmarks, shared with the C++ and the browser tests.
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "landmarks.json")) as _f:
    LANDMARKS = json.load(_f)

TITLE = tuple(LANDMARKS["title"])
VS = tuple(LANDMARKS["vs"])
PICKER_HEADING = tuple(LANDMARKS["picker_heading"])
P2_PICKER_LABEL = tuple(LANDMARKS["p2_picker_label"])
SELECT_ROW = LANDMARKS["select_row"]
SELECT_COLUMN = LANDMARKS["select_column"]  # editing starts after "Select: "
FINISH = tuple(LANDMARKS["finish"])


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
    s.wait_for(lambda sc: sc.reads(*P2_PICKER_LABEL))
    s.key("Return")
    return s.wait_for(lambda sc: sc.text(SELECT_ROW, 1, 8) == "Select: ")


def typed_line(sc, length):
    """What the line editor shows after "Select: ", `length` cells."""
    return sc.text(SELECT_ROW, SELECT_COLUMN, length)


# ---------------------------------------------------------------- a whole match

P1_PICKER_NUMBER = tuple(LANDMARKS["p1_picker_number"])  # the number's sign place; the digits follow
P2_PICKER_NUMBER = tuple(LANDMARKS["p2_picker_number"])
FIGHTER_ROW = LANDMARKS["fighter_row"]  # top row of both fighters; body and legs below it
P1_BAR = tuple(LANDMARKS["p1_bar"])  # row, first column and length of player 1's health bar
P2_BAR = tuple(LANDMARKS["p2_bar"])
HEALTH_COLOR = LANDMARKS["health_color"]  # a bar's remaining blocks; the lost ones are red (40)


def picker_shows(sc, where, color):
    """A picker's number reads `color`, drawn in that colour (colour 0 cannot be seen)."""
    return sc.reads(*where, f" {color} ", color)


def pick_colors(s, p1_steps=0, p2_steps=0):
    """From the title to the arena menu, stepping each player's colour from 0 with Right."""
    to_pickers(s)
    if p1_steps:
        s.key(*["Right"] * p1_steps)
        s.wait_for(lambda sc: picker_shows(sc, P1_PICKER_NUMBER, p1_steps))
    s.key("Return")
    s.wait_for(lambda sc: sc.reads(*P2_PICKER_LABEL))
    if p2_steps:
        s.key(*["Right"] * p2_steps)
        s.wait_for(lambda sc: picker_shows(sc, P2_PICKER_NUMBER, p2_steps))
    s.key("Return")
    return s.wait_for(lambda sc: sc.text(SELECT_ROW, 1, 8) == "Select: ")


def fighter_at(sc, column, color, body="\u250c\u253c\u2510"):
    """A fighter's middle and bottom lines stand at `column` in `color` (neutral pose by default)."""
    return (sc.reads(FIGHTER_ROW + 1, column, body, color)
            and sc.reads(FIGHTER_ROW + 2, column, "\u250c\u2534\u2510", color))


def p2_health_blocks(sc):
    """How many blocks of player 2's health bar are still yellow."""
    row, column, length = P2_BAR
    block = sc.tables.to_cp437("\u2588")[0]
    return sum(1 for c in range(column, column + length) if sc.cell(row, c) == (block, HEALTH_COLOR))
