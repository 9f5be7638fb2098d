// The page's start: the package the page carries (base64 in the element #package, filled in by `nerid pack --target
// web`), the face, the ports of the browser's serial API, and the updater that joins them.
import type { Clock } from '../engine/session';
import { Updater, type SerialAccess } from '../updater';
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

// Why the page cannot reach serial ports, when it cannot: the browser keeps the API to pages opened from https, from a
// file or from the machine itself, so a page of a plain http address is told that, not to change its browser.
function serialAccess(serial: SerialLike | undefined): SerialAccess {
  if (serial) return { ok: true };
  return window.isSecureContext ? { ok: false } : { ok: false, insecureOrigin: location.origin };
}

function start(): void {
  const view = new DomView(document.body);
  const serial = (navigator as Navigator & { serial?: SerialLike }).serial;
  const source = serial ? new SerialSource(serial) : undefined;
  // The customer's system, for the advice when the browser's list shows no adapter (a driver to install, a service
  // that takes adapters).
  const ua = navigator.userAgent;
  const system = /Windows/.test(ua) ? 'windows' : /Linux/.test(ua) && !/Android|CrOS/.test(ua) ? 'linux' : 'other';
  const page = new Updater(view, source ?? { ports: async () => [], isPortFailure: () => false }, clock, system);
  page.start(packageBytes(), serialAccess(serial));
  view.close.addEventListener('click', () => page.close());
  view.next.addEventListener('click', () => void page.next());
  view.details.addEventListener('click', () => void page.copyDetails(location.href, navigator.userAgent));
  if (source) {
    view.add.addEventListener('click', async () => {
      const picked = await source.request();
      if (picked) page.portAdded(picked);
    });
  }
  // As in the windows: Enter starts the run (a focused button keeps its own Enter), Escape closes.
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      page.close();
    } else if (e.key === 'Enter' && !(e.target instanceof HTMLButtonElement) && !(e.target instanceof HTMLTextAreaElement)) {
      e.preventDefault();
      void page.next();
    }
  });
  // Leaving during a run would cut it: the browser asks first.
  window.addEventListener('beforeunload', (e) => {
    if (!page.leaveNeedsAsking()) return;
    e.preventDefault();
    e.returnValue = ''; // browsers before the standard's preventDefault
  });
  // For whoever drives the page (the tests): the updater, once it is made.
  (window as Window & { neridUpdater?: Updater }).neridUpdater = page;
}

start();
