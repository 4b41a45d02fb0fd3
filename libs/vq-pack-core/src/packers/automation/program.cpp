#include <algorithm>

#include "packers/codec_support.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/automation.hpp"
#include "vq/pack/packers/ice.hpp"

namespace vq::pack {

using namespace pack_errors;

namespace {

constexpr std::uint64_t kPrgHeader = 28;

// Steps that come before the loader texts are needed, then the comparison
// with the texts `loaders` hands over for the release.
template <class Loaders>
PackResult<LsdMember> find_member(ByteSpan input, Loaders loaders) {
  if (input.size() < kPrgHeader) return std::unexpected(PackError(PackFailed{"file too short for GEMDOS PRG header"}));
  if (input[0] != 0x60 || input[1] != 0x1A) return std::unexpected(PackError(UnknownFormat{}));
  const std::uint64_t text = *bytes_read_be_u32(input, 2);
  const std::uint64_t data = *bytes_read_be_u32(input, 6);
  if (input.size() < text + kPrgHeader) return std::unexpected(PackError(CorruptInput{28, "truncated Automation loader"}));
  VQ_PACK_TRY(set, loaders());
  const ByteSpan code = input.subspan(kPrgHeader, text);
  const auto same = [&](ByteSpan loader) { return std::equal(code.begin(), code.end(), loader.begin(), loader.end()); };
  const bool known = (text == 794 && same(set.historical)) || (text == 816 && same(set.corrected)) ||
                     (text == 804 && same(set.preceding));
  if (!known) return std::unexpected(PackError(CorruptInput{28, "unrecognized Automation executable loader"}));
  const std::uint64_t start = kPrgHeader + text;
  if (input.size() - start < data) {
    return std::unexpected(PackError(CorruptInput{start, "truncated Automation data segment"}));
  }
  VQ_PACK_TRY(header, parse_automation_lsd_header(input.subspan(start, data)));
  return LsdMember{start, start + header.packed_len + 4};
}

}  // namespace

// PENDING: the historical (794 bytes), corrected (816) and preceding (804)
// loader texts of 2.3 and 2.51 replace this answer for a known release;
// until then no Automation packed program is recognised.
PackResult<AutomationLoaderTexts> automation_loader_texts(std::string_view release) {
  if (release != "2_51" && release != "2_3") {
    return std::unexpected(PackError(CorruptInput{0, "unknown Automation LSD loader version"}));
  }
  return std::unexpected(not_available_yet("automation_loader_texts"));
}

PackResult<ByteVec> automation_wrap_historical(ByteSpan stub, ByteSpan container) {
  if (container.size() >= (std::uint64_t{1} << 32)) {
    return std::unexpected(PackError(CorruptInput{6, "member exceeds GEMDOS length"}));
  }
  if (stub.size() != 822) return std::unexpected(PackError(PackFailed{"Automation historical stub has the wrong length"}));
  ByteVec out(stub.begin(), stub.end());
  const auto p = static_cast<std::uint32_t>(container.size());
  for (int i = 0; i < 4; ++i) out[6 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(p >> (24 - 8 * i));
  out.insert(out.end(), container.begin(), container.end());
  out.insert(out.end(), 4, 0);
  return out;
}

// PENDING: the stored 822-byte historical stubs of 2.3 and 2.51 replace
// this answer for a known release.
PackResult<ByteVec> automation_historical_stub(std::string_view release) {
  if (release != "2_51" && release != "2_3") {
    return std::unexpected(PackError(CorruptInput{0, "unknown Automation LSD loader version"}));
  }
  return std::unexpected(not_available_yet("automation_historical_stub"));
}

PackResult<ByteVec> automation_prg_repair(ByteSpan, ByteSpan container, std::string_view release,
                                          LoaderFlavour loader) {
  if (loader == LoaderFlavour::historical) {
    VQ_PACK_TRY(stub, automation_historical_stub(release));
    return automation_wrap_historical(stub, container);
  }
  if (release != "2_51" && release != "2_3") {
    return std::unexpected(PackError(CorruptInput{0, "unknown Automation LSD loader version"}));
  }
  // PENDING: the corrected 816-byte loader texts and the program reader with
  // its relocation checks replace this answer.
  return std::unexpected(not_available_yet("automation_prg_repair"));
}

PackResult<LsdMember> automation_prg_find_loader(ByteSpan input, std::string_view release) {
  return find_member(input, [&] { return automation_loader_texts(release); });
}

PackResult<LsdMember> automation_prg_find_loader_with(ByteSpan input, const AutomationLoaderTexts& loaders) {
  return find_member(input, [&] { return PackResult<AutomationLoaderTexts>(loaders); });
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
