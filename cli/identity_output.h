// A device's identity as `nerid search` and `nerid verify` write it: the name as text and the identity fields as JSON.
#pragma once

#include "bootloader/devid.h"

#include <nlohmann/json.hpp>
#include <string>

// The raw name without its trailing zero bytes, as UTF-8.
std::string NameText(const std::string& raw);
// The identity fields of a search result.
nlohmann::ordered_json DevIDJson(const TZorelBootLoaderDevID& d);
