// The bootloader's frame format and the identity record a device reports, independent of any port.
// Pure functions on byte arrays; safe on any thread.
#pragma once

#include "base/error.h"
#include "package/bytes.h"

#include <cstdint>
#include <string>
#include <vector>

// A calendar date and time of day (local time); the bootloader's dates are the first of a month at midnight.
struct TDateTime {
    int Year = 0;
    int Month = 0;
    int Day = 0;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;

    static TDateTime Now();
    // "YYYY-MM-DD"
    std::string DateText() const;
    bool operator==(const TDateTime&) const = default;
};

// What a device's bootloader reports about itself and the firmware installed in it.
struct TZorelBootLoaderDevID {
    std::uint16_t dBootVersion = 0;
    std::uint16_t dBootType = 0;
    std::uint8_t dIspolnenie = 0;
    std::uint8_t dPlateIzm = 0;
    TDateTime dDate;
    std::uint16_t dAdressInf = 0;
    std::uint16_t dAdressMax = 0;
    std::uint16_t dBlockWrite = 0;
    std::uint16_t dEepromMax = 0;
    std::uint16_t dEEWrite = 0;
    std::uint16_t dEndProg = 0;
    std::uint16_t dCSProg = 0;
    std::uint16_t dVerProg = 0;
    std::uint16_t dBootTypeP = 0;
    std::uint8_t dIspolnenieP = 0;
    std::uint8_t dPlateIzmP = 0;
    TDateTime dDateProg;
    std::int64_t dID = 0;
    std::string dName; // raw 8-bit characters (code page 1251), ten of them, zero bytes kept

    // Seven caption lines joined by CR LF (the last without a line end).
    std::string ToString() const;
};

// A port name paired with the identity found on it.
struct TZorelBootLoaderDevIDInfo {
    std::string Port;
    TZorelBootLoaderDevID DevID;
};
using AZorelBootLoaderDevsIDInfo = std::vector<TZorelBootLoaderDevIDInfo>;

// Shortest identity reply that carries every field, all ten name characters included.
constexpr std::size_t kDeviceIDReplyMin = 57;

// Request frame: 0xF0|Cmd, data length (low 8 bits), data, CRC-8 over everything before it.
ABytes BootLoaderFrame(std::uint8_t Cmd, const ABytes& Data);

// What a frame, request or reply, adds around its data: the command byte, the length byte, the check byte.
constexpr std::size_t kFrameOverhead = 3;
// The data of a whole identity reply, as a device sends it.
constexpr std::size_t kIdentityReplyData = 56;

// The requests the link sends, one per command: the identity, a flash line at its byte address Adr (sent as a word
// address), an EEPROM line at its offset, the reset.
ABytes IdentityRequest();
ABytes FlashRequest(std::uint16_t Adr, const ABytes& Data);
ABytes EepromRequest(std::uint8_t Adr, const ABytes& Data);
ABytes ResetRequest();

// A reply that is not a bootloader's: its text is the code's ("0x0100".."0x0104"), the code travels beside it, so that
// a caller tells a port where something answered wrongly (0x0101..0x0104) from one where nothing did (0x0100).
class EReplyError : public Exception {
public:
    explicit EReplyError(std::uint16_t code);
    std::uint16_t Code() const { return FCode; }

private:
    std::uint16_t FCode;
};

// Reply completeness: sets Complite when Recive is a whole reply frame, else raises EReplyError 0x0100..0x0103.
void CheckBootLoaderReply(const ABytes& Recive, bool& Complite);

// Decodes a whole identity reply (frame head included); raises EReplyError 0x0104 when it is too short to hold every field.
TZorelBootLoaderDevID DecodeDeviceID(const ABytes& Reply);

// Reads a BCD year (+2000) and month as the first of that month; false when a digit is not decimal or the month is
// not 1..12.
bool DecodeBcdDate(std::uint8_t Year, std::uint8_t Month, TDateTime& Out);
