// The station's platform parts on POSIX: names are bytes, passed as they are; a record is on the disk once fdatasync
// returns; a terminal takes the view's sequences and says how wide it is.
#include "station/records_file.h"
#include "station/station_view.h"

#include <sys/ioctl.h>
#include <unistd.h>

std::FILE* OpenForAppending(const std::string& Utf8) { return std::fopen(Utf8.c_str(), "a+b"); }

bool SyncFileToDisk(std::FILE* f) { return ::fdatasync(fileno(f)) == 0; }

bool CutFileTo(std::FILE* f, long long size) { return ::ftruncate(fileno(f), static_cast<off_t>(size)) == 0; }

bool TerminalTakesSequences() { return ::isatty(STDOUT_FILENO) != 0; }

std::size_t TerminalColumns()
{
    winsize w{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &w) != 0 || w.ws_col == 0)
        return 80;
    return w.ws_col;
}
