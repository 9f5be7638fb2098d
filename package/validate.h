// The checks the updater makes on its package, at start (container, data, header, checksum) and before programming
// (flash and EEPROM lines), in one place so that the tools refuse exactly what the updater would refuse.
#pragma once

#include "package/bootimage.h"

#include <cstdint>

// The bounds the updater gives the package: blocks below kFlashLimit are flash, above it EEPROM; Intel HEX data
// above kEepromLimit is dropped.
constexpr std::uint32_t kFlashLimit = 0x10000;
constexpr std::uint32_t kEepromLimit = 0x20000;

struct TPackageContents {
    TZorelBootLoaderInfo B;
    AZorelBootLoaderDataLines FL;
    AZorelBootLoaderDataLines EE;
};

// Start-up checks on FH, which already holds the container: "0x0303" empty data area, "0x0306" no usable header,
// "0x0304" checksum differs from the header's. B gets the header as soon as it is read, so that it keeps it when the
// checksum then fails (the window still shows the package's name).
void CheckPackageStart(const TZorelBootLoaderHexDataFile& FH, TZorelBootLoaderInfo& B);

// The checks the updater makes at start, in its order, on a package as read from an updater's tail: its digest, when
// it carries one ("0x0305", package/digest.h), then FH gets the limits and the container ("0x0301", "0x0302"), then
// the start-up checks above (B as there). The lines are cut later (CheckPackage, or the window before a run).
void OpenPackageStart(TZorelBootLoaderHexDataFile& FH, const ABytes& PackageData, TZorelBootLoaderInfo& B);

// All checks, in the updater's order, on a package as read from an updater's tail: its digest, when it carries one
// (OpenPackageStart), then the line cuts ("0x0307", "0x0311", "0x0312", "0x0314"). Raises the first failure's code text.
TPackageContents CheckPackage(TZorelBootLoaderHexDataFile& FH, const ABytes& PackageData);
// The same, filling Into as the checks go: its header B is there when a later check (the checksum, a cut) fails.
void CheckPackage(TZorelBootLoaderHexDataFile& FH, const ABytes& PackageData, TPackageContents& Into);
