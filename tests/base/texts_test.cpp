// UI text table, language choice, padding, formatting and the cp1251 table.
#include "base/texts.h"

#include "base/cp1251.h"
#include "base/format.h"

#include <gtest/gtest.h>

namespace {

// Restores Lang after each case, since it is process-wide.
class TextsTest : public ::testing::Test {
protected:
    void TearDown() override { Lang = 0; }
};

// Every id's texts are checked against their table (base/texts.json) in tests/bootloader/shared_tables_test.cpp; here
// what the lookup gives outside the table, and the two texts whose blanks are easy to lose on the way from the file.
TEST_F(TextsTest, LookupOutsideTheTableAndTheBlanksOfTheTexts)
{
    // Ids 0 and 19 lie just outside the table's 1 to 18, and languages -1 and 2 lie outside 0 and
    // 1; every such lookup gives an empty text rather than failing.
    struct Case {
        std::int32_t lang, id;
        const char* text;
    } cases[] = {
        {1, 7, "\"%s\" %.8x v.%x.%.2x  (isp.%x, izm.%x)"},
        {0, 4, "Загрузка обновления . . ."},
        {1, 0, ""},
        {1, 19, ""},
        {0, -1, ""},
        {2, 5, ""},
        {-1, 1, ""},
    };
    for (const Case& c : cases) {
        Lang = c.lang;
        EXPECT_EQ(LangText(c.id), c.text) << "lang " << c.lang << " id " << c.id;
    }
    // An unknown language empties the count text too, whatever the counts.
    Lang = 2;
    EXPECT_EQ(UpdatedCountText(1, 2), "");
}

TEST_F(TextsTest, EveryIdHasBothForms)
{
    // LangText reads the process-wide Lang, so Lang is set before each lookup; the two forms of
    // each id must both be non-empty and must differ.
    for (std::int32_t id = 1; id <= 18; ++id) {
        Lang = 0;
        const std::string ru = LangText(id);
        Lang = 1;
        const std::string en = LangText(id);
        EXPECT_FALSE(ru.empty()) << id;
        EXPECT_FALSE(en.empty()) << id;
        EXPECT_NE(ru, en) << id;
    }
}

TEST(ChooseLang, CountsLatinAgainstCyrillicBytes)
{
    // The larger count wins, and a tie or an empty count goes to English (1); bytes 0x80 and 0xBF
    // do not tip the count to Russian, since "Z\x80\xBF" still gives 1.
    struct Case {
        std::string name;
        std::int32_t lang;
    } cases[] = {
        {"", 1},
        {"1234 -_.", 1},
        {"abc\xC0\xC1\xC2", 1},     // 3 : 3, ties give English
        {"abc\xC0\xC1\xC2\xFF", 0}, // 3 : 4
        {"\xA8\xB8\xA8", 1},        // Ё and ё count for neither set
        {"\xCC\xD2\xC7-2", 0},      // "МТЗ-2"
        {"Z\x80\xBF", 1},
        {"\xC0", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseLang(c.name), c.lang) << testing::PrintToString(c.name);
}

TEST(PadText, AppendsAtLeastOneBlank)
{
    // PadText pads to the width in characters, then adds one blank more: "Name:" at 14 gets ten
    // blanks, 15 characters in all; text at or past the width, or a width of zero or below, gets
    // the one blank alone.
    EXPECT_EQ(PadText("Name:", 14), "Name:          ");
    EXPECT_EQ(PadText("Name:", 14).size(), 15u);
    EXPECT_EQ(PadText("123456789012345", 14), "123456789012345 ");
    EXPECT_EQ(PadText("", 0), " ");
    EXPECT_EQ(PadText("abc", -5), "abc ");
    // Characters, not bytes: five Cyrillic letters are ten UTF-8 bytes.
    EXPECT_EQ(PadText("Номер", 6), "Номер  ");
}

TEST_F(TextsTest, IdentityLineFormatsAsTheTableSays)
{
    Lang = 1;
    // The table text is filled as printf would fill it: 0x1234 under %.8x gives 00001234, 5 under
    // %.2x gives 05, and 10 under %x gives a.
    EXPECT_EQ(Format(LangText(7).c_str(), "ABC", 0x1234u, 1u, 5u, 10u, 0u), "\"ABC\" 00001234 v.1.05  (isp.a, izm.0)");
    Lang = 0;
    EXPECT_EQ(Format(LangText(3).c_str(), "X", 0x1u, 0x5u, 2, 3), "X v.1.05 (исп.2, изм.3)");
    EXPECT_EQ(Format(LangText(2).c_str(), "0x0301"), "Ошибка [0x0301]: Данные повреждены.");
}

TEST(Format, LongOutputIsNotTruncated)
{
    const std::string big(5000, 'x');
    // 5002 is the 5000 x's plus the two brackets, so the result is not cut at any fixed buffer
    // size.
    EXPECT_EQ(Format("<%s>", big.c_str()).size(), 5002u);
    EXPECT_EQ(Format("%s", ""), "");
}

TEST(Cp1251, RoundTripsEveryDefinedByte)
{
    EXPECT_EQ(Cp1251ToUtf8("\xCC\xD2\xC7 \xA8\xB8"), "МТЗ Ёё");
    EXPECT_EQ(Cp1251ToUtf8("\xB9"), "№");
    // 0x98 has no character in the table and comes out as U+FFFD, so the round trip below leaves
    // it out, and byte 0 as well.
    EXPECT_EQ(Cp1251ToUtf8("\x98"), "\xEF\xBF\xBD");
    std::string all;
    for (int b = 1; b < 256; ++b)
        if (b != 0x98)
            all += static_cast<char>(b);
    EXPECT_EQ(Utf8ToCp1251(Cp1251ToUtf8(all)), all);
    // A character the table lacks becomes a single '?', not one per UTF-8 byte.
    EXPECT_EQ(Utf8ToCp1251("日本"), "??");
}

} // namespace

TEST_F(TextsTest, NoAccessNamesTheGroupOrSendsToTheAdministrator)
{
    // With a group, the text asks the user to join it and log in again; with an empty group, it
    // sends the user to the administrator, in either language.
    const struct {
        std::int32_t Lang;
        const char* Group;
        const char* Text;
    } cases[] = {
        {1, "dialout", "No access to /nonexistent/ttyNRU7: add your user to the group \"dialout\", then log in again."},
        {1, "", "No access to /nonexistent/ttyNRU7: only its owner may open it; ask the computer's administrator."},
        {0, "dialout",
         "Нет доступа к /nonexistent/ttyNRU7: добавьте пользователя в группу \"dialout\" и войдите в систему заново."},
        {0, "",
         "Нет доступа к /nonexistent/ttyNRU7: открыть его может только владелец; обратитесь к администратору "
         "компьютера."},
    };
    for (const auto& c : cases) {
        Lang = c.Lang;
        EXPECT_EQ(NoAccessText("/nonexistent/ttyNRU7", c.Group), c.Text) << c.Lang << " " << c.Group;
    }
}
