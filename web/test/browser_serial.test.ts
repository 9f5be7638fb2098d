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

// The browser's chooser stands in for the user here: the rig's policy grants the origin every port, so the page is
// shown only the ports "picked" so far, one more (the next the browser lists) on each press of the port control.
// Everything below the chooser is the browser's own serial stack.
async function pickPortsByHand(tab: Tab): Promise<void> {
  await tab.addInitScript(() => {
    type P = object;
    const serial = (navigator as unknown as { serial: { getPorts(): Promise<P[]>; requestPort(): Promise<P> } }).serial;
    const all = serial.getPorts.bind(serial);
    const picked: P[] = [];
    serial.getPorts = async () => (await all()).filter((p) => picked.includes(p));
    serial.requestPort = async () => {
      const next = (await all()).find((p) => !picked.includes(p));
      if (!next) throw new DOMException('No port selected by the user.', 'NotFoundError');
      picked.push(next);
      return next;
    };
  });
}

const status = (tab: Tab) => tab.evaluate(() => document.querySelector('.status')?.textContent ?? '');
const untilStatus = (tab: Tab, re: RegExp, timeout = 30000) =>
  tab.waitForFunction((src) => new RegExp(src).test(document.querySelector('.status')?.textContent ?? ''), re.source, { timeout });
// Whether the bar moves (a progress element without a value is the browser's moving bar).
const barMoves = (tab: Tab) => tab.evaluate(() => !(document.querySelector('progress') as HTMLProgressElement).hasAttribute('value'));
const untilRows = (tab: Tab, n: number) =>
  tab.waitForFunction((k) => document.querySelectorAll('.row').length === k, n, { timeout: 20000 });
const untilProgress = (tab: Tab, atLeast: number) =>
  tab.waitForFunction((k) => (document.querySelector('progress') as HTMLProgressElement).value >= k, atLeast, { timeout: 30000 });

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

  test('a first visit says what to do; ports added before, after the list and after a run are programmed', async () => {
    const pkg = samplePackage('firstvisit');
    assert.equal(tool(['nerid', 'pack', pkg, '--target', 'web', '-o', join(work, 'firstvisit.html')]).rc, 0);
    const sims = [await startSim(1, ['--id', '201']), await startSim(1, ['--id', '202']), await startSim(1, ['--id', '203'])];
    const { browser, tab } = await launch(sims);
    try {
      await pickPortsByHand(tab);
      await tab.goto(`${origin.url}/firstvisit.html`);
      await untilStatus(tab, /^Add the device's port to begin\.$/, 10000);
      assert.match(await tab.innerText('.guide'), /^No port is open to this page yet\. Plug the device in, press "Add a device port…"/);
      assert.equal(await tab.isVisible('.add'), true);
      assert.equal(await barMoves(tab), false);

      await tab.click('.add');
      await untilRows(tab, 1);
      assert.equal(await tab.isVisible('.guide'), false);
      await tab.click('.add'); // after the list
      await untilRows(tab, 2);
      assert.equal(await status(tab), 'Devices found: 2');
      assert.equal(await barMoves(tab), false);
      // Enter on a focused row starts the run, as in the windows.
      await tab.focus('.row input');
      await tab.keyboard.press('Enter');
      await untilStatus(tab, /^Completed|^update error/);
      assert.equal(await status(tab), 'Completed successfully (2 of 2 updated)');

      await tab.click('.add'); // after the run
      await untilRows(tab, 3);
      const third = (await rows(tab)).filter((r) => r.checked);
      assert.equal(third.length, 1);
      assert.match(third[0].text, /^"SAMPLE" 000000c[9ab] /);
      await tab.click('.next');
      await untilStatus(tab, /^Completed.*1 of 1|^update error/);
      assert.equal(await status(tab), 'Completed successfully (1 of 1 updated)');

      // Copy details puts the report on the clipboard.
      await tab.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: origin.url });
      await tab.click('.details');
      await tab.waitForFunction(() => document.querySelector('.details')?.textContent === 'Details copied', undefined, { timeout: 5000 });
      const report = await tab.evaluate(() => navigator.clipboard.readText());
      assert.match(report, new RegExp(`^Firmware update details\nPage: ${origin.url}/firstvisit\.html\nTime: \\S+\nBrowser: Mozilla/5\.0 .*Chrome/`));
      assert.match(report, /\nPackage digest: SHA-256 [0-9a-f]{64}\nStatus: Completed successfully \(1 of 1 updated\)\nDevices: 3\n/);
      assert.equal(report.match(/  result: update successful\n  re-sends: 0\n  pace: the line's rate\n  time: \d+\.\d s\n/g)?.length, 3);
    } finally {
      await browser.close();
      for (const s of sims) await stopSim(s);
    }
    for (const s of sims) assert.equal(verify(s, pkg)[0].holds_firmware, true, s.dump);
  });

  test('a reload mid-run asks first, and the device left half-way is listed and programmed after it', async () => {
    const pkg = samplePackage('reload', [], 16384);
    assert.equal(tool(['nerid', 'pack', pkg, '--target', 'web', '-o', join(work, 'reload.html')]).rc, 0);
    const sims = [await startSim(1)];
    const { browser, tab } = await launch(sims);
    const dialogs: string[] = [];
    tab.on('dialog', (d) => {
      dialogs.push(d.type());
      void d.accept();
    });
    try {
      await tab.goto(`${origin.url}/reload.html`);
      await untilRows(tab, 1);
      await tab.click('.next');
      await untilProgress(tab, 300);
      await tab.reload();
      assert.deepEqual(dialogs, ['beforeunload']);
      await untilRows(tab, 1);
      const again = await rows(tab);
      assert.equal(again[0].checked, true, again[0].text);
      assert.equal(again[0].text.split('\n').length, 1, 'listed as needing the update');
      await tab.click('.next');
      await untilStatus(tab, /^Completed|^update error/, 60000);
      assert.equal(await status(tab), 'Completed successfully (1 of 1 updated)');
    } finally {
      await browser.close();
      await stopSim(sims[0]);
    }
    const board = verify(sims[0], pkg)[0];
    assert.equal(board.holds_firmware, true);
    assert.equal(board.resets, 1);
  });

  test('Escape during a run asks the page\'s question; a yes stops it in a tab the page cannot close', async () => {
    const pkg = samplePackage('escape', [], 16384);
    assert.equal(tool(['nerid', 'pack', pkg, '--target', 'web', '-o', join(work, 'escape.html')]).rc, 0);
    const sims = [await startSim(1)];
    const { browser, tab } = await launch(sims);
    const questions: string[] = [];
    tab.on('dialog', (d) => {
      questions.push(`${d.type()}: ${d.message()}`);
      void d.accept();
    });
    try {
      await tab.goto(`${origin.url}/escape.html`);
      await untilRows(tab, 1);
      await tab.click('.next');
      await untilProgress(tab, 100);
      await tab.keyboard.press('Escape');
      await untilStatus(tab, /^Stopped\./);
      assert.deepEqual(questions, [
        'confirm: Devices are being updated. Stop now? Each device stops after its current line and stays in update ' +
          'mode: update it again later.',
      ]);
      assert.equal(await status(tab), 'Stopped. Close this tab, or reload the page to search again.');
      assert.equal(tab.isClosed(), false);
      assert.equal(await barMoves(tab), false);
      assert.equal(await tab.isVisible('.add'), false);
      assert.equal(await tab.isEnabled('.next'), false);
    } finally {
      await browser.close();
      await stopSim(sims[0]);
    }
    const board = verify(sims[0], pkg)[0];
    assert.equal(board.resets, 0);
    assert.ok(board.lines_written > 0);
  });

  test('a device that loses a line sent right after its reply goes on at the window\'s pace and is updated', async () => {
    const pkg = samplePackage('deaf', [], 4096);
    assert.equal(tool(['nerid', 'pack', pkg, '--target', 'web', '-o', join(work, 'deaf.html')]).rc, 0);
    const sims = [await startSim(1, ['--fault', 'deaf=5'])];
    const { browser, tab } = await launch(sims);
    try {
      await tab.goto(`${origin.url}/deaf.html`);
      await untilRows(tab, 1);
      await tab.click('.next');
      await tab.waitForFunction(() => /going on at a slower pace/.test(document.querySelector('.row .lines')?.textContent ?? ''),
        undefined, { timeout: 20000 });
      await untilStatus(tab, /^Completed|^update error/, 120000);
      assert.equal(await status(tab), 'Completed successfully (1 of 1 updated)');
      const report = await tab.evaluate(() => (window as unknown as { neridUpdater: { details(): string } }).neridUpdater.details());
      assert.match(report, /  result: update successful\n  re-sends: 1\n  pace: the window's pace \(after a missed line\)\n/);
    } finally {
      await browser.close();
      await stopSim(sims[0]);
    }
    assert.equal(verify(sims[0], pkg)[0].holds_firmware, true);
  });

  test('ports that are silent or answer but not as a bootloader are said under the list', async () => {
    const pkg = samplePackage('findings');
    assert.equal(tool(['nerid', 'pack', pkg, '--target', 'web', '-o', join(work, 'findings.html')]).rc, 0);
    const sims = [await startSim(1, ['--fault', 'silent']), await startSim(1, ['--fault', 'garbage'])];
    const { browser, tab } = await launch(sims);
    try {
      await tab.goto(`${origin.url}/findings.html`);
      await tab.waitForFunction(() => document.querySelectorAll('.findings li').length > 0, undefined, { timeout: 20000 });
      assert.equal(await status(tab), 'Search . . .');
      assert.deepEqual(await tab.$$eval('.findings li', (l) => l.map((e) => e.textContent)), [
        'Ports searched: 2.',
        'Did not answer: 1 (the device is off, on another port, or not in its bootloader).',
        'Answer, but not as a bootloader: 1 (the device may not be in its bootloader: its own program runs, or it ' +
          'needs its power switched off and on).',
      ]);
    } finally {
      await browser.close();
      for (const s of sims) await stopSim(s);
    }
  });
});
