// DOS file names in a Linux directory: the base files and bundles are
// named in upper case by DOS programs, but a Linux peer may have written
// them in lower case, so names are compared without regard to case.
#pragma once

#include <optional>
#include <string>

namespace scan {

// The entry of dir whose name equals name without regard to case (an exact
// match preferred), as a path; nothing when there is none.
std::optional<std::string> FindIgnoringCase(const std::string& dir, const std::string& name);

}  // namespace scan
