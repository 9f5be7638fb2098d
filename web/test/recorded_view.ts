// A View for the page's tests in Node: it records what the page would show (texts, rows, the bar's steps, the
// guidance and findings), answers the page's questions from a list, and counts its tries to close and what it copied.
import type { Lang } from '../src/engine/cp1251';
import type { Colour, RowView, View } from '../src/updater';

export class RecordedRow implements RowView {
  lines: string[] = [];
  on = false;
  enabled = true;
  colour: Colour = 'normal';
  toggle: () => void = () => {};
  setLines(lines: string[]) {
    this.lines = lines;
  }
  setChecked(on: boolean) {
    this.on = on;
  }
  checked() {
    return this.on;
  }
  setEnabled(on: boolean) {
    this.enabled = on;
  }
  setColour(c: Colour) {
    this.colour = c;
  }
  onToggle(handler: () => void) {
    this.toggle = handler;
  }
}

export class RecordedView implements View {
  lang: Lang | undefined;
  caption = '';
  titles: string[] = [];
  status = '';
  statusColour: Colour = 'normal';
  buttons: string[] = [];
  addPort: [string, boolean] = ['', false];
  nextEnabled = false;
  progress: Array<{ marquee: true } | { position: number }> = [];
  rows: RecordedRow[] = [];
  guide: string | undefined;
  findings: string[] = [];
  details: [string, boolean] = ['', false];
  // The answers the user gives the page's questions, in order; the questions asked; how often the page tried to
  // close; what it copied.
  answers: boolean[] = [];
  questions: string[] = [];
  leaves = 0;
  copied: string[] = [];
  setLanguage(lang: Lang) {
    this.lang = lang;
  }
  setCaption(text: string) {
    this.caption = text;
  }
  setTitles(devices: string, state: string) {
    this.titles = [devices, state];
  }
  setStatus(text: string, colour: Colour) {
    this.status = text;
    this.statusColour = colour;
  }
  setButtons(next: string, close: string) {
    this.buttons = [next, close];
  }
  setAddPort(text: string, shown: boolean) {
    this.addPort = [text, shown];
  }
  setNextEnabled(on: boolean) {
    this.nextEnabled = on;
  }
  setProgress(p: { marquee: true } | { position: number }) {
    this.progress.push(p);
  }
  setGuide(text: string | undefined) {
    this.guide = text;
  }
  setFindings(lines: string[]) {
    this.findings = lines;
  }
  setDetails(text: string, shown: boolean) {
    this.details = [text, shown];
  }
  ask(question: string) {
    this.questions.push(question);
    return this.answers.shift() ?? false;
  }
  leave() {
    ++this.leaves;
  }
  async copy(text: string) {
    this.copied.push(text);
    return true;
  }
  moving() {
    const last = this.progress.at(-1);
    return last !== undefined && 'marquee' in last;
  }
  addRow() {
    const r = new RecordedRow();
    this.rows.push(r);
    return r;
  }
}
