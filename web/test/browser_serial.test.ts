// The page programming devices through the browser's own serial stack: Debian's Chromium (playwright-core) in a
// private mount namespace (test/serial_rig.sh) in which the only serial ports are this test's `nerid sim`
// pseudo-terminals and a policy grants the test's own local origin every port, so no chooser is needed. Before an
// updater page runs, a blank page of that origin checks that the browser shows exactly those ports.
import assert from 'node:assert/strict';
import { readFileSync, readlinkSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { createRequire } from 'node:module';
import type { AddressInfo } from 'node:net';
import { basename, join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { removeWork, samplePackage, startSim, stopSim, tool, verify, work, type Sim } from './sim_harness';

const webDir = process.env.NERID_WEB_DIR ?? process.cwd();
const { chromium } = createRequire(join(webDir, 'package.json'))('playwright-core') as typeof import('playwright-core');
const browserPath = process.env.NERID_CHROMIUM ?? '/usr/bin/chromium';
const root = process.getuid?.() === 0;

// The test's own origin: the files of its work folder, nothing else.
let server: Server;
let origin = '';

before(async () => {
  server = createServer((req, res) => {
    const file = join(work, basename(new URL(req.url ?? '/', 'http://x').pathname));
    let body: Buffer;
    try {
      body = readFileSync(file);
    } catch {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end(body);
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  writeFileSync(join(work, 'blank.html'), '<!doctype html><title>ports</title>');
});

after(async () => {
  await new Promise<void>((resolve) => server.close(() => resolve()));
  removeWork();
});

// Chromium with the sims' terminals as its only serial ports.
async function launch(sims: Sim[]) {
  const pts = sims.flatMap((s) => s.ports.map((p) => readlinkSync(p)));
  const browser = await chromium.launch({
    executablePath: join(webDir, 'test', 'serial_rig.sh'),
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
    env: { ...process.env, NERID_RIG_BROWSER: browserPath, NERID_RIG_PTS: pts.join(' '), NERID_RIG_ORIGIN: origin },
  });
  const context = await browser.newContext();
  const tab = await context.newPage();
  await tab.goto(`${origin}/blank.html`);
  const seen = await tab.evaluate(async () => (await (navigator as unknown as { serial: { getPorts(): Promise<unknown[]> } }).serial.getPorts()).length);
  assert.equal(seen, pts.length, 'the browser must see the test\'s own ports and no other');
  return { browser, tab };
}

interface Row {
  text: string;
  colour: string | undefined;
  checked: boolean;
}

async function rows(tab: Awaited<ReturnType<typeof launch>>['tab']): Promise<Row[]> {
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
      await tab.goto(`${origin}/updater.html`);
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
      await tab.goto(`${origin}/pulled.html`);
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
