// The USB ids of the common USB serial adapters' chips: what the diagnosis names an adapter by on every system.
#include "serial/usb_adapters.h"

std::string UsbSerialChip(std::uint16_t Vid, std::uint16_t Pid)
{
    struct TChip {
        std::uint16_t Vid, Pid;
        const char* Name;
    };
    static constexpr TChip kChips[] = {
        {0x0403, 0x6001, "FTDI"},   {0x0403, 0x6010, "FTDI"},   {0x0403, 0x6011, "FTDI"},   {0x0403, 0x6014, "FTDI"},
        {0x0403, 0x6015, "FTDI"},   {0x1A86, 0x7523, "CH340"},  {0x1A86, 0x7522, "CH340"},  {0x1A86, 0x5523, "CH341"},
        {0x1A86, 0x55D4, "CH9102"}, {0x10C4, 0xEA60, "CP210x"}, {0x10C4, 0xEA70, "CP210x"}, {0x10C4, 0xEA71, "CP210x"},
        {0x067B, 0x2303, "PL2303"}, {0x067B, 0x23A3, "PL2303"}, {0x067B, 0x23C3, "PL2303"}, {0x067B, 0x23D3, "PL2303"},
    };
    for (const TChip& c : kChips)
        if (c.Vid == Vid && c.Pid == Pid)
            return c.Name;
    return {};
}
