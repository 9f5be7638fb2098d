#!/usr/bin/env python3
# Writes the test vectors the native code's tests and the web page's tests both read: package_checks.json (firmware
# packages as hex and the updater's verdict on each), frames.json (request frames of each command and the
# completeness verdict on replies), judgements.json (failure reasons, probe findings, send waits) and names.json (code
# page 1251, the language choice, the update decision). Run it again after changing a case; commit what it writes.
import hashlib
import json
import struct
from pathlib import Path


def u16(*v):
    return b''.join(struct.pack('<H', x) for x in v)


def container(blocks, data):
    return u16(len(blocks)) + b''.join(struct.pack('<III', *b) for b in blocks) + data


def header(ep, cs, name):
    h = u16(ep, cs, 0x0105, 0x0203) + bytes([0x07, 0x09]) + u16(0x0624)
    for k in range(10):
        h += bytes([name[k] if k < len(name) else 0, 0x5A])
    return h


def pattern(n):
    return bytes(i & 0xFF for i in range(n))


def checksum(block_address, data, ep):
    # The 14-bit sum of program words 2 .. EP, word addresses counted from the block's.
    n = min(ep - block_address // 2, len(data) // 2 - 1)
    s = 0
    for i in range(n, 1, -1):
        s = (s + struct.unpack_from('<H', data, 2 * i)[0]) & 0xFFFF
    return ((s - 1) & 0x3FFF) ^ 0x3FFF


def with_checksum(block_address, flash):
    ep = struct.unpack_from('<H', flash, 0)[0]
    cs = checksum(block_address, flash, ep)
    return flash[:2] + u16(cs) + flash[4:]


def valid(eeprom_length=0x40):
    flash = with_checksum(0x400, header(0x200 + 63, 0, b'OK') + pattern(96))
    return container([(0x400, 0, 128), (0x1E000, 128, eeprom_length)], flash + pattern(eeprom_length))


def changed(d, at, v):
    d = bytearray(d)
    d[at] = v
    return bytes(d)


def seal(c):
    return c + hashlib.sha256(c).digest() + b'SHA256PK'


def misplaced(address):
    flash = with_checksum(address, header(0x7FE0 + 63, 0, b'X') + pattern(96))
    return container([(address, 0, 128)], flash)


ok = {'name': 'OK', 'flash_lines': 2, 'eeprom_lines': 1, 'first_flash_address': 0x400}
cases = [
    ('valid', valid(), '', ok),
    ('valid, with its digest', seal(valid()), '', dict(ok, sealed=True)),
    ('missing', b'', '0x0301', None),
    ('short table', bytes([3, 0, 1]), '0x0302', None),
    ('no data', bytes([0, 0]), '0x0303', None),
    ('no flash', container([(0x1E000, 0, 4)], bytes([1, 2, 3, 4])), '0x0306', None),
    ('program byte changed', changed(valid(), 26 + 100, 0x55), '0x0304', None),
    ('checksum field changed', changed(valid(), 26 + 2, 0x55), '0x0304', None),
    ('a byte changed under the digest', changed(seal(valid()), 26 + 140, 0x55), '0x0305', None),
    ('the digest changed', changed(seal(valid()), len(valid()) + 5, 0x00), '0x0305', None),
    ('odd EEPROM', valid(0x41), '0x0307', None),
    ('EEPROM too large', valid(0x202), '0x0312', None),
    ('flash past 16 bits, wrong checksum',
     container([(0xFFC0, 0, 128)], header(0x7FE0 + 63, 0, b'X') + pattern(96)), '0x0304', None),
    ('flash past 16 bits', misplaced(0xFFC0), '0x0311', None),
    ('flash at an odd address', misplaced(0x401), '0x0314', None),
]
out = {
    'about': 'Firmware packages (block container, optionally sealed with its digest record) and the code the '
             'updater refuses each with ("" for none: then what it reads). Made by make_vectors.py.',
    'cases': [dict({'what': w, 'package': p.hex().upper(), 'failure': f}, **({'reads': r} if r else {}))
              for w, p, f, r in cases],
}
Path(__file__).with_name('package_checks.json').write_text(json.dumps(out, indent=1) + '\n')


def crc8(data):
    # Reflected polynomial 0x8C, initial value 0, bit by bit.
    c = 0
    for b in data:
        c ^= b
        for _ in range(8):
            c = (c >> 1) ^ 0x8C if c & 1 else c >> 1
    return c


def frame(cmd, data=b''):
    head = bytes([(cmd | 0xF0) & 0xFF, len(data) & 0xFF]) + data
    return head + bytes([crc8(head)])


frames = [
    ('identity request', 0, b''),
    ('reset', 3, b''),
    ('flash line at byte address 0x0400 (word address 0x0200)', 2, u16(0x0200) + bytes([0x5A] * 64)),
    ('EEPROM line at offset 224', 1, bytes([0xE0]) + bytes([0x11] * 32)),
    ('flash line of a counting pattern at 0x7FC0', 2, u16(0x7FC0 // 2) + pattern(64)),
]
replies = [
    ('nothing', b'', '0x0100'),
    ('one byte', bytes([0xF0]), '0x0101'),
    ('two bytes', bytes([0xF0, 0x00]), '0x0101'),
    ('first byte below 0xF0', bytes([0xE1, 0x01, 0x00, 0x00]), '0x0102'),
    ('first byte 0xEF', bytes([0xEF, 0x00, 0x00]), '0x0102'),
    ('check byte not verified', bytes([0xF1, 0x01, 0x00, 0x77]), ''),
    ('low four bits not compared', bytes([0xF5, 0x00, 0x00]), ''),
    ('shorter than its length byte', bytes([0xF2, 0x05, 0x00, 0x00]), '0x0103'),
    ('length byte and three', bytes([0xF2, 0x05, 0, 0, 0, 0, 0, 0]), ''),
    ('one byte short of its length', bytes([0xF2, 0x05, 0, 0, 0, 0, 0]), '0x0103'),
    ('bytes beyond the frame', bytes([0xF0, 0x00, 0x99, 0xAA, 0xBB]), ''),
]
out = {
    'about': 'Request frames (0xF0|command, data length, data, CRC-8) and replies with the completeness verdict: '
             'the code of the failure, or "" for a whole reply. Made by make_vectors.py.',
    'frames': [{'what': w, 'command': c, 'data': d.hex().upper(), 'frame': frame(c, d).hex().upper()}
               for w, c, d in frames],
    'replies': [{'what': w, 'reply': r.hex().upper(), 'failure': f} for w, r, f in replies],
}
Path(__file__).with_name('frames.json').write_text(json.dumps(out, indent=1) + '\n')


# Why a programming failed, as every face must judge it: how the pass ended, why its port did not open, what the
# identity request after a failed line found (answered, and why that port did not open), and the reason.
# Every pass end and port fault the faces name (base/kinds.json): a kind added there gets its cases here.
kinds = json.loads((Path(__file__).parents[2] / 'base' / 'kinds.json').read_text())
ends = [e for e in kinds['TProgEnd'] if e != 'Programmed']
open_kinds = list(kinds['TPortFault'])
expected_by_end = {'SetupFailed': 'SetupFailed', 'NoIdentity': 'NotAnswering', 'Stopped': 'Stopped',
                   'ResetFailed': 'ResetFailed', 'Replaced': 'PortGone', 'ReplacedInPause': 'ChangedInPause'}
reason_cases = []
for end in ends:
    for open_kind in [None] + open_kinds:
        if end == 'NotOpened':
            reason = {'Busy': 'Busy', 'NoSuchPort': 'NoSuchPort'}.get(open_kind, 'CannotOpen')
        elif end == 'LineFailed':
            reason = 'LineFailed'  # nobody looked at the port
        else:
            reason = expected_by_end[end]
        reason_cases.append({'end': end, 'open': open_kind, 'finding': None, 'reason': reason})
for finding, reason in [('Answers', 'Refused'), ('PortGone', 'PortGone'), ('Silent', 'NotAnswering')]:
    reason_cases.append({'end': 'LineFailed', 'open': None, 'finding': finding, 'reason': reason})
probe_cases = [
    {'answered': True, 'sameDevice': True, 'open': None, 'finding': 'Answers'},
    {'answered': True, 'sameDevice': False, 'open': None, 'finding': 'PortGone'},  # another board was put in its place
    {'answered': False, 'sameDevice': True, 'open': None, 'finding': 'Silent'},
    {'answered': False, 'sameDevice': True, 'open': 'Busy', 'finding': 'PortGone'},
    {'answered': False, 'sameDevice': True, 'open': 'NoSuchPort', 'finding': 'PortGone'},
    {'answered': False, 'sameDevice': True, 'open': 'NoAccess', 'finding': 'Silent'},
    {'answered': False, 'sameDevice': True, 'open': 'Gone', 'finding': 'Silent'},
    {'answered': False, 'sameDevice': True, 'open': 'Other', 'finding': 'Silent'},
]
# The wait after a request of n bytes at a rate, in milliseconds, before it is rounded to the clock: two byte times
# (8000 / baud) for each byte beyond the second, and for one when fewer.
send_waits = [{'bytes': n, 'baud': b, 'ms': 2 * 8000 / b * max(n - 2, 1)}
              for n in [0, 1, 2, 3, 4, 5, 36, 69] for b in [19200, 9600, 115200]]
# The least quiet time that ends a reply: the driver buffer's time twice over plus the latency allowance twice.
reply_gaps = [{'bufferBytes': n, 'latencyMs': lat, 'baud': b, 'ms': n * 2 * 1000 / b + 2 * lat}
              for n in [256, 64, 4096] for lat in [1, 18] for b in [19200, 115200]]
# A run's progress after line i of lines 0..d: i * 100 / d to the nearest whole percent, a half to the even one
# (Python's round is the reference); a single line (d = 0) is 100 once written.
progress = [{'line': i, 'last': d, 'percent': 100 if d == 0 else round(i * 100 / d)}
            for i, d in [(0, 0), (0, 8), (1, 8), (3, 8), (5, 8), (7, 8), (8, 8), (1, 200), (3, 200), (5, 200),
                         (1, 3), (2, 3), (123, 497), (248, 496), (1, 400)]]
out = {
    'about': 'The judgements every face must make alike: the failure reason of a programming pass and the probe '
             'finding behind it (null: not given), the send wait and the reply gap of the exchange, and the '
             "progress of a device's run. Made by make_vectors.py.",
    'reasons': reason_cases,
    'probes': probe_cases,
    'sendWaits': send_waits,
    'replyGaps': reply_gaps,
    'progress': progress,
}
Path(__file__).with_name('judgements.json').write_text(json.dumps(out, indent=1) + '\n')

# names.json: code page 1251 byte by byte (Python's own codec is the reference: 0x98 has no character and decodes to
# U+FFFD), the language a name chooses, and how a device stands against a package.
cp1251 = [{'byte': b, 'char': '%04X' % ord(bytes([b]).decode('cp1251', errors='replace'))} for b in range(256)]
# English when the name has at least as many Latin letters (A-Z, a-z) as Cyrillic ones (0xC0..0xFF); Ё (0xA8) and
# the signs between the letter ranges are not counted.
lang_cases = [
    ('ABC', 'en'), (b'\xcc\xd2\xc7-82', 'ru'), (b'ab\xe0\xe1', 'en'), ('', 'en'), ('1234', 'en'),
    (b'\xa8', 'en'), (b'\xa8\xe6', 'ru'), ('@[`{', 'en'), (b'\xbf\xc0', 'ru'), (b'Z\xc0', 'en'),
    (b'\xc0\xffA', 'ru'), (b'\xc0\x41\x61', 'en'),
]
langs = [{'name': (n.encode() if isinstance(n, str) else n).hex().upper(), 'lang': l} for n, l in lang_cases]
# Another type, variant or board modification is not supported whatever the version; else a version at or above the
# package's needs no update. Versions compare as 16-bit numbers (high byte major).
package_id = {'type': 3, 'variant': 2, 'revision': 0, 'version': 0x0105}
device_cases = [
    ({}, 0x0104, 'Needed'), ({}, 0x0105, 'NotRequired'), ({}, 0x0106, 'NotRequired'), ({}, 0x0000, 'Needed'),
    ({'type': 4}, 0x0104, 'NotSupported'), ({'variant': 1}, 0x0001, 'NotSupported'),
    ({'revision': 1}, 0x0104, 'NotSupported'), ({'type': 0x0103}, 0x0104, 'NotSupported'),
    ({}, 0x00FF, 'Needed'), ({}, 0x0200, 'NotRequired'), ({}, 0xFFFF, 'NotRequired'),
]
classes = [{'package': package_id, 'device': {**package_id, **d, 'version': v}, 'state': s} for d, v, s in device_cases]
classes.append({'package': {**package_id, 'version': 0x0110}, 'device': {**package_id, 'version': 0x0109},
                'state': 'Needed'})
names = {
    'about': 'Names and devices every face must judge alike: code page 1251 byte by byte (char: the Unicode code '
             'point, hex), the language a name (hex bytes) chooses, and how a device stands against a package. '
             'Made by make_vectors.py.',
    'cp1251': cp1251,
    'langs': langs,
    'classes': classes,
}
Path(__file__).with_name('names.json').write_text(json.dumps(names, indent=1, ensure_ascii=False) + '\n')
