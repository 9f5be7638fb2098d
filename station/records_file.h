// The station's records file: opened for appending once; each record one write of a whole line, then synced, and
// counted as written only when both succeeded. A record that cannot be written (a full disk, a failed sync) is held
// back in memory and written again later, oldest first; whatever of it reached the file is cut back off at once, so
// the file holds whole lines only. A line that a crash cut off is closed with a line end before the next record.
// Main thread only. What fails is said on stderr (the first failure of a run of them, and the end of the run).
#pragma once

#include <cstddef>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>

// How the records reach the file; tests stand in their own to fail a write half-way or a sync.
struct TRecordsIo {
    // Writes size bytes at the file's end; returns how many were written (fewer on a failure, errno set).
    std::function<std::size_t(std::FILE* f, const char* data, std::size_t size)> Write;
    // Forces what was written onto the disk; false (errno set) when it could not.
    std::function<bool(std::FILE* f)> Sync;
};

// The system's: fwrite on the unbuffered file, and SyncFileToDisk.
TRecordsIo SystemRecordsIo();

class TRecordsFile {
public:
    // path empty: no file (every record counts as written). Raises Exception when the file cannot be opened.
    explicit TRecordsFile(const std::string& path, TRecordsIo io = SystemRecordsIo());
    ~TRecordsFile();
    TRecordsFile(const TRecordsFile&) = delete;
    TRecordsFile& operator=(const TRecordsFile&) = delete;

    // Queues the record (one JSON line, without its line end) and writes what is queued; false while a record is
    // held back.
    bool Append(const std::string& line);
    // Writes the records held back, oldest first; false when one could not be written (it stays held back).
    bool Flush();

    std::size_t Held() const { return FHeld.size(); }
    const std::deque<std::string>& HeldRecords() const { return FHeld; }
    const std::string& Path() const { return FPath; }

private:
    // Whether the file ends inside a line (cut by a crash, or by a write whose cut failed too).
    bool EndsOpen();

    std::string FPath;
    TRecordsIo FIo;
    std::FILE* FFile = nullptr;
    std::deque<std::string> FHeld;
    bool FFailing = false;
};

// Platform parts (station/posix, station/win32 station_*). Opens the records file (a UTF-8 name, whatever its characters) for
// appending and reading (writes always land at its end); null with errno set when it cannot.
std::FILE* OpenForAppending(const std::string& Utf8Path);
// Forces what was written to f onto the disk, so that a record survives a crash of the machine; false (errno set)
// when the system could not.
bool SyncFileToDisk(std::FILE* f);
// Cuts f back to its first size bytes; false when it could not.
bool CutFileTo(std::FILE* f, long long size);
