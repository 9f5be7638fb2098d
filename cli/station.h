// `nerid flash --watch`: a production station that searches its fixtures again and again and programs each board as
// it is plugged in, once per placement, writing a record per board as it happens.
// Runs on the tool's main thread; the window's search and programming workers report to it through the dispatcher.
#pragma once

#include "core/programming.h"
#include "package/bootimage.h"

#include <memory>
#include <nlohmann/json.hpp>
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

// Runs the station until Ctrl-C or `count` boards programmed, then prints a summary. Ends with TExitCode: 0 when no
// board failed and every record was written, 1 otherwise, 130 after a second Ctrl-C. Raises Exception when the
// records file cannot be opened. While a record cannot be written no new board is started.
// B is the package's header (to classify boards); lines its lines, shared read-only by the workers.
void RunStation(const TStationOptions& o, const TZorelBootLoaderInfo& B, const TRunLines& lines);
