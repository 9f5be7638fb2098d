// The Linux key store behind RegSave/RegLoad: one folder per key under $XDG_CONFIG_HOME/nerid/registry.
#include "base/error.h"
#include "serial/records.h"
#include "serial/reg_store.h"
#include "tests/serial/setup_fixtures.h"

#include <cstdlib>
#include <gtest/gtest.h>

// Points XDG_CONFIG_HOME at the temporary dir so the store writes only there. The overwrite flag 1
// replaces any value the environment already had.
class KeyStore : public TempFolder {
protected:
    void SetUp() override
    {
        TempFolder::SetUp();
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    }
    // A key's backslash path becomes nested folders under HKEY_CURRENT_USER, each holding its
    // values in values.txt. The rel passed here already uses slashes.
    std::string KeyFile(const std::string& rel)
    {
        return dir + "/nerid/registry/HKEY_CURRENT_USER/" + rel + "/values.txt";
    }
};

// Saving Odd() writes a values file for the key itself and one each for its DCB and CTO subkeys.
// Loading from the same path with trailing backslashes must find the same key. Only the line
// fields are compared.
TEST_F(KeyStore, RoundTripLeavesSpecialCharacters)
{
    const TCPCSetup saved = Odd();
    saved.RegSave(TRegRoot::CurrentUser, "Software\\Nerid\\Port");
    EXPECT_TRUE(fs::exists(KeyFile("Software/Nerid/Port/DCB")));
    EXPECT_TRUE(fs::exists(KeyFile("Software/Nerid/Port/CTO")));
    EXPECT_TRUE(fs::exists(KeyFile("Software/Nerid/Port")));

    TCPCSetup loaded;
    loaded.Default(9600, 1);
    EXPECT_TRUE(loaded.RegLoad(TRegRoot::CurrentUser, "Software\\Nerid\\Port\\\\"));
    ExpectLineFieldsEqual(loaded, saved);
    EXPECT_EQ(loaded.DCB.XonChar, 0x11); // not stored: the loading record's values stay
    EXPECT_EQ(loaded.DCB.XoffChar, 0x13);
    EXPECT_EQ(loaded.DCB.ErrorChar, 0);
}

// Only BaudRate and ByteSize are written under Only\DCB. RegLoad returns false because the rest is
// missing, yet applies what it found.
TEST_F(KeyStore, PartialKeysLoadWhatIsThereAndReturnFalse)
{
    {
        auto k = RegOpenOrCreateKey(TRegRoot::CurrentUser, "Only\\DCB");
        ASSERT_TRUE(k);
        k->WriteInteger("BaudRate", 57600);
        k->WriteInteger("ByteSize", 0x107); // low bits only
    }
    TCPCSetup s;
    s.Default(9600, 1);
    EXPECT_FALSE(s.RegLoad(TRegRoot::CurrentUser, "Only"));
    EXPECT_EQ(s.DCB.BaudRate, 57600u);
    // 0x107 keeps only its low byte, so 7.
    EXPECT_EQ(s.DCB.ByteSize, 7);
    // BIN is absent from the store and keeps Default's 256.
    EXPECT_EQ(s.BIN, 256u);
    // Loading creates the keys it looked for.
    EXPECT_TRUE(fs::is_directory(dir + "/nerid/registry/HKEY_CURRENT_USER/Only/CTO"));

    TCPCSetup t;
    t.Default(9600, 1);
    // A key that does not exist gives false and changes nothing.
    EXPECT_FALSE(t.RegLoad(TRegRoot::CurrentUser, "Nowhere"));
    EXPECT_EQ(t.DCB.BaudRate, 9600u);
}

// Rewrites the DCB values as a dword BaudRate followed by an sz StopBits. The load throws on the
// type mismatch, naming the value, after BaudRate was already applied.
TEST_F(KeyStore, AValueOfAnotherTypeFailsTheLoad)
{
    TCPCSetup saved = Odd();
    saved.RegSave(TRegRoot::CurrentUser, "Typed");
    {
        std::ofstream out(KeyFile("Typed/DCB"), std::ios::trunc);
        out << "BaudRate=dword:4800\nStopBits=sz:two\n";
    }
    TCPCSetup s;
    s.Default(9600, 1);
    try {
        s.RegLoad(TRegRoot::CurrentUser, "Typed");
        FAIL() << "no failure";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "Invalid data type for 'StopBits'");
    }
    EXPECT_EQ(s.DCB.BaudRate, 4800u); // read before the failure
}
