// The updater's behaviour in the page, as the native window behaves where a page can: the package checked at start
// (or the red line and nothing more), search passes over every granted port at once until a device answers, a row per
// device with its state, and on Next every checked device programmed in parallel with one progress bar and a result
// per row. Beyond the window: the first visit says what to do, a port granted at any time is searched and its device
// listed, failed devices can be run again, a run is not left silently, Close that cannot close the tab says what to
// do next. Its phase is the one state of engine/page_state.ts. It draws through a View and reaches ports through a
// PortSource, so that it runs in Node against the simulator as in the browser. One instance per page; everything
// runs on the page's one thread.
import timers from '../../app/window/timers.json';
import { chooseLang, cp1251ToText, Lang } from './engine/cp1251';
import { classifyDevice, DeviceState } from './engine/classify';
import { programDevice, ProgEnd, searchDevice, type LineRef, type ProgResult } from './engine/device';
import type { DeviceId } from './engine/frames';
import { checkPackage, PackageError, type BootLoaderInfo, type DataLine } from './engine/package';
import { PageEvent, pageLook, PagePhase, pageStep } from './engine/page_state';
import {
  addedNoDeviceText,
  addPortFirstText,
  findingsLines,
  noAdapterText,
  type PassFindings,
  addPortText,
  closeQuestionText,
  copiedText,
  copyDetailsText,
  guideText,
  noSerialText,
  slowerText,
  stoppedText,
  stoppingText,
} from './engine/page_texts';
import { supportReport, type ReportDevice } from './engine/report';
import { ReplyError } from './engine/frames';
import { kJudgedLook, rowLook, rowWords, type RowColour, type RowState } from './engine/row_look';
import { failReasonOf, failReasonText, probeFindingOf, type FailReason, type ProbeFinding } from './engine/run_texts';
import type { Clock, Pace, Port } from './engine/session';
import { format, langText, updatedCountText } from './engine/texts';

// A port the page may use; open() fails when it cannot be had (gone, or held by another program or page).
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

export type Colour = RowColour;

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
  // The first visit's guidance beside the empty list; undefined hides it.
  setGuide(text: string | undefined): void;
  // Why a search pass found no device on the granted ports, a line a finding; none hides it.
  setFindings(lines: string[]): void;
  // The control that copies the support report: its text, and whether it is offered.
  setDetails(text: string, shown: boolean): void;
  setNextEnabled(on: boolean): void;
  // Marquee while searching; else a position of 0 .. 1000.
  setProgress(p: { marquee: true } | { position: number }): void;
  // A new row, on top of the list.
  addRow(): RowView;
  // The page's own question (yes or no), asked before a run is stopped.
  ask(question: string): boolean;
  // Tries to close the page (a browser closes only a tab a script opened).
  leave(): void;
  // Puts text where the user can paste it (the clipboard, or a field to copy by hand); false when it could not.
  copy(text: string): Promise<boolean>;
}

// How the page reaches serial ports: it does, or it does not (and why: the page was opened from insecureOrigin, an
// http address; without one, the browser has no serial API).
export type SerialAccess = { ok: true } | { ok: false; insecureOrigin?: string };

// The window's timers are one-shots of one step (app/window/timers.json): each runs that long after the one before.
const kStepMs = timers.stepMs;
// A port that did not open (another page, a reloaded page not yet gone, held it) is asked again until this long
// after the page started.
const kHeldPortMs = 10000;

interface Outcome {
  updated: boolean;
  words: string; // the row's second line
  line?: LineRef;
  resends: number;
  pace?: Pace; // none when the port did not open
  ms: number;
}

interface Row {
  view: RowView;
  handle: PortHandle;
  id: DeviceId;
  state: DeviceState;
  caption: string;
  outcome?: Outcome;
  slower: boolean; // under way at the window's pace after a missed line
}

export class Updater {
  lang: Lang = Lang.Russian;
  private phase = PagePhase.Starting;
  private info: BootLoaderInfo | undefined;
  private digest: Uint8Array | undefined;
  private packageError: string | undefined;
  private statusText = ''; // the status line as shown, for the support report
  private lines: { flash: DataLine[]; eeprom: DataLine[] } | undefined;
  private rows: Row[] = [];
  private ranOnce = false;
  private startedAt = 0;
  // Ports asked at least once, ports the user added that wait for their search, ports that did not open (and when).
  private asked = new Set<PortHandle>();
  private added: PortHandle[] = [];
  private held = new Map<PortHandle, number>();
  private passAdd: ((h: PortHandle) => void) | undefined;
  // The last run's outcome, for whoever drives the page (tests, the benchmark): devices chosen, updated, and the
  // milliseconds from the first device's start to the last one's end.
  lastRun: { chosen: number; updated: number; failed: boolean; ms: number } | undefined;

  // system: the customer's operating system, for the advice when the browser's list shows no adapter.
  constructor(
    private readonly view: View,
    private readonly source: PortSource,
    private readonly clock: Clock,
    private readonly system: 'windows' | 'linux' | 'other' = 'other',
  ) {}

  // Checks the package; on success searches until devices answer. False when the package was refused. Without serial
  // access a good package gets the line that says why, and nothing more.
  start(packageBytes: Uint8Array, serial: SerialAccess = { ok: true }): boolean {
    this.startedAt = this.clock.now();
    const seen: { info?: BootLoaderInfo } = {};
    let ok = false;
    try {
      // The one check of the engine (as nerid info makes it): the digest before any byte is believed, then the
      // container, the header, the checksum and the cut into lines, so that no device is searched for a package
      // that could never be programmed.
      const contents = checkPackage(packageBytes, seen);
      this.lines = { flash: contents.flash, eeprom: contents.eeprom };
      this.digest = contents.digest;
      this.lang = chooseLang(contents.info.TX);
      ok = true;
    } catch (e) {
      this.lang = Lang.English;
      this.packageError = format(langText(2, this.lang), e instanceof PackageError ? e.message : String(e));
    }
    this.info = seen.info;
    this.setTexts();
    this.view.setCaption(this.caption());
    if (!ok) this.step(PageEvent.PackageRefused);
    else if (!serial.ok) this.step(PageEvent.SerialMissing, noSerialText(this.lang, serial.insecureOrigin));
    else {
      this.step(PageEvent.PackageGood);
      void this.after(kStepMs).then(() => this.searchUntilFound());
    }
    return ok;
  }

  // Whether leaving the page now would cut a run (the browser then asks first).
  leaveNeedsAsking(): boolean {
    return pageLook(this.phase).askBeforeLeaving;
  }

  // Close (or Escape): during a run, only after the page's own question; then nothing more runs, and where the tab
  // stays open the status line says what to do next.
  close(): void {
    if (pageLook(this.phase).askBeforeClose && !this.view.ask(closeQuestionText(this.lang))) return;
    this.step(PageEvent.Close);
    // A run under way ends at its devices' next line; the page leaves once it has (prog).
    if (this.phase !== PagePhase.Stopping) this.view.leave();
  }

  // A port the user added (the browser's chooser): it joins the pass under way, or is searched now, or once a run
  // has ended.
  portAdded(handle: PortHandle): void {
    if (!pageLook(this.phase).addPort || this.rows.some((r) => r.handle === handle)) return;
    if (!this.added.includes(handle)) this.added.push(handle);
    this.passAdd?.(handle);
    this.step(PageEvent.PortAdded);
  }

  // Next (or Enter): every checked device programmed at once. Resolves when the run has ended and its result is shown.
  async next(): Promise<void> {
    if (!pageLook(this.phase).nextAllowed || !this.rows.some((r) => r.view.checked())) return;
    this.step(PageEvent.Next);
    await this.after(kStepMs);
    await this.prog();
    await this.after(kStepMs);
    this.step(PageEvent.RunEnded);
    if (this.phase === PagePhase.Stopped) this.view.leave();
  }

  // The support report of what the page shows now, put on the clipboard (or where it can be copied by hand).
  async copyDetails(page = '', browser = ''): Promise<void> {
    if (await this.view.copy(this.details(page, browser))) this.view.setDetails(copiedText(this.lang), true);
  }

  details(page = '', browser = ''): string {
    const l = this.lang;
    const stateWords = (s: DeviceState) => rowWords(kJudgedLook[s], l) ?? 'update needed';
    const total = (this.lines?.flash.length ?? 0) + (this.lines?.eeprom.length ?? 0);
    return supportReport({
      page,
      browser,
      when: new Date(),
      packageName: this.caption(),
      digest: this.digest,
      packageError: this.packageError,
      status: this.statusText,
      devices: this.rows.map(
        (r): ReportDevice => ({
          caption: r.caption,
          state: stateWords(r.state),
          result: r.outcome?.words,
          line: r.outcome?.line,
          lines: total,
          resends: r.outcome?.resends ?? 0,
          pace: r.outcome?.pace,
          ms: r.outcome?.ms,
        }),
      ),
    });
  }

  private setStatus(text: string, colour: 'normal' | 'red' = 'normal'): void {
    this.statusText = text;
    this.view.setStatus(text, colour);
  }

  private caption(): string {
    const b = this.info;
    return format(langText(3, this.lang), b ? cp1251ToText(b.TX) : '', (b?.VP ?? 0) >> 8, (b?.VP ?? 0) & 0xff, b?.IP ?? 0, b?.IZ ?? 0);
  }

  private setTexts(): void {
    this.view.setTitles(langText(14, this.lang), langText(15, this.lang));
    this.view.setButtons(langText(17, this.lang), langText(18, this.lang));
    this.view.setLanguage(this.lang);
  }

  // The phase after event, and what the page shows for it; status: the line of a phase whose words come from outside.
  private step(event: PageEvent, status?: string): void {
    const from = this.phase;
    this.phase = pageStep(from, event);
    if (this.phase === from && status === undefined) return;
    const look = pageLook(this.phase);
    const l = this.lang;
    this.view.setAddPort(addPortText(l), look.addPort);
    this.view.setGuide(look.guide ? guideText(l) + '\n' + noAdapterText(l, this.system) : undefined);
    if (this.phase !== PagePhase.Searching) this.view.setFindings([]);
    if (this.phase !== PagePhase.Running) this.view.setProgress(look.marquee ? { marquee: true } : { position: 0 });
    this.view.setDetails(
      copyDetailsText(l),
      this.phase === PagePhase.Refused || (this.ranOnce && (this.phase === PagePhase.Listed || this.phase === PagePhase.Stopped)),
    );
    switch (this.phase) {
      case PagePhase.Refused:
        this.setStatus(this.packageError ?? '', 'red');
        break;
      case PagePhase.NoSerial:
        this.setStatus(status ?? '', 'red');
        break;
      case PagePhase.NoPort:
        this.setStatus(addPortFirstText(l));
        break;
      case PagePhase.Searching:
        this.setStatus(langText(16, l));
        break;
      case PagePhase.Listed:
        if (status !== undefined) this.setStatus(status);
        break;
      case PagePhase.Running:
        this.setStatus(langText(4, l));
        this.view.setProgress({ position: 0 });
        break;
      case PagePhase.Stopping:
        this.setStatus(stoppingText(l));
        break;
      case PagePhase.Stopped:
        this.setStatus(stoppedText(l));
        break;
      case PagePhase.Starting:
        break;
    }
    this.refreshRows();
  }

  private after(ms: number): Promise<void> {
    return this.clock.sleep(ms);
  }

  private async searchUntilFound(): Promise<void> {
    while (pageLook(this.phase).searches) {
      const { ports, found, findings } = await this.searchPass();
      if (!pageLook(this.phase).searches) return; // closed meanwhile
      if (found.length > 0) {
        await this.after(kStepMs);
        for (const f of found) this.addDevice(f.handle, f.id);
        this.step(PageEvent.PassFound, format(langText(6, this.lang), this.rows.length));
        void this.searchLate();
        return;
      }
      this.step(ports === 0 ? PageEvent.PassWithoutPorts : PageEvent.PassWithoutDevice);
      // Under the window's own "Search . . .", which stays: why this pass found nothing on the ports it asked.
      if (this.phase === PagePhase.Searching) this.view.setFindings(findingsLines(findings, this.lang));
      await this.after(2 * kStepMs); // the stop timer, then the start timer of the next pass
    }
  }

  // Asks the port for a device: its identity, or what the port showed when none answered: held elsewhere (it did
  // not open), silent, or an answer that is no bootloader's. A port that did not open is noted (and asked again while
  // the bound lasts), one that opened is no longer.
  private async look(handle: PortHandle): Promise<{ id?: DeviceId; seen: 'device' | 'busy' | 'silent' | 'notBootloader' }> {
    this.asked.add(handle);
    let port: OpenPort;
    try {
      port = await handle.open();
    } catch {
      if (!this.held.has(handle)) this.held.set(handle, this.clock.now());
      return { seen: 'busy' };
    }
    this.held.delete(handle);
    try {
      return { id: await searchDevice(port, this.clock), seen: 'device' };
    } catch (e) {
      const answered = e instanceof ReplyError && e.code !== 0x0100;
      return { seen: answered ? 'notBootloader' : 'silent' };
    } finally {
      await port.close().catch(() => {});
    }
  }

  // One pass: every granted port and every added one asked at once; the devices in the order they answered.
  private async searchPass(): Promise<{ ports: number; found: Array<{ handle: PortHandle; id: DeviceId }>; findings: PassFindings }> {
    const found: Array<{ handle: PortHandle; id: DeviceId }> = [];
    const findings: PassFindings = { asked: 0, silent: 0, busy: 0, notBootloader: 0 };
    const inPass = new Set<PortHandle>();
    const pending: Array<Promise<void>> = [];
    const ask = (handle: PortHandle) => {
      if (inPass.has(handle)) return;
      inPass.add(handle);
      pending.push(
        this.look(handle).then(({ id, seen }) => {
          ++findings.asked;
          if (id) found.push({ handle, id });
          else if (seen !== 'device') ++findings[seen];
        }),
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
    this.added.forEach(ask);
    // A port added while the pass runs joins it: wait until nothing is pending any more.
    for (let done = 0; done < pending.length; ) {
      const now = pending.length;
      await Promise.all(pending.slice(done, now));
      done = now;
    }
    this.passAdd = undefined;
    this.added = this.added.filter((h) => !found.some((f) => f.handle === h));
    return { ports: inPass.size, found, findings };
  }

  // Once devices are listed: a port the user adds, a granted port not seen before (an adapter plugged in again) and a
  // port that did not open while the bound lasts are searched, between runs, and their devices listed.
  private async searchLate(): Promise<void> {
    while (this.phase === PagePhase.Listed || this.phase === PagePhase.Running) {
      await this.after(3 * kStepMs);
      if (!pageLook(this.phase).searchesAdded) continue;
      let granted: PortHandle[] = [];
      try {
        granted = await this.source.ports();
      } catch {
        granted = [];
      }
      const listed = (h: PortHandle) => this.rows.some((r) => r.handle === h);
      const now = this.clock.now();
      const wanted = [
        ...this.added,
        ...granted.filter((h) => !this.asked.has(h)),
        ...granted.filter((h) => this.held.has(h) && now - this.startedAt < kHeldPortMs),
      ].filter((h, i, all) => all.indexOf(h) === i && !listed(h));
      if (wanted.length === 0) continue;
      const byUser = new Set(this.added);
      this.added = [];
      const ids = await Promise.all(wanted.map(async (h) => (await this.look(h)).id));
      let silentAdded = false;
      wanted.forEach((h, i) => {
        const id = ids[i];
        if (id && !listed(h)) this.addDevice(h, id);
        else if (!id && byUser.has(h)) silentAdded = true;
      });
      if (this.phase !== PagePhase.Listed) {
        // A run started meanwhile: its rows are fixed, the new ones wait (refreshRows) and the count comes after it.
        this.refreshRows();
        continue;
      }
      if (ids.some((id) => id)) this.setStatus(format(langText(6, this.lang), this.rows.length));
      else if (silentAdded) this.setStatus(addedNoDeviceText(this.lang));
      this.refreshRows();
    }
  }

  private addDevice(handle: PortHandle, id: DeviceId): void {
    // The name keeps its ten characters; a zero byte ends it.
    const raw = id.name.subarray(0, id.name.indexOf(0) < 0 ? id.name.length : id.name.indexOf(0));
    const caption = format(langText(7, this.lang), cp1251ToText(raw), id.id, id.verProg >> 8, id.verProg & 0xff, id.ispolnenieP, id.plateIzmP);
    const row: Row = { view: this.view.addRow(), handle, id, state: classifyDevice(id, this.info!), caption, slower: false };
    row.view.onToggle(() => this.checkBoxesClick());
    row.view.setChecked(rowLook(kJudgedLook[row.state]).checked);
    this.rows.push(row);
    this.showRow(row);
  }

  // A row's words and colour: its last run's result, or its state.
  private showRow(r: Row): void {
    const l = this.lang;
    if (r.slower) {
      r.view.setLines([r.caption, slowerText(l)]);
      r.view.setColour('normal');
      return;
    }
    const state: RowState = r.outcome ? (r.outcome.updated ? 'Programmed' : 'Failed') : kJudgedLook[r.state];
    const words = r.outcome ? r.outcome.words : rowWords(state, l);
    r.view.setLines(words === undefined ? [r.caption] : [r.caption, words]);
    r.view.setColour(rowLook(state).colour);
  }

  // Which rows take clicks: between runs, every device whose judged look takes one and that is not programmed yet. A
  // failed one may be chosen again: the page stays open after a run, where the window is only closed.
  private refreshRows(): void {
    const editable = pageLook(this.phase).rowsEditable;
    for (const r of this.rows) {
      const may = rowLook(kJudgedLook[r.state]).takesClick && !r.outcome?.updated;
      r.view.setEnabled(editable && may);
      if (!may) r.view.setChecked(false);
    }
    this.checkBoxesClick();
  }

  private checkBoxesClick(): void {
    this.view.setNextEnabled(pageLook(this.phase).nextAllowed && this.rows.some((r) => r.view.checked()));
  }

  private async prog(): Promise<void> {
    const lines = this.lines!;
    const chosen = this.rows.filter((r) => r.view.checked());
    const percents = new Map<Row, number>(chosen.map((r) => [r, 0]));
    let updated = 0;
    let failed = false;
    const t0 = this.clock.now();
    await Promise.all(
      chosen.map(async (r) => {
        const onProgress = (p: number) => {
          percents.set(r, p & 0xff);
          const sum = [...percents.values()].reduce((a, b) => a + b, 0);
          this.view.setProgress({ position: Math.floor((sum * 10) / chosen.length) });
        };
        const onSlower = () => {
          r.slower = true;
          this.showRow(r);
        };
        const started = this.clock.now();
        const { why, result } = await this.programOne(r.handle, lines, onProgress, onSlower);
        r.slower = false;
        r.outcome = {
          updated: why === undefined,
          words:
            (why === undefined
              ? rowWords('Programmed', this.lang)
              : rowWords('Failed', this.lang, failReasonText(why, this.lang))) ?? '',
          line: why === undefined ? undefined : result?.failedLine,
          resends: result?.resends ?? 0,
          pace: result?.pace,
          ms: this.clock.now() - started,
        };
        if (why === undefined) ++updated;
        else failed = true;
        r.view.setChecked(why !== undefined); // a failed device is chosen again for the next run
        this.showRow(r);
      }),
    );
    const ms = this.clock.now() - t0;
    this.ranOnce = true;
    await this.after(kStepMs);
    this.view.setProgress({ position: 0 });
    // "Completed successfully" only when every chosen device was programmed; either way how many were.
    const end = langText(failed ? 10 : 5, this.lang) + updatedCountText(updated, chosen.length, this.lang);
    if (this.phase !== PagePhase.Stopping) this.setStatus(end);
    this.lastRun = { chosen: chosen.length, updated, failed, ms };
  }

  // Programs one device; why undefined when it holds the package now, else why not.
  private async programOne(
    handle: PortHandle,
    lines: { flash: DataLine[]; eeprom: DataLine[] },
    onProgress: (p: number) => void,
    onSlower: () => void,
  ): Promise<{ why?: FailReason; result?: ProgResult }> {
    let port: OpenPort;
    try {
      port = await handle.open();
    } catch {
      return { why: failReasonOf('NotOpened') }; // the browser does not say why
    }
    let r: ProgResult;
    try {
      r = await programDevice(port, this.clock, lines, {
        onProgress,
        onSlower,
        stopped: () => this.phase !== PagePhase.Running,
        isPortFailure: (e) => this.source.isPortFailure(e),
      });
    } finally {
      await port.close().catch(() => {});
    }
    switch (r.end) {
      case ProgEnd.Programmed:
        return { result: r };
      case ProgEnd.PortFailed:
        // The browser said the port itself failed: what a look at the port afterwards would find.
        return { why: failReasonOf('LineFailed', undefined, 'PortGone'), result: r };
      case ProgEnd.NoIdentity:
        return { why: failReasonOf('NoIdentity'), result: r };
      case ProgEnd.ResetFailed:
        return { why: failReasonOf('ResetFailed'), result: r };
      case ProgEnd.Stopped:
        return { why: failReasonOf('Stopped'), result: r };
      case ProgEnd.LineFailed:
        return { why: failReasonOf('LineFailed', undefined, await this.probe(handle, r.device)), result: r };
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
