// The dump `nerid sim --dump FILE` writes, in one place: what every board that has been on a simulated line received
// (its frames) and holds (flash, EEPROM, resets), written by the simulator and read back by `nerid verify`, the
// benchmark and the tests through the same record. Any thread; plain values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Device memory: byte address (flash) or offset (EEPROM) -> byte.
using TMemory = std::map<std::uint32_t, std::uint8_t>;

// One frame a board received.
struct TSimDumpFrame {
    int Cmd = 0;    // low four bits of the first byte: 0 identity, 1 EEPROM line, 2 flash line, 3 reset
    int Length = 0; // the length byte
    bool CrcOk = false;
    std::uint32_t Address = 0; // flash: byte address; EEPROM: offset; else 0
};

// The identity a board answers with now (after programming: the header it holds).
struct TSimDumpIdentity {
    std::string NameHex; // the raw name's bytes in hexadecimal
    std::string Version; // "1.05"
    int Type = 0, Variant = 0, Revision = 0;
    std::int64_t Id = 0;
};

struct TSimDumpBoard {
    std::size_t Index = 0; // the simulated line (device) it was on, from 0
    std::size_t Board = 1; // the board's number on that line, from 1 (more than one with --replug)
    std::string Path;      // the line's port
    TSimDumpIdentity Identity;
    int Resets = 0;
    int LinesWritten = 0;
    bool HungUp = false; // it hung up its line (a fault)
    std::vector<TSimDumpFrame> Frames;
    TMemory Flash, Eeprom;
};

// The dump's text: {"devices": [...]}, one object per board in line and board order.
std::string SimDumpText(const std::vector<TSimDumpBoard>& boards);

// The boards of a dump's text. Raises Exception "WHERE is not a simulator dump (nerid sim --dump writes one)" when
// the text is not one (WHERE names the file for the message).
std::vector<TSimDumpBoard> ParseSimDump(const std::string& text, const std::string& where);
// The same for a dump file; raises Exception when it cannot be read.
std::vector<TSimDumpBoard> ReadSimDump(const std::string& path);
