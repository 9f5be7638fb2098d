// printf-style formatting into a std::string (the toolchain's libstdc++ has no std::format).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

#if defined(__MINGW_PRINTF_FORMAT)
// mingw-w64: the C runtime's own checks (ms_printf) unless its C99 printf is in use, as with libstdc++.
#define NERID_PRINTF(fmt, args) __attribute__((format(__MINGW_PRINTF_FORMAT, fmt, args)))
#elif defined(__GNUC__)
#define NERID_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define NERID_PRINTF(fmt, args)
#endif

// Formats like snprintf; never truncates.
std::string Format(const char* fmt, ...) NERID_PRINTF(1, 2);
std::string FormatV(const char* fmt, va_list args);

// A count with its noun: "1 reset", "2 resets".
std::string Plural(long long n, const char* one, const char* many);
// A count with thousands apart, as a person reads it: "9,988".
std::string Thousands(std::size_t n);
// A firmware version word as the window writes it: the major number in hex, the minor as two hex digits ("1.04").
std::string VersionText(std::uint16_t v);
