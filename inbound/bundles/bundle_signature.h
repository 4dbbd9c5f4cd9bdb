// How an ArcMail bundle's archive format is told from its first bytes.
//
// Head: the first 30 bytes of the bundle; positions past the end of a
// shorter file read as 0x00, so no test can hold on them. The tests are
// made in this order and the first that holds decides (offsets from 0,
// exact bytes, letters case-sensitive):
//
//   1  byte 0 is 0x1A                      PAK      "UnPaking "
//   2  byte 0 is 0xFE                      PAK      "UnPaking "
//   3  bytes 0..3 are "P" "K" 0x03 0x04    PKUNZIP  "Unzipping "
//   4  bytes 2..4 are "-lh"                LHA      "UnLharcing "
//   5  bytes 0..2 are "ZOO"                ZOO      "UnZooing "
//   6  bytes 0..1 are 0x60 0xEA            ARJ      "UnArjing "
//   7  bytes 0..4 are "HLSQZ"              SQZ      "UnSqueezing "
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace gate::rx {

constexpr size_t kBundleHeadSize = 30;
using BundleHead = std::array<uint8_t, kBundleHeadSize>;

enum class Archiver { kPak, kPkunzip, kLha, kZoo, kArj, kSqz };

// The archiver whose signature the head carries, or nothing.
std::optional<Archiver> RecogniseBundle(const BundleHead& head);

// The screen message shown before the bundle's path ("Unzipping ").
std::string_view UnpackMessage(Archiver archiver);

// The DOS command word ("PKUNZIP").
std::string_view ArchiverWord(Archiver archiver);

}  // namespace gate::rx
