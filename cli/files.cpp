// Whole-file reads, output checks and replace-by-rename writes.
#include "cli/files.h"

#include "base/error.h"
#include "base/format.h"
#include "base/utf8_path.h"
#include "package/embedded.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Longest file name (one path component) the common file systems take, in bytes.
constexpr std::size_t kNameMax = 255;

// Every refusal of an output goes through here, so each message reads "cannot write NAME: reason".
[[noreturn]] void CannotWrite(const fs::path& p, const std::string& why)
{
    throw Exception("cannot write " + PathUtf8(p) + ": " + why);
}

// Gives the words for a path that exists but is not a regular file. A type not listed, such as an
// unknown one, falls to the general text.
std::string KindText(fs::file_type t)
{
    switch (t) {
    case fs::file_type::directory:
        return "it is a folder";
    case fs::file_type::fifo:
        return "it is a FIFO (named pipe)";
    case fs::file_type::character:
    case fs::file_type::block:
        return "it is a device";
    case fs::file_type::socket:
        return "it is a socket";
    default:
        return "it is not a regular file";
    }
}

} // namespace

std::string FileErrorText(const std::error_code& ec)
{
    // Compared through the portable error condition, so a system code that maps onto a generic
    // errno value gets the same words on every platform. A condition of another category keeps the
    // system's own message.
    const std::errc e = static_cast<std::errc>(ec.default_error_condition().value());
    if (ec.default_error_condition().category() != std::generic_category())
        return ec.message();
    switch (e) {
    case std::errc::no_such_file_or_directory:
        return "no such folder";
    case std::errc::permission_denied:
    case std::errc::operation_not_permitted:
        return "permission denied";
    case std::errc::no_space_on_device:
        return "the disk is full";
    case std::errc::read_only_file_system:
        return "the file system is read-only";
    case std::errc::filename_too_long:
        return "the file name is too long";
    case std::errc::is_a_directory:
        return "it is a folder";
    default:
        return ec.message();
    }
}

ABytes ReadFileBytes(const fs::path& Path)
{
    std::error_code ec;
    // A FIFO or a device would be read until it ends, if ever: only regular files are firmware, bases or dumps.
    if (const fs::file_status st = fs::status(Path, ec); fs::exists(st) && !fs::is_regular_file(st))
        throw Exception("cannot read " + PathUtf8(Path) + ": " + KindText(st.type()) + ", not a regular file");
    // A failed status leaves the type unknown, so this open decides. When the open fails,
    // existence tells a missing file from one that cannot be opened, which is reported as
    // permission denied.
    std::ifstream f(Path, std::ios::binary);
    if (!f)
        throw Exception("cannot read " + PathUtf8(Path) + ": " +
                        (fs::exists(Path, ec) ? "permission denied" : "no such file"));
    // Reads to the end of the stream; bad() catches a failed read, not the normal end of file.
    ABytes r{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    if (f.bad())
        throw Exception("cannot read " + PathUtf8(Path) + ": read error");
    return r;
}

fs::path CheckOutput(const fs::path& Output, const std::vector<fs::path>& Inputs)
{
    if (Output.empty())
        CannotWrite(Output, "no file name");
    std::error_code ec;
    // Where the output really is: the end of a chain of links, relative links taken from their own folder.
    fs::path target = Output;
    // Walks the chain by hand to find the file that the final rename must replace, since renaming
    // over the link itself would swap the link for a regular file. Example: a link "out" to
    // "../fw/a.hex" resolves against out's own folder.
    for (int hops = 0; fs::is_symlink(fs::symlink_status(target, ec)); ++hops) {
        // After 40 hops the chain counts as a loop. A read_symlink failure stops the walk with the
        // system's reason.
        if (hops == 40)
            CannotWrite(Output, "its symbolic links form a loop");
        const fs::path next = fs::read_symlink(target, ec);
        if (ec)
            CannotWrite(Output, FileErrorText(ec));
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    const fs::file_status st = fs::status(Output, ec); // follows links as the system does
    if (fs::exists(st)) {
        if (!fs::is_regular_file(st))
            CannotWrite(Output, KindText(st.type()) + "; nerid writes only regular files");
        // The hand-walked target must be the same file that the system reaches through Output;
        // otherwise the output is refused rather than written somewhere else.
        if (!fs::exists(target, ec) || !fs::equivalent(target, Output, ec))
            CannotWrite(Output, "cannot tell which file its link leads to");
    }
    // Measured on the native string of the last name component, in its code units (bytes on
    // POSIX).
    if (target.filename().native().size() > kNameMax)
        CannotWrite(Output, Format("the file name is too long (%zu bytes, at most %zu)",
                                   target.filename().native().size(), kNameMax));
    // A bare name stands for a file in the current folder.
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const fs::file_status ds = fs::status(dir, ec);
    if (!fs::exists(ds))
        CannotWrite(Output, "no such folder " + PathUtf8(dir));
    if (!fs::is_directory(ds))
        CannotWrite(Output, PathUtf8(dir) + " is not a folder");
    // Only an output that already exists can be an input, so a new name skips the comparison.
    // equivalent also catches another name of the same file.
    for (const fs::path& in : Inputs)
        if (fs::exists(st) && fs::exists(in, ec) && fs::equivalent(in, Output, ec))
            CannotWrite(Output, "it is the input " + PathUtf8(in) + "; choose another output name");
    // Replacing the running program would leave nerid an updater (or nothing) once it ends.
    const fs::path self = OwnExecutableFile();
    // The same test against the running executable, made only when OwnExecutableFile returns a
    // path.
    if (fs::exists(st) && !self.empty() && fs::exists(self, ec) && fs::equivalent(self, Output, ec))
        CannotWrite(Output, "it is this program itself; choose another output name");
    // The resolved target, not Output, is what WriteFileReplacing is to be given.
    return target;
}

void WriteFileReplacing(const fs::path& Path, const ABytes& Data, fs::perms Perms)
{
    // The temporary file sits in the destination's folder so that the final rename stays within
    // one file system, where it replaces Path in one step.
    const fs::path dir = Path.has_parent_path() ? Path.parent_path() : fs::path(".");
    std::random_device rd;
    // A short name of its own, so that a long output name still leaves room for it.
    const fs::path tmp = dir / Format(".nerid-%08x.tmp", rd());
    // Removes the temporary file before raising, so a failure leaves neither it nor a changed
    // Path. CannotWrite never returns, so no later step runs.
    auto fail = [&](const std::string& why) {
        std::error_code ec;
        fs::remove(tmp, ec);
        CannotWrite(Path, why);
    };
    {
        // Cleared first so that a failure which sets no errno is not reported with an older error.
        errno = 0;
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f)
            fail(errno ? FileErrorText(std::error_code(errno, std::generic_category()))
                       : "cannot create a file in " + PathUtf8(dir));
        f.write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
        // Flushed inside the block so that write errors show in the stream state. The block's end
        // closes the file before its permissions change and it is renamed.
        f.flush();
        if (!f)
            fail(errno ? FileErrorText(std::error_code(errno, std::generic_category())) : "write error");
    }
    std::error_code ec;
    // replace sets exactly Perms rather than adding bits to those the file was created with.
    fs::permissions(tmp, Perms, fs::perm_options::replace, ec);
    if (ec)
        fail(FileErrorText(ec));
    // rename replaces an existing Path; when it fails, the earlier file stays as it was.
    fs::rename(tmp, Path, ec);
    if (ec)
        fail(FileErrorText(ec));
}
