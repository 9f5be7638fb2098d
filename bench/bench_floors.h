// nerid-bench's floors: the least time the line and the exchange engine's own rules allow for an exchange and for a
// whole update, from the product's numbers (serial/exchange.json) and the frames the link builds; and the machine's
// own share of an exchange's overhead. Times in milliseconds.
#pragma once

#include "bench/bench_harness.h"
#include "bootloader/devid.h"
#include "package/validate.h"
#include "timing/timing.h"

#include <atomic>
#include <cstddef>
#include <thread>

namespace bench {

// Bytes on the line at 10 bits a byte.
double LineMs(std::size_t bytes);
// The engine's byte time and its poll period (the byte time as its sleep rounds it, at least 1 ms).
inline constexpr double kByteTimeMs = ByteTimeMs(kBaud);
double PollMs();
// The engine's wait after sending a request, rounded as it sleeps.
double SendWaitMs(std::size_t request);
// One exchange on a line-paced device: the send wait, then polls until the reply has crossed the line.
double ExchangeFloorMs(std::size_t request, std::size_t reply);

// The frames' sizes, as the link builds them and a device answers: the identity's reply carries its data, every other
// reply is the bare frame.
inline constexpr std::size_t kIdentityReply = kFrameOverhead + kIdentityReplyData, kAck = kFrameOverhead;
extern const std::size_t kIdentityRequest, kResetRequest, kFlashRequest;

struct TFloor {
    double EngineMs = 0; // what the engine's waits add up to
    double LineMs = 0;   // the bytes alone at line rate
};

// A programming worker's pass: identity, every flash line, every EEPROM line, the pause before the reset, the reset.
TFloor UpdateFloor(const TPackageContents& pkg);
// The package of a HEX file, checked and cut as the tools do.
TPackageContents Contents(const fs::path& hex);
// Every device of a dump holds the package and was reset once.
bool DumpHoldsPackage(const fs::path& dump, const TPackageContents& pkg, int devices);

// The machine's own share of an exchange's overhead: a thread of the benchmark that sleeps what an exchange of a
// flash line sleeps (its send wait, then one poll) for as long as it lives, beside the program measured. What its
// sleeps run over their whole milliseconds is wake-up latency that no code of the updater can take back.
class TSleepProbe {
public:
    TSleepProbe()
        : FThread([this] {
              const double send = SendWaitMs(kFlashRequest), poll = PollMs();
              while (!FStop) {
                  const double t0 = NowMs();
                  SleepMs(send);
                  const double t1 = NowMs();
                  SleepMs(poll);
                  const double t2 = NowMs();
                  FOver += (t1 - t0 - send) + (t2 - t1 - poll);
                  ++FCount;
              }
          })
    {
    }
    ~TSleepProbe() { Stop(); }
    // Ends the probe; the mean overshoot of one exchange's sleeps, in milliseconds.
    double Stop()
    {
        FStop = true;
        if (FThread.joinable())
            FThread.join();
        return FCount ? FOver / static_cast<double>(FCount) : 0;
    }

private:
    std::atomic<bool> FStop{false};
    double FOver = 0;
    long FCount = 0;
    std::thread FThread; // last: it starts once the counters exist
};

} // namespace bench
