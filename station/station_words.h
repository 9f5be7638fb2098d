// The station's view in words: the head line and a line per fixture, each within the terminal's columns, in shorter
// forms where the full ones do not fit (the board's ID stays in sight). Pure.
#pragma once

#include "station/records_shipper.h"
#include "station/station_fixture.h"

#include <cstddef>
#include <optional>
#include <string>

// What the head line counts.
struct THeadCounts {
    int Programmed = 0, Failed = 0, Skipped = 0;
    std::size_t Held = 0;         // records held back (not written)
    std::string Package;          // "SAMPLE 1.05": the package programmed, shown last while it fits
    std::optional<TShipState> Db; // --db: the shipper's state; its trouble goes first while it fits
};

std::string HeadLine(const THeadCounts& c, std::size_t columns);

// The fixture's line: name (already fitted to the port column), then its state, within columns. held: records are
// held back (a board found waits for them).
std::string FixtureLine(const TFixture& f, const std::string& name, std::size_t columns, bool held);

// A port's name without its folder, as the view shows it.
std::string PortName(const std::string& port);
