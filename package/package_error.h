// Package refusals as values: the code of a refused package (0x0301 ... 0x0326, 0x0401) travels beside the text, so
// that callers decide on the code and never on the words.
#pragma once

#include "base/error.h"
#include "base/format.h"

#include <cstdint>
#include <string>

// what() is the code text alone ("0x0304"), as the updater shows it, or the code text, ": " and the words that say
// what is wrong and what to do ("0x0304: the program's checksum is ...").
class EPackageError : public Exception {
public:
    explicit EPackageError(std::uint16_t code, const std::string& words = "")
        : Exception(Format("0x%.4X", code) + (words.empty() ? "" : ": " + words)), FCode(code), FWords(words)
    {
    }
    std::uint16_t Code() const { return FCode; }
    // The words after the code; empty for a bare code.
    const std::string& Words() const { return FWords; }

private:
    std::uint16_t FCode;
    std::string FWords;
};
