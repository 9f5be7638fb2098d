// The updater's numbered UI texts (1..18) in Russian and English, exactly as the native window shows them, and the
// printf-style formatting their patterns need (%s, %d, %x with an optional precision). Pure functions.
import { Lang } from './cp1251';

// Index 0 is text 1. Blanks are part of the texts (text 7 has two before the parenthesis).
const kTexts: ReadonlyArray<readonly [string, string]> = [
  ['Нет доступа к данным.', "Can't access data."],
  ['Ошибка [%s]: Данные повреждены.', 'Error [%s]: Data corrupted.'],
  ['%s v.%x.%.2x (исп.%d, изм.%d)', '%s v.%x.%.2x (isp.%d, izm.%d)'],
  ['Загрузка обновления . . .', 'Downloading update . . .'],
  ['Завершено', 'Completed successfully'],
  ['Найдено: %d', 'Devices found: %d'],
  ['"%s" %.8x v.%x.%.2x  (исп.%x, изм.%x)', '"%s" %.8x v.%x.%.2x  (isp.%x, izm.%x)'],
  ['обновление не требуется', 'update is not required'],
  ['обновление успешно выполнено', 'update successful'],
  ['ошибка обновления', 'update error'],
  ['обновление не поддерживается', 'update not supported'],
  ['устройство не доступно', 'device is not available'],
  ['устройство не отвечает', 'device is not responding'],
  ['Найденые устройства:', 'Found Devices:'],
  ['Состояние обновления:', 'Firmware update status:'],
  ['Поиск . . .', 'Search . . .'],
  ['Продолжить', 'Next'],
  ['Закрыть', 'Close'],
];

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
