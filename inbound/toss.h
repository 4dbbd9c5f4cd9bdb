// Turning the item of one gateway message into door data: a profile
// becomes a record of "profile.dat", a classified ad a record of
// "match.ad", a net message a ".PEP" file that stays only when it is for a
// member listed in "post.dat".
#pragma once

#include <string_view>

#include "gateway.h"
#include "rx_run.h"

namespace gate::rx {

// Where the payload lines of a message of each kind are gathered.
std::string_view ItemTempFile(GatewayKind kind);
// Where a profile or classified item is decoded to.
constexpr std::string_view kDecodedItemFile = "1.$$$";

// Each toss shows its line, decodes the kind's temporary file, stores the
// item and removes the temporary files. True when the item was handled: a
// net message for nobody on this board is handled by being dropped. False
// when it could not be decoded or stored: the caller keeps the packet.
bool TossProfile(RxRun& run);
bool TossClassified(RxRun& run);
bool TossNetMessage(RxRun& run);

bool Toss(RxRun& run, GatewayKind kind);

}  // namespace gate::rx
