// The page in a real browser (Debian's chromium, driven by playwright-core): the updater page that `nerid pack
// --target web` makes runs under its own Content-Security-Policy, checks its package first (a changed byte: the red
// line), speaks the language of the device name, searches with the port control offered, and where the browser has
// no serial API says where the page works, offering nothing else. No port is ever granted to these pages: before a
// page runs, the test checks that the browser shows it none.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, test } from 'node:test';

import { removeWork, samplePackage, tool, work } from './sim_harness';

// playwright-core from the web folder's packages (this bundle runs from the build folder).
const webDir = process.env.NERID_WEB_DIR ?? process.cwd();
const { chromium } = createRequire(join(webDir, 'package.json'))('playwright-core') as typeof import('playwright-core');
const browserPath = process.env.NERID_CHROMIUM ?? '/usr/bin/chromium';

type Browser = Awaited<ReturnType<typeof chromium.launch>>;
let browser: Browser;

// Where the screenshots go, for a person to look at (the build folder, never the sources).
const screens = join(process.env.NERID_TOOLS ?? '.', '..', '..', 'web', 'screens');

before(async () => {
  browser = await chromium.launch({
    executablePath: browserPath,
    // Nothing of the browser's own reaches the network (this machine has none to reach); updates.example is this
    // machine, for the page opened from a host name over plain http.
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--host-resolver-rules=MAP updates.example 127.0.0.1'],
  });
});

after(async () => {
  await browser?.close();
  removeWork();
});

// The page made from a sample firmware with the generator's flags; damaged: one package byte changed.
function page(name: string, flags: string[] = [], damaged = false): string {
  const out = join(work, name + '.html');
  const made = tool(['nerid', 'pack', samplePackage(name, flags), '--target', 'web', '-o', out]);
  assert.equal(made.rc, 0, made.err);
  if (damaged) {
    const text = readFileSync(out, 'utf8');
    const at = text.indexOf('type="application/octet-stream">') + 300;
    writeFileSync(out, text.slice(0, at) + (text[at] === 'A' ? 'B' : 'A') + text.slice(at + 1));
  }
  return out;
}

interface Shown {
  status: string;
  statusColour: string | undefined;
  caption: string;
  add: { text: string; hidden: boolean };
  next: string;
  close: string;
  rows: number;
  lang: string;
  barMoves: boolean;
  serialApi: boolean;
  errors: string[];
}

// Opens the page (serial: whether the browser offers the serial API) and reads what it shows once the status says
// what is expected.
async function open(file: string, serial: boolean, expectStatus: RegExp, url = pathToFileURL(file).href): Promise<Shown> {
  const context = await browser.newContext();
  const tab = await context.newPage();
  const errors: string[] = [];
  tab.on('pageerror', (e) => errors.push(String(e)));
  tab.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
  if (!serial) await tab.addInitScript(() => delete (Navigator.prototype as { serial?: unknown }).serial);
  await tab.goto(url);
  // Over plain http from a host name the browser itself keeps the serial API from the page.
  if (serial && (await tab.evaluate(() => 'serial' in navigator))) {
    // The browser shows this page no port: it can reach none without the user's chooser.
    const granted = await tab.evaluate(async () => (await (navigator as unknown as { serial: { getPorts(): Promise<unknown[]> } }).serial.getPorts()).length);
    assert.equal(granted, 0);
  }
  await tab.waitForFunction((re) => new RegExp(re).test(document.querySelector('.status')?.textContent ?? ''),
    expectStatus.source, { timeout: 10000 });
  const shown = await tab.evaluate(() => {
    const q = (s: string) => document.querySelector(s) as HTMLElement;
    return {
      status: q('.status').textContent ?? '',
      statusColour: q('.status').dataset.colour,
      caption: q('h1').textContent ?? '',
      add: { text: q('.add').textContent ?? '', hidden: q('.add').hidden === true },
      next: q('.next').textContent ?? '',
      close: q('.close').textContent ?? '',
      rows: document.querySelectorAll('.row').length,
      lang: document.documentElement.lang,
      barMoves: !(document.querySelector('progress') as HTMLProgressElement).hasAttribute('value'),
      serialApi: 'serial' in navigator,
    };
  });
  await context.close();
  return { ...shown, errors };
}

describe('the page in chromium', () => {
  test('a first visit without a port says what to do, under its own policy', async () => {
    const s = await open(page('en'), true, /^Add the device's port to begin\.$/);
    assert.match(s.caption, /^SAMPLE v\.1\.05 \(isp\.\d+, izm\.\d+\)$/);
    assert.deepEqual(s.add, { text: 'Add a device port…', hidden: false });
    assert.equal(s.next, 'Next');
    assert.equal(s.close, 'Close');
    assert.equal(s.rows, 0);
    assert.equal(s.lang, 'en');
    assert.equal(s.barMoves, false, 'nothing to search: the bar stands still');
    assert.deepEqual(s.errors, []); // a script or style the policy refused would show here
  });

  test('a Russian package speaks Russian', async () => {
    const s = await open(page('ru', ['--cyrillic']), true, /^Добавьте порт устройства, чтобы начать\.$/);
    assert.match(s.caption, /^Тестер-1 v\.1\.05/);
    assert.deepEqual(s.add, { text: 'Добавить порт устройства…', hidden: false });
    assert.equal(s.next, 'Продолжить');
    assert.equal(s.lang, 'ru');
  });

  test('a package with one changed byte shows the red line and offers nothing', async () => {
    const s = await open(page('damaged', [], true), true, /Error/);
    assert.equal(s.status, 'Error [0x0305]: Data corrupted.');
    assert.equal(s.statusColour, 'red');
    assert.equal(s.add.hidden, true);
    assert.equal(s.rows, 0);
    assert.equal(s.barMoves, false);
  });

  test('a package cut short is refused at start with the code nerid info gives it', async () => {
    const file = page('cut');
    const text = readFileSync(file, 'utf8');
    const end = text.indexOf('</script>', text.indexOf('type="application/octet-stream">'));
    const cut = text.slice(0, end - 100) + text.slice(end);
    writeFileSync(file, cut);
    // The same bytes as a file, for the tool.
    const base64 = cut.slice(cut.indexOf('type="application/octet-stream">') + 32, cut.indexOf('</script>', cut.indexOf('type="application/octet-stream">')));
    const bytes = join(work, 'cut.bin');
    writeFileSync(bytes, Buffer.from(base64.replace(/\s+/g, ''), 'base64'));
    const info = tool(['nerid', 'info', bytes]);
    assert.notEqual(info.rc, 0);
    const code = /0x[0-9A-F]{4}/.exec(info.err + info.out)?.[0];
    assert.ok(code, info.err);
    const s = await open(file, true, /Error/);
    assert.equal(s.status, `Error [${code}]: Data corrupted.`);
    assert.equal(s.add.hidden, true);
    assert.equal(s.barMoves, false);
  });

  test('opened over plain http from a host name: the page says the address is the cause', async () => {
    const file = page('http');
    const server = createServer((_, res) => res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end(readFileSync(file)));
    await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
    const port = (server.address() as AddressInfo).port;
    try {
      const s = await open(file, true, /https/, `http://updates.example:${port}/http.html`);
      assert.equal(s.serialApi, false, 'the browser keeps the API from an insecure page');
      assert.equal(
        s.status,
        `This page reaches serial ports only when it is opened from an https address or as a file, and it was opened from http://updates.example:${port}. Open it from an https address, or save it and open the file.`,
      );
      assert.equal(s.add.hidden, true);
      assert.equal(s.barMoves, false);
    } finally {
      server.close();
    }
  });

  test('the dark scheme: the same page in dark colours (screenshot in build/web/screens)', async () => {
    const context = await browser.newContext({ colorScheme: 'dark', viewport: { width: 640, height: 520 } });
    const tab = await context.newPage();
    await tab.goto(pathToFileURL(page('dark')).href);
    await tab.waitForFunction(() => /^Add/.test(document.querySelector('.status')?.textContent ?? ''));
    const colours = await tab.evaluate(() => ({
      ground: getComputedStyle(document.querySelector('.window')!).backgroundColor,
      text: getComputedStyle(document.querySelector('.status')!).color,
    }));
    assert.deepEqual(colours, { ground: 'rgb(32, 38, 45)', text: 'rgb(232, 237, 242)' });
    mkdirSync(screens, { recursive: true });
    await tab.screenshot({ path: join(screens, 'first-visit-dark.png') });
    await context.close();
  });

  test('without the serial API: the line that says where the page works, in the package language', async () => {
    const en = await open(page('plain'), false, /serial ports/);
    assert.equal(
      en.status,
      'This browser cannot reach serial ports: open this page in Chrome, Edge or Opera on a computer, or use the ' +
        'updater for Windows or Linux.',
    );
    assert.equal(en.add.hidden, true);
    const ru = await open(page('plain-ru', ['--cyrillic']), false, /последовательными/);
    assert.match(ru.status, /^Этот браузер не работает с последовательными портами/);
  });
});
