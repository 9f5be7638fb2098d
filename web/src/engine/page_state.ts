// The page's life as one state and one transition function: what the page is doing (PagePhase), what can happen to it
// (PageEvent), the phase each event leads to (pageStep) and what each phase shows and allows (pageLook). The Updater
// keeps the phase and asks these two functions; it decides nothing of this on its own. Pure functions.

export enum PagePhase {
  Starting, // the package not yet checked
  Refused, // the package was refused: the red line, nothing offered
  NoSerial, // no serial API here: the line that says why, nothing offered
  NoPort, // no port granted yet: the first visit's guidance, the port control, a still bar
  Searching, // a search pass over the granted ports, no device listed yet: the moving bar
  Listed, // devices listed; ports added now are searched and their devices listed too
  Running, // programming the checked devices
  Stopping, // Close was confirmed during a run: each device stops after its current line
  Stopped, // Close where the page could not close its tab: nothing runs, the line says what to do next
}

export enum PageEvent {
  PackageGood, // the package passed every check (with the serial API present)
  PackageRefused, // a check refused the package
  SerialMissing, // the package is good, but the page cannot reach serial ports
  PassWithoutPorts, // a search pass found no port granted
  PassWithoutDevice, // a search pass asked the granted ports and none answered
  PassFound, // a search pass found devices
  PortAdded, // the user granted a port (the browser's chooser)
  Next, // the user pressed Next with devices checked
  RunEnded, // every device of the run has ended
  Close, // the user pressed Close (or Escape) and confirmed where a question was asked
}

export const kPhases = Object.values(PagePhase).filter((v): v is PagePhase => typeof v === 'number');
export const kEvents = Object.values(PageEvent).filter((v): v is PageEvent => typeof v === 'number');

// The phase after event in phase; the same phase where the event means nothing there (a pass result that comes in
// after the page stopped, a second Next during a run).
export function pageStep(phase: PagePhase, event: PageEvent): PagePhase {
  switch (phase) {
    case PagePhase.Starting:
      if (event === PageEvent.PackageGood) return PagePhase.Searching;
      if (event === PageEvent.PackageRefused) return PagePhase.Refused;
      if (event === PageEvent.SerialMissing) return PagePhase.NoSerial;
      return phase;
    case PagePhase.NoPort:
    case PagePhase.Searching:
      switch (event) {
        case PageEvent.PassWithoutPorts:
          return PagePhase.NoPort;
        case PageEvent.PassWithoutDevice:
        case PageEvent.PortAdded:
          return PagePhase.Searching;
        case PageEvent.PassFound:
          return PagePhase.Listed;
        case PageEvent.Close:
          return PagePhase.Stopped;
        default:
          return phase;
      }
    case PagePhase.Listed:
      if (event === PageEvent.Next) return PagePhase.Running;
      if (event === PageEvent.Close) return PagePhase.Stopped;
      return phase; // an added port's search and its device's row happen in the list
    case PagePhase.Running:
      if (event === PageEvent.RunEnded) return PagePhase.Listed;
      if (event === PageEvent.Close) return PagePhase.Stopping;
      return phase; // a port added now is searched once the run has ended
    case PagePhase.Stopping:
      return event === PageEvent.RunEnded ? PagePhase.Stopped : phase;
    case PagePhase.Refused:
    case PagePhase.NoSerial:
    case PagePhase.Stopped:
      return phase; // nothing more happens; Close only tries to close the tab
  }
}

export interface PageLook {
  marquee: boolean; // the moving bar: only while a search has ports to ask
  addPort: boolean; // the control that opens the browser's port chooser
  nextAllowed: boolean; // Next may be enabled (when some row is checked)
  rowsEditable: boolean; // the check boxes of rows that may be chosen take clicks
  searches: boolean; // search passes run (in NoPort they only look for granted ports, asking none)
  searchesAdded: boolean; // a port the user adds is searched now
  askBeforeLeaving: boolean; // closing or reloading the page would cut a run: the browser asks first
  askBeforeClose: boolean; // Close asks the page's own question first
  guide: boolean; // the first visit's guidance is shown
}

export function pageLook(phase: PagePhase): PageLook {
  const running = phase === PagePhase.Running || phase === PagePhase.Stopping;
  return {
    marquee: phase === PagePhase.Searching,
    addPort: phase === PagePhase.NoPort || phase === PagePhase.Searching || phase === PagePhase.Listed || phase === PagePhase.Running,
    nextAllowed: phase === PagePhase.Listed,
    rowsEditable: phase === PagePhase.Listed,
    searches: phase === PagePhase.NoPort || phase === PagePhase.Searching,
    searchesAdded: phase === PagePhase.NoPort || phase === PagePhase.Searching || phase === PagePhase.Listed,
    askBeforeLeaving: running,
    askBeforeClose: phase === PagePhase.Running,
    guide: phase === PagePhase.NoPort,
  };
}
