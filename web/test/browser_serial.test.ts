// The page programming devices through the browser's own serial stack: Debian's Chromium (playwright-core) in a
// private mount namespace (test/serial_rig.sh) in which the only serial ports are this test's `nerid sim`
// pseudo-terminals and a policy grants the test's own local origin every port, so no chooser is needed. Before an
// updater page runs, a blank page of that origin checks that the browser shows exactly those ports.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launchRig, serveFolder, type Origin, type Tab } from './rig';
import { removeWork, samplePackage, startSim, stopSim, tool, verify, work, type Sim } from './sim_harness';

const webDir = process.env.NERID_WEB_DIR ?? process.cwd();
const root = process.getuid?.() === 0;

// The test's own origin: the files of its work folder, nothing else.
let origin: Origin;

before(async () => {
  origin = await serveFolder(work);
});

after(() => {
  origin.close();
  removeWork();
});

// Chromium with the sims' terminals as its only serial ports.
const launch = (sims: Sim[]) => launchRig(webDir, sims.flatMap((s) => s.ports), origin);

interface Row {
  text: string;
  colour: string | undefined;
  checked: boolean;
}

async function rows(tab: Tab): Promise<Row[]> {
  return tab.evaluate(() =>
    [...document.querySelectorAll('.row')].map((r) => ({
      text: (r.querySelector('.lines') as HTMLElement).innerText,
      colour: (r as HTMLElement).dataset.colour,
      checked: (r.querySelector('input') as HTMLInputElement).checked,
    })),
  );
}

describe('the page through the browser\'s serial stack', { skip: root ? false : 'needs root for a private mount namespace' }, () => {
  test('finds three devices, programs the one that needs it, and the device holds the package', async () => {
    const pkg = samplePackage('fw');
    const page = join(work, 'updater.html');
    assert.equal(tool(['nerid', 'pack', pkg, '--target', 'web', '-o', page]).rc, 0);
    const sims = [await startSim(1), await startSim(1, ['--version', '9.99']), await startSim(1, ['--type', '99'])];
    const { browser, tab } = await launch(sims);
    try {
      await tab.goto(`${origin.url}/updater.html`);
      await tab.waitForFunction(() => document.querySelectorAll('.row').length === 3, undefined, { timeout: 20000 });
      assert.equal(await tab.textContent('.status'), 'Devices found: 3');
      const listed = await rows(tab);
      const needs = listed.filter((r) => r.checked);
      assert.equal(needs.length, 1);
      assert.match(needs[0].text, /^"SAMPLE" [0-9a-f]{8} v\.1\.00 {2}\(isp\.\d+, izm\.\d+\)$/);
      assert.equal(listed.filter((r) => r.text.endsWith('update is not required')).length, 1);
      assert.equal(listed.filter((r) => r.text.endsWith('update not supported')).length, 1);
      await tab.click('.next');
      await tab.waitForFunction(() => /^Completed|^update error/.test(document.querySelector('.status')?.textContent ?? ''),
        undefined, { timeout: 30000 });
      assert.equal(await tab.textContent('.status'), 'Completed successfully (1 of 1 updated)');
      const done = (await rows(tab)).filter((r) => r.text.endsWith('update successful'));
      assert.equal(done.length, 1);
      assert.equal(done[0].colour, 'green');
    } finally {
      await browser.close();
      for (const s of sims) await stopSim(s);
    }
    assert.equal(verify(sims[0], pkg)[0].holds_firmware, true);
    assert.equal(verify(sims[0], pkg)[0].resets, 1);
    assert.equal(verify(sims[1], pkg)[0].lines_written, 0);
    assert.equal(verify(sims[2], pkg)[0].lines_written, 0);
  });

  test('a device pulled out mid-run fails with its reason while the other is updated', async () => {
    const pkg = samplePackage('pulled');
    const page = join(work, 'pulled.html');
    assert.equal(tool(['nerid', 'pack', pkg, '--target', 'web', '-o', page]).rc, 0);
    const sims = [await startSim(1), await startSim(1, ['--fault', 'hangup=2'])];
    const { browser, tab } = await launch(sims);
    try {
      await tab.goto(`${origin.url}/pulled.html`);
      await tab.waitForFunction(() => document.querySelectorAll('.row').length === 2, undefined, { timeout: 20000 });
      await tab.click('.next');
      await tab.waitForFunction(() => /^Completed|^update error/.test(document.querySelector('.status')?.textContent ?? ''),
        undefined, { timeout: 30000 });
      assert.equal(await tab.textContent('.status'), 'update error (1 of 2 updated)');
      const ends = (await rows(tab)).map((r) => r.text.split('\n').at(-1)).sort();
      assert.deepEqual(ends, ['update error: the port went away (unplugged?)', 'update successful']);
    } finally {
      await browser.close();
      for (const s of sims) await stopSim(s);
    }
    assert.equal(verify(sims[0], pkg)[0].holds_firmware, true);
    assert.equal(verify(sims[1], pkg)[0].resets, 0);
  });
});
