// SHA-256 (FIPS 180-4) over a byte range, for the digest that guards a firmware package. Pure computation: any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

using TSha256 = std::array<std::uint8_t, 32>;

// The digest of Size bytes at Data (Data may be null when Size is 0).
TSha256 Sha256(const std::uint8_t* Data, std::size_t Size);
