// Setup records: the house setup, the flag word packing, the timing record.
#include "serial/records.h"

#include <cstring>
#include <gtest/gtest.h>

TEST(SetupRecords, DefaultIsTheHouseSetup)
{
    TCPCSetup s;
    // Fills the record with 0x5A first, so every byte must be written by Default rather than left
    // from zero initialisation. The whole 28 bytes are then compared.
    std::memset(static_cast<void*>(&s.DCB), 0x5A, sizeof s.DCB);
    s.Default(19200, 1);
    const std::uint8_t expected[28] = {28,   0,    0,    0,    0x00, 0x4B, 0, 0,    1,    0, 0, 0, 0, 0,
                                       0x00, 0x08, 0x00, 0x02, 8,    0,    0, 0x11, 0x13, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&s.DCB, expected, 28), 0);
    EXPECT_EQ(s.CTO.ReadIntervalTimeout, 0xFFFFFFFFu);
    // Checks the four total time-outs as one sum.
    EXPECT_EQ(s.CTO.ReadTotalTimeoutMultiplier + s.CTO.ReadTotalTimeoutConstant + s.CTO.WriteTotalTimeoutMultiplier +
                  s.CTO.WriteTotalTimeoutConstant,
              0u);
    EXPECT_EQ(s.BIN, 256u);
    EXPECT_EQ(s.BOU, 256u);
    // The second argument goes into Flags unchanged, including bits above 15.
    s.Default(9600, 0xFFFF8001u);
    EXPECT_EQ(s.DCB.Flags, 0xFFFF8001u);
}

// Eleven booleans and two small numbers pack into the flag word. The first boolean gives bit 0 and
// the third bit 2. The numbers 2 and 1 give 0x2010, which is 2<<12 | 1<<4. The fifth and eleventh
// booleans give bits 6 and 14, and everything set with 3, 3 fills the low 15 bits, 0x7FFF.
TEST(SetupRecords, FlagsPackInTheDcbBitOrder)
{
    TCPCSetup s;
    s.Default(9600, 1);
    s.DCB.BaudRate = 1234;
    s.Flags(true, false, false, false, false, false, false, false, false, false, false, 0, 0);
    EXPECT_EQ(s.DCB.Flags, 1u);
    s.Flags(false, false, true, false, false, false, false, false, false, false, false, 0, 0);
    EXPECT_EQ(s.DCB.Flags, 4u);
    s.Flags(false, false, false, false, false, false, false, false, false, false, false, 2, 1);
    EXPECT_EQ(s.DCB.Flags, 0x2010u);
    s.Flags(false, false, false, false, true, false, false, false, false, false, true, 0, 0);
    EXPECT_EQ(s.DCB.Flags, (1u << 6) | (1u << 14));
    s.Flags(true, true, true, true, true, true, true, true, true, true, true, 3, 3);
    EXPECT_EQ(s.DCB.Flags, 0x7FFFu);
    EXPECT_EQ(s.DCB.BaudRate, 1234u); // nothing else changes
}

// TimeOuts fills the five time-out fields in argument order, and Buffers sets BIN then BOU. Init
// sets five session values, clears Loged and returns a copy of the result.
TEST(SetupRecords, TimeOutsBuffersAndInit)
{
    TCPCSetup s;
    s.TimeOuts(1, 2, 3, 4, 5);
    EXPECT_EQ(s.CTO.ReadIntervalTimeout, 1u);
    EXPECT_EQ(s.CTO.ReadTotalTimeoutMultiplier, 2u);
    EXPECT_EQ(s.CTO.ReadTotalTimeoutConstant, 3u);
    EXPECT_EQ(s.CTO.WriteTotalTimeoutMultiplier, 4u);
    EXPECT_EQ(s.CTO.WriteTotalTimeoutConstant, 5u);
    s.Buffers(1024, 512);
    EXPECT_EQ(s.BIN, 1024u);
    EXPECT_EQ(s.BOU, 512u);

    TSessionParams p;
    p.Loged = true;
    const TSessionParams copy = p.Init(300, 64, 100, 2, 400);
    EXPECT_FALSE(p.Loged);
    EXPECT_EQ(p.TimeOut, 300u);
    EXPECT_EQ(p.ReadCount, 64u);
    EXPECT_EQ(p.BetPacks, 100u);
    EXPECT_EQ(p.Dublicate, 2u);
    EXPECT_EQ(p.DublWait, 400u);
    EXPECT_EQ(copy.TimeOut, 300u);
    EXPECT_FALSE(copy.Loged);
}
