// The numbers of the updater's exchange with a bootloader, shared with the web page's engine through one table
// (serial/exchange.json, made into constants by CMake): the line's rate, the search's and the programming's session
// timings, tries per line, the pause before the reset, the reply gap and the send-wait rule. Times in milliseconds.
#pragma once

#include "serial/records.h"

#include <cstddef>
#include <cstdint>

#include "serial/exchange_numbers.inc"

// The least quiet time after the last byte that ends a reply, ms: kReplyGapBufferTimes times the time of the driver's
// buffer (bufferBytes) at baud, plus kReplyGapLatencyTimes times the latency timer's allowance (latencyMs).
constexpr double ReplyGapMs(std::uint32_t bufferBytes, std::uint32_t latencyMs, double baud)
{
    return static_cast<double>(bufferBytes * kReplyGapBufferTimes * 1000u) / baud +
           static_cast<double>(kReplyGapLatencyTimes * latencyMs);
}

// A byte time on the line as the engine counts it (kByteTimeBits bit times) at baud.
constexpr double ByteTimeMs(double baud) { return kByteTimeBits * 1000.0 / baud; }

// How long the engine's own pace waits after sending a request of `bytes` bytes, byteMs being the line's byte time:
// kSendWaitPerByte byte times for each byte beyond the first kSendWaitFramingBytes, and for one when fewer.
constexpr double SendWaitMs(std::size_t bytes, double byteMs)
{
    std::int64_t n = static_cast<std::int64_t>(bytes) - kSendWaitFramingBytes;
    if (n < 2)
        n = 1;
    return kSendWaitPerByte * byteMs * static_cast<double>(n);
}
