// The station's platform parts on Windows: the records file opened through the wide path (any characters in its
// name); _commit flushes the file's buffers to the disk (FlushFileBuffers); a console asked to take the view's
// sequences, and asked how wide its window is.
#include "station/records_file.h"
#include "station/station_view.h"

#include "base/utf8_path.h"

#include <windows.h>
#include <io.h>

std::FILE* OpenForAppending(const std::string& Utf8) { return _wfopen(Utf8Path(Utf8).c_str(), L"a+b"); }

bool SyncFileToDisk(std::FILE* f) { return _commit(_fileno(f)) == 0; }

bool CutFileTo(std::FILE* f, long long size) { return _chsize_s(_fileno(f), size) == 0; }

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

std::size_t TerminalColumns()
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return 80;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? static_cast<std::size_t>(columns) : 80;
}
