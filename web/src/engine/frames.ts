// The bootloader's frames: a request (0xF0|command, data length, data, CRC-8), the completeness rule of a reply and
// the identity reply's fields. A reply that is no bootloader's is a ReplyError carrying its code. Pure functions.
import { concat, crc8, u16 } from './bytes';

export enum Command {
  Identity = 0,
  Eeprom = 1,
  Flash = 2,
  Reset = 3,
}

export class ReplyError extends Error {
  // code: 0x0100 nothing came, 0x0101 shorter than a frame head, 0x0102 not starting as a bootloader's reply, 0x0103
  // shorter than its length byte says, 0x0104 an identity reply too short to hold every field.
  constructor(readonly code: number) {
    super('0x' + code.toString(16).toUpperCase().padStart(4, '0'));
    this.name = 'ReplyError';
  }
}

export function frame(cmd: number, data: Uint8Array = new Uint8Array(0)): Uint8Array {
  const head = concat(Uint8Array.of((cmd | 0xf0) & 0xff, data.length & 0xff), data);
  return concat(head, Uint8Array.of(crc8(head)));
}

// The flash command's data: the word address (byte address / 2, little-endian), then the line.
export function flashFrame(byteAddress: number, line: Uint8Array): Uint8Array {
  const a = byteAddress >> 1;
  return frame(Command.Flash, concat(Uint8Array.of(a & 0xff, (a >> 8) & 0xff), line));
}

// The EEPROM command's data: the 8-bit offset, then the line.
export function eepromFrame(offset: number, line: Uint8Array): Uint8Array {
  return frame(Command.Eeprom, concat(Uint8Array.of(offset & 0xff), line));
}

// Whether reply is a whole frame: true, or a ReplyError saying what is missing or wrong. The check byte is not
// looked at (the bootloader's own rule).
export function checkReply(reply: Uint8Array): true {
  if (reply.length === 0) throw new ReplyError(0x0100);
  if (reply.length < 3) throw new ReplyError(0x0101);
  if (reply[0] < 0xf0) throw new ReplyError(0x0102);
  if (reply.length < reply[1] + 3) throw new ReplyError(0x0103);
  return true;
}

// Whether reading can stop: the reply so far is a whole frame.
export function replyComplete(reply: Uint8Array): boolean {
  try {
    return checkReply(reply);
  } catch {
    return false;
  }
}

// The identity reply's fields the updater uses (the name's raw 8-bit bytes, code page 1251, zero bytes kept).
export interface DeviceId {
  bootVersion: number;
  bootType: number;
  id: number; // 32 bits
  endProg: number;
  csProg: number;
  verProg: number; // high byte major, low byte minor
  bootTypeP: number; // the installed firmware's type, variant and board modification
  ispolnenieP: number;
  plateIzmP: number;
  name: Uint8Array;
}

// The shortest identity reply that carries every field, the ten name characters included.
export const kDeviceIdReplyMin = 57;

export function decodeDeviceId(reply: Uint8Array): DeviceId {
  if (reply.length < kDeviceIdReplyMin) throw new ReplyError(0x0104);
  const p = reply.subarray(2);
  return {
    bootVersion: u16(p, 0),
    bootType: u16(p, 2),
    id: ((p[16] << 24) | (p[18] << 16) | (p[20] << 8) | p[22]) >>> 0,
    endProg: u16(p, 24),
    csProg: u16(p, 26),
    verProg: u16(p, 28),
    bootTypeP: u16(p, 30),
    plateIzmP: p[32],
    ispolnenieP: p[33],
    name: Uint8Array.from({ length: 10 }, (_, k) => p[36 + 2 * k]),
  };
}
