// The firmware package as the updater checks it at start: the digest record, the block container, the bootloader
// image header and checksum, and the flash (64-byte) and EEPROM (32-byte) lines sent to the device. A refusal is a
// PackageError carrying the updater's code. Pure functions.
import { copy, equal, u16, u32 } from './bytes';
import { sha256 } from './sha256';

// Blocks below the flash limit are flash, above it EEPROM.
export const kFlashLimit = 0x10000;
export const kFlashLineSize = 64;
export const kEepromLineSize = 32;
const kBlockEntry = 12;
// The digest record: the SHA-256 of every container byte in front of it, then this mark.
const kMark = new TextEncoder().encode('SHA256PK');
export const kDigestRecordSize = 32 + kMark.length;

export class PackageError extends Error {
  // code: the updater's code, 0x0301 .. 0x0314; the message is its text ("0x0305").
  constructor(readonly code: number) {
    super('0x' + code.toString(16).toUpperCase().padStart(4, '0'));
    this.name = 'PackageError';
  }
}

export interface Block {
  A: number; // start address in the device's address space
  I: number; // offset of its first byte in the data area
  L: number; // length in bytes
}

export interface Container {
  blocks: Block[];
  data: Uint8Array;
}

// The image header (32 bytes at the start of the flash block). TX: the name's raw 8-bit bytes (code page 1251).
export interface BootLoaderInfo {
  TX: Uint8Array;
  EP: number; // word address of the last program word
  CS: number; // image checksum, 14 bits
  VP: number; // version: high byte major, low byte minor
  TD: number; // device type
  DT: number; // date: low byte year, high byte month, BCD
  IP: number; // variant
  IZ: number; // board modification
}

// A line to program: A the byte address of a flash line or the offset of an EEPROM line.
export interface DataLine {
  A: number;
  D: Uint8Array;
}

export interface PackageContents {
  info: BootLoaderInfo;
  flash: DataLine[];
  eeprom: DataLine[];
  sealed: boolean; // the package carried a digest record (which matched)
  digest?: Uint8Array; // that record's SHA-256
}

// Takes the digest record off p: the container alone, and whether there was a record. A record that does not match
// raises 0x0305: some byte of the package changed after it was made.
export function openPackage(p: Uint8Array): { container: Uint8Array; sealed: boolean; digest?: Uint8Array } {
  if (p.length < kDigestRecordSize || !equal(p.subarray(p.length - kMark.length), kMark))
    return { container: p, sealed: false };
  const covered = p.length - kDigestRecordSize;
  const digest = sha256(p.subarray(0, covered));
  if (!equal(digest, p.subarray(covered, covered + 32))) throw new PackageError(0x0305);
  return { container: p.slice(0, covered), sealed: true, digest };
}

// The block count (2 bytes), the table (12 bytes a block: A, I, L) and the data area. 0x0301: shorter than the count,
// 0x0302: shorter than its table.
export function readContainer(d: Uint8Array): Container {
  if (d.length < 2) throw new PackageError(0x0301);
  const n = u16(d, 0);
  const dataStart = 2 + kBlockEntry * n;
  if (d.length < dataStart) throw new PackageError(0x0302);
  const blocks: Block[] = [];
  for (let k = 0; k < n; ++k) {
    const at = 2 + kBlockEntry * k;
    blocks.push({ A: u32(d, at), I: u32(d, at + 4), L: u32(d, at + 8) });
  }
  return { blocks, data: d.slice(dataStart) };
}

const flashBlock = (c: Container): number => c.blocks.findIndex((b) => b.A < kFlashLimit);
const eepromBlock = (c: Container): number => c.blocks.findIndex((b) => b.A > kFlashLimit);

// The header of the flash block; 0x0306 without one or when it is shorter than 32 bytes.
export function bootLoaderInfo(c: Container): BootLoaderInfo {
  const k = flashBlock(c);
  if (k < 0) throw new PackageError(0x0306);
  const h = copy(c.data, c.blocks[k].I, 32);
  if (h.length < 32) throw new PackageError(0x0306);
  const name: number[] = [];
  for (let i = 0; i < 10; ++i) if (h[12 + 2 * i] !== 0) name.push(h[12 + 2 * i]);
  return {
    TX: Uint8Array.from(name),
    EP: u16(h, 0),
    CS: u16(h, 2),
    VP: u16(h, 4),
    TD: u16(h, 6),
    IZ: h[8],
    IP: h[9],
    DT: u16(h, 10),
  };
}

// The 14-bit checksum of program words 2 .. EP (word addresses from the first block's); words past the data area
// count as 0, so no EP makes the sum leave the data.
export function checkSumm(c: Container): number {
  const info = bootLoaderInfo(c);
  const base = Math.floor(c.blocks[0].A / 2);
  const lastInData = Math.floor(c.data.length / 2) - 1;
  const n = Math.min(info.EP - base, lastInData);
  let sum = 0;
  for (let i = n; i >= 2; --i) sum = (sum + u16(c.data, 2 * i)) & 0xffff;
  return ((sum - 1) & 0x3fff) ^ 0x3fff;
}

// The flash block in 64-byte lines, the last padded with 0xFF (erased); none without a flash block. 0x0311: a byte
// above the 16-bit range of a line address; 0x0314: an odd start (the device is given word addresses).
export function flashLines(c: Container): DataLine[] {
  const k = flashBlock(c);
  if (k < 0) return [];
  const b = c.blocks[k];
  const data = copy(c.data, b.I, b.L);
  if (b.A + data.length > 0x10000) throw new PackageError(0x0311);
  if (b.A % 2 !== 0) throw new PackageError(0x0314);
  const lines: DataLine[] = [];
  for (let at = 0; at < data.length; at += kFlashLineSize) {
    const D = new Uint8Array(kFlashLineSize).fill(0xff);
    D.set(data.subarray(at, at + kFlashLineSize));
    lines.push({ A: b.A + at, D });
  }
  return lines;
}

// The EEPROM block (each EEPROM byte the low byte of a word) in 32-byte lines; none without one. 0x0307: an odd
// length; 0x0312: a line would start above offset 255 (the command carries 8 bits).
export function eepromLines(c: Container): DataLine[] {
  const k = eepromBlock(c);
  if (k < 0) return [];
  const b = c.blocks[k];
  const data = copy(c.data, b.I, b.L);
  if (data.length % 2 !== 0) throw new PackageError(0x0307);
  const ee = Uint8Array.from({ length: data.length / 2 }, (_, i) => data[2 * i]);
  if (ee.length > 256) throw new PackageError(0x0312);
  const lines: DataLine[] = [];
  for (let at = 0; at < ee.length; at += kEepromLineSize) lines.push({ A: at, D: ee.slice(at, at + kEepromLineSize) });
  return lines;
}

// Every check of the updater, in its order: the digest (0x0305), the container (0x0301, 0x0302), the data (0x0303),
// the header (0x0306), the checksum (0x0304), then the lines (0x0307, 0x0311, 0x0312, 0x0314). seen.info gets the
// header as soon as it is read, so that a caller keeps it when a later check fails (the window still shows the
// package's name).
export function checkPackage(p: Uint8Array, seen: { info?: BootLoaderInfo } = {}): PackageContents {
  const { container, sealed, digest } = openPackage(p);
  const c = readContainer(container);
  if (c.data.length === 0) throw new PackageError(0x0303);
  const info = bootLoaderInfo(c);
  seen.info = info;
  if (checkSumm(c) !== info.CS) throw new PackageError(0x0304);
  return { info, flash: flashLines(c), eeprom: eepromLines(c), sealed, digest };
}
