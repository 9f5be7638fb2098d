// The page's face: the window's parts as HTML elements (the logo, the caption, the status line, the device rows with
// their check boxes, one progress bar, Next, Close), the page's own (the control that opens the port chooser, the
// first visit's guidance, "Copy details" and the field a report is copied from by hand where the clipboard refuses),
// drawn as the View the Updater speaks to.
import { Lang } from '../engine/cp1251';
import type { Colour, RowView, View } from '../updater';
import device from '../../../app/pictures/device.png';
import logoEn from '../../../app/pictures/logo_en.png';
import logoRu from '../../../app/pictures/logo_ru.png';

function element<K extends keyof HTMLElementTagNameMap>(tag: K, cls?: string, parent?: HTMLElement) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  parent?.appendChild(e);
  return e;
}

class DomRow implements RowView {
  readonly item: HTMLLIElement;
  private box: HTMLInputElement;
  private text: HTMLSpanElement;

  // The newest row on top, as the window lists them.
  constructor(list: HTMLElement) {
    this.item = element('li', 'row');
    list.prepend(this.item);
    const label = element('label', undefined, this.item);
    const icon = element('img', 'device', label);
    icon.src = device;
    icon.alt = '';
    this.text = element('span', 'lines', label);
    this.box = element('input', undefined, label);
    this.box.type = 'checkbox';
  }
  setLines(lines: string[]) {
    this.text.replaceChildren(...lines.flatMap((l, i) => (i > 0 ? [element('br'), l] : [l])));
  }
  setChecked(on: boolean) {
    this.box.checked = on;
  }
  checked() {
    return this.box.checked;
  }
  setEnabled(on: boolean) {
    this.box.disabled = !on;
  }
  setColour(c: Colour) {
    this.item.dataset.colour = c;
  }
  onToggle(handler: () => void) {
    this.box.addEventListener('change', handler);
  }
}

export class DomView implements View {
  private logo: HTMLImageElement;
  private caption: HTMLHeadingElement;
  private status: HTMLParagraphElement;
  private devicesTitle: HTMLHeadingElement;
  private stateTitle: HTMLHeadingElement;
  private rows: HTMLUListElement;
  private guide: HTMLParagraphElement;
  private findings: HTMLUListElement;
  private bar: HTMLProgressElement;
  private report: HTMLTextAreaElement;
  readonly add: HTMLButtonElement;
  readonly details: HTMLButtonElement;
  readonly next: HTMLButtonElement;
  readonly close: HTMLButtonElement;

  constructor(root: HTMLElement) {
    const frame = element('main', 'window', root);
    const head = element('header', undefined, frame);
    this.logo = element('img', 'logo', head);
    this.logo.alt = '';
    const titles = element('div', 'titles', head);
    this.caption = element('h1', undefined, titles);
    this.stateTitle = element('h2', undefined, titles);
    this.status = element('p', 'status', titles);
    this.status.setAttribute('role', 'status');
    const list = element('section', 'devices', frame);
    this.devicesTitle = element('h2', undefined, list);
    this.guide = element('p', 'guide', list);
    this.guide.hidden = true;
    this.rows = element('ul', undefined, list);
    this.findings = element('ul', 'findings', list);
    this.findings.hidden = true;
    this.add = element('button', 'add', list);
    const foot = element('footer', undefined, frame);
    this.bar = element('progress', undefined, foot);
    this.bar.max = 1000;
    this.bar.value = 0; // still until a search has something to ask
    this.next = element('button', 'next', foot);
    this.close = element('button', 'close', foot);
    this.next.disabled = true;
    this.details = element('button', 'details', frame);
    this.details.hidden = true;
    this.report = element('textarea', 'report', frame);
    this.report.readOnly = true;
    this.report.hidden = true;
  }

  setLanguage(lang: Lang) {
    document.documentElement.lang = lang === Lang.English ? 'en' : 'ru';
    this.logo.src = lang === Lang.English ? logoEn : logoRu;
  }
  setCaption(text: string) {
    this.caption.textContent = text;
    document.title = text;
  }
  setTitles(devices: string, state: string) {
    this.devicesTitle.textContent = devices;
    this.stateTitle.textContent = state;
  }
  setStatus(text: string, colour: Colour) {
    this.status.textContent = text;
    this.status.dataset.colour = colour;
  }
  setButtons(next: string, close: string) {
    this.next.textContent = next;
    this.close.textContent = close;
  }
  setAddPort(text: string, shown: boolean) {
    this.add.textContent = text;
    this.add.hidden = !shown;
  }
  setNextEnabled(on: boolean) {
    this.next.disabled = !on;
  }
  setProgress(p: { marquee: true } | { position: number }) {
    if ('marquee' in p) this.bar.removeAttribute('value');
    else this.bar.value = p.position;
  }
  setGuide(text: string | undefined) {
    this.guide.textContent = text ?? '';
    this.guide.hidden = text === undefined;
  }
  setFindings(lines: string[]) {
    this.findings.replaceChildren(...lines.map((l) => Object.assign(document.createElement('li'), { textContent: l })));
    this.findings.hidden = lines.length === 0;
  }
  setDetails(text: string, shown: boolean) {
    this.details.textContent = text;
    this.details.hidden = !shown;
  }
  addRow(): RowView {
    return new DomRow(this.rows);
  }
  ask(question: string) {
    return window.confirm(question);
  }
  leave() {
    window.close();
  }
  // The clipboard takes the text only from a focused page the browser trusts; elsewhere the report is shown in a
  // field, selected, for the user to copy by hand.
  async copy(text: string) {
    try {
      await navigator.clipboard.writeText(text);
      this.report.hidden = true;
      return true;
    } catch {
      this.report.value = text;
      this.report.hidden = false;
      this.report.focus();
      this.report.select();
      return false;
    }
  }
}
