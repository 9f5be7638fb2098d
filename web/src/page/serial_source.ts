// The page's ports: the browser's serial API behind the engine's Port. A port is shown to the page only once the user
// has picked it in the browser's chooser; ports granted before come back on load. A port that fails (unplugged) is a
// PortGone on every later call.
import { Arrivals } from '../engine/arrivals';
import type { OpenPort, PortHandle, PortSource } from '../updater';

// The parts of the Web Serial API the page uses (the DOM library of TypeScript does not describe them).
export interface SerialPortLike {
  open(options: { baudRate: number; dataBits?: number; stopBits?: number; parity?: string; bufferSize?: number }): Promise<void>;
  close(): Promise<void>;
  readonly readable: ReadableStream<Uint8Array> | null;
  readonly writable: WritableStream<Uint8Array> | null;
}
export interface SerialLike {
  getPorts(): Promise<SerialPortLike[]>;
  requestPort(options?: object): Promise<SerialPortLike>;
}

export class PortGone extends Error {
  constructor(readonly why: string) {
    super('the port went away: ' + why);
    this.name = 'PortGone';
  }
}

class SerialLink implements OpenPort {
  private arrivals = new Arrivals();
  private reader: ReadableStreamDefaultReader<Uint8Array>;
  private reading: Promise<void>;

  constructor(private readonly port: SerialPortLike) {
    this.reader = port.readable!.getReader();
    this.reading = this.pump();
  }

  private async pump(): Promise<void> {
    try {
      for (;;) {
        const { value, done } = await this.reader.read();
        if (done) break;
        if (value) this.arrivals.push(value);
      }
      this.arrivals.end(new PortGone('the port was closed'));
    } catch (e) {
      this.arrivals.end(new PortGone(String(e)));
    }
  }

  discard(): void {
    this.arrivals.discard();
  }

  async write(bytes: Uint8Array): Promise<void> {
    if (this.arrivals.gone) throw this.arrivals.gone;
    const writer = this.port.writable!.getWriter();
    try {
      await writer.write(bytes);
    } catch (e) {
      throw new PortGone(String(e));
    } finally {
      writer.releaseLock();
    }
  }

  read(ms: number): Promise<Uint8Array> {
    return this.arrivals.take(ms);
  }

  async close(): Promise<void> {
    try {
      await this.reader.cancel();
    } catch {
      // a port that is gone has nothing left to cancel
    }
    this.reader.releaseLock();
    await this.reading;
    await this.port.close().catch(() => {});
  }
}

export class SerialSource implements PortSource {
  private handles = new Map<SerialPortLike, PortHandle>();

  constructor(private readonly serial: SerialLike) {}

  private handle(port: SerialPortLike): PortHandle {
    let h = this.handles.get(port);
    if (!h) {
      h = {
        open: async () => {
          try {
            await port.open({ baudRate: 19200, dataBits: 8, stopBits: 1, parity: 'none', bufferSize: 4096 });
          } catch (e) {
            throw new PortGone(String(e));
          }
          return new SerialLink(port);
        },
      };
      this.handles.set(port, h);
    }
    return h;
  }

  async ports(): Promise<PortHandle[]> {
    return (await this.serial.getPorts()).map((p) => this.handle(p));
  }

  // Opens the browser's chooser; the port picked, or undefined when the user picked none.
  async request(): Promise<PortHandle | undefined> {
    try {
      return this.handle(await this.serial.requestPort());
    } catch {
      return undefined;
    }
  }

  isPortFailure(e: unknown): boolean {
    return e instanceof PortGone;
  }
}
