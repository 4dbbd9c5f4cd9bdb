// Turning the item of one gateway message into door data: a profile
// becomes a record of "profile.dat", a classified ad a record of
// "match.ad", a net message a ".PEP" file, made only when it is for a
// member listed in "post.dat".
//
// No item has a file of its own on the way: the message's "+" lines go
// through the decoder straight into what keeps the item, and only the
// lines a record or the member check needs are held.
#pragma once

#include <functional>
#include <vector>

#include "common/item_kind.h"
#include "inbound/items/item_text.h"
#include "inbound/packets/packet_phase.h"
#include "inbound/rx_run.h"
#include "inbound/items/uudecoder.h"

namespace gate::rx {

// Hands the "+" lines of the message being tossed, without the "+", to the
// decoder, from the first on; false when the packet could not be read. A
// toss may ask for them more than once.
using ItemPass = std::function<bool(Uudecoder&)>;

// What a first pass over an item found.
struct ItemReading {
  bool sawItemLine = false;  // the message has a "+" line at all
  bool readWhole = false;    // the packet was read to the message's last line
  DecodeResult decoded = DecodeResult::kNoHeader;
  // The record's fields, or a net message's first four lines.
  ItemLines lines;
};

ItemReading ReadItem(ItemKind kind, const ItemPass& pass);

// Shows the kind's toss line, numbered in phase, and stores the item that
// reading found, of the message of identity id whose sender wrote text
// (the hash of its "+" lines, or 0 when the identity holds it): a record
// goes to items.pendingRecords, unless a run that did not end appended the same
// record already; a net message for a member into its staged file, which
// joins items.doorFiles and gets its .PEP name when the packet's door
// files are on disk. True when the item was handled: a net message for
// nobody on this board is handled by being dropped. False when it could
// not be decoded or stored: the caller sets the packet aside.
bool Toss(RxRun& run, PacketPhase& phase, PacketItems& items, ItemKind kind, ItemReading& reading,
          const ItemPass& pass, uint64_t id, uint64_t text);

}  // namespace gate::rx
