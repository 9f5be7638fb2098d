// A device's record (core/flash_result.h) as `nerid flash` and the station write it: one JSON object, or one line for
// a person. The batch and the station call these alone, so that they write the same fields in the same words.
#pragma once

#include "core/flash_result.h"
#include "package/bootimage.h"

#include <nlohmann/json.hpp>
#include <string>

// What a run programmed, as every record names it: {"name", "version", "checksum" ("0x0F2F"), "digest" (the
// package's SHA-256 in hexadecimal, null for a package made without one)}. Container: the block container without
// its digest record; Sealed: whether the package carried one.
nlohmann::ordered_json PackageJson(const TZorelBootLoaderInfo& B, const ABytes& Container, bool Sealed);

// The record as `nerid flash --json` lists it: port, state, result, words, code, id, version_before, duration_ms,
// resends, latency_ms, package (PackageJson).
nlohmann::ordered_json FlashRecordJson(const TFlashRecord& o, const nlohmann::ordered_json& package);
// "PORT: WORDS (STATE, ID 00000001, v.1.00, 2.3 s, 0 re-sends, latency 16 ms) [0xF002]"; "PORT: absent: WORDS".
std::string FlashRecordText(const TFlashRecord& o);
