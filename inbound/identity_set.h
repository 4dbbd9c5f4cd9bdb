// A set of message identities (64-bit hash values, never 0) in one array,
// open addressing with linear probing: a year of them is a few MB and a
// lookup one or two cache lines, where a node-based set would cost an
// allocation per entry. The values are hash values already, so their own
// high bits choose the slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace gate::rx {

class IdentitySet {
 public:
  // Room for expected values before the array grows.
  void Reserve(size_t expected);
  // False when it was there already.
  bool Insert(uint64_t id);
  bool Contains(uint64_t id) const;
  void Erase(uint64_t id);
  size_t size() const { return size_; }

 private:
  size_t Home(uint64_t id) const { return static_cast<size_t>(id >> shift_); }
  void Grow(size_t slots);

  std::vector<uint64_t> slots_;  // 0 marks an empty slot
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
  // Zeros in ids are no identities.
  void Assign(std::span<const uint64_t> ids);
  bool Contains(uint64_t id) const;

 private:
  // Grouped: group g at [starts_[g], starts_[g + 1]). Not set to zero
  // first: every value is written once.
  std::unique_ptr<uint64_t[]> ids_;
  std::vector<uint32_t> starts_;
  int shift_ = 64;
};

}  // namespace gate::rx
