// Windows only: the clock's start-up left the system timer at the finest resolution the system offers.
#include "timing/timing.h"

#include <windows.h>
#include <gtest/gtest.h>

namespace {

using NtQueryTimerResolutionFn = LONG(NTAPI*)(PULONG minimum, PULONG maximum, PULONG current);

TEST(TimerResolution, RaisedToTheMaximumAtStart)
{
    ASSERT_GT(CounterFrequency, 0); // the clock's start-up has run
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    ASSERT_NE(ntdll, nullptr);
    const auto query = reinterpret_cast<NtQueryTimerResolutionFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "NtQueryTimerResolution")));
    ASSERT_NE(query, nullptr);
    ULONG minimum = 0, maximum = 0, current = 0;
    const LONG status = query(&minimum, &maximum, &current);
    if (status < 0)
        GTEST_SKIP() << "NtQueryTimerResolution fails here (status " << std::hex << status << ")";
    EXPECT_LE(maximum, minimum); // the finest period is the smallest number
    // Wine always reports 1 ms as both current and finest: there this holds either way; Windows is the real check.
    EXPECT_EQ(current, maximum);
}

} // namespace
