// The web updater in the demo: three simulated devices (one needs the update, one is up to date, one is of another
// type) programmed by the page in Debian's Chromium through the browser's serial stack (test/serial_rig.sh), with a
// screenshot of the page once the devices are listed and once the run has ended. Needs root.
// Usage: node page_demo.mjs --page UPDATER.html --name DEVICE_NAME --tools DIR --web DIR --work DIR --shots PREFIX
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdirSync, readFileSync, readlinkSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import type { AddressInfo } from 'node:net';
import { basename, join } from 'node:path';
import { createInterface } from 'node:readline';

const arg = (name: string) => {
  const at = process.argv.indexOf(name);
  if (at < 0 || at + 1 >= process.argv.length) throw new Error(`page_demo: ${name} is required`);
  return process.argv[at + 1];
};
const [page, name, tools, webDir, work, shots] = ['--page', '--name', '--tools', '--web', '--work', '--shots'].map(arg);
const { chromium } = createRequire(join(webDir, 'package.json'))('playwright-core') as typeof import('playwright-core');
const env = { ...process.env, XDG_RUNTIME_DIR: join(work, 'run') };
const sims: ChildProcess[] = [];
process.on('exit', () => sims.forEach((s) => s.exitCode === null && s.kill('SIGKILL')));

// One simulated device; its port once registered.
async function sim(flags: string[]): Promise<string> {
  const p = spawn(join(tools, 'nerid'), ['sim', '--name', name, ...flags], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  sims.push(p);
  for await (const line of createInterface({ input: p.stdout! })) return line;
  throw new Error('page_demo: nerid sim did not start');
}

async function main() {
  mkdirSync(env.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });
  const ports = [
    await sim(['--version', '1.04', '--id', '0x00A10001', '--baud', '19200']),
    await sim(['--version', '1.05', '--id', '0x00A10002']),
    await sim(['--type', '9', '--version', '2.00', '--id', '0x00A10003']),
  ];
  const server = createServer((req, res) => {
    const file = basename(new URL(req.url ?? '/', 'http://x').pathname) === 'updater.html' ? page : join(work, 'blank.html');
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end(readFileSync(file));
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
    const tab = await browser.newPage({ viewport: { width: 640, height: 520 } });
    await tab.goto(`${origin}/blank.html`);
    const seen = await tab.evaluate(async () => (await (navigator as unknown as { serial: { getPorts(): Promise<unknown[]> } }).serial.getPorts()).length);
    if (seen !== pts.length) throw new Error(`page_demo: the browser sees ${seen} ports, not the ${pts.length} of the simulators`);
    await tab.goto(`${origin}/updater.html`);
    await tab.waitForFunction(() => document.querySelectorAll('.row').length === 3, undefined, { timeout: 30000 });
    await tab.screenshot({ path: `${shots}-web-2-devices-listed.png` });
    console.log(`   screenshot ${shots}-web-2-devices-listed.png`);
    await tab.click('.next');
    await tab.waitForFunction(() => (window as unknown as { neridUpdater?: { lastRun?: unknown } }).neridUpdater?.lastRun !== undefined,
      undefined, { timeout: 120000 });
    await tab.waitForTimeout(300); // the status line after the run's last step
    await tab.screenshot({ path: `${shots}-web-4-finished.png` });
    console.log(`   screenshot ${shots}-web-4-finished.png`);
    console.log(`   the page says: ${await tab.textContent('.status')}`);
  } finally {
    await browser.close();
    server.close();
  }
}

main().then(
  () => process.exit(0),
  (e) => {
    console.error(String(e));
    process.exit(1);
  },
);
