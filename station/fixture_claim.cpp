// The portable part of a station's claim on a port: the lock file's name.
#include "station/fixture_claim.h"

#include <cctype>

std::string FixtureClaimFileName(const std::string& port)
{
    // Never the bare port name: on Windows "COM5.4.lock" is the port COM5 itself (a device name keeps its meaning
    // with any extension).
    std::string name = "port-";
    for (const char c : port)
        name += std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ? c : '_';
    return name + "." + std::to_string(port.size()) + ".lock";
}
