// The updater's numbered UI texts (1..18) and the run's count in Russian and English, from the table the native
// window is built from (base/texts.json), and the printf-style formatting their patterns need (%s, %d, %x with an
// optional precision). Pure functions.
import { ui, updatedCount } from '../../../base/texts.json';
import { Lang } from './cp1251';

// Index 0 is text 1; the table is the one the native programs are built from. Blanks are part of the texts (text 7
// has two before the parenthesis).
const kTexts = ui as ReadonlyArray<readonly string[]>;

// Text id in lang; empty for an id outside 1..18.
export function langText(id: number, lang: Lang): string {
  const t = kTexts[id - 1];
  return t ? t[lang === Lang.English ? 1 : 0] : '';
}

// pattern with its conversions replaced by args in order: %s as text, %d as a decimal, %x as lower-case hex, a
// precision (%.2x) padding with zeros to that many digits.
export function format(pattern: string, ...args: Array<string | number>): string {
  let next = 0;
  return pattern.replace(/%(?:\.(\d+))?([sdx%])/g, (_, precision: string | undefined, kind: string) => {
    if (kind === '%') return '%';
    const v = args[next++];
    if (kind === 's') return String(v);
    const n = Math.trunc(Number(v));
    const digits = kind === 'x' ? (n >>> 0).toString(16) : String(n);
    return precision ? digits.padStart(Number(precision), '0') : digits;
  });
}

// " (7 of 8 updated)" / " (обновлено 7 из 8)": appended to the status line at the end of a run.
export function updatedCountText(updated: number, chosen: number, lang: Lang): string {
  return format(updatedCount[lang === Lang.English ? 1 : 0], updated, chosen);
}
