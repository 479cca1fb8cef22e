// The page for a screen reader: a polite live region says each screen of a whole match once it
// settles, in the same words for the same screen, at most one line each 500 ms.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { Session } from './harness.mjs';
import { FIGHTER_ROW } from './game_flow.mjs';

// What the live region shows, each change with its time, observed in the page.
const listen = () => {
  window.heard = [];
  document.addEventListener('DOMContentLoaded', () => {
    const region = document.getElementById('said');
    if (!region) return;
    new MutationObserver(() => window.heard.push({ at: performance.now(), text: region.textContent }))
      .observe(region, { childList: true, characterData: true, subtree: true });
  });
};

test('a whole match is said in the live region, each screen once, in order', { timeout: 240000 }, async () => {
  const s = await Session.open({ init: listen });
  const heard = () => s.page.evaluate(() => window.heard.map((h) => h.text));
  // Presses `keys` and waits until the region says `line` (what comes after it is a fault).
  const expected = [];
  const says = async (line, ...keys) => {
    expected.push(line);
    for (const k of keys) await s.key(k);
    const end = Date.now() + 10000;
    for (;;) {
      const got = await heard();
      if (got.length >= expected.length && got[expected.length - 1] === line) break;
      if (got.length > expected.length || Date.now() > end) assert.deepEqual(got, expected, `the live region after ${keys.join(', ') || 'loading'}`);
      await new Promise((r) => setTimeout(r, 50));
    }
  };
  try {
    const region = s.page.locator('#said');
    assert.equal(await region.getAttribute('role'), 'status');
    assert.equal(await region.getAttribute('aria-live'), 'polite');
    await says('KAZUM 2.0! vs.');
    await says('Player 1 colour: 0, black', 'Space');
    await says('Player 1 colour: 1, dark blue', 'ArrowRight');
    await says('Player 1 colour: 4, dark red', 'ArrowRight', 'ArrowRight', 'ArrowRight');
    await says('Player 2 colour: 0, black', 'Enter');
    await says('Player 2 colour: 1, dark blue', 'ArrowRight');
    await says('Arenas: 1-Original 2-Ice World 3-Gravely 4-FIRE!!! 5-Moon 6-Finale Select:', 'Enter');
    await says('Select: 1', '1');
    await says('Player 1: 100, Player 2: 100', 'Enter');
    // Steps that change neither health nor touch say nothing.
    await says('Player 1: 100, Player 2: 100, touching', ...'x'.repeat(15));
    for (let health = 90; health > 0; health -= 10) await says(`Player 1: 100, Player 2: ${health}, touching`, 'c');
    await says('FINISH HIM/HER!', 'c');
    // The dots, or the melt and the flash: nothing said meanwhile.
    await s.key('a');
    await s.waitFor((x) => x.reads(FIGHTER_ROW, 17, ':.:', 40), { what: 'the finishing effect', timeout: 30000 });
    await says('Player 1 Wins! Press escape to end and any other key to view story!', 'Space');
    expected.push('the story');
    await s.key('Space');
    await s.page.waitForFunction((n) => window.heard.length >= n, expected.length);
    let got = await heard();
    assert.match(got[expected.length - 1], /^Story: Pezz Rio was known for his text color fighting\. .* He died at \d+ when he was hit by .*\. Press escape to end\.$/);
    expected[expected.length - 1] = got[expected.length - 1];
    // The next match's pickers begin from the colours chosen: the same screen, the same words.
    await says('Player 1 colour: 4, dark red', 'Space');
    got = await s.page.evaluate(() => window.heard);
    assert.deepEqual(got.map((h) => h.text), expected);
    // 500 ms apart by the page's clock; the observer hears each a few milliseconds after.
    for (let i = 1; i < got.length; i++) assert.ok(got[i].at - got[i - 1].at >= 490, `"${got[i].text}" came ${got[i].at - got[i - 1].at} ms after the line before`);
    assert.deepEqual(s.errors, []);
  } finally {
    await s.close();
  }
});
