// The updater's behaviour in the page, as the native window behaves: the package checked at start (or the red line
// and nothing more), search passes over every granted port at once until a device answers, a row per device with its
// state, and on Next every checked device programmed in parallel with one progress bar and a result per row. It draws
// through a View and reaches ports through a PortSource, so that it runs in Node against the simulator as in the
// browser. One instance per page; everything runs on the page's one thread.
import { chooseLang, cp1251ToText, Lang } from './engine/cp1251';
import { classifyDevice, DeviceState } from './engine/classify';
import { programDevice, ProgEnd, searchDevice, type ProgResult } from './engine/device';
import type { DeviceId } from './engine/frames';
import { checkPackage, PackageError, type BootLoaderInfo, type DataLine } from './engine/package';
import {
  addPortText,
  failReasonOf,
  failReasonText,
  noSerialText,
  probeFindingOf,
  type FailReason,
  type ProbeFinding,
} from './engine/run_texts';
import type { Clock, Port } from './engine/session';
import { format, langText, updatedCountText } from './engine/texts';

// A port the page may use; open() fails when it cannot be had (gone, or held by another program).
export interface PortHandle {
  open(): Promise<OpenPort>;
}
export interface OpenPort extends Port {
  close(): Promise<void>;
}
export interface PortSource {
  // Every port granted to the page now.
  ports(): Promise<PortHandle[]>;
  // Whether an error of a port's call means the port itself failed (unplugged), not the device's answer.
  isPortFailure(e: unknown): boolean;
}

export type Colour = 'normal' | 'green' | 'red' | 'gray';

// One device row: its text lines (the device, then its state), its check box.
export interface RowView {
  setLines(lines: string[]): void;
  setChecked(on: boolean): void;
  checked(): boolean;
  setEnabled(on: boolean): void;
  setColour(c: Colour): void;
  onToggle(handler: () => void): void;
}

export interface View {
  setLanguage(lang: Lang): void; // the logo, and the page's language
  setCaption(text: string): void;
  setTitles(devices: string, state: string): void;
  setStatus(text: string, colour: Colour): void;
  setButtons(next: string, close: string): void;
  // The control that opens the browser's port chooser: its text, and whether it is offered.
  setAddPort(text: string, shown: boolean): void;
  setNextEnabled(on: boolean): void;
  // Marquee while searching; else a position of 0 .. 1000.
  setProgress(p: { marquee: true } | { position: number }): void;
  clearRows(): void;
  addRow(): RowView;
}

// The window's timers are one-shots of 100 ms: each step runs that long after the one before.
const kStepMs = 100;

interface Found {
  handle: PortHandle;
  id: DeviceId;
}

export class Updater {
  lang: Lang = Lang.Russian;
  private info: BootLoaderInfo | undefined;
  private lines: { flash: DataLine[]; eeprom: DataLine[] } | undefined;
  private found: Found[] = [];
  private rows: Array<{ view: RowView; state: DeviceState; caption: string }> = [];
  private runActive = false;
  private closed = false;
  private passAdd: ((h: PortHandle) => void) | undefined;
  // The last run's outcome, for whoever drives the page (tests, the benchmark): devices chosen, updated, and the
  // milliseconds from the first device's start to the last one's end.
  lastRun: { chosen: number; updated: number; failed: boolean; ms: number } | undefined;

  constructor(
    private readonly view: View,
    private readonly source: PortSource,
    private readonly clock: Clock,
  ) {}

  // Checks the package; on success searches until devices answer. False when the package was refused. Without serial
  // access (serial false) a good package gets the line that says where the page works, and nothing more.
  start(packageBytes: Uint8Array, serial = true): boolean {
    let ok = false;
    const seen: { info?: BootLoaderInfo } = {};
    try {
      // The one check of the engine (as nerid info makes it): the digest before any byte is believed, then the
      // container, the header, the checksum and the cut into lines, so that no device is searched for a package
      // that could never be programmed.
      const contents = checkPackage(packageBytes, seen);
      this.lines = { flash: contents.flash, eeprom: contents.eeprom };
      this.lang = chooseLang(contents.info.TX);
      this.setTexts();
      ok = true;
    } catch (e) {
      this.showFailure(e instanceof PackageError ? e.message : String(e));
    }
    const b = (this.info = seen.info);
    this.view.setCaption(
      format(langText(3, this.lang), b ? cp1251ToText(b.TX) : '', (b?.VP ?? 0) >> 8, (b?.VP ?? 0) & 0xff, b?.IP ?? 0, b?.IZ ?? 0),
    );
    if (ok && !serial) {
      this.view.setStatus(noSerialText(this.lang), 'red');
      this.view.setAddPort(addPortText(this.lang), false);
      return ok;
    }
    if (ok) void this.after(kStepMs).then(() => this.searchUntilFound());
    return ok;
  }

  // The page is closing: no new pass, no new line.
  close(): void {
    this.closed = true;
  }

  // A port the user added (the browser's chooser): it joins the pass under way, or the next one.
  portAdded(handle: PortHandle): void {
    this.passAdd?.(handle);
  }

  private setTexts(): void {
    this.view.setTitles(langText(14, this.lang), langText(15, this.lang));
    this.view.setStatus(langText(16, this.lang), 'normal');
    this.view.setButtons(langText(17, this.lang), langText(18, this.lang));
    this.view.setAddPort(addPortText(this.lang), true);
    this.view.setLanguage(this.lang);
  }

  private showFailure(code: string): void {
    this.lang = Lang.English;
    this.setTexts();
    this.view.setStatus(format(langText(2, this.lang), code), 'red');
    this.view.setAddPort(addPortText(this.lang), false); // no search is ever started
  }

  private after(ms: number): Promise<void> {
    return this.clock.sleep(ms);
  }

  private async searchUntilFound(): Promise<void> {
    this.view.setProgress({ marquee: true });
    while (!this.closed) {
      const found = await this.searchPass();
      if (found.length > 0) {
        await this.after(kStepMs);
        this.list(found);
        return;
      }
      await this.after(2 * kStepMs); // the stop timer, then the start timer of the next pass
    }
  }

  // One pass: every granted port asked at once; the devices in the order they answered.
  private async searchPass(): Promise<Found[]> {
    const found: Found[] = [];
    const asked = new Set<PortHandle>();
    const pending: Array<Promise<void>> = [];
    const ask = (handle: PortHandle) => {
      if (asked.has(handle)) return;
      asked.add(handle);
      pending.push(
        (async () => {
          let port: OpenPort | undefined;
          try {
            port = await handle.open();
            found.push({ handle, id: await searchDevice(port, this.clock) });
          } catch {
            // not found on this port: the pass goes on
          } finally {
            await port?.close().catch(() => {});
          }
        })(),
      );
    };
    this.passAdd = ask;
    let ports: PortHandle[] = [];
    try {
      ports = await this.source.ports();
    } catch {
      ports = []; // a failing list is an empty pass, repeated like any other
    }
    ports.forEach(ask);
    // A port added while the pass runs joins it: wait until nothing is pending any more.
    for (let done = 0; done < pending.length; ) {
      const now = pending.length;
      await Promise.all(pending.slice(done, now));
      done = now;
    }
    this.passAdd = undefined;
    return found;
  }

  private list(found: Found[]): void {
    const info = this.info!;
    this.found = found;
    this.view.setStatus(format(langText(6, this.lang), found.length), 'normal');
    this.view.setProgress({ position: 0 });
    this.view.clearRows();
    this.rows = found.map(({ id }) => {
      // The name keeps its ten characters; a zero byte ends it.
      const raw = id.name.subarray(0, id.name.indexOf(0) < 0 ? id.name.length : id.name.indexOf(0));
      const caption = format(
        langText(7, this.lang),
        cp1251ToText(raw),
        id.id,
        id.verProg >> 8,
        id.verProg & 0xff,
        id.ispolnenieP,
        id.plateIzmP,
      );
      const state = classifyDevice(id, info);
      const view = this.view.addRow();
      view.onToggle(() => this.checkBoxesClick());
      this.showRow(view, caption, state);
      return { view, state, caption };
    });
    this.checkBoxesClick();
  }

  private showRow(view: RowView, caption: string, state: DeviceState | 'programmed' | 'failed', why?: string) {
    const l = this.lang;
    switch (state) {
      case DeviceState.Needed:
        view.setLines([caption]);
        view.setChecked(true);
        view.setEnabled(true);
        view.setColour('normal');
        break;
      case DeviceState.NotRequired:
        view.setLines([caption, langText(8, l)]);
        view.setChecked(false);
        view.setEnabled(true);
        view.setColour('normal');
        break;
      case 'programmed':
        view.setLines([caption, langText(9, l)]);
        view.setChecked(false);
        view.setEnabled(false);
        view.setColour('green');
        break;
      case 'failed':
        view.setLines([caption, langText(10, l) + (why ? ': ' + why : '')]);
        view.setChecked(false);
        view.setEnabled(false);
        view.setColour('red');
        break;
      default:
        view.setLines([caption, langText(11, l)]);
        view.setChecked(false);
        view.setEnabled(false);
        view.setColour('gray');
        break;
    }
  }

  private checkBoxesClick(): void {
    // A second run while devices of the first are under way would fight over their ports.
    this.view.setNextEnabled(!this.runActive && this.rows.some((r) => r.view.checked()));
  }

  // Next: every checked device programmed at once. Resolves when the run has ended and its result is shown.
  async next(): Promise<void> {
    if (this.runActive || !this.rows.some((r) => r.view.checked())) return;
    this.runActive = true;
    this.view.setNextEnabled(false);
    for (const r of this.rows) r.view.setEnabled(false); // the selection is fixed from the press on
    await this.after(kStepMs);
    await this.prog();
    await this.after(kStepMs);
    this.runActive = false;
    this.checkBoxesClick();
  }

  private async prog(): Promise<void> {
    this.view.setStatus(langText(4, this.lang), 'normal');
    const lines = this.lines!;
    this.view.setProgress({ position: 0 });
    const chosen = this.rows.map((r, i) => ({ r, i })).filter(({ r }) => r.view.checked());
    const percents = new Map<number, number>(chosen.map(({ i }) => [i, 0]));
    let updated = 0;
    let failed = false;
    const t0 = this.clock.now();
    await Promise.all(
      chosen.map(async ({ r, i }) => {
        const onProgress = (p: number) => {
          percents.set(i, p & 0xff);
          const sum = [...percents.values()].reduce((a, b) => a + b, 0);
          this.view.setProgress({ position: Math.floor((sum * 10) / chosen.length) });
        };
        const why = await this.programOne(this.found[i].handle, lines, onProgress);
        if (why === undefined) {
          ++updated;
          this.showRow(r.view, r.caption, 'programmed');
        } else {
          failed = true;
          this.showRow(r.view, r.caption, 'failed', failReasonText(why, this.lang));
        }
      }),
    );
    const ms = this.clock.now() - t0;
    await this.after(kStepMs);
    this.view.setProgress({ position: 0 });
    // "Completed successfully" only when every chosen device was programmed; either way how many were.
    this.view.setStatus(
      langText(failed ? 10 : 5, this.lang) + updatedCountText(updated, chosen.length, this.lang),
      'normal',
    );
    this.lastRun = { chosen: chosen.length, updated, failed, ms };
  }

  // Programs one device; undefined when it holds the package now, else why not.
  private async programOne(
    handle: PortHandle,
    lines: { flash: DataLine[]; eeprom: DataLine[] },
    onProgress: (p: number) => void,
  ): Promise<FailReason | undefined> {
    let port: OpenPort;
    try {
      port = await handle.open();
    } catch {
      return failReasonOf('NotOpened'); // the browser does not say why
    }
    let r: ProgResult;
    try {
      r = await programDevice(port, this.clock, lines, onProgress, () => this.closed, (e) => this.source.isPortFailure(e));
    } finally {
      await port.close().catch(() => {});
    }
    switch (r.end) {
      case ProgEnd.Programmed:
        return undefined;
      case ProgEnd.PortFailed:
        // The browser said the port itself failed: what a look at the port afterwards would find.
        return failReasonOf('LineFailed', undefined, 'PortGone');
      case ProgEnd.NoIdentity:
        return failReasonOf('NoIdentity');
      case ProgEnd.ResetFailed:
        return failReasonOf('ResetFailed');
      case ProgEnd.Stopped:
        return failReasonOf('Stopped');
      case ProgEnd.LineFailed:
        return failReasonOf('LineFailed', undefined, await this.probe(handle, r.device));
    }
  }

  // After a failed line, one identity request tells a device that still answers (it refused the line) from one that
  // went silent and from a port that went away (a port the browser cannot open, or whose calls fail, is gone; another
  // device there means the first was pulled out).
  private async probe(handle: PortHandle, failed: DeviceId | undefined): Promise<ProbeFinding> {
    let port: OpenPort;
    try {
      port = await handle.open();
    } catch {
      return probeFindingOf(false, 'NoSuchPort');
    }
    try {
      const now = await searchDevice(port, this.clock);
      return probeFindingOf(true, undefined, now.id === failed?.id);
    } catch (e) {
      return probeFindingOf(false, this.source.isPortFailure(e) ? 'NoSuchPort' : undefined);
    } finally {
      await port.close().catch(() => {});
    }
  }
}
