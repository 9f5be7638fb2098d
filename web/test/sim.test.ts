// The engine against `nerid sim` over the simulator's pseudo-terminals: each device found as the native search finds
// it, programmed so that it holds the package (`nerid verify`), and each fault of the simulator ending the pass as the
// native `nerid flash` ends it (the same failed line; a port gone as port gone). The simulators register their ports in
// a folder of the test's own.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';

import { classifyDevice, DeviceState } from '../src/engine/classify';
import { programDevice, ProgEnd, searchDevice } from '../src/engine/device';
import { Pace } from '../src/engine/session';
import { ReplyError } from '../src/engine/frames';
import { checkPackage, type PackageContents } from '../src/engine/package';
import { clock, PortGone, PtyPort } from './node_port';
import { removeWork, samplePackage, startSim, stopSim, tool, verify } from './sim_harness';

const isPortFailure = (e: unknown) => e instanceof PortGone;

let container = '';
let pkg: PackageContents;

before(() => {
  container = samplePackage('fw');
  pkg = checkPackage(new Uint8Array(readFileSync(container)));
  assert.ok(pkg.sealed);
});

after(removeWork);

describe('against nerid sim', () => {
  test('three devices found and judged as the window judges them, the one that needs it programmed', async () => {
    const sim = await startSim(2);
    const up = await startSim(1, ['--version', '9.99']);
    const other = await startSim(1, ['--type', '99']);
    const found = [];
    for (const path of [sim.ports[0], up.ports[0], other.ports[0]]) {
      const port = new PtyPort(path);
      try {
        found.push(classifyDevice(await searchDevice(port, clock), pkg.info));
      } finally {
        port.close();
      }
    }
    assert.deepEqual(found, [DeviceState.Needed, DeviceState.NotRequired, DeviceState.NotSupported]);

    const percents: number[] = [];
    const port = new PtyPort(sim.ports[0]);
    const r = await programDevice(port, clock, pkg, { onProgress: (p) => percents.push(p), onSlower: () => {}, stopped: () => false, isPortFailure });
    port.close();
    assert.equal(r.end, ProgEnd.Programmed, String(r.error));
    assert.equal(r.resends, 0);
    assert.equal(r.pace, Pace.LineRate);
    assert.equal(percents.at(-1), 100);
    assert.deepEqual(percents, [...percents].sort((a, b) => a - b));
    for (const s of [sim, up, other]) await stopSim(s);
    const boards = verify(sim, container);
    assert.equal(boards[0].holds_firmware, true);
    assert.equal(boards[0].resets, 1);
    assert.equal(boards[1].holds_firmware, false); // never asked to
  });

  // Each fault, programmed by the engine on one simulator and by `nerid flash` on another: the same end.
  const faults: Array<{ what: string; flags: string[]; end: ProgEnd; line?: number; native: string; code: string }> = [
    { what: 'a line lost once', flags: ['--fault', 'drop=1x1'], end: ProgEnd.Programmed, native: 'programmed', code: '' },
    { what: 'stops answering at line 2', flags: ['--fault', 'stop=2'], end: ProgEnd.LineFailed, line: 2, native: 'not answering', code: '0xF002' },
    { what: 'refuses line 1 for good', flags: ['--fault', 'drop=1x100'], end: ProgEnd.LineFailed, line: 1, native: 'refused', code: '0xF001' },
    { what: 'unplugged at line 2', flags: ['--fault', 'hangup=2'], end: ProgEnd.PortFailed, line: 2, native: 'port gone', code: '0xF002' },
    { what: 'silent', flags: ['--fault', 'silent'], end: ProgEnd.NoIdentity, native: 'absent', code: '' },
    // Loses a request that starts within 5 ms of its reply: one re-send at the line's rate, then the window's pace.
    { what: 'deaf right after each reply', flags: ['--fault', 'deaf=5'], end: ProgEnd.Programmed, native: 'programmed', code: '' },
  ];
  for (const f of faults) {
    test(f.what, async () => {
      const forEngine = await startSim(1, f.flags);
      const port = new PtyPort(forEngine.ports[0]);
      let slowed = 0;
      const r = await programDevice(port, clock, pkg, { onProgress: () => {}, onSlower: () => ++slowed, stopped: () => false, isPortFailure });
      port.close();
      await stopSim(forEngine);
      assert.equal(ProgEnd[r.end], ProgEnd[f.end], String(r.error));
      if (f.line !== undefined) assert.deepEqual(r.failedLine, { memory: 'flash', index: f.line });
      if (f.end === ProgEnd.NoIdentity) assert.equal((r.error as ReplyError).code, 0x0100);
      if (f.end === ProgEnd.Programmed) {
        // The lost request was sent again once, and the pass went on at the window's pace, said once.
        assert.equal(r.resends, 1);
        assert.equal(r.pace, Pace.Window);
        assert.equal(slowed, 1);
      }

      const forNative = await startSim(1, f.flags);
      const native = tool(['nerid', 'flash', container, '--json', '--port', forNative.ports[0]]);
      await stopSim(forNative);
      const record = JSON.parse(native.out)[0];
      assert.equal(record.result, f.native, native.out);
      assert.equal(record.code, f.code);
      assert.equal(verify(forEngine, container)[0].holds_firmware, f.end === ProgEnd.Programmed);
    });
  }
});
