// Fuzz target: where an executable's image ends (the ELF and PE headers of any file given as --base): never past the
// file, never a read outside it.
#include "cli/executable_image.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<std::uint64_t> end = ExecutableImageEnd(ABytes(data, data + size));
    if (end && *end > size)
        std::abort();
    return 0;
}
