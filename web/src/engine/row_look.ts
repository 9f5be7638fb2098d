// How a device's row shows its state, by the table the native window is built from (app/window/row_looks.json): the
// words of its second line, their colour, its box, whether the row stays live. Pure functions.
import looks from '../../../app/window/row_looks.json';
import { DeviceState } from './classify';
import type { Lang } from './cp1251';
import { langText } from './texts';

export type RowState = Exclude<keyof typeof looks, 'about'>;
export type RowColour = 'normal' | 'gray' | 'green' | 'red';
export interface RowLook {
  words: number | null; // UI text of the second line; null: none
  colour: RowColour;
  checked: boolean;
  takesClick: boolean;
  rowLive: boolean;
  reason?: boolean; // the second line goes on with ": " and the reason
}

export const kRowStates = Object.keys(looks).filter((k): k is RowState => k !== 'about');

// The look a search's judgement gives a new row.
export const kJudgedLook: Record<DeviceState, RowState> = {
  [DeviceState.NotSupported]: 'NotSupported',
  [DeviceState.NotRequired]: 'NotRequired',
  [DeviceState.Needed]: 'Needed',
};

export function rowLook(state: RowState): RowLook {
  return looks[state] as RowLook;
}

// The row's second line in lang: the look's words, the reason after them where the look takes one; undefined when the
// look has none.
export function rowWords(state: RowState, lang: Lang, why?: string): string | undefined {
  const look = rowLook(state);
  if (look.words === null) return undefined;
  return langText(look.words, lang) + (look.reason && why ? ': ' + why : '');
}
