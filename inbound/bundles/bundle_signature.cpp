/*
 * Matches a bundle's first bytes against fixed signatures and turns the archiver found into the
 * words shown for it. No state is kept; a new Archiver value needs a case in both switches.
 */
#include "inbound/bundles/bundle_signature.h"

namespace gate::rx {

namespace {

// The caller keeps offset plus the length of bytes within the head's 30; the tests here reach byte
// 4 at most.
bool BytesAt(const BundleHead& head, size_t offset, std::string_view bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    // The cast matters where char is signed: 0xEA would be -22 there and never equal the head's
    // 234.
    if (head[offset + i] != static_cast<uint8_t>(bytes[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<Archiver> RecogniseBundle(const BundleHead& head) {
  if (head[0] == 0x1A) return Archiver::kPak;
  if (head[0] == 0xFE) return Archiver::kPak;
  if (BytesAt(head, 0, "PK\x03\x04")) return Archiver::kPkunzip;
  if (BytesAt(head, 2, "-lh")) return Archiver::kLha;
  if (BytesAt(head, 0, "ZOO")) return Archiver::kZoo;
  if (BytesAt(head, 0, "\x60\xEA")) return Archiver::kArj;
  if (BytesAt(head, 0, "HLSQZ")) return Archiver::kSqz;
  return std::nullopt;
}

std::string_view UnpackMessage(Archiver archiver) {
  switch (archiver) {
    case Archiver::kPak: return "UnPaking ";
    case Archiver::kPkunzip: return "Unzipping ";
    case Archiver::kLha: return "UnLharcing ";
    case Archiver::kZoo: return "UnZooing ";
    case Archiver::kArj: return "UnArjing ";
    case Archiver::kSqz: return "UnSqueezing ";
  }
  // Reached only by a value outside the enumerators.
  return {};
}

std::string_view ArchiverWord(Archiver archiver) {
  switch (archiver) {
    case Archiver::kPak: return "PAK";
    case Archiver::kPkunzip: return "PKUNZIP";
    case Archiver::kLha: return "LHA";
    case Archiver::kZoo: return "ZOO";
    case Archiver::kArj: return "ARJ";
    case Archiver::kSqz: return "SQZ";
  }
  return {};
}

}  // namespace gate::rx
