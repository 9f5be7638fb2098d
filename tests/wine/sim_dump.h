// Test helpers for Windows programs against a native `nerid sim` behind a mapped COM port: waiting for the bridge,
// and what a simulated device holds, from the dump `nerid sim --dump FILE` writes.
#pragma once

#include "cli/memory_map.h"
#include "timing/timing.h"

#include <windows.h>
#include <string>

// Waits until file exists (the bridge to the simulator creates its ready file once it runs), at most ms.
inline bool WaitForFile(const std::string& file, double ms)
{
    const double end = NowMs() + ms;
    while (NowMs() < end) {
        if (GetFileAttributesA(file.c_str()) != INVALID_FILE_ATTRIBUTES)
            return true;
        SleepMs(20);
    }
    return false;
}

// Board Index of the dump in File; throws when the file is missing or not a dump.
inline TSimDumpBoard SimDumpBoard(const std::string& File, std::size_t Index = 0)
{
    return ReadSimDump(File).at(Index);
}
