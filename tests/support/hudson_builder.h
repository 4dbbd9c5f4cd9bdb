// A Hudson message base built byte by byte for the tests, from the layouts
// (hudson_reader.h has them) and sharing nothing with the programs:
// MSGINFO.BBS with its counters, MSGHDR.BBS record by record, MSGTXT.BBS
// block by block.
#pragma once

#include <cstddef>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/le_bytes.h"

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

inline unsigned U16At(const std::string& bytes, size_t at) {
  return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8;
}

// A BBS posting a local message of its own into the base, as a BBS does:
// no lock, the counters read and rewritten, the text, the header and the
// index entries after what the files hold.
inline void BbsPosts(const std::string& dir, const std::string& marker) {
  auto read = [&](const char* name) {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  auto writeAt = [&](const char* name, size_t offset, const std::string& bytes) {
    std::fstream out(dir + "/" + name, std::ios::binary | std::ios::in | std::ios::out);
    if (!out) out.open(dir + "/" + name, std::ios::binary | std::ios::out);
    out.seekp(static_cast<std::streamoff>(offset));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
  std::string info = read("MSGINFO.BBS");
  info.resize(406, '\0');
  const unsigned number = U16At(info, 2) + 1;
  const size_t block = (read("MSGTXT.BBS").size() + 128) / 256;
  const size_t position = (read("MSGHDR.BBS").size() + 93) / 187;
  writeAt("MSGTXT.BBS", block * 256, Block(marker + "\r\n"));
  writeAt("MSGHDR.BBS", position * 187,
          Header({.number = number, .firstBlock = static_cast<unsigned>(block), .blockCount = 1,
                                 .attribute = 0x40, .board = 3, .to = "All", .from = "Sysop", .subject = "Hello",
                                 .date = "07-19-94", .time = "14:05"}));
  writeAt("MSGTOIDX.BBS", position * 36, Str("All", 35));
  writeAt("MSGIDX.BBS", position * 3, Le16(number) + '\3');
  auto put16 = [&](size_t at, unsigned value) {
    info[at] = static_cast<char>(value & 0xFF);
    info[at + 1] = static_cast<char>(value >> 8);
  };
  put16(0, 1);
  put16(2, number);
  put16(4, U16At(info, 4) + 1);
  put16(6 + 2 * 2, U16At(info, 6 + 2 * 2) + 1);
  writeAt("MSGINFO.BBS", 0, info);
}

}  // namespace gate::testing
