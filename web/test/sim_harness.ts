// The tests' side of `nerid sim` and the other tools of the release build: a work folder of the test file's own, in
// which the simulators register their ports (so that nothing else is ever opened), tools run to their end, simulators
// started and stopped (their dump written at the end).
import assert from 'node:assert/strict';
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

const tools = process.env.NERID_TOOLS ?? join(process.cwd(), '..', 'build', 'release', 'bin');
export const work = mkdtempSync(join(tmpdir(), 'nerid-web-'));
const env = { ...process.env, XDG_RUNTIME_DIR: join(work, 'run') };
mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });

export function removeWork(): void {
  rmSync(work, { recursive: true, force: true });
}

export function tool(args: string[]): { rc: number; out: string; err: string } {
  const r = spawnSync(join(tools, args[0]), args.slice(1), { env, encoding: 'utf8' });
  return { rc: r.status ?? -1, out: r.stdout, err: r.stderr };
}

export interface Sim {
  proc: ChildProcess;
  ports: string[];
  dump: string;
}
let sims = 0;
// Every simulator started, ended with the test file's process if a failed test left it running.
const started: ChildProcess[] = [];
process.on('exit', () => {
  for (const p of started) if (p.exitCode === null && p.signalCode === null) p.kill('SIGKILL');
});

// A simulator of count devices with the given flags, once it has printed its ports.
export async function startSim(count: number, flags: string[] = []): Promise<Sim> {
  const dump = join(work, `dump-${++sims}.json`);
  const proc = spawn(join(tools, 'nerid'), ['sim', '--count', String(count), '--dump', dump, ...flags], {
    env,
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  started.push(proc);
  const ports: string[] = [];
  for await (const line of createInterface({ input: proc.stdout! })) {
    ports.push(line);
    if (ports.length === count) break;
  }
  assert.equal(ports.length, count, 'nerid sim did not start');
  return { proc, ports, dump };
}

// Ends the simulator, which writes its dump at the end.
export function stopSim(sim: Sim): Promise<void> {
  if (sim.proc.exitCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    sim.proc.once('exit', () => resolve());
    sim.proc.kill('SIGTERM');
  });
}

// The boards of a dump as `nerid verify --json` judges them against the package.
export function verify(sim: Sim, pkg: string): Array<{ holds_firmware: boolean; resets: number; lines_written: number }> {
  const r = tool(['nerid', 'verify', '--json', sim.dump, pkg]);
  return JSON.parse(r.out);
}

// A sample firmware's sealed container (small: 4 flash and 2 EEPROM lines, unless flashBytes says more) with the
// generator's flags.
export function samplePackage(name: string, flags: string[] = [], flashBytes = 256): string {
  const hex = join(work, name + '.hex');
  const container = join(work, name + '.bin');
  const made = tool(['nerid-sample-firmware', '-o', hex, '--flash-bytes', String(flashBytes), '--eeprom-bytes', '128', ...flags]);
  assert.equal(made.rc, 0, made.err);
  const packed = tool(['nerid', 'container', hex, '-o', container]);
  assert.equal(packed.rc, 0, packed.err);
  return container;
}
