// One device's result of a programming run without a window (`nerid flash`, the station, the example): what the
// search found and how its programming ended, as values (TFlashResult), and the one record a person or a program reads
// of it (TFlashRecord: the result's kind and its words), made from those values by ResultOf alone, so that a batch
// and a station say the same thing of the same end.
// Main thread only (the workers' reports arrive there through the dispatcher). Times in milliseconds of NowMs().
#pragma once

#include "bootloader/devid.h"
#include "bootloader/workers.h"
#include "core/search.h"
#include "package/bootimage.h"

#include <cstdint>
#include <optional>
#include <string>

struct TFlashResult {
    std::string Port;
    TZorelBootLoaderDevID Before;
    TDeviceState State = TDeviceState::NotRequired; // as ClassifyDevice judged the device found
    std::optional<TPortSearch> Absent;              // a named port where no device answered: the search's outcome there
    bool Chosen = false;                            // set out to program it
    bool Finished = false; // its worker reported its end (End, OpenFailure, FailedLine are then the worker's)
    std::optional<std::string> NotStarted; // no worker could be started: the system's words
    bool Abandoned = false; // its worker never reported its end in time (then FailedLine is the line under way)
    TProgEnd End = TProgEnd::Programmed;
    std::optional<TOpenFailure> OpenFailure;
    std::vector<TProcessRef> Holders; // NotOpened as busy: the programs that held the port, where the system tells
    std::optional<TLineRef> FailedLine;
    double StartMs = 0, EndMs = 0;    // its worker's first and last report (or when the run gave up on it)
    std::size_t LinesWritten = 0;     // lines its worker reported written (flash first, then EEPROM)
    std::uint8_t Percent = 0;         // the worker's last progress, kept to 8 bits as the window keeps it
    bool Interrupted = false;         // the run was interrupted (Ctrl-C, SIGTERM, SIGHUP) before it ended
    std::optional<TPortSearch> Probe; // after a line failure, what a fresh identity request found; unset when nobody
                                      // looked
    std::uint32_t Resends = 0;        // requests sent again because the one before got no answer
    std::optional<std::uint32_t> LatencyMs; // the port driver's latency timer as read at open

    bool Programmed() const { return Finished && End == TProgEnd::Programmed; }
};

// What happened to one device, as the tools name it.
enum class TResultKind : std::uint8_t {
    Programmed,
    Skipped,        // found, not chosen
    Interrupted,    // the run was interrupted before the device was done
    PortGone,       // the port went away during the run
    NotAnswering,   // the device stopped answering (or never answered the identity request)
    Refused,        // the device still answers, but did not take a line
    Busy,           // another program holds the port
    Absent,         // nothing answers on a named port, or the port is not there
    NotABootloader, // something answers on the port, but not as a bootloader does
    NoAccess,       // this user may not open a named port
    BoardChanged,   // another board answered after the program was paused: the first is left half-way
    Failed          // anything else (the last kind)
};
// The kind's name in records: "programmed", "port gone", "not answering", ...
const char* ResultKindName(TResultKind k);
// Every kind's name in the order above, ", " between them: the list a help gives.
std::string ResultKindNames();
// A device state's name in records: "needed", "not required", "not supported" (programmed and failed are results).
const char* DeviceStateName(TDeviceState s);

// The record of one device: everything a result line and a JSON object show.
struct TFlashRecord {
    std::string Port;
    bool Absent = false; // nothing answered on the named port: no device to describe
    TDeviceState State = TDeviceState::NotRequired;
    TResultKind Kind = TResultKind::Failed;
    std::string Words; // what happened as a sentence, with the line where one failed
    std::string Code;  // the failed line's code ("0xF002" flash line 2, "0xE001" EEPROM line 1); empty for a device
                       // programmed or skipped
    std::uint64_t Id = 0;
    std::string VersionBefore;
    bool Timed = false;    // its worker ran to its end
    double DurationMs = 0; // first report to last, when Timed
    std::uint32_t Resends = 0;
    std::optional<std::uint32_t> LatencyMs;

    // "absent" for a port without a device, else the device state's name.
    std::string StateName() const { return Absent ? "absent" : DeviceStateName(State); }
};

// r's record; FL and EE are the run's lines, to name a failed line's address or offset.
TFlashRecord ResultOf(const TFlashResult& r, const AZorelBootLoaderDataLines& FL, const AZorelBootLoaderDataLines& EE);
