// The station's platform parts on POSIX: names are bytes, passed as they are; a record is on the disk once fdatasync
// returns; a terminal takes the view's sequences.
#include "cli/station.h"

#include <unistd.h>

std::FILE* OpenForAppending(const std::string& Utf8) { return std::fopen(Utf8.c_str(), "a+b"); }

void SyncFileToDisk(std::FILE* f) { ::fdatasync(fileno(f)); }

bool TerminalTakesSequences() { return ::isatty(STDOUT_FILENO) != 0; }
