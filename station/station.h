// `nerid flash --watch`: a production station that searches its fixtures again and again and programs each board as
// it is plugged in, once per placement, writing a record per board as it happens.
// Runs on the calling thread (the tool's main thread); the search and programming workers report to it through the
// tools' dispatcher (core/dispatcher.h). What it reads of the world beyond its ports' devices comes through
// TStationSeams, so that its loop runs in-process with the seams a test gives.
#pragma once

#include "core/programming.h"
#include "package/bootimage.h"

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

struct TStationOptions {
    std::vector<std::string> ports; // the fixtures; empty: every port discovery lists, read afresh every second
    TChoice choice;                 // which boards are programmed (--all, --force)
    bool json = false;
    bool fast = false;              // the line-rate exchange (nerid flash --fast)
    int count = 0;                  // stop once this many boards are programmed; 0: run until Ctrl-C
    std::string log;                // JSON lines appended here as well; empty: none
    std::string db;                 // the line's database (PostgreSQL's connection string) the records file is
                                    // shipped to as it grows; empty: none (needs log)
    std::string station;            // the station's name in every record
    nlohmann::ordered_json package; // what is programmed, in every record (PackageJson)
};

// What the station takes from outside its ports' devices. Every member is called on the station's thread.
struct TStationSeams {
    std::function<double()> NowMs;           // a monotonic clock, in milliseconds: when searches are due
    std::function<std::string()> RecordTime; // the time a record carries (its "finished")
    // The ports to use now: given (--port), or every port discovery lists (PortsToUse).
    std::function<std::vector<std::string>(const std::vector<std::string>& given)> Ports;
    std::ostream* Out = nullptr; // the records (and the summary); a stream that fails is a reader that is gone
    std::ostream* Err = nullptr; // what the operator is told
    // Out is a terminal that takes the view's sequences, this many columns wide now; empty: no view.
    std::function<std::size_t()> ViewColumns;
};

// The seams of the tool: the timing clock, the system's time, discovery, standard output and error, the view on a
// terminal that takes it.
TStationSeams ConsoleSeams();

// Runs the station until Ctrl-C (counted by core/interrupt.h: the caller installs the handler) or `count` boards
// programmed, then prints a summary. Returns the exit code: 0 when no board failed and every record was written, 1
// otherwise, 130 after a second Ctrl-C. Raises Exception when the records file cannot be opened. While a record
// cannot be written no new board is started.
// B is the package's header (to classify boards); lines its lines, shared read-only by the workers.
int RunStation(const TStationOptions& o, const TZorelBootLoaderInfo& B, const TRunLines& lines,
               const TStationSeams& seams);
