// A Hudson message base built byte by byte for the tests, from the layouts
// (hudson_reader.h has them) and sharing nothing with the programs:
// MSGINFO.BBS with its counters, MSGHDR.BBS record by record, MSGTXT.BBS
// block by block.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "le_bytes.h"

namespace gate::testing {

// A length byte and a field of width characters, blank filled.
inline std::string Str(const std::string& text, size_t width, int lengthByte = -1) {
  std::string field(1, static_cast<char>(lengthByte >= 0 ? lengthByte : text.size()));
  field += text;
  field.resize(1 + width, ' ');
  return field;
}

struct Hdr {
  unsigned number, firstBlock, blockCount, attribute, board;
  std::string to, from, subject, date, time;
  int toLengthByte = -1;
};

// One 187-byte MSGHDR.BBS record: cost 7, no reply links, no addresses.
inline std::string Header(const Hdr& h) {
  std::string r = Le16(h.number) + Le16(0) + Le16(0) + Le16(0) + Le16(h.firstBlock) +
                  Le16(h.blockCount) + Le16(0) + Le16(0) + Le16(0) + Le16(0) + '\0' + '\0' + Le16(7) +
                  static_cast<char>(h.attribute) + '\0' + static_cast<char>(h.board) +
                  Str(h.time, 5) + Str(h.date, 8) + Str(h.to, 35, h.toLengthByte) +
                  Str(h.from, 35) + Str(h.subject, 72);
  if (r.size() != 187) throw std::logic_error("a header of " + std::to_string(r.size()) + " bytes");
  return r;
}

// One 256-byte MSGTXT.BBS block.
inline std::string Block(const std::string& text) { return Str(text, 255); }

// MSGINFO.BBS counting the headers: lowest 1, highest and total their
// number, and each board's messages.
inline std::string MsgInfo(const std::vector<Hdr>& headers) {
  std::string info = Le16(1) + Le16(headers.size()) + Le16(headers.size());
  info.resize(406, '\0');
  for (const Hdr& h : headers) info[6 + 2 * (h.board - 1)]++;
  return info;
}

inline std::string Headers(const std::vector<Hdr>& headers) {
  std::string hdr;
  for (const Hdr& h : headers) hdr += Header(h);
  return hdr;
}

}  // namespace gate::testing
