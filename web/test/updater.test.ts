// The page's behaviour (the Updater, as the native window behaves) in Node against `nerid sim`, through a view that
// records what the page would show: three devices found and judged, the one that needs it programmed on Next with the
// truthful status; a device pulled out mid-run fails with its reason while the others finish; a Russian package
// speaks Russian; a package with one changed byte shows the red line and asks no device.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, describe, test } from 'node:test';

import { Lang } from '../src/engine/cp1251';
import { Updater, type Colour, type OpenPort, type PortHandle, type PortSource, type RowView, type View } from '../src/updater';
import { clock, PortGone, PtyPort } from './node_port';
import { removeWork, samplePackage, startSim, stopSim, verify, type Sim } from './sim_harness';

class RecordedRow implements RowView {
  lines: string[] = [];
  on = false;
  enabled = true;
  colour: Colour = 'normal';
  toggle: () => void = () => {};
  setLines(lines: string[]) {
    this.lines = lines;
  }
  setChecked(on: boolean) {
    this.on = on;
  }
  checked() {
    return this.on;
  }
  setEnabled(on: boolean) {
    this.enabled = on;
  }
  setColour(c: Colour) {
    this.colour = c;
  }
  onToggle(handler: () => void) {
    this.toggle = handler;
  }
}

class RecordedView implements View {
  lang: Lang | undefined;
  caption = '';
  titles: string[] = [];
  status = '';
  statusColour: Colour = 'normal';
  buttons: string[] = [];
  addPort: [string, boolean] = ['', false];
  nextEnabled = false;
  progress: Array<{ marquee: true } | { position: number }> = [];
  rows: RecordedRow[] = [];
  setLanguage(lang: Lang) {
    this.lang = lang;
  }
  setCaption(text: string) {
    this.caption = text;
  }
  setTitles(devices: string, state: string) {
    this.titles = [devices, state];
  }
  setStatus(text: string, colour: Colour) {
    this.status = text;
    this.statusColour = colour;
  }
  setButtons(next: string, close: string) {
    this.buttons = [next, close];
  }
  setAddPort(text: string, shown: boolean) {
    this.addPort = [text, shown];
  }
  setNextEnabled(on: boolean) {
    this.nextEnabled = on;
  }
  setProgress(p: { marquee: true } | { position: number }) {
    this.progress.push(p);
  }
  clearRows() {
    this.rows = [];
  }
  addRow() {
    const r = new RecordedRow();
    this.rows.push(r);
    return r;
  }
}

// The simulators' ports, granted to the page as a browser grants ports.
function source(paths: string[]): PortSource {
  const handles: PortHandle[] = paths.map((path) => ({ open: async (): Promise<OpenPort> => new PtyPort(path) }));
  return { ports: async () => handles, isPortFailure: (e) => e instanceof PortGone };
}

async function until(done: () => boolean, ms: number): Promise<boolean> {
  const end = performance.now() + ms;
  while (!done() && performance.now() < end) await clock.sleep(20);
  return done();
}

after(removeWork);

describe('the page', () => {
  test('finds three devices, programs the one that needs it, and says so', async () => {
    const pkg = samplePackage('en');
    const sims: Sim[] = [await startSim(1), await startSim(1, ['--version', '9.99']), await startSim(1, ['--type', '99'])];
    const view = new RecordedView();
    const page = new Updater(view, source(sims.map((s) => s.ports[0])), clock);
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
    const page = new Updater(view, source(sims.map((s) => s.ports[0])), clock);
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
    const page = new Updater(view, source(sim.ports), clock);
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
    const page = new Updater(
      view,
      { ports: async () => (++lists, [...granted]), isPortFailure: (e) => e instanceof PortGone },
      clock,
    );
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

  test('a package with one changed byte shows the red line and asks no device', async () => {
    const bytes = new Uint8Array(readFileSync(samplePackage('damaged')));
    bytes[bytes.length - 60] ^= 0x01; // inside the data, in front of the digest record
    const sim = await startSim(1);
    const view = new RecordedView();
    const page = new Updater(view, source(sim.ports), clock);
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
