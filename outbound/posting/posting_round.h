// What one round of postings (every item file found, into one batch)
// leaves for its hand-off. A run has a second round only when the hand-off
// removed a full base that held items back.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace gate::tx {

struct PostingRound {
  // The base files the round's postings wrote, by the names they were
  // opened under: what the hand-off removes when asked to.
  std::vector<std::string> postedBaseFiles{};
  // Items held for a base with room: this base is full.
  size_t heldForRoom = 0;
  // An item no base can hold was renamed for the sysop (exit status 2).
  bool itemSetAside = false;

  void NotePostedBaseFile(const std::string& path) {
    if (std::find(postedBaseFiles.begin(), postedBaseFiles.end(), path) == postedBaseFiles.end()) {
      postedBaseFiles.push_back(path);
    }
  }
};

}  // namespace gate::tx
