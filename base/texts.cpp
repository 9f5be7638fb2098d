// The UI text table, its lookup in the current language, the language choice and blank padding.
#include "base/texts.h"

#include "base/cp1251.h"
#include "base/format.h"

#include <array>

std::int32_t Lang = 0;

namespace {

struct TextPair {
    const char* ru;
    const char* en;
};

// Index 0 is id 1; the texts are exact, blanks included (id 7 has two blanks before the parenthesis).
#include "base/texts_table.inc"

} // namespace

std::string LangText(std::int32_t Id)
{
    if (Id < 1 || Id > static_cast<std::int32_t>(kTexts.size()))
        return {};
    const TextPair& t = kTexts[static_cast<std::size_t>(Id - 1)];
    switch (Lang) {
    case 0:
        return t.ru;
    case 1:
        return t.en;
    default:
        return {};
    }
}

std::string UpdatedCountText(std::size_t updated, std::size_t chosen)
{
    if (Lang != 0 && Lang != 1)
        return {};
    return Format(Lang == 0 ? kUpdatedCount.ru : kUpdatedCount.en, static_cast<int>(updated), static_cast<int>(chosen));
}

std::string NoAccessText(const std::string& Port, const std::string& Group)
{
    if (Group.empty()) {
        switch (Lang) {
        case 0:
            return "Нет доступа к " + Port +
                   ": открыть его может только владелец; обратитесь к администратору компьютера.";
        case 1:
            return "No access to " + Port + ": only its owner may open it; ask the computer's administrator.";
        default:
            return {};
        }
    }
    switch (Lang) {
    case 0:
        return "Нет доступа к " + Port + ": добавьте пользователя в группу \"" + Group +
               "\" и войдите в систему заново.";
    case 1:
        return "No access to " + Port + ": add your user to the group \"" + Group + "\", then log in again.";
    default:
        return {};
    }
}

std::int32_t ChooseLang(const std::string& Name)
{
    int latin = 0;
    int cyrillic = 0;
    for (unsigned char b : Name) {
        if (IsLatinLetter(b))
            ++latin;
        else if (IsCyrillicLetter(b))
            ++cyrillic;
    }
    return latin >= cyrillic ? 1 : 0;
}

std::string PadText(const std::string& S, std::int32_t Width)
{
    // Length in characters, not bytes: a Russian caption is two bytes a letter in UTF-8.
    std::int64_t chars = 0;
    for (unsigned char b : S)
        if ((b & 0xC0) != 0x80)
            ++chars;
    std::string r = S;
    do {
        r += ' ';
        ++chars;
    } while (chars <= Width);
    return r;
}
