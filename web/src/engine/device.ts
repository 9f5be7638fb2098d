// What the updater does with one device over a port, as the native workers do it: the search (one identity
// request, three tries) and the programming pass (identity, every flash line, every EEPROM line, kTriesPerLine tries a
// line, a pause, then the reset, sent only after every line was written). How a pass ended is a value (ProgEnd).
// A pass starts at the line's own rate and goes on at the window's pace from the first line that needed a re-send:
// a device that loses a request sent right after its reply then costs one re-send, not one on every line.
import { Command, decodeDeviceId, eepromFrame, flashFrame, frame, type DeviceId } from './frames';
import type { DataLine } from './package';
import {
  kProgSession,
  kResetPauseMs,
  kSearchSession,
  kTriesPerLine,
  Pace,
  sendWaitMs,
  session,
  type Clock,
  type Port,
} from './session';

export async function searchDevice(port: Port, clock: Clock): Promise<DeviceId> {
  const { reply } = await session(port, clock, frame(Command.Identity), kSearchSession);
  return decodeDeviceId(reply);
}

export enum ProgEnd {
  Programmed, // every line written and the reset sent
  NoIdentity, // the device did not answer its identity request
  LineFailed, // a line failed kTriesPerLine times in a row: failedLine
  Stopped, // stopped before a line (the page is closing): failedLine is the line not written
  ResetFailed, // every line written, the reset was not taken
  PortFailed, // the port itself failed (unplugged): failedLine is the line under way, if any
}

export interface LineRef {
  memory: 'flash' | 'eeprom';
  index: number;
}

export interface ProgResult {
  end: ProgEnd;
  device?: DeviceId; // what answered the identity request
  failedLine?: LineRef;
  resends: number;
  pace: Pace; // the pace the pass ended at
  error?: unknown; // the last failure, for whoever words it
}

// The percent of line i of the run's last index d, rounded half to even as the native workers round it.
export function progPercent(i: number, d: number): number {
  if (d === 0) return 100;
  const x = (i * 100) / d;
  const r = Math.round(x);
  return Math.abs(x - Math.trunc(x)) === 0.5 && r % 2 !== 0 ? r - 1 : r;
}

// Whether an error is the port's own (the adapter's), not a reply that failed the rules.
export type IsPortFailure = (e: unknown) => boolean;

// What a pass tells its caller as it goes, and asks of it.
export interface ProgHooks {
  onProgress(percent: number): void; // after each line written
  onSlower(): void; // the pass goes on at the window's pace from now on
  stopped(): boolean; // asked before each line: true ends the pass there (Stopped)
  isPortFailure: IsPortFailure;
}

export async function programDevice(
  port: Port,
  clock: Clock,
  lines: { flash: DataLine[]; eeprom: DataLine[] },
  hooks: ProgHooks,
): Promise<ProgResult> {
  const { isPortFailure } = hooks;
  const result: ProgResult = { end: ProgEnd.NoIdentity, resends: 0, pace: Pace.LineRate };
  const slower = () => {
    if (result.pace === Pace.Window) return;
    result.pace = Pace.Window;
    hooks.onSlower();
  };
  const exchange = async (request: Uint8Array) => {
    const r = await session(port, clock, request, kProgSession, result.pace);
    result.resends += r.resends;
    if (r.resends > 0 && result.pace === Pace.LineRate) {
      slower();
      // The re-sent request was answered at the line's rate: the breath the window's pace would have left after it
      // comes before the next request.
      await clock.sleep(sendWaitMs(request.length));
    }
    return r.reply;
  };
  try {
    result.device = decodeDeviceId(await exchange(frame(Command.Identity)));
  } catch (e) {
    result.error = e;
    if (isPortFailure(e)) result.end = ProgEnd.PortFailed;
    return result;
  }
  const d = Math.max(lines.flash.length + lines.eeprom.length - 1, 0);
  const memories: Array<[LineRef['memory'], DataLine[], number]> = [
    ['flash', lines.flash, 0],
    ['eeprom', lines.eeprom, lines.flash.length],
  ];
  for (const [memory, list, before] of memories) {
    for (let i = 0; i < list.length; ++i) {
      if (hooks.stopped()) return { ...result, end: ProgEnd.Stopped, failedLine: { memory, index: i } };
      const request = memory === 'flash' ? flashFrame(list[i].A, list[i].D) : eepromFrame(list[i].A, list[i].D);
      for (let failures = 0; ; ) {
        try {
          await exchange(request);
          break;
        } catch (e) {
          result.error = e;
          if (isPortFailure(e)) return { ...result, end: ProgEnd.PortFailed, failedLine: { memory, index: i } };
          if (++failures >= kTriesPerLine) return { ...result, end: ProgEnd.LineFailed, failedLine: { memory, index: i } };
          ++result.resends;
          slower();
        }
      }
      hooks.onProgress(progPercent(before + i, d));
    }
  }
  await clock.sleep(kResetPauseMs);
  try {
    await exchange(frame(Command.Reset));
  } catch (e) {
    result.error = e;
    return { ...result, end: isPortFailure(e) ? ProgEnd.PortFailed : ProgEnd.ResetFailed };
  }
  return { ...result, end: ProgEnd.Programmed };
}
