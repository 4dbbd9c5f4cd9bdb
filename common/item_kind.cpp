/*
 * One static table holds what belongs to each kind; a kind finds its row by index, a subject by
 * search.
 */
#include "common/item_kind.h"

#include "common/gateway.h"

namespace gate {

std::span<const ItemKindRow> ItemKinds() {
  // Rows must keep the enum's order, since RowOf uses the kind's value as the index: kClassified
  // is 1, the second row.
  static const ItemKindRow rows[] = {
      {ItemKind::kProfile, "PROFILE", "profile.3pr", "*.PRO", "profile.dat", "profile", &ProfileLayout()},
      {ItemKind::kClassified, "CLASSIFIED", "match.3cl", "*.CLA", "match.ad", "classified ad",
       &ClassifiedLayout()},
      {ItemKind::kNetMessage, "MESSAGE", "*.3SG", "*.3JS", "", "net message", nullptr},
  };
  return rows;
}

const ItemKindRow& RowOf(ItemKind kind) { return ItemKinds()[static_cast<size_t>(kind)]; }

std::optional<ItemKind> KindOfSubject(std::string_view subject) {
  subject = TrimTrailingBlanks(subject);
  for (const ItemKindRow& row : ItemKinds()) {
    if (subject == row.subject) return row.kind;
  }
  return std::nullopt;
}

}  // namespace gate
