// nerid pack: an updater executable = base executable + block container + trailer, after the updater's own checks.
#include "base/cp1251.h"
#include "base/error.h"
#include "base/format.h"
#include "base/utf8_path.h"
#include "cli/commands.h"
#include "cli/executable_image.h"
#include "cli/files.h"
#include "cli/firmware.h"
#include "cli/web_page.h"
#include "package/digest.h"
#include "package/embedded.h"
#include "package/package_error.h"
#include "package/pe.h"
#include "package/validate.h"

#include <iostream>

namespace fs = std::filesystem;

namespace {

// The platform an updater is made for: the base's file name and executable kind.
struct TTarget {
    const char* Name;     // as --target takes it
    const char* BaseName; // the updater executable without a package
    TExecutableKind Kind;
};
constexpr TTarget kLinux{"linux", "nerid-programmer", TExecutableKind::Elf};
constexpr TTarget kWindows{"windows", "nerid-programmer.exe", TExecutableKind::Pe};

const TTarget& TargetNamed(const std::string& name)
{
    if (name == kWindows.Name)
        return kWindows;
    if (name == kLinux.Name)
        return kLinux;
#ifdef _WIN32
    return kWindows;
#else
    return kLinux;
#endif
}

// The web updater: a page template, not an executable.
constexpr const char* kWebTarget = "web";
constexpr const char* kWebTemplate = "nerid-web.html";

// A base that ships with nerid (BaseName): beside nerid (a build, or the Windows zip), then under ../share/nerid
// relative to nerid (where the Linux package installs the Windows base and the page template, and so wherever that
// package is unpacked). Found through the own file's real, wide-character path, so that a folder of any name works.
// What: how the refusal names the base ("updater executable", "page template"); Arg: what --base then takes.
fs::path DefaultBase(const char* TargetName, const char* BaseName, const char* What, const char* Arg)
{
    std::error_code ec;
    const fs::path self = fs::canonical(OwnExecutableFile(), ec);
    const fs::path dir = self.parent_path();
    const fs::path candidates[] = {dir / BaseName, dir.parent_path() / "share" / "nerid" / BaseName};
    if (!self.empty())
        for (const fs::path& c : candidates)
            if (fs::is_regular_file(c, ec))
                return c;
    throw Exception(std::string("no ") + What + " for " + TargetName + " (looked for " + PathUtf8(candidates[0]) +
                    " and " + PathUtf8(candidates[1]) + "): pass --base " + Arg);
}

// The web updater: the page (the template, or an updater page whose package is replaced) with the package.
// What the updater carries, said once it is written: "wrote u.exe: SAMPLE 1.02, 193 flash lines, 4 EEPROM lines", so
// that an updater without its EEPROM never goes out unnoticed.
void SayWritten(const fs::path& output, const TPackageContents& c)
{
    std::cout << "wrote " << PathUtf8(output) << ": " << Cp1251ToUtf8(c.B.TX) << " " << VersionText(c.B.VP) << ", "
              << Plural(c.FL.size(), "flash line", "flash lines") << ", "
              << Plural(c.EE.size(), "EEPROM line", "EEPROM lines") << "\n";
}

void PackWeb(const std::string& firmware, const std::string& out, const std::string& base, bool strict,
             bool leaveOutAbove)
{
    const fs::path basePath =
        base.empty() ? DefaultBase(kWebTarget, kWebTemplate, "page template", "PAGE") : Utf8Path(base);
    const fs::path output = CheckOutput(Utf8Path(out), {Utf8Path(firmware), basePath});
    const TFirmware fw = ReadFirmware(Utf8Path(firmware), leaveOutAbove);
    TZorelBootLoaderHexDataFile FH;
    const TPackageContents contents = CheckFirmware(fw, FH, strict);
    const ABytes page = ReadFileBytes(basePath);
    bool carries = false;
    const std::string given = "--base " + PathUtf8(basePath);
    const TWebPageFault fault = CheckWebPageBase(page, carries);
    switch (fault) {
    case TWebPageFault::NotAPage:
        throw Exception(given + " is not the web updater's page (it holds no package element): pass " + kWebTemplate +
                        " or a web updater");
    case TWebPageFault::ScriptChanged:
    case TWebPageFault::StyleChanged:
        // A browser runs only the script and style the page's policy names: an edited page would show nothing.
        throw Exception(given + " is an edited copy of the web updater's page (its " +
                        (fault == TWebPageFault::ScriptChanged ? "script" : "style") +
                        " is not the one its policy allows, so a browser would show a blank page): pass " +
                        kWebTemplate + " or a web updater made by nerid pack");
    case TWebPageFault::PackageDamaged:
        throw Exception(given + " is a damaged copy of a web updater (its package does not match its digest): pass a "
                               "sound web updater or " +
                        kWebTemplate);
    case TWebPageFault::None:
        break;
    }
    WriteFileReplacing(output, WebPageWithPackage(page, SealPackage(fw.Container)),
                       fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    if (carries)
        std::cout << "replaced the firmware package that " << PathUtf8(basePath) << " carried\n";
    SayWritten(output, contents);
}

// The base executable without any package: refused unless it is an executable (of Target's kind, when one is
// named). An updater given as the base (signed or not) is cut back to the executable it was made from, so that an
// updater never carries two packages and packing the same firmware again gives the same bytes. A signature is taken
// off: it could not cover the appended package. Says in one line what was taken off.
ABytes ReadBase(const fs::path& path, const TTarget* Target)
{
    ABytes exe = ReadFileBytes(path);
    const TExecutableKind kind = ExecutableKind(exe);
    if (kind == TExecutableKind::None)
        throw Exception("--base " + PathUtf8(path) +
                        " is not an executable (ELF or PE): pass the updater executable without a package");
    if (Target && kind != Target->Kind)
        throw Exception("--base " + PathUtf8(path) + " is " + (kind == TExecutableKind::Pe ? "a Windows" : "a Linux") +
                        " executable, not one for " + Target->Name + ": pass the matching --base or --target");
    if (DetectFirmwareKind(exe) == TFirmwareKind::Updater) {
        const auto tail = FindPackageTail(BytesReader(exe), exe.size());
        if (!tail)
            throw Exception("--base " + PathUtf8(path) +
                            " ends with a damaged firmware package (its trailer's length does not fit the file): "
                            "pass the updater executable without a package");
        // A copy damaged anywhere in its package may be damaged in its program too.
        ABytes package(exe.begin() + static_cast<std::ptrdiff_t>(tail->Offset),
                       exe.begin() + static_cast<std::ptrdiff_t>(tail->Offset + tail->Length));
        try {
            OpenPackage(package);
        } catch (const EPackageError&) {
            throw Exception("--base " + PathUtf8(path) +
                            " is a damaged copy of an updater (its package does not match its digest): pass a sound "
                            "updater or the updater executable without a package");
        }
        StripPeCertificateTable(exe); // a signed updater: clears the directory entry too
        exe.resize(static_cast<std::size_t>(tail->Offset));
        std::cout << "replaced the firmware package that " << PathUtf8(path) << " carried\n";
    } else if (StripPeCertificateTable(exe)) {
        std::cout << "removed the signature of " << PathUtf8(path)
                  << " (it cannot cover the appended package): sign the updater itself\n";
    }
    // Bytes behind the program's own image without a trailer: the remains of a package whose end was cut off.
    if (const auto end = ExecutableImageEnd(exe); end && *end < exe.size())
        throw Exception("--base " + PathUtf8(path) + " is a cut-off copy of an updater (" +
                        std::to_string(exe.size() - *end) +
                        " bytes follow its program, but no package trailer): pass the updater executable without "
                        "a package, or a whole updater");
    return exe;
}

} // namespace

void AddPackCommand(CLI::App& app)
{
    auto* cmd =
        AddCommand(app, "pack", "Makes an updater from firmware and a base",
                   "Makes an updater: a copy of the base executable followed by the firmware package and its trailer. "
                   "Reads Intel HEX strictly and refuses firmware the updater would refuse, saying what is wrong.");
    auto firmware = std::make_shared<std::string>();
    auto out = std::make_shared<std::string>();
    auto base = std::make_shared<std::string>();
    auto strict = std::make_shared<bool>(false);
    auto target = std::make_shared<std::string>();
    cmd->add_option("FIRMWARE", *firmware, "Intel HEX file or block container")->required();
    cmd->add_option("-o,--output", *out,
                    "updater to write (a regular file, replaced if it exists; a symbolic link's target is written)")
        ->required();
    cmd->add_option("--target", *target,
                    "the platform of the updater: its base is nerid-programmer (linux) or nerid-programmer.exe "
                    "(windows), or the page template nerid-web.html (web: one HTML file that programs through the "
                    "browser's serial API), beside nerid, else in ../share/nerid (default: the platform nerid runs on)")
        ->check(CLI::IsMember({kLinux.Name, kWindows.Name, kWebTarget}));
    cmd->add_option("--base", *base,
                    "updater executable, ELF or PE, wins over --target's; an updater's own package is replaced (with "
                    "--target web: the page template or a web updater)");
    cmd->add_flag("--strict", *strict, "refuse firmware that reading only warns about");
    auto above = std::make_shared<bool>(false);
    AddLeaveOutAboveFlag(cmd, *above);
    cmd->callback([firmware, out, base, strict, target, above] {
        if (*target == kWebTarget)
            return PackWeb(*firmware, *out, *base, *strict, *above);
        // --base alone is taken for whatever platform it is built for.
        const TTarget* t = target->empty() && !base->empty() ? nullptr : &TargetNamed(*target);
        const fs::path basePath =
            base->empty() ? DefaultBase(t->Name, t->BaseName, "updater executable", "EXE") : Utf8Path(*base);
        const fs::path output = CheckOutput(Utf8Path(*out), {Utf8Path(*firmware), basePath});
        const TFirmware fw = ReadFirmware(Utf8Path(*firmware), *above);
        TZorelBootLoaderHexDataFile FH;
        const TPackageContents contents = CheckFirmware(fw, FH, *strict);
        const ABytes container = SealPackage(fw.Container);
        if (container.size() > 0xFFFFFFFFu)
            throw Exception("the firmware package is larger than 4 GiB");
        ABytes exe = ReadBase(basePath, t);
        exe.insert(exe.end(), container.begin(), container.end());
        const ABytes trailer = PackageTrailer(static_cast<std::uint32_t>(container.size()));
        exe.insert(exe.end(), trailer.begin(), trailer.end());
        WriteFileReplacing(output, exe, fs::status(basePath).permissions() & fs::perms::all);
        SayWritten(output, contents);
    });
}
