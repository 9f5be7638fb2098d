// The web updater in the demo: three simulated devices (one needs the update, one is up to date, one is of another
// type) programmed by the page in Debian's Chromium through the browser's serial stack (test/serial_rig.sh), with a
// screenshot of the page once the devices are listed and once the run has ended. Needs root.
// Usage: node page_demo.mjs --page UPDATER.html --name DEVICE_NAME --tools DIR --web DIR --work DIR --shots PREFIX
import { spawn, type ChildProcess } from 'node:child_process';
import { copyFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

import { launchRig, serveFolder } from '../test/rig';

const arg = (name: string) => {
  const at = process.argv.indexOf(name);
  if (at < 0 || at + 1 >= process.argv.length) throw new Error(`page_demo: ${name} is required`);
  return process.argv[at + 1];
};
const [page, name, tools, webDir, work, shots] = ['--page', '--name', '--tools', '--web', '--work', '--shots'].map(arg);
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
  copyFileSync(page, join(work, 'updater.html'));
  const origin = await serveFolder(work);
  const { browser, tab } = await launchRig(webDir, ports, origin, { width: 640, height: 520 });
  try {
    await tab.goto(`${origin.url}/updater.html`);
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
    origin.close();
  }
}

main().then(
  () => process.exit(0),
  (e) => {
    console.error(String(e));
    process.exit(1);
  },
);
