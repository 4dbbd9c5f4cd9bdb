/*
 * Reads a Hudson base back from its raw bytes, and clears or counts the mark of headers still to
 * be scanned. ReadBase checks the files from the outside in: which exist, their sizes, their
 * record counts, and only then each header against its blocks and index entries. What it finds
 * wrong goes into problems, while ReadHeader and ReadBlocks fail the running test themselves.
 * Nothing is kept between calls, so each look at a folder sees the files as they are at that
 * moment.
 */
#include "tests/support/hudson_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

#include "tests/support/le_bytes.h"

namespace gate::testing {
namespace {

// The length is kept as stored, even when it is larger than width; the field is cut by width
// alone.
StringField Str(std::string_view bytes, size_t offset, size_t width) {
  return {U8(bytes, offset), std::string(bytes.substr(offset + 1, width))};
}

// The characters a length byte counts in a field of width, never past it.
std::string Counted(std::string_view bytes, size_t offset, size_t width) {
  return std::string(bytes.substr(offset + 1, std::min<size_t>(U8(bytes, offset), width)));
}

// The values must follow the order of HudsonHeader's members. A string takes one byte more than
// its width: time at 27 with 5 characters ends before date at 33, and subject at 114 with 72 ends
// at 187, the record's length.
HudsonHeader HeaderOf(std::string_view r) {
  return HudsonHeader{U16(r, 0),     U16(r, 2),     U16(r, 4),      U16(r, 6),      U16(r, 8),
                      U16(r, 10),    U16(r, 12),    U16(r, 14),     U16(r, 16),     U16(r, 18),
                      U8(r, 20),     U8(r, 21),     U16(r, 22),     U8(r, 24),      U8(r, 25),
                      U8(r, 26),     Str(r, 27, 5), Str(r, 33, 8),  Str(r, 42, 35), Str(r, 78, 35),
                      Str(r, 114, 72)};
}

// A missing file reads as empty, so callers that must tell the two apart need their own check.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

HudsonHeader ReadHeader(std::string_view file, unsigned position) {
  // A record that starts past the end of the file makes substr throw; one that starts within it
  // but is cut short fails the expectation and comes back zeroed.
  const std::string_view r = file.substr((position - 1) * kHudsonHeaderLength, kHudsonHeaderLength);
  EXPECT_EQ(r.size(), kHudsonHeaderLength);
  return r.size() == kHudsonHeaderLength ? HeaderOf(r) : HudsonHeader{};
}

std::vector<HudsonHeader> ReadHeaders(std::string_view file) {
  std::vector<HudsonHeader> headers;
  for (size_t at = 0; at + kHudsonHeaderLength <= file.size(); at += kHudsonHeaderLength) {
    headers.push_back(HeaderOf(file.substr(at, kHudsonHeaderLength)));
  }
  return headers;
}

std::string BlockText(std::string_view text, size_t block) {
  return Counted(text, block * kHudsonBlockLength, kHudsonBlockLength - 1);
}

std::vector<std::string> ReadBlocks(std::string_view text, unsigned first, unsigned count) {
  std::vector<std::string> blocks;
  for (unsigned k = first; k < first + count; ++k) {
    const std::string_view block = text.substr(k * kHudsonBlockLength, kHudsonBlockLength);
    EXPECT_EQ(block.size(), kHudsonBlockLength);
    const unsigned used = U8(block, 0);
    // A full block has used = 255, so the fill starts at 256, the block's end, and is compared
    // with no blanks at all.
    EXPECT_EQ(block.substr(1 + used), std::string(kHudsonBlockLength - 1 - used, ' ')) << "fill of block " << k;
    blocks.push_back(std::string(block.substr(1, used)));
  }
  return blocks;
}

Base ReadBase(const std::string& dir) {
  Base base;
  const char* names[] = {"MSGINFO.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS", "MSGHDR.BBS", "MSGTXT.BBS"};
  std::string files[5];
  int present = 0;
  for (int i = 0; i < 5; ++i) {
    struct stat st;
    // stat tells an absent file from an empty one; Slurp gives "" for both.
    if (stat((dir + "/" + names[i]).c_str(), &st) == 0) {
      ++present;
      files[i] = Slurp(dir + "/" + names[i]);
    }
  }
  base.present = present > 0;
  if (present == 0) return base;
  auto problem = [&](std::string text) { base.problems.push_back(std::move(text)); };
  if (present != 5) problem("only " + std::to_string(present) + " of the five base files exist");
  const std::string &info = files[0], &index = files[1], &toIndex = files[2], &header = files[3],
                    &text = files[4];
  if (info.size() != 406) problem("MSGINFO.BBS holds " + std::to_string(info.size()) + " bytes, not 406");
  if (index.size() % 3 || toIndex.size() % 36 || header.size() % kHudsonHeaderLength ||
      text.size() % kHudsonBlockLength) {
    problem("a base file holds a partial record: MSGIDX " + std::to_string(index.size()) + ", MSGTOIDX " +
            std::to_string(toIndex.size()) + ", MSGHDR " + std::to_string(header.size()) + ", MSGTXT " +
            std::to_string(text.size()));
  }
  // The reads below need whole records and all 406 bytes of MSGINFO.BBS: the last board counter
  // stands at 6 + 2 * 199 = 404.
  if (!base.problems.empty()) return base;

  const std::vector<HudsonHeader> headers = ReadHeaders(header);
  const size_t count = headers.size();
  const unsigned total = U16(info, 4);
  // Equal counts also keep the lookups by i in both index files within their bytes.
  if (index.size() / 3 != count || toIndex.size() / 36 != count || total != count) {
    problem("counts disagree: MSGINFO total " + std::to_string(total) + ", MSGHDR " + std::to_string(count) +
            ", MSGIDX " + std::to_string(index.size() / 3) + ", MSGTOIDX " + std::to_string(toIndex.size() / 36));
    return base;
  }
  unsigned boardSum = 0;
  for (int b = 0; b < 200; ++b) boardSum += U16(info, 6 + 2 * b);
  if (boardSum != total) problem("board counts add up to " + std::to_string(boardSum));

  const size_t blocks = text.size() / kHudsonBlockLength;
  std::set<unsigned> numbers;
  for (size_t i = 0; i < count; ++i) {
    const HudsonHeader& h = headers[i];
    BaseMessage m;
    m.number = h.number;
    m.board = h.board;
    m.subject = h.subject.Text();
    const std::string at = "message " + std::to_string(i + 1) + " (number " + std::to_string(m.number) + ")";
    // Blocks count from 0: first 3 with count 2 needs 5 blocks in the file. A message that reaches
    // further is reported and left out of messages.
    if (h.firstBlock + h.blockCount > blocks) {
      problem(at + ": blocks " + std::to_string(h.firstBlock) + "+" + std::to_string(h.blockCount) +
              " beyond MSGTXT's " + std::to_string(blocks));
      continue;
    }
    for (size_t k = h.firstBlock; k < h.firstBlock + h.blockCount; ++k) m.text += BlockText(text, k);
    if (U16(index, i * 3) != m.number || U8(index, i * 3 + 2) != m.board) problem(at + ": MSGIDX disagrees");
    // Only the counted characters are compared, so a different fill after the name is no problem
    // here.
    if (Counted(toIndex, i * 36, 35) != h.to.Text()) problem(at + ": MSGTOIDX disagrees");
    if (!numbers.insert(m.number).second) problem(at + ": number used twice");
    base.messages.push_back(std::move(m));
  }
  if (count > 0 && (U16(info, 0) != 1 || U16(info, 2) != base.messages.back().number)) {
    problem("MSGINFO lowest/highest " + std::to_string(U16(info, 0)) + "/" + std::to_string(U16(info, 2)) +
            " do not fit the headers");
  }
  return base;
}

void MarkAllMoved(const std::string& dir) {
  const std::string path = dir + "/MSGHDR.BBS";
  std::string headers = Slurp(path);
  // Opening the file for writing would create an empty MSGHDR.BBS, and ReadBase would then take
  // the base for present.
  if (headers.empty()) return;
  for (size_t at = 0; at + kHudsonHeaderLength <= headers.size(); at += kHudsonHeaderLength) {
    // The other bits stay as they were: 0x60 becomes 0x40, 0x61 becomes 0x41.
    headers[at + 24] = static_cast<char>(static_cast<uint8_t>(headers[at + 24]) & ~0x20);
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(headers.data(), static_cast<std::streamsize>(headers.size()));
}

std::string MarkAllMovedScript(const std::string& dir) {
  // Octal 100 is 0x40. With bs=1 the seek counts bytes, so the second header's attribute is
  // written at 211, and notrunc keeps what follows it. The path stands in single quotes, so dir
  // must hold none.
  return "f='" + dir + "/MSGHDR.BBS'; n=$(( $(wc -c < \"$f\") / 187 )); i=0\n"
         "while [ $i -lt $n ]; do\n"
         "  printf '\\100' | dd of=\"$f\" bs=1 seek=$((i * 187 + 24)) conv=notrunc status=none; i=$((i + 1))\n"
         "done\n";
}

size_t CountUnmoved(const std::string& dir) {
  const std::string headers = Slurp(dir + "/MSGHDR.BBS");
  size_t unmoved = 0;
  for (size_t at = 0; at + kHudsonHeaderLength <= headers.size(); at += kHudsonHeaderLength) {
    const unsigned attributes = U8(headers, at + 24);
    // The condition adds 1 or 0: 0x60 counts, 0x40 (moved) and 0x61 (deleted) do not.
    unmoved += (attributes & 0x20) && !(attributes & 0x01);
  }
  return unmoved;
}

}  // namespace gate::testing
