// The page's own words, in Russian and English: the port control, the first visit's guidance, why serial ports cannot
// be reached here, the words of a port added by hand, of the slower pace, of Close and of the support report's
// control. The words the page shares with the native programs are not here (texts.ts, run_texts.ts), nor are the
// search's findings, which live beside the native diagnosis (core/diagnosis.json). Pure functions.
import diagnosis from '../../../core/diagnosis.json';
import { Lang } from './cp1251';
import { format } from './texts';

type Pair = readonly [ru: string, en: string];
const pick = (p: Pair, lang: Lang) => p[lang === Lang.English ? 1 : 0];
// The findings' words, from the table's pairs (its arrays are typed as lists).
const kFindings = diagnosis.page;
const inLang = (p: readonly string[], lang: Lang) => p[lang === Lang.English ? 1 : 0];

const kAddPort: Pair = ['Добавить порт устройства…', 'Add a device port…'];
const kAddPortFirst: Pair = ['Добавьте порт устройства, чтобы начать.', "Add the device's port to begin."];
const kGuide: Pair = [
  'Этой странице ещё не открыт ни один порт. Подключите устройство, нажмите «Добавить порт устройства…» и выберите ' +
    'в списке браузера его порт: обычно это USB-адаптер последовательного порта («USB Serial» или название ' +
    'адаптера). Дальше страница сама найдёт устройство.',
  'No port is open to this page yet. Plug the device in, press "Add a device port…" and pick its port in the ' +
    "browser's list: usually a USB serial adapter (\"USB Serial\" or the adapter's name). The page then finds the " +
    'device by itself.',
];
const kNoSerialBrowser: Pair = [
  'Этот браузер не работает с последовательными портами: откройте эту страницу в Chrome, Edge или Opera на ' +
    'компьютере или воспользуйтесь программой обновления для Windows или Linux.',
  'This browser cannot reach serial ports: open this page in Chrome, Edge or Opera on a computer, or use the ' +
    'updater for Windows or Linux.',
];
const kNoSerialInsecure: Pair = [
  'Страница работает с последовательными портами, только если она открыта по адресу https или как файл, а она ' +
    'открыта с %s. Откройте её по адресу https или сохраните и откройте файл.',
  'This page reaches serial ports only when it is opened from an https address or as a file, and it was opened ' +
    'from %s. Open it from an https address, or save it and open the file.',
];
const kAddedNoDevice: Pair = [
  'На добавленном порту устройство не ответило: проверьте устройство и кабель и добавьте порт ещё раз.',
  'No device answered on the added port: check the device and its cable, then add the port again.',
];
const kSlower: Pair = ['устройство пропустило строку: продолжаем медленнее', 'the device missed a line: going on at a slower pace'];
const kCloseQuestion: Pair = [
  'Идёт обновление устройств. Остановить его? Каждое устройство остановится после текущей строки и останется в ' +
    'режиме обновления: обновите его позже ещё раз.',
  'Devices are being updated. Stop now? Each device stops after its current line and stays in update mode: update ' +
    'it again later.',
];
const kStopping: Pair = ['Остановка после текущих строк . . .', 'Stopping after the current lines . . .'];
const kStopped: Pair = [
  'Остановлено. Закройте эту вкладку или перезагрузите страницу, чтобы начать поиск заново.',
  'Stopped. Close this tab, or reload the page to search again.',
];
const kCopyDetails: Pair = ['Скопировать сведения', 'Copy details'];
const kCopied: Pair = ['Сведения скопированы', 'Details copied'];

export const addPortText = (lang: Lang) => pick(kAddPort, lang);
// The status line while no port is granted, and the guidance beside the empty list.
export const addPortFirstText = (lang: Lang) => pick(kAddPortFirst, lang);
export const guideText = (lang: Lang) => pick(kGuide, lang);
// No serial API: because the page was not opened from https or a file (origin: where it was opened from), or because
// the browser has none.
export const noSerialText = (lang: Lang, insecureOrigin?: string) =>
  insecureOrigin === undefined ? pick(kNoSerialBrowser, lang) : format(pick(kNoSerialInsecure, lang), insecureOrigin);
export const addedNoDeviceText = (lang: Lang) => pick(kAddedNoDevice, lang);
// A row's second line while its device goes on at the window's pace after a missed line.
export const slowerText = (lang: Lang) => pick(kSlower, lang);
export const closeQuestionText = (lang: Lang) => pick(kCloseQuestion, lang);
export const stoppingText = (lang: Lang) => pick(kStopping, lang);
export const stoppedText = (lang: Lang) => pick(kStopped, lang);
export const copyDetailsText = (lang: Lang) => pick(kCopyDetails, lang);

// What a search pass that found no device saw on the granted ports: how many were asked, and of those how many
// stayed silent, were held elsewhere, or answered but not as a bootloader (a count of 0 is left out).
export interface PassFindings {
  asked: number;
  silent: number;
  busy: number;
  notBootloader: number;
}
export function findingsLines(f: PassFindings, lang: Lang): string[] {
  const lines = [format(inLang(kFindings.searched, lang), f.asked)];
  if (f.silent > 0) lines.push(format(inLang(kFindings.silent, lang), f.silent));
  if (f.busy > 0) lines.push(format(inLang(kFindings.busy, lang), f.busy));
  if (f.notBootloader > 0) lines.push(format(inLang(kFindings.notBootloader, lang), f.notBootloader));
  return lines;
}
// What to do when the browser's list shows no adapter: the driver, by the customer's system.
const kNoAdapter = {
  windows: kFindings.noAdapterWindows,
  linux: kFindings.noAdapterLinux,
  other: kFindings.noAdapterOther,
} as const;
export const noAdapterText = (lang: Lang, system: keyof typeof kNoAdapter) => inLang(kNoAdapter[system], lang);
export const copiedText = (lang: Lang) => pick(kCopied, lang);
