// DOS names on a case-sensitive file system. A name the programs write
// literally ("profile.dat", "1.$$$") means whichever existing file matches
// it without regard to case; a new file is created under the spelling given.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/status.h"

namespace gate {

// dir/ the existing entry whose name equals name ignoring case (an exact
// match preferred); nothing when there is none. dir "" or "." means the
// working directory and gives a bare name.
std::optional<std::string> FindIgnoringCase(std::string_view dir, std::string_view name);

// The entry FindIgnoringCase finds, else dir/name: the name a new file gets.
std::string ResolveName(std::string_view dir, std::string_view name);

// True when an entry of dir equals name ignoring case.
bool NameTaken(std::string_view dir, std::string_view name);

// A name in dir, free ignoring case, with the extension of name: name itself
// when free, else its base shortened and numbered ("0000ABCD.PKT" gives
// "0000ABC1.PKT", "0000ABC2.PKT", ...). Empty when none is free.
std::string FreeName83(std::string_view dir, std::string_view name);

// Renames from to to only if to does not exist, not even when another
// process creates it at the same moment. Ok, or the step "rename", from
// and the errno.
Status RenameNoReplace(const std::string& from, const std::string& to);

std::string ToUpperAscii(std::string_view s);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace gate
