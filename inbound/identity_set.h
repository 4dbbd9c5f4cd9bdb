// A set of message identities (64-bit hash values, never 0) in one array,
// open addressing with linear probing: a year of them is a few MB and a
// lookup one or two cache lines, where a node-based set would cost an
// allocation per entry. The values are hash values already, so their own
// high bits choose the slot.
#pragma once

#include <cstddef>
#include <cstdint>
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

}  // namespace gate::rx
