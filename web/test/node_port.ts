// The engine's port over a pseudo-terminal in Node, for the tests against `nerid sim`: reads through a tty stream
// (bytes kept as they arrive, as the page's own adapter keeps them), writes straight to the descriptor. A failure of the terminal (the simulator hung up
// the line) is a PortGone on every later call.
import { openSync, write } from 'node:fs';
import { ReadStream } from 'node:tty';

import { Arrivals } from '../src/engine/arrivals';
import type { Clock } from '../src/engine/session';
import type { OpenPort } from '../src/updater';

export class PortGone extends Error {
  constructor(readonly why: string) {
    super('the port went away: ' + why);
    this.name = 'PortGone';
  }
}

export const clock: Clock = {
  now: () => performance.now(),
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, Math.max(0, ms))),
};

export class PtyPort implements OpenPort {
  private fd: number;
  private stream: ReadStream;
  private arrivals = new Arrivals();

  constructor(path: string) {
    this.fd = openSync(path, 'r+');
    this.stream = new ReadStream(this.fd);
    this.stream.on('data', (b: Buffer) => this.arrivals.push(new Uint8Array(b)));
    this.stream.on('error', (e) => this.arrivals.end(new PortGone(String(e))));
    this.stream.on('end', () => this.arrivals.end(new PortGone('end of the line')));
  }

  discard(): void {
    this.arrivals.discard();
  }

  write(bytes: Uint8Array): Promise<void> {
    if (this.arrivals.gone) return Promise.reject(this.arrivals.gone);
    return new Promise((resolve, reject) =>
      write(this.fd, bytes, (e) => (e ? reject(new PortGone(String(e))) : resolve())),
    );
  }

  read(ms: number): Promise<Uint8Array> {
    return this.arrivals.take(ms);
  }

  // Closes the terminal (the stream owns the descriptor).
  async close(): Promise<void> {
    this.stream.destroy();
  }
}
