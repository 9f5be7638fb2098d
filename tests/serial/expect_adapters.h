// The USB serial adapters a test expects the system to show, row by row, for the Linux and the Windows readers.
#pragma once

#include "serial/usb_adapters.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

struct TWantAdapter {
    const char* Chip;
    std::uint16_t Vid, Pid;
    const char* Port; // "" for none
    TAdapterTrouble Trouble;
    const char* Driver; // "" for none
};

// a holds exactly the adapters of want, in that order.
inline void ExpectAdapters(const std::vector<TUsbAdapter>& a, const std::vector<TWantAdapter>& want)
{
    ASSERT_EQ(a.size(), want.size());
    for (std::size_t k = 0; k < a.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(a[k].Chip, want[k].Chip);
        EXPECT_EQ(a[k].Vid, want[k].Vid);
        EXPECT_EQ(a[k].Pid, want[k].Pid);
        EXPECT_EQ(a[k].Port, want[k].Port);
        EXPECT_EQ(a[k].Trouble, want[k].Trouble);
        EXPECT_EQ(a[k].Driver, want[k].Driver);
    }
}
