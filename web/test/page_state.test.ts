// The page's life as a table: every phase under every event, against the phases written out here by hand, and what
// each phase shows and allows. A row left out of the table below means "the event changes nothing there".
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { kEvents, kPhases, PageEvent as E, pageLook, PagePhase as P, pageStep } from '../src/engine/page_state';

const changes: Array<[P, E, P]> = [
  [P.Starting, E.PackageGood, P.Searching],
  [P.Starting, E.PackageRefused, P.Refused],
  [P.Starting, E.SerialMissing, P.NoSerial],
  [P.NoPort, E.PassWithoutDevice, P.Searching],
  [P.NoPort, E.PassFound, P.Listed],
  [P.NoPort, E.PortAdded, P.Searching],
  [P.NoPort, E.Close, P.Stopped],
  [P.Searching, E.PassWithoutPorts, P.NoPort],
  [P.Searching, E.PassFound, P.Listed],
  [P.Searching, E.Close, P.Stopped],
  [P.Listed, E.Next, P.Running],
  [P.Listed, E.Close, P.Stopped],
  [P.Running, E.RunEnded, P.Listed],
  [P.Running, E.Close, P.Stopping],
  [P.Stopping, E.RunEnded, P.Stopped],
];

describe('the page\'s phases', () => {
  test('every phase under every event', () => {
    const wrong: string[] = [];
    for (const phase of kPhases)
      for (const event of kEvents) {
        const want = changes.find(([p, e]) => p === phase && e === event)?.[2] ?? phase;
        const got = pageStep(phase, event);
        if (got !== want) wrong.push(`${P[phase]} + ${E[event]}: ${P[got]}, not ${P[want]}`);
      }
    assert.deepEqual(wrong, []);
  });

  test('what each phase shows and allows', () => {
    // marquee, port control, Next, rows, passes, added ports searched, browser asks on leaving, Close asks, guidance
    const looks: Record<P, string> = {
      [P.Starting]: '.........',
      [P.Refused]: '.........',
      [P.NoSerial]: '.........',
      [P.NoPort]: '.a..sA..g',
      [P.Searching]: 'ma..sA...',
      [P.Listed]: '.anr.A...',
      [P.Running]: '.a....LC.',
      [P.Stopping]: '......L..',
      [P.Stopped]: '.........',
    };
    for (const phase of kPhases) {
      const l = pageLook(phase);
      const flags = [
        l.marquee ? 'm' : '.',
        l.addPort ? 'a' : '.',
        l.nextAllowed ? 'n' : '.',
        l.rowsEditable ? 'r' : '.',
        l.searches ? 's' : '.',
        l.searchesAdded ? 'A' : '.',
        l.askBeforeLeaving ? 'L' : '.',
        l.askBeforeClose ? 'C' : '.',
        l.guide ? 'g' : '.',
      ].join('');
      assert.equal(flags, looks[phase], P[phase]);
    }
  });

  test('the moving bar never outlives a search, and no phase both runs and takes clicks', () => {
    for (const phase of kPhases) {
      const l = pageLook(phase);
      if (l.marquee) assert.ok(l.searches, P[phase]);
      if (l.askBeforeLeaving) assert.ok(!l.rowsEditable && !l.nextAllowed, P[phase]);
    }
    // Every way out of a run passes through a phase in which the browser still asks before leaving.
    for (const event of kEvents) {
      const after = pageStep(P.Running, event);
      if (after !== P.Running) assert.ok(after === P.Listed || pageLook(after).askBeforeLeaving, E[event]);
    }
  });
});
