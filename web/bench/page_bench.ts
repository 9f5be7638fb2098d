// The web updater's timing for nerid-bench: COUNT simulated devices at the line rate (nerid sim --baud 19200
// --write-ms 5) programmed by the page in Debian's Chromium through the browser's serial stack (test/serial_rig.sh:
// the simulators' terminals are the browser's only serial ports). Prints one JSON object: the run's milliseconds
// as the page measured them (first device's start to last one's end), its status line, the simulator's dump file.
// Usage: node page_bench.mjs --page UPDATER.html --count N --tools DIR --web DIR --work DIR [--fault KIND=ARG]
import { spawn } from 'node:child_process';
import { copyFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

import { launchRig, serveFolder } from '../test/rig';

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
// A fault of the simulated devices (nerid sim --fault), when given.
const fault = process.argv.includes('--fault') ? arg('--fault') : undefined;

async function main() {
  if (process.getuid?.() !== 0) throw new Error('page_bench: needs root (the browser runs in a private mount namespace)');
  mkdirSync(work, { recursive: true });
  const env = { ...process.env, XDG_RUNTIME_DIR: join(work, 'run') };
  mkdirSync(env.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });
  const dump = join(work, `page-dump-${count}.json`);
  const sim = spawn(join(tools, 'nerid'),
    ['sim', '--count', String(count), '--baud', '19200', '--write-ms', '5', '--dump', dump, ...(fault ? ['--fault', fault] : [])],
    { env, stdio: ['ignore', 'pipe', 'inherit'] });
  // Whatever way this script ends, the simulator ends with it.
  process.on('exit', () => sim.exitCode === null && sim.kill('SIGKILL'));
  const ports: string[] = [];
  for await (const line of createInterface({ input: sim.stdout! })) {
    ports.push(line);
    if (ports.length === count) break;
  }
  copyFileSync(page, join(work, 'updater.html'));
  const origin = await serveFolder(work);
  const { browser, tab } = await launchRig(webDir, ports, origin);
  try {
    await tab.goto(`${origin.url}/updater.html`);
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
    origin.close();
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
