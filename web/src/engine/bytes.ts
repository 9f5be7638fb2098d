// Byte helpers of the engine: little-endian reads that give 0 past the end (as the package reader expects), the
// bootloader's CRC-8, and hex text. Pure functions.

// The 16-bit little-endian value at index; 0 when index is outside the data, a missing high byte reads as 0.
export function u16(data: Uint8Array, index: number): number {
  if (index < 0 || index >= data.length) return 0;
  return data[index] | ((index + 1 < data.length ? data[index + 1] : 0) << 8);
}

// The 32-bit little-endian value at index (unsigned); 0 when index is outside the data, missing bytes read as 0.
export function u32(data: Uint8Array, index: number): number {
  if (index < 0 || index >= data.length) return 0;
  let v = 0;
  for (let k = 3; k >= 0; --k) v = v * 256 + (index + k < data.length ? data[index + k] : 0);
  return v;
}

// Count bytes from start (both clamped to the data), as a copy.
export function copy(data: Uint8Array, start: number, count: number): Uint8Array {
  const from = Math.min(Math.max(start, 0), data.length);
  return data.slice(from, Math.min(data.length, from + Math.max(count, 0)));
}

export function concat(...parts: Uint8Array[]): Uint8Array {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

export function equal(a: Uint8Array, b: Uint8Array): boolean {
  return a.length === b.length && a.every((v, i) => v === b[i]);
}

// The bootloader's CRC-8 (reflected polynomial 0x8C, initial value 0), one table entry per bit of the byte.
const kBit = [0x5e, 0xbc, 0x61, 0xc2, 0x9d, 0x23, 0x46, 0x8c];
export function crc8(data: Uint8Array): number {
  let c = 0;
  for (const b of data) {
    const d = c ^ b;
    c = 0;
    for (let k = 0; k < 8; ++k) if (d & (1 << k)) c ^= kBit[k];
  }
  return c;
}

// Lower-case hex, two digits a byte.
export function toHex(data: Uint8Array): string {
  return Array.from(data, (b) => b.toString(16).padStart(2, '0')).join('');
}
