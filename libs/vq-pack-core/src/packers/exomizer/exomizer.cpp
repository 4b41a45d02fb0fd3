#include <array>

#include "packers/codec_support.hpp"
#include "packers/single/frame_support.hpp"
#include "packers/single/segment_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/packers/exomizer.hpp"
#include "vq/pack/packers/prg_mode.hpp"
#include "vq/pack/version_blocks.hpp"

// Exomizer 3.0: the container bare, or as a packed program's data segment.
namespace vq::pack {
namespace {

constexpr std::array<std::string_view, 2> kMagics = {"EXO3", "EXOM"};

// Both depack slots: the caller's limit, or 64 MiB for the plain one. A
// header that declares more is refused before anything is reserved.
PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t> limit) {
  auto located = locate_prg_container(input, kMagics, 12);
  if (!located) return std::unexpected(std::move(located.error()));
  const std::uint32_t unpacked = be32_at(located->container, 4);
  const std::uint64_t bound = limit.value_or(kDefaultDepackLimit);
  if (unpacked > bound) return std::unexpected(PackError(pack_errors::OutputTooLarge{unpacked, bound}));
  if (located->in_program) return depack_exomizer_prg(input);
  return depack_exomizer(input.subspan(12), unpacked);
}

PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) {
  ExomizerOptions options{pack_options_prg_mode(settings) ? PackMode::prg : PackMode::data,
                          static_cast<std::uint8_t>(settings.optimal ? 9 : 5)};
  if (const auto* own = std::get_if<ExomizerOptions>(&settings.options)) options = *own;
  if (options.mode == PackMode::prg) return pack_exomizer_prg(input, options);
  return pack_exomizer(input, options);
}

}  // namespace

const SingleVersionOps kExomizerOps{identify_exomizer, depack, pack};

bool is_exomizer_program(ByteSpan input) { return program_segment(input, kMagics, 12).has_value(); }
bool is_exomizer_prg(ByteSpan input) { return is_exomizer_program(input); }

bool has_exomizer_magic(ByteSpan input) { return has_magic_at(input, 0, "EXO3") || has_magic_at(input, 0, "EXOM"); }

std::vector<DetectHit> detect_exomizer(ByteSpan input) {
  if (has_exomizer_magic(input) || is_exomizer_program(input)) {
    return {DetectHit{"exomizer", "3_0", 0, 0}};
  }
  return {};
}

PackResult<PackMetadata> identify_exomizer(ByteSpan input) {
  if (is_exomizer_program(input)) return identify_exomizer_prg(input);
  auto h = read_lengths_header(input, kMagics);
  if (!h) return std::unexpected(std::move(h.error()));
  return lengths_metadata(input, "exomizer", "3_0", *h, ExomizerMetadata{h->unpacked_len, h->packed_len});
}

}  // namespace vq::pack
