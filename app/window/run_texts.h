// The window's words for the end of a programming run, in the current language (Lang): why a device failed, for the
// second line of its row, and how many of the chosen devices were updated, for the status line. Main thread.
#pragma once

#include "bootloader/fail_reason.h"

#include <cstddef>
#include <string>

// "the device stopped answering" / "устройство перестало отвечать", ...
std::string FailReasonText(TFailReason why);

// " (7 of 8 updated)" / " (обновлено 7 из 8)": appended to the status line at the end of a run.
std::string UpdatedCountText(std::size_t updated, std::size_t chosen);
