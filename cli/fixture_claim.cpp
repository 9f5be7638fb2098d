// The portable part of a station's claim on a port: the lock file's name.
#include "cli/fixture_claim.h"

#include <cctype>

std::string FixtureClaimFileName(const std::string& port)
{
    std::string name;
    for (const char c : port)
        name += std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ? c : '_';
    return name + "." + std::to_string(port.size()) + ".lock";
}
