// nerid-bench's floors: what the line and the exchange engine's own rules allow at best, from the product's numbers and
// the link's own frames.
#include "bench/bench_floors.h"

#include "cli/firmware.h"
#include "cli/memory_map.h"
#include "package/validate.h"
#include "sim/sim_dump.h"

namespace bench {

// Ten bit times per byte, in milliseconds, at kBaud.
double LineMs(std::size_t bytes) { return static_cast<double>(bytes) * 10000.0 / kBaud; }

double PollMs() { return static_cast<double>(SleepRoundMs(kByteTimeMs)); }

double SendWaitMs(std::size_t request) { return static_cast<double>(SleepRoundMs(::SendWaitMs(request, kByteTimeMs))); }

// The engine's earliest finish: the send wait plus one poll, then further polls until the line
// time of request and reply together has passed, so the result is never below the pure line time.
double ExchangeFloorMs(std::size_t request, std::size_t reply)
{
    const double poll = PollMs();
    double t = SendWaitMs(request) + poll;
    const double line = LineMs(request + reply);
    while (t < line)
        t += poll;
    return t;
}

// Request sizes are taken once from the real frame builders; the flash request carries one full
// line of 0xFF bytes.
const std::size_t kIdentityRequest = IdentityRequest().size(), kResetRequest = ResetRequest().size();
const std::size_t kFlashRequest = FlashRequest(0, ABytes(kFlashLineSize, 0xFF)).size();

// Sums one exchange per step: identity, each flash line, each EEPROM line, then the reset pause
// and the reset. EngineMs includes the send waits and polls, LineMs counts bytes only, and the
// reset pause is added to both.
TFloor UpdateFloor(const TPackageContents& pkg)
{
    TFloor f;
    auto add = [&](std::size_t req, std::size_t rep) {
        f.EngineMs += ExchangeFloorMs(req, rep);
        f.LineMs += LineMs(req + rep);
    };
    add(kIdentityRequest, kIdentityReply);
    for (const auto& l : pkg.FL)
        add(FlashRequest(l.A, l.D).size(), kAck);
    for (const auto& l : pkg.EE)
        add(EepromRequest(static_cast<std::uint8_t>(l.A), l.D).size(), kAck);
    f.EngineMs += kResetPauseMs;
    f.LineMs += kResetPauseMs;
    add(kResetRequest, kAck);
    return f;
}

TPackageContents Contents(const fs::path& hex)
{
    TZorelBootLoaderHexDataFile fh;
    return CheckPackage(fh, FirmwareContainer(hex.string()));
}

// True only when the dump has exactly `devices` boards and each was reset once and holds the
// package's flash and EEPROM images; any exception while reading the dump gives false.
bool DumpHoldsPackage(const fs::path& dump, const TPackageContents& pkg, int devices)
{
    const TMemory flash = LinesMemory(pkg.FL), eeprom = LinesMemory(pkg.EE);
    try {
        const std::vector<TSimDumpBoard> boards = ReadSimDump(dump.string());
        if (static_cast<int>(boards.size()) != devices)
            return false;
        for (const TSimDumpBoard& b : boards)
            if (b.Resets != 1 || b.Flash != flash || b.Eeprom != eeprom)
                return false;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace bench
