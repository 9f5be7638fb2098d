// A temporary folder per test, removed with the fixture, and small file helpers.
#pragma once

#include "package/bytes.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <string>

// A new folder <temp>/<prefix><random> that did not exist before; empty on failure. Works on every platform.
inline std::filesystem::path MakeTempFolder(const std::string& prefix)
{
    // random_device gives a fresh 32-bit value per call, and two of them make the 16 hex digits of
    // each suffix, so suffix needs 17 chars with the terminator.
    std::random_device rd;
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    // The loop stops after 100 attempts or once ec is set. An existing folder of the same name
    // makes create_directory return false, and another suffix is tried.
    for (int attempt = 0; attempt < 100 && !ec; ++attempt) {
        char suffix[17];
        std::snprintf(suffix, sizeof suffix, "%08x%08x", rd(), rd());
        const std::filesystem::path p = base / (prefix + suffix);
        if (std::filesystem::create_directory(p, ec))
            return p;
    }
    // An empty path means no attempt created a folder.
    return {};
}

class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dir = MakeTempFolder("nerid-test-");
        // The failed assertion ends SetUp, so every test body sees a non-empty Dir.
        ASSERT_FALSE(Dir.empty());
    }
    // remove_all takes the folder and everything the test left in it.
    void TearDown() override { std::filesystem::remove_all(Dir); }

    std::string PathOf(const std::string& name) const { return (Dir / name).string(); }

    static void WriteBytes(const std::string& path, const ABytes& d)
    {
        // trunc replaces any earlier content rather than writing over its start.
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(d.data()), static_cast<std::streamsize>(d.size()));
    }
    static ABytes ReadBytes(const std::string& path)
    {
        std::ifstream f(path, std::ios::binary);
        // Reads every byte up to end of file, with no text translation.
        return ABytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }

    std::filesystem::path Dir;
};
