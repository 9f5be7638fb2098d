// The page's life under random faults and a random order of what the user does, checked against the truth: each
// simulated device's dump. Ports are added one by one at random moments (before the list, after it, during a run),
// Next is pressed whenever it may be, failed devices are run again once; then every row must say what its device
// holds: "update successful" exactly for a device that holds the package and was reset once, a failed row for a
// device never reset, no run for a device no line reached. The seed is printed; NERID_PAGE_SEED repeats a run.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, describe, test } from 'node:test';

import { Updater, type OpenPort, type PortHandle } from '../src/updater';
import { clock, PortGone, PtyPort } from './node_port';
import { RecordedView } from './recorded_view';
import { removeWork, samplePackage, startSim, stopSim, verify, type Sim } from './sim_harness';

after(removeWork);

// A small generator of its own, so that a seed gives the same choices everywhere.
function random(seed: number) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const kFaults: string[][] = [
  [],
  [],
  ['--fault', 'drop=1x1'],
  ['--fault', 'drop=2x6'],
  ['--fault', 'stop=2'],
  ['--fault', 'hangup=3'],
  ['--fault', 'deaf=5'],
  ['--fault', 'silent'],
  ['--fault', 'garbage'],
];

describe('the page under random faults', () => {
  test('every row says what its device holds', async () => {
    const seed = Number(process.env.NERID_PAGE_SEED ?? Math.floor(Math.random() * 1e6));
    console.log(`page chaos seed ${seed} (NERID_PAGE_SEED=${seed} repeats it)`);
    const rnd = random(seed);
    const pkg = samplePackage('chaos', [], 1024);
    const sims: Array<{ sim: Sim; id: number; fault: string[] }> = [];
    for (let k = 0; k < 6; ++k) {
      const fault = kFaults[Math.floor(rnd() * kFaults.length)];
      sims.push({ sim: await startSim(1, [...fault, '--id', String(400 + k)]), id: 400 + k, fault });
    }
    const granted: PortHandle[] = [];
    const face = new RecordedView();
    const page = new Updater(face, { ports: async () => [...granted], isPortFailure: (e) => e instanceof PortGone }, clock);
    page.start(new Uint8Array(readFileSync(pkg)));
    const order = [...sims].sort(() => rnd() - 0.5);
    const runs: Array<Promise<void>> = [];
    let runsAsked = 0;
    for (const s of order) {
      await clock.sleep(Math.floor(rnd() * 1500));
      const h: PortHandle = { open: async (): Promise<OpenPort> => new PtyPort(s.sim.ports[0]) };
      granted.push(h);
      page.portAdded(h);
      if (face.nextEnabled && rnd() < 0.5) (++runsAsked, runs.push(page.next()));
    }
    // Whatever is still listed and checked once the ports are all added: run it, and the failed ones once more.
    const settle = async () => {
      for (let i = 0; i < 100 && face.status.startsWith('Search'); ++i) await clock.sleep(100);
      await Promise.all(runs);
      await clock.sleep(1500); // a port added last is searched between runs
    };
    for (let round = 0; round < 2; ++round) {
      await settle();
      if (face.nextEnabled) (++runsAsked, runs.push(page.next()));
    }
    await settle();
    page.close();
    for (const s of sims) await stopSim(s.sim);

    const wrong: string[] = [];
    for (const s of sims) {
      const hex = s.id.toString(16).padStart(8, '0');
      const row = face.rows.find((r) => r.lines[0].includes(hex));
      const board = verify(s.sim, pkg)[0];
      const what = `${s.id} ${s.fault.join(' ') || 'sound'}: ${row ? row.lines.slice(1).join(' | ') || 'needs the update' : 'not listed'}; ` +
        `holds ${board.holds_firmware}, resets ${board.resets}, lines ${board.lines_written}`;
      const updated = row?.lines[1] === 'update successful';
      if (updated !== (board.holds_firmware && board.resets === 1)) wrong.push(what);
      else if (row?.lines[1]?.startsWith('update error') && board.resets !== 0) wrong.push(what);
      else if (!row?.lines[1] && board.lines_written !== 0) wrong.push(what);
      else if (s.fault[1] === 'silent' && row) wrong.push(what);
    }
    assert.deepEqual(wrong, [], `seed ${seed}, ${runsAsked} runs`);
  });
});
