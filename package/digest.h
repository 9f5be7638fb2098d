// The digest that guards a whole firmware package: a record of 40 bytes appended to the block container, the SHA-256
// of every container byte in front of it (block count, block table, data area) followed by the 8-byte mark
// "SHA256PK". A reader that knows no digest sees the record as unused bytes at the end of the data area, which no
// block points to; a package without the record is read as it always was. Pure functions: any thread.
#pragma once

#include "package/bytes.h"

#include <cstddef>

constexpr std::size_t kDigestSize = 32;
constexpr std::size_t kDigestRecordSize = kDigestSize + 8;

// Whether a package carried a digest record (which then matched).
enum class TPackageSeal { None, Good };

// Container followed by its digest record.
ABytes SealPackage(const ABytes& Container);

// Checks P's digest record and takes it off, leaving the container alone: None (P unchanged) when P ends without the
// mark, Good when the digest matched. A digest that does not match raises EPackageError 0x0305 and leaves P as it
// was: some byte of the package changed after it was made.
TPackageSeal OpenPackage(ABytes& P);
