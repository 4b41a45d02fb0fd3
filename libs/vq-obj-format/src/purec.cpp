/*
 * Converts the Pure C object header and its four-byte fixup records between big-endian bytes and
 * structs, returning nullopt for short input.
 */
#include "vq/objfmt/purec.hpp"

#include "field_codec.hpp"

namespace vq::objfmt {

std::optional<PureCHeader> decode_purec_header(Bytes file) {
  // Requires the fields alone, not the full header size. The word at offset 2 is not read, while
  // the encoder stores kPureCHeaderWord there, so a different word does not survive a round trip.
  if (file.size() < kPureCHeaderFieldsSize) return std::nullopt;
  return PureCHeader{.magic = be16_in(file, 0),
                     .image_size = be32_in(file, 4),
                     .fixup_size = be32_in(file, 8),
                     .name_size = be32_in(file, 12)};
}

std::array<std::uint8_t, kPureCHeaderSize> encode_purec_header(const PureCHeader& h) {
  std::array<std::uint8_t, kPureCHeaderSize> out{};
  store_be16(out, 0, h.magic);
  store_be16(out, 2, kPureCHeaderWord);
  store_be32(out, 4, h.image_size);
  store_be32(out, 8, h.fixup_size);
  store_be32(out, 12, h.name_size);
  return out;
}

std::optional<PureCFixupRecord> decode_purec_fixup(Bytes r) {
  if (r.size() < kPureCFixupSize) return std::nullopt;
  return PureCFixupRecord{.code = r[0], .delta = r[1], .name_index = be16_in(r, 2)};
}

std::array<std::uint8_t, kPureCFixupSize> encode_purec_fixup(const PureCFixupRecord& record) {
  std::array<std::uint8_t, kPureCFixupSize> out{};
  out[0] = record.code;
  out[1] = record.delta;
  store_be16(out, 2, record.name_index);
  return out;
}

}  // namespace vq::objfmt
