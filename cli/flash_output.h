// A device's record (core/flash_result.h) as `nerid flash` and the station write it: one JSON object, or one line for
// a person. The batch and the station call these alone, so that they write the same fields in the same words.
#pragma once

#include "core/flash_result.h"

#include <nlohmann/json.hpp>
#include <string>

// The record as `nerid flash --json` lists it: port, state, result, words, code, id, version_before, duration_ms,
// resends, latency_ms.
nlohmann::ordered_json FlashRecordJson(const TFlashRecord& o);
// "PORT: WORDS (STATE, ID 00000001, v.1.00, 2.3 s, 0 re-sends, latency 16 ms) [0xF002]"; "PORT: absent: WORDS".
std::string FlashRecordText(const TFlashRecord& o);
