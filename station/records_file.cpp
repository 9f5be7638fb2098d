// The station's records file: whole lines only, each counted once it is on the disk.
#include "station/records_file.h"

#include "base/error.h"
#include "base/format.h"

#include <cerrno>
#include <cstring>
#include <iostream>

TRecordsIo SystemRecordsIo()
{
    return {[](std::FILE* f, const char* data, std::size_t size) { return std::fwrite(data, 1, size, f); },
            [](std::FILE* f) { return SyncFileToDisk(f); }};
}

TRecordsFile::TRecordsFile(const std::string& path, TRecordsIo io) : FPath(path), FIo(std::move(io))
{
    if (path.empty())
        return;
    FFile = OpenForAppending(path);
    if (!FFile)
        throw Exception(Format("cannot open the records file %s: %s", path.c_str(), std::strerror(errno)));
    // Unbuffered: a record goes to the system in one write, and a failed one leaves nothing behind to be written
    // twice.
    std::setvbuf(FFile, nullptr, _IONBF, 0);
}

TRecordsFile::~TRecordsFile()
{
    if (FFile)
        std::fclose(FFile);
}

bool TRecordsFile::Append(const std::string& line)
{
    if (!FFile)
        return true;
    FHeld.push_back(line);
    return Flush();
}

bool TRecordsFile::Flush()
{
    while (FFile && !FHeld.empty()) {
        const std::string text = (EndsOpen() ? "\n" : "") + FHeld.front() + "\n";
        std::clearerr(FFile);
        std::fseek(FFile, 0, SEEK_END);
        const long long before = std::ftell(FFile);
        errno = 0;
        const bool ok = FIo.Write(FFile, text.data(), text.size()) == text.size() && FIo.Sync(FFile);
        if (!ok) {
            const int error = errno;
            // What reached the file of this record goes again: the record is held back and written whole later.
            if (before >= 0)
                CutFileTo(FFile, before);
            if (!FFailing)
                std::cerr << "cannot write the records file " << FPath << ": "
                          << (error ? std::strerror(error) : "the write failed")
                          << "; no new board is started until it can be written (the records are kept)\n";
            FFailing = true;
            return false;
        }
        FHeld.pop_front();
    }
    if (FFailing)
        std::cerr << "the records file " << FPath << " is written again; no record was lost\n";
    FFailing = false;
    return true;
}

bool TRecordsFile::EndsOpen()
{
    if (std::fseek(FFile, -1, SEEK_END) != 0)
        return false; // empty
    const int last = std::fgetc(FFile);
    return last != EOF && last != '\n';
}
