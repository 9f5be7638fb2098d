// Keys and values a Windows test lays out under HKEY_LOCAL_MACHINE (a device tree of its own under
// System\CurrentControlSet\Enum): created with their parents; the test removes its tree itself.
#pragma once

#include "serial/win32/win32_api.h"

#include <gtest/gtest.h>
#include <string>

class RegTree : public ::testing::Test {
protected:
    static std::wstring Wide(const std::string& s)
    {
        const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
        std::wstring w(static_cast<std::size_t>(n), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
        return w;
    }
    // The key at path (below HKEY_LOCAL_MACHINE) made; a failure is the test's unless quiet.
    static bool Key(const std::string& path, bool quiet = false)
    {
        HKEY k = nullptr;
        const bool ok = RegCreateKeyExW(HKEY_LOCAL_MACHINE, Wide(path).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                        &k, nullptr) == ERROR_SUCCESS;
        if (ok)
            RegCloseKey(k);
        if (!quiet) {
            EXPECT_TRUE(ok) << path;
        }
        return ok;
    }
    static void SetValue(const std::string& path, const std::string& name, DWORD type, const void* data, DWORD bytes)
    {
        Key(path);
        ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, Wide(path).c_str(), Wide(name).c_str(), type, data, bytes),
                  ERROR_SUCCESS);
    }
    static void TextAt(const std::string& path, const std::string& name, const std::string& value)
    {
        const std::wstring w = Wide(value);
        SetValue(path, name, REG_SZ, w.c_str(), static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t)));
    }
    static void DwordAt(const std::string& path, const std::string& name, DWORD value)
    {
        SetValue(path, name, REG_DWORD, &value, sizeof value);
    }
};
