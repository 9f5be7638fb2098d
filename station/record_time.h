// The time a record carries (its `finished`), as the records file, the database and `nerid line` write it: ISO 8601
// UTC with milliseconds, "2026-03-04T05:06:07.089Z". Pure.
#pragma once

#include <chrono>
#include <string>

std::string RecordTime(std::chrono::system_clock::time_point t);
