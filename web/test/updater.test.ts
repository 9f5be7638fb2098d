// The page's behaviour (the Updater, as the native window behaves) in Node against `nerid sim`, through a view that
// records what the page would show: three devices found and judged, the one that needs it programmed on Next with the
// truthful status; a device pulled out mid-run fails with its reason while the others finish; a Russian package
// speaks Russian; a package with one changed byte shows the red line and asks no device.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, afterEach, describe, test } from 'node:test';

import { Lang } from '../src/engine/cp1251';
import { Updater, type OpenPort, type PortHandle, type PortSource } from '../src/updater';
import { RecordedView } from './recorded_view';
import { clock, PortGone, PtyPort } from './node_port';
import { removeWork, samplePackage, startSim, stopSim, verify, type Sim } from './sim_harness';

// The simulators' ports, granted to the page as a browser grants ports.
function source(paths: string[]): PortSource {
  const handles: PortHandle[] = paths.map((path) => ({ open: async (): Promise<OpenPort> => new PtyPort(path) }));
  return { ports: async () => handles, isPortFailure: (e) => e instanceof PortGone };
}

// Ports granted one by one, as the user picks them in the browser's chooser: each is listed from then on and told to
// the page.
function chooser(page: () => Updater) {
  const granted: PortHandle[] = [];
  let lists = 0;
  return {
    source: { ports: async () => (++lists, [...granted]), isPortFailure: (e: unknown) => e instanceof PortGone } as PortSource,
    lists: () => lists,
    pick(path: string): PortHandle {
      const h: PortHandle = { open: async (): Promise<OpenPort> => new PtyPort(path) };
      granted.push(h);
      page().portAdded(h);
      return h;
    },
  };
}

// The row of the device with identification number id (as the row shows it, eight hex digits).
const row = (view: RecordedView, id: number) => view.rows.find((r) => r.lines[0].includes(id.toString(16).padStart(8, '0')))!;

async function until(done: () => boolean, ms: number): Promise<boolean> {
  const end = performance.now() + ms;
  while (!done() && performance.now() < end) await clock.sleep(20);
  return done();
}

after(removeWork);

// Every page made by a test is closed after it: a page with devices listed keeps looking for ports added later.
const pages: Updater[] = [];
const made = (p: Updater) => (pages.push(p), p);
afterEach(() => {
  for (const p of pages.splice(0)) p.close();
});

describe('the page', () => {
  test('finds three devices, programs the one that needs it, and says so', async () => {
    const pkg = samplePackage('en');
    const sims: Sim[] = [await startSim(1), await startSim(1, ['--version', '9.99']), await startSim(1, ['--type', '99'])];
    const view = new RecordedView();
    const page = made(new Updater(view, source(sims.map((s) => s.ports[0])), clock));
    assert.equal(page.start(new Uint8Array(readFileSync(pkg))), true);
    assert.equal(view.lang, Lang.English);
    assert.match(view.caption, /^SAMPLE v\.1\.05 \(isp\.\d+, izm\.\d+\)$/);
    assert.deepEqual(view.buttons, ['Next', 'Close']);
    assert.deepEqual(view.addPort, ['Add a device port…', true]);
    assert.equal(view.status, 'Search . . .');
    assert.ok(await until(() => view.rows.length === 3, 15000), view.status);
    assert.equal(view.status, 'Devices found: 3');
    const byText = (t: string) => view.rows.find((r) => r.lines.join('|').includes(t));
    const needs = view.rows.find((r) => r.lines.length === 1)!;
    assert.ok(needs.on && needs.enabled);
    assert.match(needs.lines[0], /^"SAMPLE" [0-9a-f]{8} v\.1\.00  \(isp\.[0-9a-f]+, izm\.[0-9a-f]+\)$/);
    const upToDate = byText('update is not required')!;
    assert.ok(!upToDate.on && upToDate.enabled);
    const other = byText('update not supported')!;
    assert.ok(!other.on && !other.enabled);
    assert.equal(view.nextEnabled, true);

    await page.next();
    assert.deepEqual(needs.lines.at(-1), 'update successful');
    assert.equal(needs.colour, 'green');
    assert.equal(view.status, 'Completed successfully (1 of 1 updated)');
    const positions = view.progress.flatMap((p) => ('position' in p ? [p.position] : []));
    assert.ok(positions.includes(1000), String(positions));
    assert.equal(positions.at(-1), 0);
    for (const s of sims) await stopSim(s);
    assert.equal(verify(sims[0], pkg)[0].holds_firmware, true);
    assert.equal(verify(sims[1], pkg)[0].lines_written, 0);
    assert.equal(verify(sims[2], pkg)[0].lines_written, 0);
  });

  test('a device pulled out mid-run fails with its reason, the other is updated', async () => {
    const pkg = samplePackage('pulled');
    const sims = [await startSim(1), await startSim(1, ['--fault', 'hangup=2'])];
    const view = new RecordedView();
    const page = made(new Updater(view, source(sims.map((s) => s.ports[0])), clock));
    page.start(new Uint8Array(readFileSync(pkg)));
    assert.ok(await until(() => view.rows.length === 2, 15000), view.status);
    await page.next();
    const texts = view.rows.map((r) => r.lines.at(-1)).sort();
    assert.deepEqual(texts, ['update error: the port went away (unplugged?)', 'update successful']);
    assert.equal(view.status, 'update error (1 of 2 updated)');
    for (const s of sims) await stopSim(s);
  });

  test('a Russian package speaks Russian', async () => {
    const pkg = samplePackage('ru', ['--cyrillic']);
    const sim = await startSim(1, ['--name', 'Тестер-1']);
    const view = new RecordedView();
    const page = made(new Updater(view, source(sim.ports), clock));
    page.start(new Uint8Array(readFileSync(pkg)));
    assert.equal(view.lang, Lang.Russian);
    assert.deepEqual(view.buttons, ['Продолжить', 'Закрыть']);
    assert.deepEqual(view.addPort, ['Добавить порт устройства…', true]);
    assert.deepEqual(view.titles, ['Найденые устройства:', 'Состояние обновления:']);
    assert.match(view.caption, /^Тестер-1 v\.1\.05 \(исп\.\d+, изм\.\d+\)$/);
    assert.ok(await until(() => view.rows.length === 1, 15000), view.status);
    assert.equal(view.status, 'Найдено: 1');
    assert.match(view.rows[0].lines[0], /^"Тестер-1" /);
    await page.next();
    assert.equal(view.rows[0].lines.at(-1), 'обновление успешно выполнено');
    assert.equal(view.status, 'Завершено (обновлено 1 из 1)');
    await stopSim(sim);
  });

  test('a port the user adds while a pass runs joins that pass', async () => {
    const pkg = samplePackage('added');
    const silent = await startSim(1, ['--fault', 'silent']); // keeps the first pass busy for its three tries
    const device = await startSim(1);
    let lists = 0;
    const granted: PortHandle[] = [{ open: async (): Promise<OpenPort> => new PtyPort(silent.ports[0]) }];
    const view = new RecordedView();
    const page = made(new Updater(
      view,
      { ports: async () => (++lists, [...granted]), isPortFailure: (e) => e instanceof PortGone },
      clock,
    ));
    page.start(new Uint8Array(readFileSync(pkg)));
    assert.ok(await until(() => lists === 1, 5000));
    const added: PortHandle = { open: async (): Promise<OpenPort> => new PtyPort(device.ports[0]) };
    granted.push(added); // as the browser lists a port once the user picked it
    page.portAdded(added);
    assert.ok(await until(() => view.rows.length === 1, 15000), view.status);
    assert.equal(lists, 1, 'found in the pass it joined, not in a later one');
    assert.equal(view.status, 'Devices found: 1');
    await stopSim(silent);
    await stopSim(device);
  });

  test('a first visit says what to do; a port added at any time is listed; a failed device runs again', async () => {
    const pkg = samplePackage('anytime');
    // Refuses flash line 1 six times: every try of the first run, none of the second.
    const flaky = await startSim(1, ['--fault', 'drop=1x6', '--id', '101']);
    const second = await startSim(1, ['--id', '102']);
    const afterRun = await startSim(1, ['--id', '103']);
    const silent = await startSim(1, ['--fault', 'silent']);
    const view = new RecordedView();
    const ports = chooser(() => page);
    const page: Updater = made(new Updater(view, ports.source, clock));
    page.start(new Uint8Array(readFileSync(pkg)));
    assert.ok(await until(() => view.guide !== undefined, 5000), view.status);
    assert.equal(view.status, "Add the device's port to begin.");
    assert.match(view.guide!, /press "Add a device port…" and pick its port/);
    assert.deepEqual(view.addPort, ['Add a device port…', true]);
    assert.equal(view.moving(), false, 'nothing to search: the bar stands still');
    await clock.sleep(700);
    assert.equal(view.moving(), false);

    ports.pick(flaky.ports[0]);
    assert.ok(await until(() => view.rows.length === 1, 15000), view.status);
    assert.equal(view.guide, undefined);
    assert.equal(view.moving(), false);
    ports.pick(second.ports[0]); // after the list
    assert.ok(await until(() => view.rows.length === 2, 15000), view.status);
    assert.equal(view.status, 'Devices found: 2');
    ports.pick(silent.ports[0]);
    assert.ok(await until(() => view.status.startsWith('No device answered'), 15000), view.status);
    assert.equal(view.rows.length, 2);

    await page.next();
    assert.equal(view.status, 'update error (1 of 2 updated)');
    assert.match(row(view, 101).lines[1], /^update error: /);
    assert.ok(row(view, 101).on && row(view, 101).enabled, 'a failed device is chosen again');
    assert.ok(!row(view, 102).on && !row(view, 102).enabled);
    assert.equal(view.nextEnabled, true);
    assert.deepEqual(view.details, ['Copy details', true]);

    ports.pick(afterRun.ports[0]); // after the run
    assert.ok(await until(() => view.rows.length === 3, 15000), view.status);
    assert.ok(row(view, 103).on && row(view, 103).enabled);
    await page.next();
    assert.equal(view.status, 'Completed successfully (2 of 2 updated)');
    for (const s of [flaky, second, afterRun, silent]) await stopSim(s);
    for (const s of [flaky, second, afterRun]) {
      assert.equal(verify(s, pkg)[0].holds_firmware, true, s.dump);
      assert.equal(verify(s, pkg)[0].resets, 1, s.dump);
    }
    assert.equal(verify(silent, pkg)[0].lines_written, 0);

    // The report names the package, its digest and every device with its last result, line and re-sends.
    await page.copyDetails('file:///updater.html', 'Test browser');
    const report = view.copied[0];
    assert.match(report, /^Firmware update details\nPage: file:\/\/\/updater\.html\nTime: \S+\nBrowser: Test browser\n/);
    assert.match(report, /\nPackage: SAMPLE v\.1\.05 \(isp\.\d+, izm\.\d+\)\nPackage digest: SHA-256 [0-9a-f]{64}\n/);
    assert.match(report, /\nStatus: Completed successfully \(2 of 2 updated\)\nDevices: 3\n/);
    assert.match(report, new RegExp(`Device 1: "SAMPLE" 00000065.*\n  state: update needed\n  result: update successful\n  re-sends: 0\n`));
    assert.deepEqual(view.details, ['Details copied', true]);
  });

  test('Close during a run asks; a yes stops each device after its line, and the tab that stays says so', async () => {
    const pkg = samplePackage('closing', [], 16384); // 256 lines: a run long enough to close in
    const sim = await startSim(1);
    const view = new RecordedView();
    const page = made(new Updater(view, source(sim.ports), clock));
    page.start(new Uint8Array(readFileSync(pkg)));
    assert.ok(await until(() => view.rows.length === 1, 15000), view.status);
    assert.equal(page.leaveNeedsAsking(), false);
    const run = page.next();
    assert.ok(await until(() => view.progress.some((p) => 'position' in p && p.position > 100), 15000));
    assert.equal(page.leaveNeedsAsking(), true);
    view.answers = [false, true];
    page.close(); // no: the run goes on
    assert.equal(view.questions.length, 1);
    assert.match(view.questions[0], /^Devices are being updated\. Stop now\?/);
    assert.equal(view.status, 'Downloading update . . .');
    page.close(); // yes
    assert.equal(view.status, 'Stopping after the current lines . . .');
    assert.equal(view.leaves, 0, 'the page leaves only once its devices have stopped');
    await run;
    assert.equal(view.status, 'Stopped. Close this tab, or reload the page to search again.');
    assert.equal(view.leaves, 1);
    assert.deepEqual(view.progress.at(-1), { position: 0 });
    assert.equal(view.nextEnabled, false);
    assert.equal(view.addPort[1], false);
    assert.equal(page.leaveNeedsAsking(), false);
    assert.match(view.rows[0].lines[1], /^update error: /);
    await stopSim(sim);
    const board = verify(sim, pkg)[0];
    assert.equal(board.resets, 0);
    assert.ok(board.lines_written > 0);
  });

  test('Close while searching stops the search and the bar at once', async () => {
    const pkg = samplePackage('closesearch');
    const silent = await startSim(1, ['--fault', 'silent']);
    const view = new RecordedView();
    const ports = chooser(() => page);
    const page: Updater = made(new Updater(view, ports.source, clock));
    page.start(new Uint8Array(readFileSync(pkg)));
    ports.pick(silent.ports[0]);
    assert.ok(await until(() => view.moving(), 5000));
    page.close();
    assert.equal(view.questions.length, 0);
    assert.equal(view.leaves, 1);
    assert.equal(view.moving(), false);
    assert.equal(view.status, 'Stopped. Close this tab, or reload the page to search again.');
    const lists = ports.lists();
    await clock.sleep(1500);
    assert.equal(ports.lists(), lists, 'no pass after Close');
    await stopSim(silent);
  });

  test('a port another page still holds is asked again until it opens', async () => {
    const pkg = samplePackage('held');
    const free = await startSim(1);
    const held = await startSim(1);
    let refusals = 3; // the closing page lets go of the port after three tries
    const handles: PortHandle[] = [
      { open: async (): Promise<OpenPort> => new PtyPort(free.ports[0]) },
      {
        open: async (): Promise<OpenPort> => {
          if (refusals-- > 0) throw new PortGone('held by another page');
          return new PtyPort(held.ports[0]);
        },
      },
    ];
    const view = new RecordedView();
    const page = made(new Updater(view, { ports: async () => handles, isPortFailure: (e) => e instanceof PortGone }, clock));
    page.start(new Uint8Array(readFileSync(pkg)));
    assert.ok(await until(() => view.rows.length === 2, 15000), view.status);
    assert.equal(view.status, 'Devices found: 2');
    await stopSim(free);
    await stopSim(held);
  });

  test('a pass that finds no device says what the ports showed', async () => {
    const pkg = samplePackage('findings');
    const silent = await startSim(1, ['--fault', 'silent']);
    const other = await startSim(1, ['--fault', 'garbage']);
    const handles: PortHandle[] = [
      { open: async (): Promise<OpenPort> => new PtyPort(silent.ports[0]) },
      { open: async (): Promise<OpenPort> => new PtyPort(other.ports[0]) },
      {
        open: async (): Promise<OpenPort> => {
          throw new PortGone('held by another tab');
        },
      },
    ];
    const view = new RecordedView();
    const page = made(new Updater(view, { ports: async () => handles, isPortFailure: (e) => e instanceof PortGone }, clock));
    page.start(new Uint8Array(readFileSync(pkg)));
    assert.ok(await until(() => view.findings.length > 0, 15000), view.status);
    assert.equal(view.status, 'Search . . .'); // the window's own line stays; the findings come under the list
    assert.deepEqual(view.findings, [
      'Ports searched: 3.',
      'Did not answer: 1 (the device is off, on another port, or not in its bootloader).',
      'Held by another program or tab: 1 (close it, then add the port again).',
      'Answer, but not as a bootloader: 1 (the device may not be in its bootloader: its own program runs, or it needs ' +
        'its power switched off and on).',
    ]);
    assert.equal(view.rows.length, 0);
    await stopSim(silent);
    await stopSim(other);
  });

  test('a package with one changed byte shows the red line and asks no device', async () => {
    const bytes = new Uint8Array(readFileSync(samplePackage('damaged')));
    bytes[bytes.length - 60] ^= 0x01; // inside the data, in front of the digest record
    const sim = await startSim(1);
    const view = new RecordedView();
    const page = made(new Updater(view, source(sim.ports), clock));
    assert.equal(page.start(bytes), false);
    assert.equal(view.status, 'Error [0x0305]: Data corrupted.');
    assert.equal(view.statusColour, 'red');
    assert.equal(view.lang, Lang.English);
    assert.equal(view.addPort[1], false);
    await clock.sleep(1500); // a search, had one started, would have asked the device by now
    assert.equal(view.rows.length, 0);
    assert.equal(view.nextEnabled, false);
    await stopSim(sim);
    const dump = JSON.parse(readFileSync(sim.dump, 'utf8'));
    assert.deepEqual(dump.devices[0].frames, []); // not even an identity request
  });
});
