// Where an executable's own image ends in its file: what lies behind it (an updater's package, the remains of one in
// a cut-off copy) is not part of the program. Pure functions over the file's bytes; offsets in bytes.
#pragma once

#include "package/bytes.h"

#include <cstdint>
#include <optional>

// The end of the image of an ELF (32 or 64 bit, little-endian) or PE file: the furthest byte that its headers, its
// segments and sections, and (PE) its COFF symbol and string tables account for. A PE certificate table at the end
// is not counted. Nothing for a file that is neither, or whose headers point outside it.
std::optional<std::uint64_t> ExecutableImageEnd(const ABytes& File);
