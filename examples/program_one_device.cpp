// The smallest program that programs a device through the core: a package (an updater's, or a block container as
// `nerid container` writes it) is checked as the updater checks its own, the device on one port is found and judged
// against it, and, when it needs the update, programmed; the device's record is printed.
// Usage: nerid-example-program-one PACKAGE PORT. Exit code 0 when the device holds the package now (programmed, or
// already up to date), 1 otherwise.
#include "base/texts.h"
#include "core/batch.h"
#include "core/interrupt.h"
#include "package/embedded.h"
#include "package/validate.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: nerid-example-program-one PACKAGE PORT\n";
        return 2;
    }
    Lang = 1;
    try {
        // The package, refused exactly as the updater refuses it, before any port is touched.
        ABytes package;
        if (!ReadEmbeddedPackage(argv[1], package)) {
            std::ifstream f(argv[1], std::ios::binary);
            package.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        }
        TZorelBootLoaderHexDataFile FH;
        const TPackageContents pkg = CheckPackage(FH, package);
        const TRunLines lines{std::make_shared<const AZorelBootLoaderDataLines>(pkg.FL),
                              std::make_shared<const AZorelBootLoaderDataLines>(pkg.EE)};

        // Ctrl-C ends the run (the line under way first), not the program.
        InstallInterruptHandler();
        TBatchSearch found = FindDevices({argv[2]}, true, pkg.B, TChoice{});
        ProgramAll(found.Rows, lines, false, 20000, {});

        const TFlashResult& device = found.Rows.at(0);
        const TFlashRecord record = ResultOf(device, pkg.FL, pkg.EE);
        std::cout << record.Port << ": " << ResultKindName(record.Kind) << ": " << record.Words << "\n";
        const bool holds = device.Programmed() || (!device.Absent && device.State == TDeviceState::NotRequired);
        return holds ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}
