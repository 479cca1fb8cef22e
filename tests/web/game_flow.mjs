// Steps through the game's screens on the page, for the browser tests (see harness.mjs). Each
// helper sends the keys of a screen and waits until the next screen shows.
import { readFileSync } from 'node:fs';

// The screens' landmarks, shared with the C++ and the desktop's end-to-end tests.
export const LANDMARKS = JSON.parse(readFileSync(new URL('../support/landmarks.json', import.meta.url), 'utf8'));
export const TITLE = LANDMARKS.title;
export const VS = LANDMARKS.vs;
export const PICKER_HEADING = LANDMARKS.picker_heading;
export const P2_PICKER_LABEL = LANDMARKS.p2_picker_label;
export const SELECT_ROW = LANDMARKS.select_row;
export const SELECT_COLUMN = LANDMARKS.select_column;  // editing starts after "Select: "
export const P1_PICKER_NUMBER = LANDMARKS.p1_picker_number;  // the number's sign place; the digits follow
export const P2_PICKER_NUMBER = LANDMARKS.p2_picker_number;
export const FIGHTER_ROW = LANDMARKS.fighter_row;  // top row of both fighters; body and legs below it
export const P2_BAR = LANDMARKS.p2_bar;  // row, first column and length of player 2's health bar
export const HEALTH_COLOR = LANDMARKS.health_color;
export const FINISH = LANDMARKS.finish;

export const titleShown = (sc) => sc.reads(...TITLE) && sc.reads(...VS);

export async function toPickers(s) {
  await s.waitFor(titleShown, { what: 'the title' });
  await s.key('Space');
  return s.waitFor((sc) => sc.reads(...PICKER_HEADING) && !sc.reads(...TITLE), { what: 'the first picker' });
}

export const typedLine = (sc, length) => sc.text(SELECT_ROW, SELECT_COLUMN, length);

// A picker's number reads `color`, drawn in that colour (colour 0 cannot be seen).
export const pickerShows = (sc, where, color) => sc.reads(...where, ` ${color} `, color);

// The colour number player 1's picker shows (the picker clears the screen for every key, so
// nothing else stands in its row): colour 0 draws in the colour of the cleared screen and shows
// as an empty row. Null when the row reads as no number.
export function p1PickerColor(sc) {
  const [row, column] = P1_PICKER_NUMBER;
  const text = sc.text(row, column, 5);
  if (text.trim() === '' && sc.rowText(row) === '') return 0;
  const m = /^ (\d{1,3}) +$/.exec(text);
  if (!m || !pickerShows(sc, P1_PICKER_NUMBER, Number(m[1]))) return null;
  return Number(m[1]);
}

// From the title to the arena menu, stepping each player's colour from 0 with Right.
export async function pickColors(s, p1Steps, p2Steps) {
  await toPickers(s);
  for (let i = 0; i < p1Steps; i++) await s.key('ArrowRight');
  // Colour 0 is black: its number cannot be seen.
  if (p1Steps) await s.waitFor((sc) => pickerShows(sc, P1_PICKER_NUMBER, p1Steps), { what: `player 1's colour ${p1Steps}` });
  await s.key('Enter');
  await s.waitFor((sc) => sc.reads(...P2_PICKER_LABEL), { what: 'the second picker' });
  for (let i = 0; i < p2Steps; i++) await s.key('ArrowRight');
  if (p2Steps) await s.waitFor((sc) => pickerShows(sc, P2_PICKER_NUMBER, p2Steps), { what: `player 2's colour ${p2Steps}` });
  await s.key('Enter');
  return s.waitFor((sc) => sc.text(SELECT_ROW, 1, 8) === 'Select: ', { what: 'the arena menu' });
}

// A fighter's middle and bottom lines stand at `column` in `color` (neutral pose by default).
export const fighterAt = (sc, column, color, body = '\u250c\u253c\u2510') =>
  sc.reads(FIGHTER_ROW + 1, column, body, color) && sc.reads(FIGHTER_ROW + 2, column, '\u250c\u2534\u2510', color);

// How many blocks of player 2's health bar are still yellow.
export function p2HealthBlocks(sc) {
  const [row, column, length] = P2_BAR;
  let n = 0;
  for (let c = column; c < column + length; c++) {
    const [code, ink] = sc.cell(row, c);
    if (code === 219 && ink === HEALTH_COLOR) n++;
  }
  return n;
}
