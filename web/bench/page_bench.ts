// The web updater's timing for nerid-bench: COUNT simulated devices at the line rate (nerid sim --baud 19200
// --write-ms 5) programmed by the page in Debian's Chromium through the browser's serial stack (test/serial_rig.sh:
// the simulators' terminals are the browser's only serial ports). Prints one JSON object: the run's milliseconds
// as the page measured them (first device's start to last one's end), its status line, the simulator's dump file.
// Usage: node page_bench.mjs --page UPDATER.html --count N --tools DIR --web DIR --work DIR
import { spawn } from 'node:child_process';
import { mkdirSync, readFileSync, readlinkSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import type { AddressInfo } from 'node:net';
import { basename, join } from 'node:path';
import { createInterface } from 'node:readline';

const arg = (name: string) => {
  const at = process.argv.indexOf(name);
  if (at < 0 || at + 1 >= process.argv.length) throw new Error(`page_bench: ${name} is required`);
  return process.argv[at + 1];
};
const page = arg('--page');
const count = Number(arg('--count'));
const tools = arg('--tools');
const webDir = arg('--web');
const work = arg('--work');
const { chromium } = createRequire(join(webDir, 'package.json'))('playwright-core') as typeof import('playwright-core');

async function main() {
  if (process.getuid?.() !== 0) throw new Error('page_bench: needs root (the browser runs in a private mount namespace)');
  mkdirSync(work, { recursive: true });
  const env = { ...process.env, XDG_RUNTIME_DIR: join(work, 'run') };
  mkdirSync(env.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });
  const dump = join(work, `page-dump-${count}.json`);
  const sim = spawn(join(tools, 'nerid'),
    ['sim', '--count', String(count), '--baud', '19200', '--write-ms', '5', '--dump', dump], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  // Whatever way this script ends, the simulator ends with it.
  process.on('exit', () => sim.exitCode === null && sim.kill('SIGKILL'));
  const ports: string[] = [];
  for await (const line of createInterface({ input: sim.stdout! })) {
    ports.push(line);
    if (ports.length === count) break;
  }
  const server = createServer((req, res) => {
    const name = basename(new URL(req.url ?? '/', 'http://x').pathname);
    const file = name === 'updater.html' ? page : join(work, name);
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
  const origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  writeFileSync(join(work, 'blank.html'), '<!doctype html><title>ports</title>');
  const pts = ports.map((p) => readlinkSync(p));
  const browser = await chromium.launch({
    executablePath: join(webDir, 'test', 'serial_rig.sh'),
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
    env: { ...process.env, NERID_RIG_BROWSER: process.env.NERID_CHROMIUM ?? '/usr/bin/chromium', NERID_RIG_PTS: pts.join(' '), NERID_RIG_ORIGIN: origin },
  });
  try {
    const tab = await browser.newPage();
    await tab.goto(`${origin}/blank.html`);
    const seen = await tab.evaluate(async () => (await (navigator as unknown as { serial: { getPorts(): Promise<unknown[]> } }).serial.getPorts()).length);
    if (seen !== pts.length) throw new Error(`page_bench: the browser sees ${seen} ports, not the ${pts.length} of the simulator`);
    await tab.goto(`${origin}/updater.html`);
    await tab
      .waitForFunction((n) => document.querySelectorAll('.row').length === n, count, { timeout: 60000 })
      .catch(async (e) => {
        throw new Error(`${e}; the page says: ${await tab.textContent('.status')}`);
      });
    await tab.click('.next');
    await tab.waitForFunction(() => (window as unknown as { neridUpdater?: { lastRun?: unknown } }).neridUpdater?.lastRun !== undefined,
      undefined, { timeout: 600000 });
    const run = await tab.evaluate(() => (window as unknown as { neridUpdater: { lastRun: object } }).neridUpdater.lastRun);
    const status = await tab.textContent('.status');
    console.log(JSON.stringify({ ...run, status, dump }));
  } finally {
    await browser.close();
    server.close();
    await new Promise<void>((resolve) => {
      sim.once('exit', () => resolve());
      sim.kill('SIGTERM');
    });
  }
}

main().then(
  () => process.exit(0),
  (e) => {
    console.error(String(e));
    process.exit(1);
  },
);
