#include "packers/single/frame_support.hpp"
#include "packers/single/segment_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/packers/segment_packers.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr std::string_view kMagics[] = {"BRAS"};
constexpr std::uint64_t kHeaderLen = 24;

// A program whose data segment is a "BRAS" container whose own length lies
// between its header and the segment's end.
std::optional<LocatedContainer> program_form(ByteSpan input) {
  auto segment = program_segment(input, kMagics, kHeaderLen);
  if (!segment) return std::nullopt;
  const std::uint64_t container_len = be32_at(segment->container, 4);
  if (container_len < kHeaderLen || container_len > segment->container.size()) return std::nullopt;
  return segment;
}

PackResult<PackMetadata> identify(ByteSpan input) {
  if (program_form(input)) return identify_bapack_prg(input, "1_00");
  const std::uint64_t len = input.size();
  if (len < kHeaderLen) return std::unexpected(PackError(HeaderTooShort{kHeaderLen, len}));
  if (!has_magic_at(input, 0, "BRAS")) return std::unexpected(PackError(MagicMismatch{0}));
  const std::uint32_t container_len = be32_at(input, 4);
  if (container_len < kHeaderLen || container_len > len) {
    return std::unexpected(PackError(HeaderTooShort{container_len, len}));
  }
  const std::uint16_t literal_words = be16_at(input, 16);
  const std::uint16_t dictionary_words = be16_at(input, 18);
  // Two 16-bit counts: the sum of their tables fits in 64 bits whatever they say.
  const std::uint64_t tables_end = kHeaderLen + 2 * (std::uint64_t{literal_words} + dictionary_words);
  if (container_len < tables_end) {
    return std::unexpected(PackError(CorruptInput{16, "declared table word counts exceed container length"}));
  }
  const std::uint32_t unpacked = be32_at(input, 8);
  PackMetadata m;
  m.packed_len = container_len - kHeaderLen;
  m.unpacked_len = unpacked;
  m.header_len = kHeaderLen;
  m.version = "1_00";
  m.packer_metadata =
      BapackMetadata{unpacked, container_len, literal_words, dictionary_words, be16_at(input, 12), be16_at(input, 14)};
  m.family = "bapack";
  m.codec = "bapack";
  m.input_len = len;
  return m;
}

PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t> limit) {
  if (program_form(input)) return limit ? depack_bapack_prg_limited(input, *limit) : depack_bapack_prg(input);
  return limit ? depack_bapack_limited(input, *limit) : depack_bapack(input);
}

// Other families' options pack data: only the family's own record asks for
// the program.
PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) {
  const auto* own = std::get_if<BapackOptions>(&settings.options);
  if (own != nullptr && own->mode == PackMode::prg) return pack_bapack_prg(input);
  return pack_bapack(input);
}

}  // namespace

const SingleVersionOps kBapackOps{identify, depack, pack};

std::vector<DetectHit> detect_bapack(ByteSpan input) {
  if (input.size() < kHeaderLen) return {};
  if (has_magic_at(input, 0, "BRAS")) {
    const std::uint64_t container_len = be32_at(input, 4);
    if (container_len >= kHeaderLen && container_len <= input.size()) return {DetectHit{"bapack", "1_00", 0, 0}};
  }
  if (auto segment = program_form(input)) return {DetectHit{"bapack", "1_00", segment->offset, 0}};
  return {};
}

PackResult<PackMetadata> identify_bapack_prg(ByteSpan input, std::string_view version) {
  const auto segment = program_form(input);
  if (!segment) return std::unexpected(PackError(UnknownFormat{}));
  const ByteSpan c = segment->container;
  return program_metadata(input, "bapack", version, c.size() - kHeaderLen, be32_at(c, 8),
                          segment->offset + kHeaderLen);
}

// PENDING: the "BRAS" word-dictionary codec and its loader replace these
// answers.
PackResult<ByteVec> depack_bapack(ByteSpan) { return std::unexpected(not_available_yet("depack_bapack")); }
PackResult<ByteVec> depack_bapack_limited(ByteSpan, std::uint64_t) {
  return std::unexpected(not_available_yet("depack_bapack_limited"));
}
PackResult<ByteVec> depack_bapack_prg(ByteSpan) { return std::unexpected(not_available_yet("depack_bapack_prg")); }
PackResult<ByteVec> depack_bapack_prg_limited(ByteSpan, std::uint64_t) {
  return std::unexpected(not_available_yet("depack_bapack_prg_limited"));
}
PackResult<ByteVec> pack_bapack(ByteSpan) { return std::unexpected(not_available_yet("pack_bapack")); }
PackResult<ByteVec> pack_bapack_prg(ByteSpan) { return std::unexpected(not_available_yet("pack_bapack_prg")); }

}  // namespace vq::pack
