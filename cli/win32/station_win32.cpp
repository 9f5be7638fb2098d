// The station's platform parts on Windows: the records file opened through the wide path (any characters in its
// name); _commit flushes the file's buffers to the disk (FlushFileBuffers); a console asked to take the view's
// sequences.
#include "cli/station.h"

#include "base/utf8_path.h"

#include <windows.h>
#include <io.h>

std::FILE* OpenForAppending(const std::string& Utf8) { return _wfopen(Utf8Path(Utf8).c_str(), L"a+b"); }

void SyncFileToDisk(std::FILE* f) { _commit(_fileno(f)); }

bool TerminalTakesSequences()
{
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (out == INVALID_HANDLE_VALUE || !GetConsoleMode(out, &mode))
        return false; // a file or a pipe
    // A console older than Windows 10 refuses the mode: it would print the sequences as text.
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
           SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}
