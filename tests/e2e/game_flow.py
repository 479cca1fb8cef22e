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


# ---------------------------------------------------------------- a whole match

P1_PICKER_NUMBER = (7, 8)  # the number's sign place; the digits follow
P2_PICKER_NUMBER = (7, 25)
FIGHTER_ROW = 12  # top row of both fighters; body and legs below it
P2_BAR = (2, 19, 10)  # row, first column and length of player 2's health bar
HEALTH_COLOR = 14  # a bar's remaining blocks; the lost ones are red (40)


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
    s.wait_for(lambda sc: sc.reads(5, 18, "Player 2 Color: ", 40))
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
