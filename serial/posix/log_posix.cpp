// Linux parts of the exchange log: the executable's folder, local time with milliseconds, folder creation.
#include "serial/exchange_log.h"

#include <climits>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

TLocalTime LocalNow()
{
    // Wall-clock time goes through localtime_r, which is reentrant. The year and month are shifted
    // from tm's 1900-based and 0-based fields, and the milliseconds, 0 to 999, are truncated from
    // the nanoseconds.
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t{};
    localtime_r(&ts.tv_sec, &t);
    return {t.tm_year + 1900,
            t.tm_mon + 1,
            t.tm_mday,
            t.tm_hour,
            t.tm_min,
            t.tm_sec,
            static_cast<int>(ts.tv_nsec / 1000000)};
}

std::string ExecutableFolder()
{
    char buf[PATH_MAX];
    // Reads the running executable's path from /proc/self/exe and cuts it after the last '/', so
    // the result ends with a slash; it is "./" when the link cannot be read.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return "./";
    std::string path(buf, static_cast<std::size_t>(n));
    return path.substr(0, path.rfind('/') + 1);
}

// The result of mkdir is ignored, so an existing folder is no error; the 0777 mode is reduced by
// the umask.
void EnsureFolder(const std::string& pFolder) { mkdir(pFolder.c_str(), 0777); }
