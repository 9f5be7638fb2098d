// A number a test run is told through the environment: a seed that repeats a run, a length the bench asks for.
#pragma once

#include <cstdlib>

// The variable's value as a decimal number, or fallback when it is not set.
inline unsigned long EnvNumber(const char* name, unsigned long fallback)
{
    const char* text = std::getenv(name);
    return text ? std::strtoul(text, nullptr, 10) : fallback;
}
