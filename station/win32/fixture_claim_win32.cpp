// A station's claim on a port on Windows: a lock on one byte far past the text of a file in the user's temporary
// folder (%TEMP%\nerid-stations), so that the text, who has it, stays readable to the next station.
#include "station/fixture_claim.h"

#include "base/utf8_path.h"

#include <filesystem>
#include <windows.h>

namespace {

constexpr DWORD kLockOffset = 0x40000000; // the byte locked, past any text the file holds

std::filesystem::path ClaimsFolder()
{
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec) / "nerid-stations";
    std::filesystem::create_directories(folder, ec);
    return folder;
}

} // namespace

std::optional<TFixtureClaim> TFixtureClaim::Take(const std::string& port, const std::string& station,
                                                 std::string& holder)
{
    holder.clear();
    const std::filesystem::path path = ClaimsFolder() / Utf8Path(FixtureClaimFileName(port));
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return TFixtureClaim(-1); // no folder to claim in: nothing to keep apart
    OVERLAPPED at{};
    at.Offset = kLockOffset;
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        char text[256];
        DWORD n = 0;
        if (ReadFile(h, text, sizeof text, &n, nullptr) && n > 0)
            holder.assign(text, n);
        CloseHandle(h);
        return std::nullopt;
    }
    const std::string who = "process " + std::to_string(GetCurrentProcessId()) + ", station " + station;
    DWORD written = 0;
    SetEndOfFile(h);
    WriteFile(h, who.data(), static_cast<DWORD>(who.size()), &written, nullptr);
    return TFixtureClaim(reinterpret_cast<std::intptr_t>(h));
}

TFixtureClaim::~TFixtureClaim()
{
    if (FHandle != -1)
        CloseHandle(reinterpret_cast<HANDLE>(FHandle)); // the system lets the lock go with the handle
}
