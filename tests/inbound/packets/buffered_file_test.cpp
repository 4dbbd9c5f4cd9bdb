// Buffered reads of a file read mostly forward, with steps back: whatever
// piece of the file is buffered, every position reads the file's own bytes.
#include "inbound/packets/buffered_file.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/inbound/rx_packet_fixture.h"
#include "tests/support/test_seed.h"

namespace gate::rx {
namespace {

class BufferedFileTest : public testing::PacketTest {};

TEST_F(BufferedFileTest, ForwardWithStepsBackReadsTheFilesBytes) {
  // Three and a half buffers of 64 KiB, no two neighbours alike.
  std::string bytes(3 * 65536 + 32768, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  Write("f", bytes);
  auto file = BufferedFile::Open("f");
  ASSERT_TRUE(file.has_value());
  std::mt19937 random(gate::testing::TestSeed());
  // Forward in strides, each time going back some way first (into the
  // piece before, or further) and reading on from there, as a second pass
  // over a message's text does.
  for (int64_t at = 0; at < static_cast<int64_t>(bytes.size());) {
    const int64_t back = std::min<int64_t>(at, std::uniform_int_distribution<int64_t>(0, 150'000)(random));
    for (int64_t from : {at - back, at}) {
      file->Seek(from);
      uint8_t got[5000];
      const size_t n = file->Read(got);
      ASSERT_EQ(n, std::min<size_t>(sizeof got, bytes.size() - static_cast<size_t>(from))) << from;
      ASSERT_EQ(std::string(reinterpret_cast<char*>(got), n), bytes.substr(static_cast<size_t>(from), n)) << from;
    }
    at += std::uniform_int_distribution<int64_t>(1, 40'000)(random);
  }
  file->Seek(static_cast<int64_t>(bytes.size()));
  EXPECT_TRUE(file->Peek().empty());
  EXPECT_FALSE(file->failed());
}

}  // namespace
}  // namespace gate::rx
