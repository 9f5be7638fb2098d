// The page in a real browser (Debian's chromium, driven by playwright-core): the updater page that `nerid pack
// --target web` makes runs under its own Content-Security-Policy, checks its package first (a changed byte: the red
// line), speaks the language of the device name, searches with the port control offered, and where the browser has
// no serial API says where the page works, offering nothing else. No port is ever granted to these pages: before a
// page runs, the test checks that the browser shows it none.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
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

before(async () => {
  browser = await chromium.launch({
    executablePath: browserPath,
    // Nothing of the browser's own reaches the network (this machine has none to reach).
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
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
  errors: string[];
}

// Opens the page (serial: whether the browser offers the serial API) and reads what it shows once the status says
// what is expected.
async function open(file: string, serial: boolean, expectStatus: RegExp): Promise<Shown> {
  const context = await browser.newContext();
  const tab = await context.newPage();
  const errors: string[] = [];
  tab.on('pageerror', (e) => errors.push(String(e)));
  tab.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
  if (!serial) await tab.addInitScript(() => delete (Navigator.prototype as { serial?: unknown }).serial);
  await tab.goto(pathToFileURL(file).href);
  if (serial) {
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
    };
  });
  await context.close();
  return { ...shown, errors };
}

describe('the page in chromium', () => {
  test('searches, with the port control offered, under its own policy', async () => {
    const s = await open(page('en'), true, /^Search \. \. \.$/);
    assert.match(s.caption, /^SAMPLE v\.1\.05 \(isp\.\d+, izm\.\d+\)$/);
    assert.deepEqual(s.add, { text: 'Add a device port…', hidden: false });
    assert.equal(s.next, 'Next');
    assert.equal(s.close, 'Close');
    assert.equal(s.rows, 0);
    assert.equal(s.lang, 'en');
    assert.deepEqual(s.errors, []); // a script or style the policy refused would show here
  });

  test('a Russian package speaks Russian', async () => {
    const s = await open(page('ru', ['--cyrillic']), true, /^Поиск \. \. \.$/);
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
