// Archives built by hand, byte by byte from the formats' layouts, with
// members stored (not compressed) under any name a sender may write: a
// "../" or absolute path, a folder, a symbolic link. What the real
// archivers then make of such a bundle is what the tests look at.
//
//   ZIP  local headers "PK" 03 04, a central directory "PK" 01 02 and its
//        end "PK" 05 06; CRC-32; made on Unix, so a link is its mode
//        0120777 in the external attributes and its target as the data.
//   ARC  0x1A, method 2 (stored), a 13-byte name, sizes, date, CRC-16;
//        ends with 0x1A 0x00. No links, no folders.
//   LHA  level-0 headers "-lh0-" with their byte sum, CRC-16 of the data;
//        ends with a 0 byte.
//   ARJ  a main header and one header per member (60 EA, size, basic
//        header, its CRC-32, no extended header); ends with 60 EA 00 00.
#pragma once

#include <string>
#include <vector>

namespace gate::testing {

struct ArchiveMember {
  std::string name;  // as stored: "../UP.PKT", "/abs/X.PKT", "sub/IN.PKT"
  std::string data;  // for a link: its target
  bool link = false; // ZIP only
};

std::string ZipArchive(const std::vector<ArchiveMember>& members);
std::string ArcArchive(const std::vector<ArchiveMember>& members);
std::string LhaArchive(const std::vector<ArchiveMember>& members);
std::string ArjArchive(const std::vector<ArchiveMember>& members);

}  // namespace gate::testing
