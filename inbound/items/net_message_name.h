// Names of the net-message files rxgate makes: eight digits of the clock
// (seconds, hour, minute, month) and ".PEP".
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "common/clock.h"

namespace gate::rx {

// "33140507.PEP" at 14:05:33 on a day of July.
std::string NetMessageName(const LocalTime& time);

// The clock's time plus one second, carried into the minute, hour, day,
// month and year.
LocalTime NextSecond(const LocalTime& time);

// The name for the clock's time now, or, when taken says a file of that
// name exists (without regard to case), for the first later second whose
// name is free: a net message never overwrites or joins another. Empty when
// all 86,400 names of the month are taken.
//
// resume holds the second after the last name given out. Names given out
// stay taken, so the search starts there when the clock has not passed it:
// trying every earlier name again made each net message of a run cost more
// than the one before.
std::string FreeNetMessageName(Clock& clock, std::optional<LocalTime>& resume,
                               const std::function<bool(const std::string&)>& taken);

}  // namespace gate::rx
