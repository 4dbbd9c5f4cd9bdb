// A set of message identities (64-bit hash values, never 0) in one array,
// open addressing with linear probing: a year of them is a few MB and a
// lookup one or two cache lines, where a node-based set would cost an
// allocation per entry. The values are hash values already, so their own
// high bits choose the slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace gate::rx {

class IdentitySet {
 public:
  // Room for expected values before the array grows.
  void Reserve(size_t expected);
  // False when it was there already (its value then stays).
  bool Insert(uint64_t id, uint64_t value = 0);
  bool Contains(uint64_t id) const { return ValueOf(id).has_value(); }
  // The value it was inserted with, or nothing when it is not there.
  std::optional<uint64_t> ValueOf(uint64_t id) const;
  void Erase(uint64_t id);
  size_t size() const { return size_; }

 private:
  size_t Home(uint64_t id) const { return static_cast<size_t>(id >> shift_); }
  void Grow(size_t slots);

  std::vector<uint64_t> slots_;  // 0 marks an empty slot
  std::vector<uint64_t> values_;  // slot by slot
  size_t size_ = 0;
  int shift_ = 64;
};

// A set of identities made at once from a list and never changed: the
// values grouped by their high bits in one counting pass, a few to a
// group. Made from a year of entries (262,144) in a fraction of the time
// their one-by-one insertion into an IdentitySet takes, with half its
// memory.
class FixedIdentities {
 public:
  // Hands the values of the list, slice by slice, to its argument.
  using Slices = std::function<void(std::span<const uint64_t>)>;

  // Zeros in ids are no identities.
  void Assign(std::span<const uint64_t> ids);
  // The same from a list of about size values that is read rather than
  // held (a year of the dupe store, where holding it as well would double
  // the memory and the page faults of the read): read(take) hands every
  // value to take and is called twice, to count the groups and to fill
  // them. False when a reading failed or the second did not give what
  // the first gave; the set is then empty.
  bool Assign(size_t size, const std::function<bool(const Slices& take)>& read);
  bool Contains(uint64_t id) const { return PositionOf(id).has_value(); }
  // Where in the list it stood (zeros counted), or nothing when it is not
  // there.
  std::optional<uint32_t> PositionOf(uint64_t id) const;

 private:
  // Grouped: group g at [starts_[g], starts_[g + 1]). Not set to zero
  // first: every value is written once.
  std::unique_ptr<uint64_t[]> ids_;
  std::unique_ptr<uint32_t[]> positions_;  // id by id
  std::vector<uint32_t> starts_;
  int shift_ = 64;
};

}  // namespace gate::rx
