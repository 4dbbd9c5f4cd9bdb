/*
 * Builds ZIP, ARC, LHA and ARJ archives in memory, byte by byte, with no archiver run. Each
 * builder goes through the members in order, puts a header before each one's data and closes with
 * the format's own end mark. Data is stored unpacked, so the packed and the plain size are the
 * same number. The time stamp is constant and nothing is kept between calls, so equal members give
 * equal bytes.
 */
#include "tests/support/archive_builder.h"

#include <cstdint>

#include "tests/support/le_bytes.h"

namespace gate::testing {

namespace {

// The CRC-32 that ZIP and ARJ use: low bit first, begun with all ones and inverted at the end.
// "123456789" gives CBF43926, and empty data 0.
uint32_t Crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

// The CRC-16 of ARC and LHA begins at 0 and is not inverted; "123456789" gives BB3D.
unsigned Crc16(const std::string& bytes) {
  unsigned crc = 0;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001u : crc >> 1;
  }
  return crc;
}

// 1 January 2026, 12:00, as DOS packs a date and a time.
constexpr unsigned kDosTime = 12u << 11;
// Years since 1980 from bit 9, the month from bit 5, the day below: 46, 1 and 1 make 0x5C21.
constexpr unsigned kDosDate = ((2026u - 1980u) << 9) | (1u << 5) | 1u;

std::string Byte(unsigned value) { return std::string(1, static_cast<char>(value & 0xFF)); }

}  // namespace

std::string ZipArchive(const std::vector<ArchiveMember>& members) {
  std::string local, central;
  for (const ArchiveMember& m : members) {
    const uint32_t crc = Crc32(m.data);
    const uint32_t size = static_cast<uint32_t>(m.data.size());
    // Taken before the member is appended, so it points at the member's local header.
    const uint32_t offset = static_cast<uint32_t>(local.size());
    // The run of fields that the local header and the central entry share, from the flags to the
    // length of the extra field.
    const std::string common = Le16(0) + Le16(0) + Le16(kDosTime) + Le16(kDosDate) + Le32(crc) + Le32(size) +
                               Le32(size) + Le16(static_cast<unsigned>(m.name.size())) + Le16(0);
    local += "PK\x03\x04" + Le16(20) + common + m.name + m.data;
    // The Unix file mode goes in the upper 16 bits of the attributes; 0120777 marks a symbolic
    // link, whose data is its target.
    const uint32_t mode = m.link ? 0120777u : 0100644u;
    central += "PK\x01\x02" + Le16(0x031E) + Le16(20) + common + Le16(0) + Le16(0) + Le16(0) + Le32(mode << 16) +
               Le32(offset) + m.name;
  }
  const unsigned count = static_cast<unsigned>(members.size());
  return local + central + "PK\x05\x06" + Le16(0) + Le16(0) + Le16(count) + Le16(count) +
         Le32(static_cast<uint32_t>(central.size())) + Le32(static_cast<uint32_t>(local.size())) + Le16(0);
}

std::string ArcArchive(const std::vector<ArchiveMember>& members) {
  std::string out;
  for (const ArchiveMember& m : members) {
    // The field is 13 bytes with a closing NUL, so at most 12 characters of the name fit.
    std::string name = m.name.substr(0, 12);
    name.resize(13, '\0');
    const uint32_t size = static_cast<uint32_t>(m.data.size());
    // The mark appended on its own: g++ 12 warns falsely (-Wrestrict) on a
    // one-character literal put before a temporary string.
    out += '\x1A';
    out += Byte(2) + name + Le32(size) + Le16(kDosDate) + Le16(kDosTime) + Le16(Crc16(m.data)) + Le32(size) + m.data;
  }
  return out + "\x1A" + Byte(0);
}

std::string LhaArchive(const std::vector<ArchiveMember>& members) {
  std::string out;
  for (const ArchiveMember& m : members) {
    const uint32_t size = static_cast<uint32_t>(m.data.size());
    // The header's length is kept in one byte and 22 bytes of it are fixed, so a name may have at
    // most 233 characters.
    const std::string body = "-lh0-" + Le32(size) + Le32(size) + Le16(kDosTime) + Le16(kDosDate) + Byte(0x20) +
                             Byte(0) + Byte(static_cast<unsigned>(m.name.size())) + m.name + Le16(Crc16(m.data));
    unsigned sum = 0;
    for (unsigned char byte : body) sum += byte;
    out += Byte(static_cast<unsigned>(body.size())) + Byte(sum) + body + m.data;
  }
  return out + Byte(0);
}

namespace {

// The size and the CRC cover the basic header only; the closing 0 says no extended header follows.
std::string ArjHeader(const std::string& basic) {
  return "\x60\xEA" + Le16(static_cast<unsigned>(basic.size())) + basic + Le32(Crc32(basic)) + Le16(0);
}

}  // namespace

std::string ArjArchive(const std::vector<ArchiveMember>& members) {
  // first header size 30, archiver version 11, minimum 1, host MS-DOS, no
  // flags; the main header's file type is 2.
  const std::string stamp = Le16(kDosTime) + Le16(kDosDate);
  std::string out = ArjHeader(Byte(30) + Byte(11) + Byte(1) + Byte(0) + Byte(0) + Byte(0) + Byte(2) + Byte(0) + stamp +
                              stamp + Le32(0) + Le32(0) + Le16(0) + Le16(0) + Byte(0) + Byte(0) +
                              std::string("BUNDLE.ARJ") + '\0' + '\0');
  for (const ArchiveMember& m : members) {
    const uint32_t size = static_cast<uint32_t>(m.data.size());
    const size_t slash = m.name.rfind('/');
    // Where the bare file name starts within the path: 2 for "a/b.txt", 0 without a slash.
    const unsigned namePosition = slash == std::string::npos ? 0 : static_cast<unsigned>(slash + 1);
    // Method 0 (stored), file type 0 (binary).
    out += ArjHeader(Byte(30) + Byte(11) + Byte(1) + Byte(0) + Byte(0) + Byte(0) + Byte(0) + Byte(0) + stamp +
                     Le32(size) + Le32(size) + Le32(Crc32(m.data)) + Le16(namePosition) + Le16(0x20) + Byte(0) +
                     Byte(0) + m.name + '\0' + '\0') +
           m.data;
  }
  // A header of size 0 ends the archive.
  return out + "\x60\xEA" + Le16(0);
}

}  // namespace gate::testing
