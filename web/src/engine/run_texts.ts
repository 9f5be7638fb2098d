// Why a device's programming failed and its words, by the one rule and the one table the native window and tools are
// built from (bootloader/fail_reasons.json): how the pass ended, why its port did not open, what one identity
// request after a failed line found. Pure functions.
import kinds from '../../../base/kinds.json';
import { probe, rule, words } from '../../../bootloader/fail_reasons.json';
import { Lang } from './cp1251';

export type FailReason = keyof typeof words;
// The names come from the table the native enumerations are made from (base/kinds.json): a name that is not there
// fails this build, and one added there is known here at once.
// How a pass that did not program its device ended, as the native workers name it (the page's own ends are mapped
// onto these by the updater).
export type PassEnd = Exclude<keyof typeof kinds.TProgEnd, 'Programmed'>;
// Why a port did not open.
export type PortFault = keyof typeof kinds.TPortFault;
// What the identity request after a failed line found.
export type ProbeFinding = keyof typeof kinds.TProbeFinding;

interface Case {
  answered?: boolean;
  sameDevice?: boolean;
  end?: string;
  open?: string;
  finding?: string;
}
// The first row whose fields among keys each equal the case's (a field the row leaves out matches anything).
function first<R extends Case>(rows: R[], c: Case, keys: Array<keyof Case>): R | undefined {
  return rows.find((r) => keys.every((k) => r[k] === undefined || r[k] === c[k]));
}

// What the identity request after a failed line found: whether a device answered, whether it is the one whose line
// failed (another there means that one was pulled out), and why the port did not open.
export function probeFindingOf(answered: boolean, open?: PortFault, sameDevice = true): ProbeFinding {
  const row = first(probe as Array<Case & { finding: string }>, { answered, sameDevice, open }, [
    'answered',
    'sameDevice',
    'open',
  ]);
  return (row?.finding ?? 'Silent') as ProbeFinding;
}

export function failReasonOf(end: PassEnd, open?: PortFault, finding?: ProbeFinding): FailReason {
  const row = first(rule as Array<Case & { reason: string }>, { end, open, finding }, ['end', 'open', 'finding']);
  return (row?.reason ?? 'LineFailed') as FailReason;
}

export function failReasonText(why: FailReason, lang: Lang): string {
  return words[why][lang === Lang.English ? 1 : 0];
}
