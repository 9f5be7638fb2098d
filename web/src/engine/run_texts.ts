// The words of a run's results in both languages, as the native window words them: why a device failed, and how
// many of the chosen devices were updated. Pure functions.
import { Lang } from './cp1251';

export enum FailReason {
  PortGone, // the port went away during the run (unplugged?)
  NotAnswering, // the device stopped answering, or never answered its identity request
  Refused, // the device still answers, but did not take a line
  CannotOpen, // the port could not be opened
  ResetFailed, // every line was written, the reset was not taken
  Stopped, // stopped half-way (the page was closing)
  LineFailed, // a line failed and nobody looked at the port afterwards
}

const kWords: Record<FailReason, readonly [string, string]> = {
  [FailReason.PortGone]: ['порт пропал (устройство отключено?)', 'the port went away (unplugged?)'],
  [FailReason.NotAnswering]: ['устройство перестало отвечать', 'the device stopped answering'],
  [FailReason.Refused]: ['устройство не приняло строку', 'the device refused a line'],
  [FailReason.CannotOpen]: ['порт не открывается', 'the port cannot be opened'],
  [FailReason.ResetFailed]: ['устройство не приняло команду сброса', 'the device did not take the reset'],
  [FailReason.Stopped]: ['прервано до конца', 'stopped before the end'],
  [FailReason.LineFailed]: ['строка не записана', 'a line was not written'],
};

export function failReasonText(why: FailReason, lang: Lang): string {
  return kWords[why][lang === Lang.English ? 1 : 0];
}

export function updatedCountText(updated: number, chosen: number, lang: Lang): string {
  return lang === Lang.English ? ` (${updated} of ${chosen} updated)` : ` (обновлено ${updated} из ${chosen})`;
}

// The page's own texts: the control that opens the browser's port chooser, and the line of a browser without serial
// access, which is all such a page shows.
export function addPortText(lang: Lang): string {
  return lang === Lang.English ? 'Add a device port…' : 'Добавить порт устройства…';
}

export function noSerialText(lang: Lang): string {
  return lang === Lang.English
    ? 'This browser cannot reach serial ports: open this page in Chrome, Edge or Opera on a computer, or use the ' +
        'updater for Windows or Linux.'
    : 'Этот браузер не работает с последовательными портами: откройте эту страницу в Chrome, Edge или Opera на ' +
        'компьютере или воспользуйтесь программой обновления для Windows или Linux.';
}
