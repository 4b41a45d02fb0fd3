/*
 * Recognises 2.40-style Pack-Ice data, either as a bare container or as a member inside a GEMDOS
 * program, and reads its 12-byte header. A shared scan finds the member by its magic;
 * identification and unpacking then work from the member's start, or from the input's start when
 * there is none. The header parsers look only at the start of the input, so a program has to go
 * through the member search first. A check for the 1.x trailer sits beside them, as those streams
 * carry their magic at the end.
 */
#include <algorithm>
#include <array>

#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/ice.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

// A program's header takes the first 28 bytes; a member needs its own 12.
constexpr std::uint64_t kPrgHeaderLen = 28;
constexpr std::uint64_t kMemberHeaderLen = 12;

// Does no bounds check, so callers must have tested for four bytes at pos. Each byte is widened
// before the shift, which keeps a high top byte out of signed arithmetic.
std::uint32_t be32_at(ByteSpan in, std::uint64_t pos) {
  return (std::uint32_t{in[pos]} << 24) | (std::uint32_t{in[pos + 1]} << 16) | (std::uint32_t{in[pos + 2]} << 8) |
         std::uint32_t{in[pos + 3]};
}

std::array<std::uint8_t, 4> magic_bytes(std::uint32_t magic) {
  return {static_cast<std::uint8_t>(magic >> 24), static_cast<std::uint8_t>(magic >> 16),
          static_cast<std::uint8_t>(magic >> 8), static_cast<std::uint8_t>(magic)};
}

// The member's bytes up to the input's end, when the input is a program
// that holds an "ICE!" member; scan errors only mean "not a program member".
std::optional<std::pair<ByteSpan, PrgMember>> ice_member(ByteSpan input) {
  // A member with a bad extent is dropped here as well, so callers go on with the whole input as
  // if it were a bare container.
  auto found = find_packed_prg_member(input, kIceMagic);
  if (!found) return std::nullopt;
  return std::pair{input.subspan(found->offset), *found};
}

}  // namespace

// Reports UnknownFormat when there is no usable member and CorruptInput when there is one whose
// length does not fit.
PackResult<PrgMember> find_packed_prg_member(ByteSpan input, std::uint32_t magic) {
  if (input.size() <= 27 || input[0] != 0x60 || input[1] != 0x1A) return std::unexpected(PackError(UnknownFormat{}));
  const auto m = magic_bytes(magic);
  const auto hit = std::search(input.begin(), input.end(), m.begin(), m.end());
  if (hit == input.end()) return std::unexpected(PackError(UnknownFormat{}));
  const auto at = static_cast<std::uint64_t>(hit - input.begin());
  // Only the first occurrence counts, even when it lies in the header.
  if (at < kPrgHeaderLen || input.size() - at < kMemberHeaderLen) return std::unexpected(PackError(UnknownFormat{}));
  const std::uint32_t member_len = be32_at(input, at + 4);
  // The length includes the member's own header. For a hit at 442 in a 1000-byte file it must lie
  // between 12 and 558.
  if (member_len < kMemberHeaderLen || member_len > input.size() - at) {
    return std::unexpected(PackError(CorruptInput{at + 4, "packed PRG member extent is outside its carrier"}));
  }
  return PrgMember{at, member_len, be32_at(input, at + 8)};
}

PackResult<PackMetadata> identify_ice_v240(ByteSpan input) {
  const auto member = ice_member(input);
  const ByteSpan work = member ? member->first : input;
  auto magic = bytes_read_be_u32(work, 0);
  if (!magic) return std::unexpected(magic.error());
  if (*magic != kIceMagic) return std::unexpected(PackError(MagicMismatch{0}));
  auto packed = bytes_read_be_u32(work, 4);
  if (!packed) return std::unexpected(packed.error());
  auto unpacked = bytes_read_be_u32(work, 8);
  if (!unpacked) return std::unexpected(unpacked.error());
  // A member has already passed this test in the scan, so it matters for bare containers. Bytes
  // behind the packed length are accepted.
  if (*packed > work.size()) return std::unexpected(PackError(CorruptInput{4, "crunched_len exceeds blob size"}));

  PackMetadata m;
  m.packed_len = *packed;
  m.unpacked_len = *unpacked;
  m.header_len = 12;
  m.version = "2.40";
  m.packer_metadata = IceMetadata{magic_bytes(*magic), *packed, *unpacked, 2};
  m.family = "ice";
  m.codec = "ice";
  // Counts the whole input, loader included, while packed_len covers the container alone.
  m.input_len = input.size();
  m.is_program = member.has_value();
  return m;
}

namespace {

// Reads the three longwords at 0, 4 and 8; either_magic lets the early magic pass too. A total
// below the input's size is fine, so trailing bytes do no harm.
PackResult<IceHeader> parse_header(ByteSpan input, bool either_magic) {
  auto magic = bytes_read_be_u32(input, 0);
  if (!magic) return std::unexpected(magic.error());
  if (*magic != kIceMagic && !(either_magic && *magic == kIceEarlyMagic)) {
    return std::unexpected(PackError(MagicMismatch{0}));
  }
  auto total = bytes_read_be_u32(input, 4);
  if (!total) return std::unexpected(total.error());
  auto unpacked = bytes_read_be_u32(input, 8);
  if (!unpacked) return std::unexpected(unpacked.error());
  if (*total > input.size()) return std::unexpected(PackError(CorruptInput{4, "crunched_len exceeds blob size"}));
  return IceHeader{*total, *unpacked};
}

}  // namespace

// Tests the magic alone; the lengths behind it may still be wrong.
bool is_ice_magic(ByteSpan input) {
  if (input.size() < 4) return false;
  const std::uint32_t magic = be32_at(input, 0);
  return magic == kIceMagic || magic == kIceEarlyMagic;
}

PackResult<IceHeader> parse_ice_v240_header(ByteSpan input) { return parse_header(input, false); }

PackResult<IceHeader> parse_ice_header(ByteSpan input) { return parse_header(input, true); }

// The last longword must be the early magic and the one before it a plain length within the
// default limit, so data that ends in the magic by chance but claims more does not count.
bool has_ice_v113_trailer(ByteSpan input) {
  if (input.size() < 8) return false;
  const std::uint64_t end = input.size();
  return be32_at(input, end - 4) == kIceEarlyMagic && be32_at(input, end - 8) <= kIceDefaultLimit;
}

// Turns both scan errors into false; find_ice_prg_member keeps them apart.
bool has_ice_prg_member(ByteSpan input) { return find_packed_prg_member(input, kIceMagic).has_value(); }

PackResult<PrgMember> find_ice_prg_member(ByteSpan input) { return find_packed_prg_member(input, kIceMagic); }

// Hands on everything from the member to the end of the input, not just the member's stated
// length.
PackResult<ByteVec> depack_ice_v240(ByteSpan input, std::uint64_t limit) {
  const auto member = ice_member(input);
  return depack_ice_v240_data(member ? member->first : input, limit);
}

}  // namespace vq::pack
