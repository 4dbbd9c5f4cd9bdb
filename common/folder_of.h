// The folder that holds the last name of a path, as the path gives it:
// "in/00000001.PKT" is in "in", "/x" in "/", and a bare name in the
// working directory, ".". What a run syncs after it made, renamed or
// removed a name, and where it makes a file beside another.
#pragma once

#include <string>

namespace gate {

std::string FolderOf(const std::string& path);

}  // namespace gate
