// Names of txgate's per-item files, taken from the clock: hour, minute,
// second and month, two digits each ("14032707" at 14:03:27 in July).
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "common/clock.h"

namespace gate::tx {

std::string ClockName(const LocalTime& time);

// The clock name of now, or, when a file of that name with one of the
// extensions exists in the current directory (in any letter case), the name
// of the first later second of the day that is free with all of them: a file
// that an earlier run left is never replaced.
// held, when given, tells the names (with an extension) that are not free
// either though no file has them: those a journal line holds.
std::string TakeFreeClockName(Clock& clock, std::initializer_list<std::string_view> extensions,
                              const std::function<bool(const std::string&)>& held = {});

}  // namespace gate::tx
