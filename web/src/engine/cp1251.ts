// Code page 1251, the 8-bit code of the names in packages and devices, as text: the table of the upper half (the lower
// half is ASCII) and the language choice's letters, from the file the native updaters are built from
// (base/cp1251.json). Pure functions.
import table from '../../../base/cp1251.json';

const kUpper = table.upper.map((h) => parseInt(h, 16));
const inRanges = (b: number, ranges: string[][]) =>
  ranges.some(([from, to]) => b >= parseInt(from, 16) && b <= parseInt(to, 16));

export function cp1251ToText(raw: Uint8Array): string {
  return Array.from(raw, (b) => String.fromCharCode(b < 0x80 ? b : kUpper[b - 0x80])).join('');
}

// The name's language: English (1) when it has at least as many Latin letters as Cyrillic ones, else Russian (0).
export function chooseLang(raw: Uint8Array): Lang {
  let latin = 0;
  let cyrillic = 0;
  for (const b of raw) {
    if (inRanges(b, table.latin)) ++latin;
    else if (inRanges(b, table.cyrillic)) ++cyrillic;
  }
  return latin >= cyrillic ? Lang.English : Lang.Russian;
}

export enum Lang {
  Russian = 0,
  English = 1,
}
