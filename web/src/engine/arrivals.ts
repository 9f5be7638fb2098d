// The bytes a port has delivered and not yet read, as a port adapter keeps them for the engine: pieces pushed as
// they arrive, taken at once or after waiting up to a time-out for the first, and the port's end (it went away),
// after which a take with nothing left raises the adapter's error. No I/O; the wait is a timer.
export class Arrivals {
  private queue: Uint8Array[] = [];
  private ended: unknown;
  private wake: (() => void) | undefined;

  push(piece: Uint8Array): void {
    if (piece.length > 0) this.queue.push(piece);
    this.wake?.();
  }

  // The port has gone; error is what every later take with nothing left raises. The first end counts.
  end(error: unknown): void {
    this.ended ??= error;
    this.wake?.();
  }

  get gone(): unknown {
    return this.ended;
  }

  discard(): void {
    this.queue = [];
  }

  // What has arrived, waiting at most ms for the first bytes; empty when none came in time.
  async take(ms: number): Promise<Uint8Array> {
    if (this.queue.length === 0 && this.ended === undefined) {
      await new Promise<void>((resolve) => {
        const timer = setTimeout(resolve, Math.max(0, ms));
        this.wake = () => {
          clearTimeout(timer);
          resolve();
        };
      });
      this.wake = undefined;
    }
    if (this.queue.length === 0 && this.ended !== undefined) throw this.ended;
    const out = new Uint8Array(this.queue.reduce((n, b) => n + b.length, 0));
    let at = 0;
    for (const b of this.queue) {
      out.set(b, at);
      at += b.length;
    }
    this.queue = [];
    return out;
  }
}
