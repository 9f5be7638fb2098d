// The support report the page's "Copy details" puts on the clipboard: plain text a customer can paste into a message,
// with the page and the package (name, version, digest), the browser, the status line, and each device's identity,
// state, result, reason, failed line, re-sends, pace and time. Labels are English (the reader is the vendor's
// support); the words the page showed are quoted as shown. Pure function.
import { toHex } from './bytes';
import type { LineRef } from './device';
import { Pace } from './session';

export interface ReportDevice {
  caption: string; // the row's first line
  state: string; // the row's words before any run (update needed, not required, not supported)
  result?: string; // the row's words after its last run, when it was in one
  line?: LineRef; // the line the last run failed or stopped at
  lines: number; // the lines a run writes (flash and EEPROM)
  resends: number;
  pace?: Pace;
  ms?: number; // the last run's time for this device
}

export interface ReportInput {
  page: string; // where the page was opened from
  when: Date;
  browser: string;
  packageName: string; // the caption: name, version, variant and modification
  digest?: Uint8Array; // the package's SHA-256 record, when it carries one
  packageError?: string; // the red line of a refused package
  status: string; // the status line as shown
  devices: ReportDevice[];
}

const kPaceWords: Record<Pace, string> = {
  [Pace.LineRate]: "the line's rate",
  [Pace.Window]: "the window's pace (after a missed line)",
};

export function supportReport(r: ReportInput): string {
  const out = [
    'Firmware update details',
    `Page: ${r.page}`,
    `Time: ${r.when.toISOString()}`,
    `Browser: ${r.browser}`,
    `Package: ${r.packageName}`,
    `Package digest: ${r.digest ? 'SHA-256 ' + toHex(r.digest) : 'none'}`,
  ];
  if (r.packageError !== undefined) out.push(`Package refused: ${r.packageError}`);
  out.push(`Status: ${r.status}`, `Devices: ${r.devices.length}`);
  r.devices.forEach((d, i) => {
    out.push(`Device ${i + 1}: ${d.caption}`, `  state: ${d.state}`);
    if (d.result === undefined) return;
    out.push(`  result: ${d.result}`);
    if (d.line) out.push(`  line: ${d.line.memory} ${d.line.index} (of ${d.lines} lines in all)`);
    out.push(`  re-sends: ${d.resends}`);
    if (d.pace !== undefined) out.push(`  pace: ${kPaceWords[d.pace]}`);
    if (d.ms !== undefined) out.push(`  time: ${(d.ms / 1000).toFixed(1)} s`);
  });
  return out.join('\n') + '\n';
}
