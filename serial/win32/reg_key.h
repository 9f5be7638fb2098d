// A registry key opened read-only, closed with its object: subkeys, values and their text, for the device tree walks
// of serial/win32 (the port list and the USB serial adapters). Include serial/win32/win32_api.h first. Any thread; an
// object is used by one at a time.
#pragma once

#include "base/error.h"

#include <string>
#include <vector>

// One open registry key, read-only; closed with the object.
class TRegKey {
public:
    TRegKey() = default;
    ~TRegKey() { Close(); }
    TRegKey(const TRegKey&) = delete;
    TRegKey& operator=(const TRegKey&) = delete;

    bool Open(HKEY parent, const std::string& path) { return OpenStatus(parent, path) == ERROR_SUCCESS; }
    // The same with the registry's own result, for callers that tell a missing key from a refused one.
    LSTATUS OpenStatus(HKEY parent, const std::string& path)
    {
        Close();
        const LSTATUS rc = RegOpenKeyExW(parent, Widen(path).c_str(), 0, KEY_READ, &FKey);
        if (rc != ERROR_SUCCESS)
            FKey = nullptr;
        return rc;
    }
    void Close()
    {
        if (FKey != nullptr)
            RegCloseKey(FKey);
        FKey = nullptr;
    }
    HKEY Key() const { return FKey; }

    std::vector<std::string> SubKeys() const
    {
        std::vector<std::string> out;
        for (DWORD i = 0;; ++i) {
            wchar_t name[256]; // key names are at most 255 characters
            DWORD len = 256;
            const LSTATUS rc = RegEnumKeyExW(FKey, i, name, &len, nullptr, nullptr, nullptr, nullptr);
            if (rc == ERROR_NO_MORE_ITEMS)
                break;
            if (rc == ERROR_SUCCESS)
                out.push_back(Narrow(std::wstring(name, len)));
            else if (rc != ERROR_MORE_DATA)
                break;
        }
        return out;
    }

    bool HasValue(const std::string& name) const
    {
        return RegQueryValueExW(FKey, Widen(name).c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    }

    bool HasSubKey(const std::string& name) const
    {
        TRegKey sub;
        return sub.Open(FKey, name);
    }

    // A text value; empty when missing. Another type fails like the registry reports it.
    std::string ReadString(const std::string& name) const
    {
        const std::wstring wname = Widen(name);
        DWORD type = 0, bytes = 0;
        if (RegQueryValueExW(FKey, wname.c_str(), nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS)
            return {};
        if (type != REG_SZ && type != REG_EXPAND_SZ)
            throw Exception("Invalid data type for '" + name + "'");
        std::wstring data(bytes / sizeof(wchar_t) + 1, L'\0');
        bytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
        if (RegQueryValueExW(FKey, wname.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &bytes) !=
            ERROR_SUCCESS)
            return {};
        data.resize(bytes / sizeof(wchar_t));
        // Stored text may or may not carry its terminating zero.
        data.resize(std::wstring(data.c_str()).size());
        return Narrow(data);
    }

    // A number value; false when it is missing or of another type.
    bool ReadDword(const std::string& name, DWORD& value) const
    {
        DWORD type = 0, bytes = sizeof(value);
        return RegQueryValueExW(FKey, Widen(name).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes) ==
                   ERROR_SUCCESS &&
               type == REG_DWORD;
    }

private:
    HKEY FKey = nullptr;
};
