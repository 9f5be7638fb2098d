// The page's start: the package the page carries (base64 in the element #package, filled in by `nerid pack --target
// web`), the face, the ports of the browser's serial API, and the updater that joins them.
import type { Clock } from '../engine/session';
import { Updater } from '../updater';
import { DomView } from './dom_view';
import { SerialSource, type SerialLike } from './serial_source';

// A monotonic clock: a tab in the background is throttled, but its time-outs still measure real time.
const clock: Clock = {
  now: () => performance.now(),
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, Math.max(0, ms))),
};

function packageBytes(): Uint8Array {
  const text = (document.getElementById('package')?.textContent ?? '').replace(/\s+/g, '');
  try {
    return Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
  } catch {
    return new Uint8Array(0); // refused as an empty package
  }
}

function start(): void {
  const view = new DomView(document.body);
  const serial = (navigator as Navigator & { serial?: SerialLike }).serial;
  const source = serial ? new SerialSource(serial) : undefined;
  const page = new Updater(view, source ?? { ports: async () => [], isPortFailure: () => false }, clock);
  page.start(packageBytes(), source !== undefined);
  view.close.addEventListener('click', () => {
    page.close();
    window.close(); // a tab the user opened stays: the page then does nothing more
  });
  view.next.addEventListener('click', () => void page.next());
  if (source) {
    view.add.addEventListener('click', async () => {
      const picked = await source.request();
      if (picked) page.portAdded(picked);
    });
  }
  // For whoever drives the page (the tests): the updater, once it is made.
  (window as Window & { neridUpdater?: Updater }).neridUpdater = page;
}

start();
