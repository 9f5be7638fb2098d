// The page's engine in Node, without a browser: the package checks and the frames on the vectors the native tests
// read (tests/vectors), SHA-256 against Node's own, identity decoding, classification, the texts and the language.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';

import { Arrivals } from '../src/engine/arrivals';
import { concat, crc8 } from '../src/engine/bytes';
import { classifyDevice, DeviceState } from '../src/engine/classify';
import { chooseLang, cp1251ToText, Lang } from '../src/engine/cp1251';
import { checkReply, decodeDeviceId, eepromFrame, flashFrame, frame, ReplyError } from '../src/engine/frames';
import { checkPackage, PackageError } from '../src/engine/package';
import { kJudgedLook, kRowStates, rowLook, rowWords, type RowColour } from '../src/engine/row_look';
import { sha256 } from '../src/engine/sha256';
import {
  failReasonOf,
  failReasonText,
  probeFindingOf,
  type FailReason,
  type PassEnd,
  type PortFault,
  type ProbeFinding,
} from '../src/engine/run_texts';
import { progPercent } from '../src/engine/device';
import {
  kBaud,
  kProgSession,
  kResetPauseMs,
  kSearchSession,
  kTriesPerLine,
  replyGapMs,
  sendWaitMs,
} from '../src/engine/session';
import { format, langText, updatedCountText } from '../src/engine/texts';

// The shared vectors, from the source tree (NERID_VECTORS, else beside this project's web folder).
const vectors = process.env.NERID_VECTORS ?? join(process.cwd(), '..', 'tests', 'vectors');
const readVectors = (name: string) => JSON.parse(readFileSync(join(vectors, name), 'utf8'));
// A table the native programs are built from, by its path from the source tree's root (base/texts.json).
const readSource = (path: string) => JSON.parse(readFileSync(join(vectors, '..', '..', path), 'utf8'));
const fromHex = (text: string) => Uint8Array.from(text.match(/../g) ?? [], (h) => parseInt(h, 16));
const hex = (data: Uint8Array) => Array.from(data, (b) => b.toString(16).toUpperCase().padStart(2, '0')).join('');

// What an engine call raised: the code text of a PackageError or ReplyError, "" when it returned.
function failureOf(run: () => unknown): string {
  try {
    run();
    return '';
  } catch (e) {
    if (e instanceof PackageError || e instanceof ReplyError) return e.message;
    throw e;
  }
}

describe('package checks', () => {
  const { cases } = readVectors('package_checks.json');
  test('the shared vectors are there', () => assert.ok(cases.length >= 10));
  for (const c of cases) {
    test(c.what, () => {
      let got: ReturnType<typeof checkPackage> | undefined;
      assert.equal(
        failureOf(() => (got = checkPackage(fromHex(c.package)))),
        c.failure,
      );
      if (!c.reads) return;
      assert.ok(got);
      assert.equal(cp1251ToText(got.info.TX), c.reads.name);
      assert.equal(got.flash.length, c.reads.flash_lines);
      assert.equal(got.eeprom.length, c.reads.eeprom_lines);
      assert.equal(got.flash[0].A, c.reads.first_flash_address);
      assert.equal(got.sealed, c.reads.sealed === true);
      for (const l of got.flash) assert.equal(l.D.length, 64);
    });
  }
  test('a package sealed with the digest Node computes opens, and its digest is given back', () => {
    const valid = fromHex(cases[0].package);
    const digest = new Uint8Array(createHash('sha256').update(valid).digest());
    const got = checkPackage(concat(valid, digest, new TextEncoder().encode('SHA256PK')));
    assert.equal(got.sealed, true);
    assert.deepEqual(got.digest, digest);
  });
});

describe('SHA-256', () => {
  test('the standard vectors', () => {
    const text = (s: string) => hex(sha256(new TextEncoder().encode(s))).toLowerCase();
    assert.equal(text(''), 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855');
    assert.equal(text('abc'), 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad');
    assert.equal(
      text('abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq'),
      '248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1',
    );
  });
  test('every length around the block edges, as Node computes it', () => {
    for (let n = 0; n <= 200; ++n) {
      const data = Uint8Array.from({ length: n }, (_, i) => (i * 7 + n) & 0xff);
      assert.equal(hex(sha256(data)), hex(createHash('sha256').update(data).digest()), `length ${n}`);
    }
  });
});

describe('frames', () => {
  const { frames, replies } = readVectors('frames.json');
  test('each command as the shared vectors give it', () => {
    assert.ok(frames.length >= 4);
    for (const f of frames) assert.equal(hex(frame(f.command, fromHex(f.data))), f.frame, f.what);
  });
  test('a flash line carries the word address, an EEPROM line the 8-bit offset', () => {
    const line = new Uint8Array(64).fill(0x5a);
    assert.equal(hex(flashFrame(0x400, line)), frames[2].frame);
    assert.equal(hex(eepromFrame(224, new Uint8Array(32).fill(0x11))), frames[3].frame);
  });
  test('the completeness verdict on each reply', () => {
    assert.ok(replies.length >= 10);
    for (const r of replies) assert.equal(failureOf(() => checkReply(fromHex(r.reply))), r.failure, r.what);
  });
  test('the CRC-8 of the identity request', () => assert.equal(crc8(Uint8Array.of(0xf0, 0x00)), 0x99));
});

// An identity reply: frame head, 56 payload bytes, check byte; fields as a device sends them.
function identityReply(fields: { version?: number; type?: number; variant?: number; izm?: number; name?: string }) {
  const p = new Uint8Array(56);
  p.set([0x12, 0xaa, 0x34, 0xbb, 0x56, 0xcc, 0x78, 0xdd], 16); // ID 0x12345678, the odd bytes ignored
  const version = fields.version ?? 0x0104;
  const type = fields.type ?? 7;
  p.set([version & 0xff, version >> 8, type & 0xff, type >> 8, fields.izm ?? 5, fields.variant ?? 6], 28);
  [...(fields.name ?? 'DEV')].forEach((ch, k) => p.set([ch.charCodeAt(0), 0xee], 36 + 2 * k));
  return frame(0, p);
}

describe('identity', () => {
  test('every field the updater uses', () => {
    const reply = identityReply({});
    assert.equal(reply.length, 59);
    const d = decodeDeviceId(reply);
    assert.equal(d.id, 0x12345678);
    assert.equal(d.verProg, 0x0104);
    assert.equal(d.bootTypeP, 7);
    assert.equal(d.plateIzmP, 5);
    assert.equal(d.ispolnenieP, 6);
    assert.equal(cp1251ToText(d.name), 'DEV\0\0\0\0\0\0\0');
  });
  test('a reply too short for every name character is refused', () => {
    assert.equal(failureOf(() => decodeDeviceId(identityReply({}).subarray(0, 56))), '0x0104');
    assert.equal(failureOf(() => decodeDeviceId(identityReply({}).subarray(0, 57))), '');
  });
});

// The code page, the language choice and the update decision on the cases the native tests judge too
// (tests/vectors/names.json).
describe('names and devices', () => {
  const names = readVectors('names.json');
  test('code page 1251, byte by byte', () => {
    assert.equal(names.cp1251.length, 256);
    for (const c of names.cp1251 as Array<{ byte: number; char: string }>)
      assert.equal(cp1251ToText(Uint8Array.of(c.byte)), String.fromCharCode(parseInt(c.char, 16)), `byte ${c.byte}`);
  });
  test('the language a name chooses', () => {
    assert.ok(names.langs.length > 0);
    for (const c of names.langs as Array<{ name: string; lang: string }>)
      assert.equal(chooseLang(fromHex(c.name)), c.lang === 'en' ? Lang.English : Lang.Russian, c.name);
  });
  test('how a device stands against a package, from its identity reply', () => {
    type Id = { type: number; variant: number; revision: number; version: number };
    assert.ok(names.classes.length > 0);
    for (const c of names.classes as Array<{ package: Id; device: Id; state: keyof typeof DeviceState }>) {
      const p = c.package;
      const info = { TX: new Uint8Array(0), EP: 0, CS: 0, VP: p.version, TD: p.type, DT: 0, IP: p.variant, IZ: p.revision };
      const d = c.device;
      const id = decodeDeviceId(identityReply({ version: d.version, type: d.type, variant: d.variant, izm: d.revision }));
      assert.equal(classifyDevice(id, info), DeviceState[c.state], JSON.stringify(c));
    }
  });
});

describe('texts', () => {
  test('a row and the caption in both languages', () => {
    assert.equal(
      format(langText(7, Lang.English), 'DEV', 0x12345678, 1, 4, 6, 5),
      '"DEV" 12345678 v.1.04  (isp.6, izm.5)',
    );
    assert.equal(format(langText(3, Lang.Russian), 'ПРИБОР', 1, 5, 2, 3), 'ПРИБОР v.1.05 (исп.2, изм.3)');
    assert.equal(format(langText(2, Lang.English), '0x0305'), 'Error [0x0305]: Data corrupted.');
    assert.equal(langText(0, Lang.English), '');
    assert.equal(langText(19, Lang.Russian), '');
  });
});

// What the page says and decides equals the tables the native programs are built from, and it judges the shared
// cases as the native tests judge them.
describe('shared tables', () => {
  const judgements = readVectors('judgements.json');
  test('every UI text and the run count, in both languages', () => {
    const { ui, updatedCount } = readSource('base/texts.json');
    assert.equal(ui.length, 18);
    for (const lang of [Lang.Russian, Lang.English]) {
      ui.forEach((pair: string[], i: number) => assert.equal(langText(i + 1, lang), pair[lang], `text ${i + 1}`));
      assert.equal(updatedCountText(7, 8, lang), format(updatedCount[lang], 7, 8));
    }
    assert.equal(updatedCountText(1, 2, Lang.English), ' (1 of 2 updated)');
  });
  test('every failure reason with its words', () => {
    const { words } = readSource('bootloader/fail_reasons.json');
    const names = Object.keys(words) as FailReason[];
    assert.ok(names.length >= 10);
    for (const why of names)
      for (const lang of [Lang.Russian, Lang.English]) assert.equal(failReasonText(why, lang), words[why][lang]);
  });
  test('the failure rule and the probe on every shared case', () => {
    const opt = <T>(v: T | null) => (v === null ? undefined : v);
    assert.ok(judgements.reasons.length > 0);
    for (const c of judgements.reasons as Array<{ end: PassEnd; open: PortFault | null; finding: ProbeFinding | null; reason: string }>)
      assert.equal(failReasonOf(c.end, opt(c.open), opt(c.finding)), c.reason, JSON.stringify(c));
    for (const c of judgements.probes as Array<{
      answered: boolean;
      sameDevice: boolean;
      open: PortFault | null;
      finding: string;
    }>)
      assert.equal(probeFindingOf(c.answered, opt(c.open), c.sameDevice), c.finding, JSON.stringify(c));
  });
  test('every kind the native code names is judged here, and the rule names no other', () => {
    // The native enumerations are made from this table; the shared cases must cover each of its pass ends and port
    // faults, so that a kind added in C++ and missing from the page's judging fails here.
    const kinds = readSource('base/kinds.json') as Record<string, Record<string, string>>;
    const ends = Object.keys(kinds.TProgEnd).filter((e) => e !== 'Programmed');
    const faults = Object.keys(kinds.TPortFault);
    const cases = judgements.reasons as Array<{ end: string; open: string | null }>;
    for (const end of ends)
      for (const open of [null, ...faults])
        assert.ok(
          cases.some((c) => c.end === end && c.open === open),
          `no shared case for ${end} with ${open}: run tests/vectors/make_vectors.py`,
        );
    const table = readSource('bootloader/fail_reasons.json') as {
      probe: Array<Record<string, unknown>>;
      rule: Array<Record<string, unknown>>;
    };
    const known = (type: string, name: unknown) => name === undefined || Object.hasOwn(kinds[type], String(name));
    for (const row of table.rule)
      assert.ok(known('TProgEnd', row.end) && known('TPortFault', row.open) && known('TProbeFinding', row.finding), JSON.stringify(row));
    for (const row of table.probe)
      assert.ok(known('TPortFault', row.open) && known('TProbeFinding', row.finding), JSON.stringify(row));
  });
  test("a row's look: every state's words, colour and box", () => {
    const colours: RowColour[] = ['normal', 'gray', 'green', 'red'];
    assert.deepEqual([...kRowStates].sort(), ['Failed', 'Needed', 'NotRequired', 'NotSupported', 'Programmed']);
    for (const state of kRowStates) {
      const look = rowLook(state);
      assert.ok(colours.includes(look.colour), state);
      for (const lang of [Lang.Russian, Lang.English])
        if (look.words !== null) assert.notEqual(langText(look.words, lang), '', state);
    }
    assert.equal(rowWords('Needed', Lang.English), undefined);
    assert.equal(rowWords('NotRequired', Lang.English), 'update is not required');
    assert.equal(rowWords('Failed', Lang.English, 'no such port'), 'update error: no such port');
    assert.equal(rowWords('Programmed', Lang.Russian, 'ignored'), langText(9, Lang.Russian));
    assert.equal(kJudgedLook[DeviceState.Needed], 'Needed');
  });
  test("the exchange's numbers, its waits and a run's progress", () => {
    const numbers = readSource('serial/exchange.json');
    assert.deepEqual(kSearchSession, numbers.searchSession);
    assert.deepEqual(kProgSession, numbers.progSession);
    assert.equal(kBaud, numbers.baud);
    assert.equal(kTriesPerLine, numbers.triesPerLine);
    assert.equal(kResetPauseMs, numbers.resetPauseMs);
    assert.ok(judgements.sendWaits.length > 0);
    for (const c of judgements.sendWaits as Array<{ bytes: number; baud: number; ms: number }>)
      assert.ok(Math.abs(sendWaitMs(c.bytes, c.baud) - c.ms) < 1e-9, JSON.stringify(c));
    assert.ok(judgements.replyGaps.length > 0);
    for (const c of judgements.replyGaps as Array<{ bufferBytes: number; latencyMs: number; baud: number; ms: number }>)
      assert.ok(Math.abs(replyGapMs(c.baud, c.bufferBytes, c.latencyMs) - c.ms) < 1e-9, JSON.stringify(c));
    assert.ok(judgements.progress.length > 0);
    for (const c of judgements.progress as Array<{ line: number; last: number; percent: number }>)
      assert.equal(progPercent(c.line, c.last), c.percent, JSON.stringify(c));
  });
});

describe('arrivals', () => {
  test('pieces come out joined, a wait ends with the first bytes or empty at its time-out, the end after the rest', async () => {
    const a = new Arrivals();
    a.push(Uint8Array.of(1, 2));
    a.push(Uint8Array.of(3));
    assert.deepEqual(await a.take(1000), Uint8Array.of(1, 2, 3));
    assert.deepEqual(await a.take(10), new Uint8Array(0));
    setTimeout(() => a.push(Uint8Array.of(4)), 5);
    assert.deepEqual(await a.take(5000), Uint8Array.of(4)); // woken by the bytes, not by the time-out
    a.push(Uint8Array.of(5));
    a.discard();
    a.push(Uint8Array.of(6));
    a.end(new Error('gone'));
    a.end(new Error('gone again'));
    assert.deepEqual(await a.take(10), Uint8Array.of(6)); // what came before the end is still read
    await assert.rejects(a.take(5000), /^Error: gone$/);
  });
});
