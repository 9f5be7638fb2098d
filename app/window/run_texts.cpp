// The words of a run's results in both languages; the tools say the same reasons in English with the line's place.
#include "app/window/run_texts.h"

#include "base/format.h"
#include "base/texts.h"

namespace {

// The same reason's words in both languages, Russian first; both members point at string literals,
// which live for the whole program.
struct TPair {
    const char *ru, *en;
};

// Gives each listed reason its pair of words; a value outside the switch falls through to an empty
// pair, so its text is an empty string.
TPair Words(TFailReason why)
{
    switch (why) {
    case TFailReason::PortGone:
        return {"порт пропал (устройство отключено?)", "the port went away (unplugged?)"};
    case TFailReason::NotAnswering:
        return {"устройство перестало отвечать", "the device stopped answering"};
    case TFailReason::Refused:
        return {"устройство не приняло строку", "the device refused a line"};
    case TFailReason::Busy:
        return {"порт занят другой программой", "port held by another program"};
    case TFailReason::NoSuchPort:
        return {"порт не найден", "no such port"};
    case TFailReason::CannotOpen:
        return {"порт не открывается", "the port cannot be opened"};
    case TFailReason::SetupFailed:
        return {"не удалось настроить порт", "the port could not be set up"};
    case TFailReason::ResetFailed:
        return {"устройство не приняло команду сброса", "the device did not take the reset"};
    case TFailReason::Stopped:
        return {"прервано до конца", "stopped before the end"};
    case TFailReason::LineFailed:
        return {"строка не записана", "a line was not written"};
    case TFailReason::NotStarted:
        return {"не удалось начать", "could not be started"};
    }
    return {"", ""};
}

} // namespace

std::string FailReasonText(TFailReason why)
{
    const TPair w = Words(why);
    // Lang 0 picks the Russian words; any other value picks English.
    return Lang == 0 ? w.ru : w.en;
}

std::string UpdatedCountText(std::size_t updated, std::size_t chosen)
{
    // Both forms begin with a space so they can follow the status text directly; %zu matches
    // std::size_t, so updated 0 and chosen 3 give " (0 of 3 updated)".
    return Lang == 0 ? Format(" (обновлено %zu из %zu)", updated, chosen)
                     : Format(" (%zu of %zu updated)", updated, chosen);
}
