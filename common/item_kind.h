// The three kinds of item a gateway message carries, and every name that
// goes with a kind on the item's way from one door to another: the door's
// export that txgate reads it from, the item file it is posted from, the
// subject of its gateway message, and what rxgate tosses it into.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "common/door_records.h"

namespace gate {

enum class ItemKind { kProfile, kClassified, kNetMessage };

struct ItemKindRow {
  ItemKind kind;
  std::string_view subject;      // of its gateway message: "PROFILE"
  std::string_view exported;     // the door's export file, or its pattern: "profile.3pr", "*.3SG"
  std::string_view itemPattern;  // txgate's item files: "*.PRO"
  // The door's record file the item is tossed into; none for a net message,
  // which becomes a file of its own.
  std::string_view doorFile;
  std::string_view words;        // what the log calls it: "classified ad"
  const RecordLayout* record;    // its record; none for a net message

  // The item files' extension: ".PRO".
  constexpr std::string_view itemExtension() const { return itemPattern.substr(1); }
};

// One row for each kind, in the order of ItemKind, which is the order
// txgate posts them in.
std::span<const ItemKindRow> ItemKinds();
const ItemKindRow& RowOf(ItemKind kind);

// The kind whose subject equals subject exactly after trailing blanks are
// removed, or nothing.
std::optional<ItemKind> KindOfSubject(std::string_view subject);

}  // namespace gate
