// Why the line's records database could not be used: a kind a caller decides on (try again later, or a person must
// act), beside the words that name the server and what to do.
#pragma once

#include "base/error.h"

#include <cstdint>
#include <string>

// Why the database could not be used, as a value; the words are the exception's text.
enum class TDbFault : std::uint8_t {
    Unreachable, // no server answers there (down, wrong host or port): worth trying again later
    Refused,     // the server answers but refuses (password, role, privilege, database): a person must act
    NewerSchema, // the schema is newer than this nerid knows
    Failed,      // a statement failed otherwise
};

class EDbError : public Exception {
public:
    EDbError(TDbFault kind, const std::string& text) : Exception(text), FKind(kind) {}
    TDbFault Kind() const { return FKind; }

private:
    TDbFault FKind;
};
