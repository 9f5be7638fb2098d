// Hanging-indent wrapping, measured in characters: indented lines wrap with their indent on every line, in the
// text's own line-break kind; other lines and words wider than the width stay as they are.
#include "base/text_wrap.h"

#include <gtest/gtest.h>

namespace {

int Chars(const std::string& s) { return static_cast<int>(s.size()); }

} // namespace

TEST(WrapIndented, IndentedLinesKeepTheirIndentOnEveryLine)
{
    struct TCase {
        const char* name;
        std::string text;
        int width;
        std::string wrapped;
    } cases[] = {
        {"fits", "\"DEV\" 0001\n   update error: port gone", 40, "\"DEV\" 0001\n   update error: port gone"},
        {"wraps under its indent", "\"DEV\" 0001\n   update error: port gone (device unplugged?)", 24,
         "\"DEV\" 0001\n   update error: port\n   gone (device\n   unplugged?)"},
        {"Windows line ends", "\"DEV\" 0001\r\n   update error: port gone", 16,
         "\"DEV\" 0001\r\n   update error:\r\n   port gone"},
        {"a line without an indent is the toolkit's", "a long first line that does not fit\n  x", 10,
         "a long first line that does not fit\n  x"},
        {"a word wider than the width keeps a line of its own", "  ab abcdefghijkl cd", 8,
         "  ab\n  abcdefghijkl\n  cd"},
        {"blanks only", "   ", 2, "   "},
        {"empty", "", 5, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WrapIndented(c.text, c.width, Chars), c.wrapped);
    }
}
