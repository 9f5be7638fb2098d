// A station started again over its records file (after a crash, or a stop) takes up where the last one left each
// fixture: what the file's last record of each port says of the board there. Pure but for reading the file.
#pragma once

#include "core/programming.h"

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// What a port's last record says at start.
enum class TRecordedAs : std::uint8_t {
    Undone,   // a board that still needs this package (failed, interrupted, another package's, not chosen then): none
              // is known there, the board is found and programmed
    Done,     // programmed with this package, or skipped with it in a state this station skips: not again
    Stranger, // something that is no bootloader answered there: recorded once while it stays
};

struct TRecordsAtStart {
    std::vector<std::string> Lines;                   // the file's whole records, as lines, in order
    std::map<std::string, nlohmann::json> LastByPort; // the last record of each port
};

// The records of the file at path (none when it does not exist): a line a crash cut off is no record, nor is an
// object without a result (which the database could not take and would hold up the records behind it).
TRecordsAtStart ReadRecordsAtStart(const std::string& path);

// What record r says of its port's board for a station that programs package, choosing boards by choice. id: the
// board's identification number, when Done.
TRecordedAs RecordedAs(const nlohmann::json& r, const nlohmann::ordered_json& package, const TChoice& choice,
                       std::int64_t& id);
