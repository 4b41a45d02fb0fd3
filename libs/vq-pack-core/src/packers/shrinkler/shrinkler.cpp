#include "packers/single/frame_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/packers/prg_mode.hpp"
#include "vq/pack/packers/short_header_families.hpp"

// Shrinkler 1.0: the 12-byte "SH01" or "Shri" header, bare or at 460 of a
// packed program.
namespace vq::pack {
namespace {

constexpr std::uint64_t kPrgHeader = 460;

bool has_shrinkler_magic(ByteSpan input, std::uint64_t pos) {
  return has_magic_at(input, pos, "SH01") || has_magic_at(input, pos, "Shri");
}

// A program of more than 471 bytes: the header behind the loader is whole.
bool is_program(ByteSpan input) {
  return input.size() > 471 && input[0] == 0x60 && input[1] == 0x1A && has_shrinkler_magic(input, kPrgHeader);
}

PackResult<PackMetadata> identify(ByteSpan input) {
  PackMetadata m;
  m.version = "1_0";
  m.family = "shrinkler";
  m.codec = "shrinkler";
  m.input_len = input.size();
  if (is_program(input)) {
    m.packed_len = input.size() - kPrgHeader;
    m.unpacked_len = be32_at(input, 464);
    m.header_len = 472;
    m.packer_metadata = ShrinklerMetadata{be32_at(input, 464), be32_at(input, 468)};
    m.is_program = true;
    return m;
  }
  if (input.size() < 12) return std::unexpected(PackError(pack_errors::HeaderTooShort{12, input.size()}));
  if (!has_shrinkler_magic(input, 0)) return std::unexpected(PackError(pack_errors::MagicMismatch{0}));
  m.packed_len = be32_at(input, 8);
  m.unpacked_len = be32_at(input, 4);
  m.header_len = 12;
  m.packer_metadata = ShrinklerMetadata{be32_at(input, 4), be32_at(input, 8)};
  return m;
}

PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t> limit) {
  const std::uint64_t cap = limit.value_or(kDefaultDepackLimit);
  if (is_program(input)) return depack_shrinkler(input.subspan(kPrgHeader), cap);
  return depack_shrinkler(input, cap);
}

PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) {
  ShrinklerOptions o;
  if (const auto* given = std::get_if<ShrinklerOptions>(&settings.options)) {
    o = *given;
  } else {
    o.mode = pack_options_prg_mode(settings) ? PackMode::prg : PackMode::data;
    o.preset = settings.optimal ? ShrinklerPreset::extreme : ShrinklerPreset::normal;
  }
  return o.mode == PackMode::prg ? pack_shrinkler_prg(input, o) : pack_shrinkler(input, o);
}

}  // namespace

const SingleVersionOps kShrinklerOps{identify, depack, pack};

std::vector<DetectHit> detect_shrinkler(ByteSpan input) {
  if (has_shrinkler_magic(input, 0) || is_program(input)) return {DetectHit{"shrinkler", "1_0", 0, 0}};
  return {};
}

// PENDING: the Shrinkler range decoder, its compressor and the packed
// program replace these answers.
PackResult<ByteVec> depack_shrinkler(ByteSpan, std::uint64_t) {
  return std::unexpected(not_available_yet("depack_shrinkler"));
}
PackResult<ByteVec> pack_shrinkler(ByteSpan, const ShrinklerOptions&) {
  return std::unexpected(not_available_yet("pack_shrinkler"));
}
PackResult<ByteVec> pack_shrinkler_prg(ByteSpan, const ShrinklerOptions&) {
  return std::unexpected(not_available_yet("pack_shrinkler_prg"));
}

}  // namespace vq::pack
