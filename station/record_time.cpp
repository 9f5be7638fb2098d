// The time a record carries, written from the calendar of <chrono> (no C time functions, the same on every platform).
#include "station/record_time.h"

#include "base/format.h"

std::string RecordTime(std::chrono::system_clock::time_point t)
{
    using namespace std::chrono;
    const auto ms = floor<milliseconds>(t);
    const auto day = floor<days>(ms);
    const year_month_day ymd{day};
    const hh_mm_ss<milliseconds> time{ms - day};
    return Format("%.4d-%.2u-%.2uT%.2lld:%.2lld:%.2lld.%.3lldZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<long long>(time.hours().count()), static_cast<long long>(time.minutes().count()),
                  static_cast<long long>(time.seconds().count()), static_cast<long long>(time.subseconds().count()));
}
