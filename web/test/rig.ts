// The driver's side of the browser rig (serial_rig.sh), shared by the tests, the benchmark and the demo: a local
// origin that serves the files of one folder, and Chromium started through the rig with given pseudo-terminals as its
// only serial ports. Before the caller gets a tab, a blank page of the origin checks that the browser shows exactly
// those ports: nothing runs that could reach another.
import { readFileSync, readlinkSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import type { AddressInfo } from 'node:net';
import { basename, join } from 'node:path';

type Chromium = typeof import('playwright-core')['chromium'];
export type Browser = Awaited<ReturnType<Chromium['launch']>>;
export type Tab = Awaited<ReturnType<Browser['newPage']>>;

export interface Origin {
  url: string;
  close(): void;
}

// Serves the files of folder (by name; anything else is 404) on 127.0.0.1; blank.html is written there first.
export async function serveFolder(folder: string): Promise<Origin> {
  writeFileSync(join(folder, 'blank.html'), '<!doctype html><title>ports</title>');
  const server = createServer((req, res) => {
    let body: Buffer;
    try {
      body = readFileSync(join(folder, basename(new URL(req.url ?? '/', 'http://x').pathname)));
    } catch {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end(body);
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${(server.address() as AddressInfo).port}`, close: () => server.close() };
}

// Chromium (NERID_CHROMIUM, else /usr/bin/chromium) through webDir/test/serial_rig.sh with the terminals the given
// port entries lead to as its only serial ports and origin granted all of them; throws when the browser shows another
// number of ports. The caller closes the browser.
export async function launchRig(webDir: string, portEntries: string[], origin: Origin, viewport?: { width: number; height: number }) {
  const { chromium } = createRequire(join(webDir, 'package.json'))('playwright-core') as { chromium: Chromium };
  const pts = portEntries.map((p) => readlinkSync(p));
  const browser = await chromium.launch({
    executablePath: join(webDir, 'test', 'serial_rig.sh'),
    // Nothing of the browser's own reaches the network (this machine has none to reach).
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
    env: { ...process.env, NERID_RIG_BROWSER: process.env.NERID_CHROMIUM ?? '/usr/bin/chromium', NERID_RIG_PTS: pts.join(' '), NERID_RIG_ORIGIN: origin.url },
  });
  try {
    const tab = await browser.newPage(viewport ? { viewport } : {});
    await tab.goto(`${origin.url}/blank.html`);
    const seen = await tab.evaluate(async () => (await (navigator as unknown as { serial: { getPorts(): Promise<unknown[]> } }).serial.getPorts()).length);
    if (seen !== pts.length) throw new Error(`the browser shows ${seen} serial ports, not the ${pts.length} of the test's own`);
    return { browser, tab };
  } catch (e) {
    await browser.close();
    throw e;
  }
}
