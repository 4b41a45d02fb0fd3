// The Escape family: detection, the packed program around the stored
// loader, and the operations of its one version.
#include "packers/codec_support.hpp"
#include "packers/escape/loader_text.hpp"
#include "packers/single/frame_support.hpp"
#include "packers/single/single_version.hpp"
#include "vq/pack/packers/escape.hpp"
#include "vq/pack/packers/prg_mode.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr char kEscapeLoader[] =
#include "packers/escape/loaders/escape.hex.inc"
    ;

PackResult<std::vector<std::uint8_t>> decode_loader(std::string_view text) {
  return decode_prg_stub_hex("Escape", text);
}

PackResult<PackMetadata> identify(ByteSpan input) {
  if (auto m = identify_escape_prg(input, "2_0")) return *m;
  if (input.size() < 8) return corrupt(0, "Escape header truncated");
  PackMetadata m;
  m.packed_len = input.size() - 8;
  m.unpacked_len = be32_at(input, 4);
  m.header_len = 8;
  m.version = "2_0";
  m.packer_metadata = EscapeMetadata{be32_at(input, 4), input.size()};
  m.family = "escape";
  m.codec = "escape";
  m.input_len = input.size();
  return m;
}

// Both depacks hold the declared length to a limit before reserving it: the
// caller's, or the default one.
PackResult<ByteVec> depack(ByteSpan input, std::optional<std::uint64_t> limit) {
  const std::uint64_t bound = limit.value_or(kDefaultDepackLimit);
  return depack_escape(is_escape_prg(input) ? input.subspan(kEscapeLoaderLen) : input, bound);
}

// The family's own options give the mode and the depth; another family's
// only the mode, with the whole window.
PackResult<ByteVec> pack(ByteSpan input, const PackSettings& settings) {
  EscapeOptions options{pack_options_prg_mode(settings) ? PackMode::prg : PackMode::data, kEscapeWindow};
  if (const auto* own = std::get_if<EscapeOptions>(&settings.options)) options = *own;
  if (options.mode == PackMode::prg) return pack_escape_prg(input, options.depth);
  return pack_escape(input, options.depth);
}

}  // namespace

const SingleVersionOps kEscapeOps{identify, depack, pack};

std::string_view escape_loader_text() { return {kEscapeLoader, sizeof kEscapeLoader - 1}; }

std::vector<DetectHit> detect_escape(ByteSpan input) {
  if (input.size() >= 8 && has_magic_at(input, 0, "ESCP")) return {DetectHit{"escape", "2_0", 0, 0}};
  if (is_escape_prg(input)) return {DetectHit{"escape", "2_0", kEscapeLoaderLen, 0}};
  return {};
}

bool is_escape_prg(ByteSpan input) {
  return input.size() > kEscapeLoaderLen + 7 && input[0] == 0x60 && input[1] == 0x1A &&
         has_magic_at(input, kEscapeLoaderLen, "ESCP");
}

PackResult<ByteVec> escape_prg_loader() {
  const PrgStubRow* row = find_prg_stub("Escape");
  if (row == nullptr) return pack_failed("internal: no Escape PRG stub");
  static const PrgStubCell cell(row->text, decode_loader);
  const auto& loader = cell.get();
  if (!loader) return prg_stub_template(*row);  // says why
  if (loader->size() != kEscapeLoaderLen || !has_magic_at(*loader, kEscapeMagicAt, "ESCP")) {
    return pack_failed("internal: the Escape loader does not fit its image");
  }
  return *loader;
}

PackResult<ByteVec> pack_escape_prg(ByteSpan input, std::uint16_t depth) {
  if (!has_program_header(input)) {
    return std::unexpected(PackError(InvalidOptions{"escape", "PRG pack requires a GEMDOS executable input"}));
  }
  auto loader = escape_prg_loader();
  if (!loader) return loader;
  auto item = pack_escape(input, depth);
  if (!item) return item;
  // The footprint also checks the relocation stream, which the loader
  // follows without bounds of its own.
  auto footprint = prg_load_footprint(input);
  if (!footprint) return std::unexpected(std::move(footprint.error()));
  return build_prg_from_stub(*loader, *item, PrgPatch{kEscapeFootprintAt, *footprint}, std::nullopt);
}

PackResult<std::optional<ByteVec>> depack_escape_prg(ByteSpan input, std::uint64_t limit) {
  if (!is_escape_prg(input)) return std::optional<ByteVec>{};
  auto out = depack_escape(input.subspan(kEscapeLoaderLen), limit);
  if (!out) return std::unexpected(std::move(out.error()));
  return std::optional<ByteVec>(std::move(*out));
}

std::optional<PackMetadata> identify_escape_prg(ByteSpan input, std::string_view version) {
  if (!is_escape_prg(input)) return std::nullopt;
  const std::uint32_t data_len = be32_at(input, 6);
  PackMetadata m = program_metadata(input, "escape", version, data_len < 8 ? 0 : data_len - 8,
                                    be32_at(input, kEscapeLoaderLen + 4), kEscapeLoaderLen + 8);
  return m;
}

}  // namespace vq::pack
