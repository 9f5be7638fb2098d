// The updater's package checks.
#include "package/validate.h"

#include "base/error.h"
#include "package/digest.h"
#include "package/package_error.h"

void CheckPackageStart(const TZorelBootLoaderHexDataFile& FH, TZorelBootLoaderInfo& B)
{
    if (FH.Data().empty())
        throw EPackageError(0x0303);
    // B is assigned before the checksum is compared, so a caller still holds the header when
    // 0x0304 is thrown.
    B = FH.BootLoaderInfo();
    if (FH.CheckSumm() != B.CS)
        throw EPackageError(0x0304);
}

void OpenPackageStart(TZorelBootLoaderHexDataFile& FH, const ABytes& PackageData, TZorelBootLoaderInfo& B)
{
    // A package whose digest does not match is refused before any of its bytes is believed.
    ABytes container = PackageData;
    OpenPackage(container);
    // FH gets the limits before BytesFrom hands it the container's bytes; OpenPackage works on a
    // copy, leaving PackageData unchanged.
    FH.SetInfo(kFlashLimit, kEepromLimit);
    FH.BytesFrom(container);
    CheckPackageStart(FH, B);
}

TPackageContents CheckPackage(TZorelBootLoaderHexDataFile& FH, const ABytes& PackageData)
{
    TPackageContents r;
    CheckPackage(FH, PackageData, r);
    return r;
}

void CheckPackage(TZorelBootLoaderHexDataFile& FH, const ABytes& PackageData, TPackageContents& Into)
{
    // Into.B is filled here first, so it keeps the header when GetFlash or GetEEPROM then throws.
    OpenPackageStart(FH, PackageData, Into.B);
    Into.FL = FH.GetFlash();
    Into.EE = FH.GetEEPROM();
}
