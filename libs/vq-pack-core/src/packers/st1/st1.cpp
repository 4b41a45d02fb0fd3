#include <algorithm>
#include <array>

#include "packers/single/frame_support.hpp"
#include "packers/single/segment_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/short_header_families.hpp"

// ST1 1.0: the "ST10" container, data alone.
namespace vq::pack {
namespace {

constexpr std::array<std::string_view, 1> kMagic = {"ST10"};

PackResult<PackMetadata> identify(ByteSpan input) {
  auto h = read_lengths_header(input, kMagic);
  if (!h) return std::unexpected(std::move(h.error()));
  return lengths_metadata(input, "st1", "1_0", *h, St1Metadata{h->unpacked_len, h->packed_len});
}

PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t>) {
  if (auto h = read_lengths_header(input, kMagic); !h) return std::unexpected(std::move(h.error()));
  auto s = container_stream(input);
  if (!s) return std::unexpected(std::move(s.error()));
  return depack_st1(s->stream, s->packed_len, s->unpacked_len);
}

PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) {
  if (const auto* o = std::get_if<St1Options>(&settings.options)) return pack_st1(input, PackMode::data, o->level);
  return pack_st1(input, PackMode::data, settings.optimal ? 9 : 5);
}

}  // namespace

const SingleVersionOps kSt1Ops{identify, depack, pack};

std::vector<DetectHit> detect_st1(ByteSpan input) {
  if (has_magic_at(input, 0, "ST10")) return {DetectHit{"st1", "1_0", 0, 0}};
  return {};
}

PackResult<TwelveByteHeader> parse_twelve_byte_header(ByteSpan input, std::string_view magic) {
  if (input.size() < 12) return std::unexpected(PackError(pack_errors::HeaderTooShort{12, input.size()}));
  if (!has_magic_at(input, 0, magic)) return std::unexpected(PackError(pack_errors::MagicMismatch{0}));
  TwelveByteHeader h;
  std::copy_n(input.begin(), h.magic.size(), h.magic.begin());
  h.word_at_4 = *bytes_read_be_u32(input, 4);
  h.word_at_8 = *bytes_read_be_u32(input, 8);
  return h;
}

PackResult<TwelveByteHeader> parse_st1_header(ByteSpan input) { return parse_twelve_byte_header(input, kMagic[0]); }

// PENDING: the ST1 stream decoder and packer replace these answers.
PackResult<ByteVec> depack_st1(ByteSpan, std::uint64_t, std::uint64_t) {
  return std::unexpected(not_available_yet("depack_st1"));
}
PackResult<ByteVec> pack_st1(ByteSpan, PackMode, std::uint8_t) { return std::unexpected(not_available_yet("pack_st1")); }

}  // namespace vq::pack
