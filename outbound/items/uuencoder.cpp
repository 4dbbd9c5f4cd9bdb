#include "outbound/items/uuencoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/door_file.h"
#include "common/dos_names.h"
#include "common/failure.h"
#include "common/fd_io.h"
#include "common/regular_file.h"
#include "common/status.h"
#include "common/unique_fd.h"

namespace gate::tx {
namespace {

constexpr size_t kLineBytes = 45;      // input bytes of a full data line
constexpr size_t kLineChars = 1 + 60 + 2;  // length character, data, CR LF
// Input is read and output written in chunks of whole lines, so every data
// line but the last is encoded straight from the buffer.
constexpr size_t kChunkLines = 2048;
constexpr size_t kChunkBytes = kChunkLines * kLineBytes;

// The two characters of every 12-bit half of a group: a 6-bit value v is
// the character 32 + v, so 0 is a space, never a grave accent.
using CharPair = std::array<char, 2>;
constexpr std::array<CharPair, 4096> MakePairTable() {
  std::array<CharPair, 4096> table{};
  for (unsigned v = 0; v < 4096; ++v) {
    table[v] = {static_cast<char>(32 + (v >> 6)), static_cast<char>(32 + (v & 63))};
  }
  return table;
}
constexpr std::array<CharPair, 4096> kPairs = MakePairTable();

char* EncodeGroup(uint8_t b1, uint8_t b2, uint8_t b3, char* out) {
  const uint32_t bits = (uint32_t{b1} << 16) | (uint32_t{b2} << 8) | b3;
  std::memcpy(out, kPairs[bits >> 12].data(), 2);
  std::memcpy(out + 2, kPairs[bits & 0xFFF].data(), 2);
  return out + 4;
}

// One data line of up to 45 bytes. The length character counts whole
// groups, so the NUL bytes that complete a short last group are counted as
// data; an empty line is the length character alone (a space).
char* EncodeLine(const uint8_t* in, size_t count, char* out) {
  const size_t groups = (count + 2) / 3;
  *out++ = static_cast<char>(32 + 3 * groups);
  const size_t whole = count / 3;
  for (size_t g = 0; g < whole; ++g, in += 3) out = EncodeGroup(in[0], in[1], in[2], out);
  if (count % 3 != 0) {
    const uint8_t b2 = count % 3 == 2 ? in[1] : 0;
    out = EncodeGroup(in[0], b2, 0, out);
  }
  *out++ = '\r';
  *out++ = '\n';
  return out;
}

// The file to encode, refused without being waited on when it is not a
// regular file.
UniqueFd OpenInput(std::string_view inputName) {
  OpenedFile opened = OpenRegularFile(ResolveName(".", inputName), O_RDONLY);
  if (!opened.ok()) {
    if (!opened.notRegular.empty()) {
      throw GateFailure(kPathFileAccessError, "open", std::string(inputName), opened.Why() + ", not a file");
    }
    throw GateFailure::FromErrno(opened.err, "open", std::string(inputName));
  }
  return std::move(opened.fd);
}

// The encoded file, made empty: refused when it is the input itself, or a
// link another user put there.
UniqueFd CreateOutput(int in, const std::string& outPath) {
  struct stat inStat {}, outStat {};
  if (::fstat(in, &inStat) == 0 && ::stat(outPath.c_str(), &outStat) == 0 && inStat.st_dev == outStat.st_dev &&
      inStat.st_ino == outStat.st_ino) {
    // Creating the output would empty the input before it is read.
    throw GateFailure(kPathFileAccessError, "encode into itself", outPath);
  }
  OpenedFile made = OpenDoorFile(outPath, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (!made.linkRefusal.empty()) throw LinkRefused(outPath, made.linkRefusal);
  if (!made.ok()) {
    if (!made.notRegular.empty()) throw GateFailure(kPathFileAccessError, "create", outPath, made.Why() + ", not a file");
    throw GateFailure::FromErrno(made.err, "create", outPath);
  }
  return std::move(made.fd);
}

// The begin line, every data line and the end, from in into out.
Status EncodeInto(int in, int out, std::string_view inputName, const std::string& outPath) {
  std::vector<uint8_t> input(kChunkBytes);
  std::string output(kChunkLines * kLineChars + 64, '\0');
  char* const base = output.data();
  char* pos = base;
  const std::string header = "begin 644 " + std::string(inputName) + "\r\n";
  if (int err = WriteAll(out, header.data(), header.size())) return Status::FromErrno(err, "write", outPath);

  for (;;) {
    size_t count = 0;
    if (int err = ReadFull(in, input.data(), input.size(), count)) {
      return Status::FromErrno(err, "read", std::string(inputName));
    }
    const size_t fullLines = count / kLineBytes;
    for (size_t line = 0; line < fullLines; ++line) {
      pos = EncodeLine(input.data() + line * kLineBytes, kLineBytes, pos);
    }
    const bool atEnd = count < input.size();
    if (atEnd) {
      // Always one more line: the short rest, or a lone space when the
      // length is a multiple of 45 (so two zero-length lines end the data).
      pos = EncodeLine(input.data() + fullLines * kLineBytes, count % kLineBytes, pos);
      static constexpr char kTail[] = "`\r\nend\r\n";
      std::memcpy(pos, kTail, sizeof kTail - 1);
      pos += sizeof kTail - 1;
    }
    if (int err = WriteAll(out, base, static_cast<size_t>(pos - base))) return Status::FromErrno(err, "write", outPath);
    pos = base;
    if (atEnd) return {};
  }
}

}  // namespace

std::string EncodedName(std::string_view inputName) {
  std::string name(inputName.substr(0, inputName.find('.')));
  name += ".UUE";
  return name;
}

std::string UuencodeFile(Screen& screen, std::string_view inputName) {
  screen.Clear();
  UniqueFd in = OpenInput(inputName);
  const std::string outPath = ResolveName(".", EncodedName(inputName));
  UniqueFd out = CreateOutput(in.get(), outPath);
  Status written = EncodeInto(in.get(), out.get(), inputName, outPath);
  if (written.ok()) written = Status::FromErrno(out.Close(), "close", outPath);
  if (!written.ok()) {
    // No half-encoded file is left for a later step to take.
    ::unlink(outPath.c_str());
    throw written.ToFailure();
  }
  return outPath;
}

}  // namespace gate::tx
