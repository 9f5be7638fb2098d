// Fuzz target: the tools' strict reading of Intel HEX from a file's raw bytes, through its text decoding (byte-order
// marks, UTF-16), then the flash warnings over what it kept; a refusal is an EPackageError, nothing else may escape.
#include "cli/firmware.h"
#include "package/hex_check.h"
#include "package/package_error.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text = FileText(ABytes(data, data + size));
    try {
        const THexCheck c = CheckHexText(text, "fuzz.hex", 0x10000, 0x20000);
        // What it keeps is in address order and ends with the end-of-file record.
        for (std::size_t i = 1; i < c.Data.size(); ++i)
            if (c.Data[i].Address < c.Data[i - 1].Address)
                std::abort();
        if (c.Text.find(":00000001FF") == std::string::npos)
            std::abort();
        (void)FlashWarnings(c.Data, "fuzz.hex", 0x10000, 0x2000, 64);
    } catch (const EPackageError&) {
    }
    return 0;
}
