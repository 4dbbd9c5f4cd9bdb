/*
 * Builds the five files of a message base as byte vectors and then writes them out one after the
 * other. A single loop over the messages fills the text blocks, header, to-index and index
 * entries, so entry m of each array describes the same message. Sizes are checked before anything
 * is allocated, because message and block numbers are stored in 16 bits.
 */
#include "bench/gen_hudson.h"

#include <cstdio>
#include <span>
#include <vector>

#include "common/gateway.h"
#include "common/item_kind.h"
#include "common/hudson_format.h"

namespace gate::bench {

namespace {

using namespace gate::hudson;

bool WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The close comes first in the expression so the file is closed after a short write too; its
  // result counts because buffered bytes may fail only then.
  return std::fclose(f) == 0 && written;
}

}  // namespace

bool WriteHudsonBase(const std::string& dir, uint32_t messages, uint32_t blocksPerMessage, int board,
                     uint32_t unmoved) {
  if (blocksPerMessage == 0 || board < 1 || board > kBoards) return false;
  // Multiplied in 64 bits, so a product too large for 32 bits cannot wrap and slip under the limit
  // below.
  const uint64_t blocks = uint64_t{messages} * blocksPerMessage;
  if (messages > kHighest16BitValue || blocks > kHighest16BitValue) return false;

  std::vector<uint8_t> info(kInfoLength), text(blocks * kBlockLength), headers(messages * kHeaderLength),
      toIndex(messages * kToIndexLength), index(messages * kIndexLength);
  MsgInfo counters;
  counters.lowest = messages ? 1 : 0;
  // Boards count from 1, the array of their counters from 0.
  counters.highest = counters.total = counters.boardCounts[board - 1] = static_cast<uint16_t>(messages);
  EncodeMsgInfo(counters, std::span<uint8_t, kInfoLength>(info));

  const std::string tear = "\r\n" + TearLine("Bench", "Sysop") + "\r\n";
  const std::string dataLine = "+M" + std::string(60, 'A') + "\r\n";
  for (uint32_t m = 0; m < messages; ++m) {
    const auto number = static_cast<uint16_t>(m + 1);
    const auto first = static_cast<uint16_t>(m * blocksPerMessage);
    for (uint32_t b = 0; b < blocksPerMessage; ++b) {
      // The tear line takes the last block; with one block per message there are no data lines at
      // all.
      const bool last = b + 1 == blocksPerMessage;
      EncodeTextBlock(last ? tear : dataLine,
                      std::span<uint8_t, kBlockLength>(&text[(first + b) * kBlockLength], kBlockLength));
    }
    // Of 10 messages with 3 unmoved, m = 7, 8 and 9 reach the sum of 10 and get the outgoing mark.
    // The sum is 64 bits wide because the default for unmoved would overflow 32.
    EncodeHeader({.number = number, .firstBlock = first, .blockCount = static_cast<uint16_t>(blocksPerMessage),
                  .attributes = uint64_t{m} + unmoved >= messages ? kAttrLocalOutgoingEcho : kAttrLocal,
                  .board = static_cast<uint8_t>(board), .time = "07:05",
                  .date = "03-14-94", .to = kGatewayName, .from = kGatewayName,
                  .subject = RowOf(ItemKind::kProfile).subject},
                 std::span<uint8_t, kHeaderLength>(&headers[m * kHeaderLength], kHeaderLength));
    EncodeToIndexEntry(kGatewayName, std::span<uint8_t, kToIndexLength>(&toIndex[m * kToIndexLength], kToIndexLength));
    EncodeIndexEntry(number, static_cast<uint8_t>(board),
                     std::span<uint8_t, kIndexLength>(&index[m * kIndexLength], kIndexLength));
  }
  const std::string base = dir + "/";
  // The first file that fails stops the chain, and the ones already written stay in dir.
  return WriteWhole(base + std::string(kInfoFile), info) && WriteWhole(base + std::string(kTextFile), text) &&
         WriteWhole(base + std::string(kHeaderFile), headers) &&
         WriteWhole(base + std::string(kToIndexFile), toIndex) && WriteWhole(base + std::string(kIndexFile), index);
}

}  // namespace gate::bench
