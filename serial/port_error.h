// Port failures as values: the kind of a failed port operation and the system's error code travel with the port
// layer's exact text, so that callers decide on the kind and never on the words.
#pragma once

#include "base/error.h"

#include <cstdint>
#include <string>

// What went wrong with a port (the names and their meanings: base/kinds.json).
enum class TPortFault : std::uint8_t {
#include "base/kinds/TPortFault.inc"
};

// Raised by the port primitives. what() is the port layer's text, unchanged; SystemCode the platform's error number
// at the moment of failure (errno on Linux, GetLastError on Windows), 0 when the failure was not the system's.
class EPortError : public Exception {
public:
    EPortError(TPortFault kind, int systemCode, const std::string& text)
        : Exception(text), FKind(kind), FSystemCode(systemCode)
    {
    }
    TPortFault Kind() const { return FKind; }
    int SystemCode() const { return FSystemCode; }

private:
    TPortFault FKind;
    int FSystemCode;
};
