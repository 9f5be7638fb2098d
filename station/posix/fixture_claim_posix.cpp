// A station's claim on a port on POSIX: an exclusive flock on a file under the user's runtime folder
// ($XDG_RUNTIME_DIR/nerid/stations, else /tmp/nerid-<uid>/stations), which holds who has it.
#include "station/fixture_claim.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string ClaimsFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string base = runtime && *runtime ? std::string(runtime) + "/nerid"
                                           : "/tmp/nerid-" + std::to_string(::getuid());
    ::mkdir(base.c_str(), 0700);
    base += "/stations";
    ::mkdir(base.c_str(), 0700);
    return base;
}

} // namespace

std::optional<TFixtureClaim> TFixtureClaim::Take(const std::string& port, const std::string& station,
                                                 std::string& holder)
{
    holder.clear();
    const std::string path = ClaimsFolder() + "/" + FixtureClaimFileName(port);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return TFixtureClaim(-1); // no folder to claim in: nothing to keep apart
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        char text[256];
        const ssize_t n = ::pread(fd, text, sizeof text, 0);
        if (n > 0)
            holder.assign(text, static_cast<std::size_t>(n));
        ::close(fd);
        return std::nullopt;
    }
    const std::string who = "process " + std::to_string(::getpid()) + ", station " + station;
    if (::ftruncate(fd, 0) == 0)
        (void)!::pwrite(fd, who.data(), who.size(), 0);
    return TFixtureClaim(fd);
}

TFixtureClaim::~TFixtureClaim()
{
    if (FHandle >= 0)
        ::close(static_cast<int>(FHandle)); // lets the lock go; the file stays for the next station
}
