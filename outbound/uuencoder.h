// The gateway's uuencoded form of a file (see gateway.h in common for the
// convention both sides share).
#pragma once

#include <string>
#include <string_view>

namespace gate::tx {

// The encoded file's name: inputName up to its first ".", then ".UUE".
std::string EncodedName(std::string_view inputName);

// Encodes inputName (a file in the current directory) into EncodedName(),
// replacing a file of that name. Throws GateFailure when the input cannot
// be read or the output written (the output is then removed).
std::string UuencodeFile(std::string_view inputName);

}  // namespace gate::tx
