// The engine's port over a pseudo-terminal in Node, for the tests against `nerid sim`: reads through a tty stream
// (bytes queued as they arrive), writes straight to the descriptor. A failure of the terminal (the simulator hung up
// the line) is a PortGone on every later call.
import { openSync, write } from 'node:fs';
import { ReadStream } from 'node:tty';

import type { Clock, Port } from '../src/engine/session';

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

export class PtyPort implements Port {
  private fd: number;
  private stream: ReadStream;
  private queue: Uint8Array[] = [];
  private gone: string | undefined;
  private wake: (() => void) | undefined;

  constructor(path: string) {
    this.fd = openSync(path, 'r+');
    this.stream = new ReadStream(this.fd);
    this.stream.on('data', (b: Buffer) => {
      this.queue.push(new Uint8Array(b));
      this.wake?.();
    });
    const end = (why: string) => {
      this.gone ??= why;
      this.wake?.();
    };
    this.stream.on('error', (e) => end(String(e)));
    this.stream.on('end', () => end('end of the line'));
  }

  discard(): void {
    this.queue = [];
  }

  write(bytes: Uint8Array): Promise<void> {
    if (this.gone) return Promise.reject(new PortGone(this.gone));
    return new Promise((resolve, reject) =>
      write(this.fd, bytes, (e) => (e ? reject(new PortGone(String(e))) : resolve())),
    );
  }

  async read(ms: number): Promise<Uint8Array> {
    if (this.queue.length === 0 && !this.gone) {
      await new Promise<void>((resolve) => {
        const timer = setTimeout(resolve, Math.max(0, ms));
        this.wake = () => {
          clearTimeout(timer);
          resolve();
        };
      });
      this.wake = undefined;
    }
    if (this.queue.length === 0 && this.gone) throw new PortGone(this.gone);
    const out = Buffer.concat(this.queue);
    this.queue = [];
    return new Uint8Array(out);
  }

  // Closes the terminal (the stream owns the descriptor).
  async close(): Promise<void> {
    this.stream.destroy();
  }
}
