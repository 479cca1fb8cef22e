// A whole match played on the page in a real Chromium with real key events, from the title to
// the story, out with Escape, and a new run started from the title with the next key.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { Session } from './harness.mjs';
import { FIGHTER_ROW, PICKER_HEADING, SELECT_ROW, fighterAt, p2HealthBlocks, pickColors, titleShown, typedLine } from './game_flow.mjs';

const P1_COLOR = 3;  // 3 gives the Pezz Rio story
const P2_COLOR = 1;
const P1_START = 2;
const P2_START = 20;
const P1_IN_REACH = P2_START - 3;
const FLOOR = '\u2500'.repeat(31);
const PUNCH = '\u250c\u253c\u2500';

test('a whole match, title to story, Escape, and a new run from the title', { timeout: 180000 }, async () => {
  const s = await Session.open();
  try {
    await pickColors(s, P1_COLOR, P2_COLOR);

    // Arena menu: a line that is no number is asked again; then arena 1.
    await s.type('abc');
    await s.waitFor((sc) => typedLine(sc, 3) === 'abc', { what: 'the typed line' });
    await s.key('Enter');
    await s.waitFor((sc) => sc.reads(SELECT_ROW + 2, 1, 'Redo from start', 40) &&
      sc.reads(SELECT_ROW + 3, 1, 'Select: ', 40), { what: '"Redo from start"' });
    await s.type('1');
    await s.key('Enter');

    const fightScreen = (sc, p1Col, body) => sc.reads(15, 1, FLOOR, 115) && sc.reads(4, 1, '  Player 1', 10) &&
      fighterAt(sc, p1Col, P1_COLOR, body) && fighterAt(sc, P2_START, P2_COLOR);
    let sc = await s.waitFor((x) => fightScreen(x, P1_START), { what: 'the fight in arena 1' });
    assert.equal(p2HealthBlocks(sc), 10, `player 2 does not start with a full bar:\n${sc.dump()}`);
    assert.ok((await s.screen(13, { checkOutside: true })).blackOutside, 'the page around the screen is not black');

    await s.type('x'.repeat(P1_IN_REACH - P1_START));
    await s.waitFor((x) => fightScreen(x, P1_IN_REACH), { what: 'player 1 in reach' });

    for (let hit = 1; hit <= 9; hit++) {
      await s.key('c');
      await s.waitFor((x) => fightScreen(x, P1_IN_REACH) && p2HealthBlocks(x) === 10 - hit, { what: `hit ${hit}` });
    }
    await s.key('c');
    sc = await s.waitFor((x) => x.reads(8, 10, 'FINISH HIM/HER!', 40), { what: 'FINISH HIM/HER!' });
    assert.ok(fightScreen(sc, P1_IN_REACH, PUNCH) && p2HealthBlocks(sc) === 1,
      `the announcement is not drawn over the last punch:\n${sc.dump()}`);

    // Both effects end with ":.:" over player 1's head in colour 40.
    await s.key('a');
    sc = await s.waitFor((x) => x.reads(FIGHTER_ROW, P1_IN_REACH, ':.:', 40), { what: 'the finishing effect' });
    if (sc.reads(FIGHTER_ROW + 1, P1_IN_REACH, '.:.', 40)) {
      assert.ok(sc.reads(FIGHTER_ROW + 2, P1_IN_REACH, ':..', 40), `the dots are incomplete:\n${sc.dump()}`);
    } else {
      assert.ok(sc.reads(FIGHTER_ROW + 1, 1, 'a', 40), `the flash does not show the key:\n${sc.dump()}`);
    }

    await s.key('Space');
    await s.waitFor((x) => x.reads(1, 1, 'Player 1 Wins!', 40) && x.reads(2, 1, 'Press escape to end and', 40) &&
      x.reads(3, 1, 'any other key to view story!', 40), { what: 'the winner screen' });
    await s.key('Space');
    await s.waitFor((x) => x.reads(1, 1, 'Story:', 9) && x.reads(2, 1, '  Pezz Rio was known for his text color', 2) &&
      x.reads(7, 1, 'Press escape to end.', 2), { mode: 12, what: 'the story' });

    // Escape ends the run: the console's text display (blank) and the line saying so.
    await s.key('Escape');
    await s.page.waitForFunction(() => window.kazumStats.ended);
    const ended = s.page.locator('#ended');
    assert.ok(await ended.isVisible());
    assert.match(await ended.textContent(), /ended.*any key/i);
    sc = await s.screen(12);
    assert.equal(sc.pixels.some((p) => p !== 0), false, 'the text display after the end is not blank');

    // Any key starts a fresh run from the title.
    await s.key('Space');
    await s.waitFor(titleShown, { what: 'the title of the new run' });
    assert.equal(await ended.isVisible(), false);
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }
});

// The screens that close a fight wait for a key pressed after they appeared: punch held through
// the last blow stays on "FINISH HIM/HER!", and two keys typed during the melt end neither the
// flash nor the winner screen. A match that ends with the dots is followed by another until one
// melts (two in three do).
test('the screens closing a fight wait for a key pressed after they appeared', { timeout: 300000 }, async () => {
  const MELT_TRIES = 8;
  const s = await Session.open();
  const stays = async (predicate, ms, what, mode = 13) => {
    const end = Date.now() + ms;
    while (Date.now() < end) {
      const sc = await s.screen(mode);
      assert.ok(predicate(sc), `${what} did not wait for a key:\n${sc.dump()}`);
      await new Promise((r) => setTimeout(r, 100));
    }
  };
  const fightScreen = (sc, p1Col) => sc.reads(15, 1, FLOOR, 115) && fighterAt(sc, p1Col, P1_COLOR) &&
    fighterAt(sc, P2_START, P2_COLOR);
  const announced = (sc) => sc.reads(8, 10, 'FINISH HIM/HER!', 40) && !sc.reads(FIGHTER_ROW, P1_IN_REACH, ':.:', 40);
  const winner = (sc) => sc.reads(1, 1, 'Player 1 Wins!', 40);
  const story = (sc) => sc.reads(7, 1, 'Press escape to end.', 2);
  try {
    await pickColors(s, P1_COLOR, P2_COLOR);
    for (let attempt = 1; attempt <= MELT_TRIES; attempt++) {
      await s.type('1');
      await s.key('Enter');
      await s.waitFor((x) => fightScreen(x, P1_START), { what: 'the fight in arena 1' });
      await s.type('x'.repeat(P1_IN_REACH - P1_START));
      await s.waitFor((x) => fightScreen(x, P1_IN_REACH), { what: 'player 1 in reach' });
      for (let hit = 1; hit <= 9; hit++) {
        await s.key('c');
        await s.waitFor((x) => fightScreen(x, P1_IN_REACH) && p2HealthBlocks(x) === 10 - hit, { what: `hit ${hit}` });
      }
      // The last blow with punch held down, past the repeat delay: its repeats answer nothing.
      await s.page.keyboard.down('c');
      try {
        await s.waitFor(announced, { what: 'FINISH HIM/HER!' });
        await stays(announced, 1500, '"FINISH HIM/HER!" with punch held');
      } finally {
        await s.page.keyboard.up('c');
      }
      await s.key('a');
      await new Promise((r) => setTimeout(r, 300));
      if ((await s.screen()).reads(FIGHTER_ROW + 1, P1_IN_REACH, '.:.', 40)) {
        await stays((x) => !winner(x), 1000, 'the dots');
        await s.key('Space');
        await s.waitFor(winner, { what: 'the winner screen' });
        await s.key('Space');
        await s.waitFor(story, { mode: 12, what: 'the story' });
        await s.key('Space');
        await s.waitFor((x) => x.reads(...PICKER_HEADING), { what: 'the next match' });
        await s.key('Enter');
        await s.waitFor((x) => x.reads(5, 18, 'Player 2 Color: ', 40), { what: 'the second picker' });
        await s.key('Enter');
        await s.waitFor((x) => x.text(SELECT_ROW, 1, 8) === 'Select: ', { what: 'the arena menu' });
        continue;
      }
      // The melt runs for 2.5 s: two keys typed meanwhile.
      await s.key('x', 'y');
      assert.ok(!(await s.screen()).reads(FIGHTER_ROW, P1_IN_REACH, ':.:', 40),
        'the melt had ended before the two keys were typed');
      const flash = await s.waitFor((x) => x.reads(FIGHTER_ROW, P1_IN_REACH, ':.:', 40), { what: 'the flash' });
      assert.ok(flash.reads(FIGHTER_ROW + 1, 1, 'a', 40), `the flash does not show the key:\n${flash.dump()}`);
      await stays((x) => x.reads(FIGHTER_ROW, P1_IN_REACH, ':.:', 40) && !winner(x), 1000,
        'the flash, after two keys typed during the melt,');
      await s.key('Space');
      await s.waitFor(winner, { what: 'the winner screen' });
      await stays(winner, 1000, 'the winner screen');
      await s.key('Space');
      await s.waitFor(story, { mode: 12, what: 'the story' });
      assert.deepEqual(s.errors, []);
      return;
    }
    assert.fail(`${MELT_TRIES} matches in a row ended with the dots`);
  } finally {
    await s.close();
  }
});
