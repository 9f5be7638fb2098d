// One exchange with a device, by the native exchange's rules: the request is sent, the reply is read until it is a
// whole frame (as the line-rate exchange does: a browser hands bytes over as they arrive), until the line has been
// quiet for the gap after the last byte, until it holds the read count, or until the time-out after the send; an
// attempt without a reply byte is repeated after a pause, as often as the parameters say. Times in milliseconds of
// the clock given (monotonic, so that a throttled background tab still ends each exchange correctly). The port
// and the clock are the caller's: this file does no I/O of its own.
import exchange from '../../../serial/exchange.json';
import { checkReply, replyComplete } from './frames';

export interface SessionParams {
  timeOut: number; // how long the first reply byte is waited for
  readCount: number; // reading stops once the reply holds this many bytes
  betPacks: number; // quiet time after the last byte that ends a reply (at least the line's own gap)
  dublicate: number; // repeats after an attempt without a reply
  dublWait: number; // pause after each such attempt
}

// The search's identity request and a programming exchange, from the table the native workers are built from
// (serial/exchange.json): three tries of 300 ms, 400 ms apart; two tries of 750 ms, a second apart.
export const kSearchSession: SessionParams = exchange.searchSession;
export const kProgSession: SessionParams = exchange.progSession;
// Tries of a line before the pass fails, and the pause before the reset.
export const kTriesPerLine = exchange.triesPerLine;
export const kResetPauseMs = exchange.resetPauseMs;

// The updater's line: 19200 baud, 8 data bits and one stop bit.
export const kBaud = exchange.baud;

// What the engine needs of a serial port. Any method may throw (the port went away): the exchange then fails with
// that error.
export interface Port {
  // Drops whatever arrived and was not read.
  discard(): void;
  write(bytes: Uint8Array): Promise<void>;
  // The bytes that arrived, waiting at most ms for the first; empty when none came in time.
  read(ms: number): Promise<Uint8Array>;
}

export interface Clock {
  now(): number;
  sleep(ms: number): Promise<void>;
}

// The byte time as the native engine counts it (eight bit times: 8000 / baud ms).
const byteTimeMs = (baud: number) => (exchange.sendWait.byteTimeBits * 1000) / baud;

// The least quiet time after the last byte that ends a reply, by the native engine's rule: the driver buffer's time
// and the latency timer's allowance, each so many times over. A browser's port tells neither: the table's stand-ins.
export function replyGapMs(
  baud: number,
  bufferBytes = exchange.replyGap.browserBufferBytes,
  latencyMs = exchange.replyGap.browserLatencyMs,
): number {
  const { bufferTimes, latencyTimes } = exchange.replyGap;
  return (bufferBytes * bufferTimes * 1000) / baud + latencyTimes * latencyMs;
}

// How long the native engine's own pace waits after sending a request of n bytes: perByte byte times for each byte
// beyond the framing bytes, and for one when fewer.
export function sendWaitMs(n: number, baud = kBaud): number {
  const { perByte, framingBytes } = exchange.sendWait;
  return perByte * byteTimeMs(baud) * Math.max(n - framingBytes, 1);
}

// How a request is followed: at the line's own rate (the reply read from the write on, the next request as soon as it
// is whole) or at the window's pace (the request's time on the line slept first, as the native engine's own pace
// does), which leaves a device that needs a breath after each reply the time the window gives it.
export enum Pace {
  LineRate,
  Window,
}

export interface Exchange {
  reply: Uint8Array;
  resends: number; // requests sent again because the one before got no reply byte
}

export async function session(
  port: Port,
  clock: Clock,
  request: Uint8Array,
  p: SessionParams,
  pace = Pace.LineRate,
  baud = kBaud,
): Promise<Exchange> {
  const gap = Math.max(replyGapMs(baud), p.betPacks);
  // The native exchange's pace sleeps the request's time on the line before it reads; its time-out runs from there.
  const sendWait = sendWaitMs(request.length, baud);
  let reply = new Uint8Array(0);
  let resends = 0;
  for (let attempt = 0; attempt <= p.dublicate; ++attempt) {
    if (attempt > 0) ++resends;
    port.discard();
    await port.write(request);
    if (pace === Pace.Window) await clock.sleep(sendWait);
    const timeOutFrom = pace === Pace.Window ? clock.now() : clock.now() + Math.round(sendWait);
    reply = await collect(port, clock, p, gap, timeOutFrom);
    if (reply.length > 0) break;
    if (p.dublWait > 0) await clock.sleep(p.dublWait);
  }
  checkReply(reply);
  return { reply, resends };
}

async function collect(port: Port, clock: Clock, p: SessionParams, gap: number, timeOutFrom: number) {
  let reply = new Uint8Array(0);
  let last = timeOutFrom;
  for (;;) {
    const now = clock.now();
    // Wait for the next bytes no longer than the rule that would end the reply without them.
    const until = reply.length === 0 ? timeOutFrom + p.timeOut : last + gap;
    if (now >= until || reply.length >= p.readCount) return reply;
    const piece = await port.read(until - now);
    if (piece.length === 0) continue;
    const joined = new Uint8Array(reply.length + piece.length);
    joined.set(reply);
    joined.set(piece, reply.length);
    reply = joined;
    last = clock.now();
    if (replyComplete(reply)) return reply;
  }
}
