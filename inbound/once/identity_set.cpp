#include "inbound/once/identity_set.h"

#include <algorithm>
#include <bit>

namespace gate::rx {

namespace {

// At most half full, so a probe ends after a slot or two.
size_t SlotsFor(size_t values) { return std::bit_ceil(std::max<size_t>(2 * values, 16)); }

}  // namespace

void IdentitySet::Reserve(size_t expected) {
  if (SlotsFor(expected) > slots_.size()) Grow(SlotsFor(expected));
}

void IdentitySet::Grow(size_t slots) {
  std::vector<uint64_t> old = std::move(slots_);
  std::vector<uint64_t> oldValues = std::move(values_);
  slots_.assign(slots, 0);
  values_.assign(slots, 0);
  shift_ = 64 - std::countr_zero(slots);
  size_ = 0;
  for (size_t i = 0; i < old.size(); ++i) {
    if (old[i] != 0) Insert(old[i], oldValues[i]);
  }
}

bool IdentitySet::Insert(uint64_t id, uint64_t value) {
  if (2 * (size_ + 1) > slots_.size()) Grow(SlotsFor(size_ + 1));
  const size_t mask = slots_.size() - 1;
  for (size_t i = Home(id);; i = (i + 1) & mask) {
    if (slots_[i] == id) return false;
    if (slots_[i] == 0) {
      slots_[i] = id;
      values_[i] = value;
      ++size_;
      return true;
    }
  }
}

std::optional<uint64_t> IdentitySet::ValueOf(uint64_t id) const {
  if (slots_.empty()) return std::nullopt;
  const size_t mask = slots_.size() - 1;
  for (size_t i = Home(id);; i = (i + 1) & mask) {
    if (slots_[i] == id) return values_[i];
    if (slots_[i] == 0) return std::nullopt;
  }
}

void IdentitySet::Erase(uint64_t id) {
  if (slots_.empty()) return;
  const size_t mask = slots_.size() - 1;
  size_t hole = Home(id);
  while (slots_[hole] != id) {
    if (slots_[hole] == 0) return;
    hole = (hole + 1) & mask;
  }
  // Moves back each later value of the run that may no longer be found
  // past the hole, so no probe stops early.
  for (size_t i = (hole + 1) & mask; slots_[i] != 0; i = (i + 1) & mask) {
    const size_t home = Home(slots_[i]);
    const bool homeBetween = hole < i ? (hole < home && home <= i) : (hole < home || home <= i);
    if (homeBetween) continue;
    slots_[hole] = slots_[i];
    values_[hole] = values_[i];
    hole = i;
  }
  slots_[hole] = 0;
  --size_;
}

void FixedIdentities::Assign(std::span<const uint64_t> ids) {
  Assign(ids.size(), [&](const Slices& take) {
    take(ids);
    return true;
  });
}

bool FixedIdentities::Assign(size_t size, const std::function<bool(const Slices& take)>& read) {
  // About eight values to a group: a lookup passes over a cache line or
  // two, and the counts a year of entries is grouped by (128 KB) stay in
  // the processor's nearer caches while the values are placed.
  const size_t groups = std::bit_ceil(std::max<size_t>(size / 8, 1));
  shift_ = 64 - std::countr_zero(groups);
  auto group = [&](uint64_t id) { return groups == 1 ? size_t{0} : static_cast<size_t>(id >> shift_); };
  // Counted two places on, so that once summed starts_[g + 1] is where
  // group g begins: it is then the group's cursor while the values are
  // placed, and ends where group g + 1 begins.
  starts_.assign(groups + 2, 0);
  uint64_t countedSum = 0;
  const bool counted = read([&](std::span<const uint64_t> slice) {
    for (uint64_t id : slice) {
      if (id == 0) continue;
      ++starts_[group(id) + 2];
      countedSum += id;
    }
  });
  for (size_t g = 2; g < starts_.size(); ++g) starts_[g] += starts_[g - 1];
  const uint32_t total = starts_.back();
  ids_.reset(new uint64_t[total]);
  positions_.reset(new uint32_t[total]);
  uint32_t placed = 0;
  uint32_t position = 0;
  uint64_t placedSum = 0;
  const bool placedAll = counted && read([&](std::span<const uint64_t> slice) {
    for (uint64_t id : slice) {
      const uint32_t here = position++;
      if (id == 0) continue;
      ++placed;
      uint32_t& at = starts_[group(id) + 1];
      // Past its group only when the second reading differs (found
      // below), and never past the values counted.
      if (at == total) continue;
      positions_[at] = here;
      ids_[at++] = id;
      placedSum += id;
    }
  });
  starts_.pop_back();
  if (placedAll && placed == total && placedSum == countedSum) return true;
  ids_.reset();
  positions_.reset();
  starts_.clear();
  return false;
}

std::optional<uint32_t> FixedIdentities::PositionOf(uint64_t id) const {
  if (starts_.empty()) return std::nullopt;
  const size_t g = starts_.size() == 2 ? 0 : static_cast<size_t>(id >> shift_);
  // The last of a value listed twice: the newest entry.
  std::optional<uint32_t> found;
  for (uint32_t i = starts_[g]; i < starts_[g + 1]; ++i) {
    if (ids_[i] == id) found = positions_[i];
  }
  return found;
}

}  // namespace gate::rx
