#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/automation.hpp"
#include "vq/pack/packers/ice.hpp"

namespace vq::pack {

using namespace pack_errors;

PackResult<LsdMember> automation_prg_find_loader(ByteSpan input, std::string_view release) {
  if (input.size() < 28) return std::unexpected(PackError(PackFailed{"file too short for GEMDOS PRG header"}));
  if (input[0] != 0x60 || input[1] != 0x1A) return std::unexpected(PackError(UnknownFormat{}));
  const std::uint64_t text = *bytes_read_be_u32(input, 2);
  if (input.size() < text + 28) return std::unexpected(PackError(CorruptInput{28, "truncated Automation loader"}));
  if (release != "2_51" && release != "2_3") {
    return std::unexpected(PackError(CorruptInput{0, "unknown Automation LSD loader version"}));
  }
  // PENDING: the historical, corrected and preceding loaders of 2.3 and
  // 2.51, compared byte for byte, replace this answer; until then no
  // Automation packed program is recognised.
  return std::unexpected(not_available_yet("automation_prg_find_loader"));
}

namespace {

PackResult<ByteVec> depack_lsd(ByteSpan input, std::uint64_t limit, std::string_view release) {
  if (is_automation_lsd_data(input)) return depack_automation_v251_stream(input, limit);
  auto member = automation_prg_find_loader(input, release);
  if (!member) return std::unexpected(member.error());
  return depack_automation_v251_stream(input.subspan(member->start, member->end - member->start), limit);
}

// The "AU5!" bytes with "ICE!" written over the magic, for the ICE decoder.
ByteVec as_ice(ByteSpan member) {
  ByteVec copy(member.begin(), member.end());
  copy[0] = 'I';
  copy[1] = 'C';
  copy[2] = 'E';
  copy[3] = '!';
  return copy;
}

}  // namespace

PackResult<ByteVec> depack_automation_v251(ByteSpan input, std::uint64_t limit) {
  return depack_lsd(input, limit, "2_51");
}

PackResult<ByteVec> depack_automation_v23(ByteSpan input, std::uint64_t limit) {
  return depack_lsd(input, limit, "2_3");
}

PackResult<ByteVec> depack_automation_v501(ByteSpan input, std::uint64_t limit) {
  auto magic = bytes_read_be_u32(input, 0);
  auto crunched = bytes_read_be_u32(input, 4);
  if (magic && *magic == kAu5Magic && crunched && bytes_read_be_u32(input, 8) && *crunched <= input.size()) {
    return depack_ice_v240_data(as_ice(input), limit);
  }
  auto member = find_packed_prg_member(input, kAu5Magic);
  if (!member) return std::unexpected(member.error());
  return depack_ice_v240_data(as_ice(input.subspan(member->offset, member->member_len)), limit);
}

}  // namespace vq::pack
