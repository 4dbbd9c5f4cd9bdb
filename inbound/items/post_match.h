// Whether a net message is for a member of this board: the door's
// "post.dat" lists its members, and a net message's third and fourth lines
// name the one it is for.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace gate::rx {

// True when a record of "post.dat" holds line4 at offset 0 and line3 at
// offset 30, both sides compared in capitals without trailing blanks; a
// last record short of only the bytes after its names counts. A
// missing "post.dat" matches nothing and is not created. Nothing when a
// "post.dat" is there but cannot be read (a folder, a read error): then
// nobody can tell whom the message is for, and it must not be dropped.
std::optional<bool> PostDatNamesMember(const std::string& postDatPath, std::string_view line3,
                                       std::string_view line4);

}  // namespace gate::rx
