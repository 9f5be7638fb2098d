// nerid container: Intel HEX to block container.
#include "base/error.h"
#include "base/utf8_path.h"
#include "cli/commands.h"
#include "cli/files.h"
#include "cli/firmware.h"

// Registers the command; its callback runs only after the options below are parsed, and the first
// error that callback throws ends the command before anything is written.
void AddContainerCommand(CLI::App& app)
{
    auto* cmd = AddCommand(app, "container", "Intel HEX to a block container with its digest",
                           "Reads Intel HEX strictly, with the updater's limits (flash 0x10000, "
                           "EEPROM 0x20000), checks it as the updater checks its package and "
                           "writes the block container with its digest.");
    // The values sit behind shared pointers so that the storage the options write into lives on
    // inside the callback after this function has returned.
    auto hex = std::make_shared<std::string>();
    auto out = std::make_shared<std::string>();
    auto strict = std::make_shared<bool>(false);
    cmd->add_option("FIRMWARE", *hex, "Intel HEX file (or a block container, checked and copied)")->required();
    cmd->add_option("-o,--output", *out,
                    "block container to write (a regular file, replaced if it exists; a symbolic link's target is "
                    "written)")
        ->required();
    cmd->add_flag("--strict", *strict, "refuse firmware that reading only warns about");
    auto above = std::make_shared<bool>(false);
    AddLeaveOutAboveFlag(cmd, *above);
    cmd->callback([hex, out, strict, above] {
        // The output is checked before the firmware is read, and the input is passed along so that
        // the output cannot name it. A bad output path is therefore refused before any reading.
        const std::filesystem::path target = CheckOutput(Utf8Path(*out), {Utf8Path(*hex)});
        const TFirmware fw = ReadFirmware(Utf8Path(*hex), *above);
        // ReadFirmware also recognises updater executables, and only those are refused here, with
        // a pointer to the command that shows their package.
        if (fw.Kind != TFirmwareKind::Hex && fw.Kind != TFirmwareKind::Container)
            throw Exception(*hex + " is an updater executable, not Intel HEX or a block container: nerid info shows "
                                   "its package");
        TZorelBootLoaderHexDataFile FH;
        // The returned contents are not needed: this call is only the updater's refusal, which
        // throws. With --strict, the reader's warnings refuse the firmware too.
        CheckFirmware(fw, FH, *strict);
        // Either input kind is written through SealPackage, so the output always carries a digest.
        // It is written as owner read-write and read-only for group and others.
        WriteFileReplacing(target, SealPackage(fw.Container),
                           std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                               std::filesystem::perms::group_read | std::filesystem::perms::others_read);
    });
}
