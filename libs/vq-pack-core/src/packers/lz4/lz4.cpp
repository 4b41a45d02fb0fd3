#include <array>

#include "../codec_support.hpp"
#include "packers/single/frame_support.hpp"
#include "packers/single/segment_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/prg_mode.hpp"
#include "vq/pack/packers/short_header_families.hpp"

// LZ4 1.0: the "LZ41" container, bare or kept as a program's data segment.
namespace vq::pack {
namespace {

constexpr std::array<std::string_view, 1> kMagic = {"LZ41"};

std::optional<LocatedContainer> program(ByteSpan input) { return program_segment(input, kMagic, 4); }

PackResult<PackMetadata> identify(ByteSpan input) {
  if (program(input)) return identify_lz4_prg(input);
  if (input.size() < 12) return std::unexpected(PackError(pack_errors::HeaderTooShort{12, input.size()}));
  if (!has_magic_at(input, 0, "LZ41")) return std::unexpected(PackError(pack_errors::MagicMismatch{0}));
  auto unpacked = bytes_read_be_u32(input, 4);
  if (!unpacked) return std::unexpected(std::move(unpacked.error()));
  auto packed = bytes_read_be_u32(input, 8);
  if (!packed) return std::unexpected(std::move(packed.error()));
  return lengths_metadata(input, "lz4", "1_0", LengthsHeader{*unpacked, *packed}, Lz4Metadata{*unpacked, *packed});
}

// A program decodes through its own path, which holds the declared length
// to no limit; the depack entry checks it against the caller's.
PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t> limit) {
  if (program(input)) return depack_lz4_prg(input);
  return depack_lz4(input, limit.value_or(kDefaultDepackLimit));
}

PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) {
  Lz4Options o;
  if (const auto* given = std::get_if<Lz4Options>(&settings.options)) {
    o = *given;
  } else {
    o.mode = pack_options_prg_mode(settings) ? PackMode::prg : PackMode::data;
    o.level = settings.optimal ? 9 : 1;
  }
  return o.mode == PackMode::prg ? pack_lz4_prg(input, o) : pack_lz4(input, o);
}

}  // namespace

const SingleVersionOps kLz4Ops{identify, depack, pack};

std::vector<DetectHit> detect_lz4(ByteSpan input) {
  if (has_magic_at(input, 0, "LZ41") || program(input)) return {DetectHit{"lz4", "1_0", 0, 0}};
  return {};
}

// PENDING: the LZ4 sequence decoder, its greedy and optimal packers and the
// self-extracting program replace these answers.
PackResult<ByteVec> depack_lz4(ByteSpan, std::uint64_t) { return std::unexpected(not_available_yet("depack_lz4")); }
PackResult<PackMetadata> identify_lz4_prg(ByteSpan) { return std::unexpected(not_available_yet("identify_lz4_prg")); }
PackResult<ByteVec> depack_lz4_prg(ByteSpan) { return std::unexpected(not_available_yet("depack_lz4_prg")); }
PackResult<ByteVec> pack_lz4(ByteSpan, const Lz4Options&) { return std::unexpected(not_available_yet("pack_lz4")); }
PackResult<ByteVec> pack_lz4_prg(ByteSpan, const Lz4Options&) {
  return std::unexpected(not_available_yet("pack_lz4_prg"));
}

}  // namespace vq::pack
