// Why a device's programming failed, judged the same way by the window and by the tools: from how the worker's pass
// ended and, after a failed line, from one identity request sent to the port afterwards (the probe). A line that fails
// three times says only that no usable answer came; the probe tells a device that still answers (it refused the
// line) from one that went silent and from a port that went away. The rules and the words are one table that the web
// page reads too (bootloader/fail_reasons.json). Pure functions: any thread.
#pragma once

#include "bootloader/workers.h"

#include <cstdint>
#include <optional>
#include <string>

// What the identity request after a failed line found (the names and their meanings: base/kinds.json).
enum class TProbeFinding : std::uint8_t {
#include "base/kinds/TProbeFinding.inc"
};

enum class TFailReason : std::uint8_t {
    PortGone,     // the port went away during the run (unplugged?)
    ChangedInPause, // another board answered after the program was paused (stopped, the computer asleep)
    NotAnswering, // the device stopped answering, or never answered its identity request
    Refused,      // the device still answers, but did not take a line
    Busy,         // another program holds the port
    NoSuchPort,   // the port is not there
    CannotOpen,   // the port could not be opened for another reason
    SetupFailed,  // the port's line setup could not be applied
    ResetFailed,  // every line was written, the reset command failed
    Stopped,      // stopped half-way (the program was closing)
    LineFailed,   // a line failed and nobody looked at the port afterwards
    NotStarted,   // no worker could be started
};

// A reason's words: [0] Russian, [1] English.
struct TWordPair {
    const char *ru, *en;
};

// The probe's finding from the search worker's outcome: whether a device answered, whether it is the one whose line
// failed (another ID there means that one was pulled out and another put in its place), and why the port did not open.
TProbeFinding ProbeFindingOf(bool answered, const std::optional<TOpenFailure>& open, bool sameDevice = true);

// The reason of a pass that did not end Programmed. probe: after LineFailed, what the identity request found; unset
// when nobody looked.
TFailReason FailReasonOf(TProgEnd end, const std::optional<TOpenFailure>& open,
                         std::optional<TProbeFinding> probe = std::nullopt);

// why's words in lang (0 Russian, 1 English): "the device stopped answering" / "устройство перестало отвечать", ...
// The window shows them under a failed row, the tools say them with the failed line.
std::string FailReasonWords(TFailReason why, std::int32_t lang);

// The words that follow a failure which left the device unreset half-way: "the device is not reset: program it again".
std::string NotResetWords(std::int32_t lang);
