// A station's claim on a fixture's port: while one station holds it, no other station of this computer's user
// searches or programs that port, across replugs (the claim is on the port's name, not on its device, and lasts while
// the station runs). A lock file per port name, held by the station's process: the system lets it go when the
// process ends, however it ends. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

class TFixtureClaim {
public:
    // Claims port for the station named station (this process). When another station holds it, returns none and
    // sets holder to who that is ("process 4242, station line-2"; empty when it cannot be read).
    static std::optional<TFixtureClaim> Take(const std::string& port, const std::string& station, std::string& holder);

    // handle: the held lock file (a descriptor on POSIX, a HANDLE on Windows), -1 for none; the claim owns it.
    explicit TFixtureClaim(std::intptr_t handle) : FHandle(handle) {}
    TFixtureClaim(TFixtureClaim&& o) noexcept : FHandle(std::exchange(o.FHandle, -1)) {}
    TFixtureClaim& operator=(TFixtureClaim&& o) noexcept
    {
        std::swap(FHandle, o.FHandle);
        return *this;
    }
    TFixtureClaim(const TFixtureClaim&) = delete;
    TFixtureClaim& operator=(const TFixtureClaim&) = delete;
    ~TFixtureClaim(); // lets the claim go

private:
    std::intptr_t FHandle = -1;
};

// The lock file's name for a port: "port-", then the name with every character that is not a letter, a digit, '.'
// or '-' as '_', then the port's length, so that different names never share a file ("/dev/ttyUSB0" ->
// "port-_dev_ttyUSB0.12.lock", "COM5" -> "port-COM5.4.lock", never the device COM5).
std::string FixtureClaimFileName(const std::string& port);
