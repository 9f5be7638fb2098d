// The key store behind TCPCSetup::RegSave/RegLoad on Windows: the real registry (REG_DWORD values).
#include "serial/reg_store.h"

#include "base/error.h"
#include "serial/win32/win32_api.h"

namespace {

// TWinKey owns one open registry handle and closes it in its destructor; copying is deleted, and
// since no move is declared either, each handle is closed by exactly one object.
class TWinKey : public TRegStoreKey {
public:
    explicit TWinKey(HKEY key) : FKey(key) {}
    ~TWinKey() override { RegCloseKey(FKey); }
    TWinKey(const TWinKey&) = delete;
    TWinKey& operator=(const TWinKey&) = delete;

    bool ValueExists(const std::string& pName) const override
    {
        // With null type, data and size, the call only asks whether the value can be queried; any
        // failure, such as missing access, reads as absent.
        return RegQueryValueExW(FKey, Widen(pName).c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    }

    std::uint32_t ReadInteger(const std::string& pName) const override
    {
        // bytes starts at four, so the call may fill at most one DWORD. A larger value makes the
        // call fail, and a non-DWORD or shorter value is rejected below. A REG_SZ "5", for
        // example, raises rather than yielding a number.
        DWORD type = 0, value = 0, bytes = sizeof value;
        const LSTATUS rc =
            RegQueryValueExW(FKey, Widen(pName).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes);
        if (rc != ERROR_SUCCESS || type != REG_DWORD || bytes != sizeof value)
            throw Exception("Invalid data type for '" + pName + "'");
        return value;
    }

    void WriteInteger(const std::string& pName, std::uint32_t pValue) override
    {
        const DWORD value = pValue;
        if (RegSetValueExW(FKey, Widen(pName).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                           sizeof value) != ERROR_SUCCESS)
            throw Exception("Failed to set data for '" + pName + "'");
    }

private:
    HKEY FKey;
};

} // namespace

std::unique_ptr<TRegStoreKey> RegOpenOrCreateKey(TRegRoot pRoot, const std::string& pPath)
{
    // Any root other than CurrentUser maps to HKEY_LOCAL_MACHINE.
    const HKEY root = pRoot == TRegRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    HKEY key = nullptr;
    // RegCreateKeyExW opens the key if it exists and creates it otherwise, with only query and set
    // access. A failure returns nullptr instead of throwing, so callers must check.
    if (RegCreateKeyExW(root, Widen(pPath).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return nullptr;
    // The handle's ownership passes to TWinKey here.
    return std::make_unique<TWinKey>(key);
}
