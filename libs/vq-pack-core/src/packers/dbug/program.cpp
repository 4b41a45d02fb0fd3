// D-Bug packed programs: the version's loader program (loaders/dbug_v10.s
// or loaders/dbug_v20.s), the container of the whole input program as
// DATA, and the input's load footprint in the loader's last longword.
#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "packers/codec_support.hpp"
#include "packers/dbug/loader_texts.hpp"
#include "packers/single/frame_support.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/dbug.hpp"
#include "vq/pack/packers/prg_mode.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr std::uint64_t kV10Container = 430;
constexpr std::uint64_t kV20Container = 526;

constexpr char kDbugV10Loader[] =
#include "packers/dbug/loaders/dbug_v10.hex.inc"
    ;
constexpr char kDbugV20Loader[] =
#include "packers/dbug/loaders/dbug_v20.hex.inc"
    ;

// What the builder relies on in each loader: its length, its TEXT's, where
// the footprint goes and the magic its container check compares with.
struct DbugLoaderShape {
  std::string_view variant;
  std::uint32_t length;
  std::uint32_t text_len;
  std::uint32_t footprint_at;
  std::string_view magic;
};
constexpr DbugLoaderShape kDbugV10Shape{"1.0", 430, 402, 426, std::string_view("DBUG", 4)};
constexpr DbugLoaderShape kDbugV20Shape{"2.0", 526, 498, 522, std::string_view("DC2\0", 4)};
constexpr std::uint64_t kDbugLoaderMagicAt = 272;

bool gemdos(ByteSpan input) { return input.size() >= 2 && input[0] == 0x60 && input[1] == 0x1A; }

PackResult<std::vector<std::uint8_t>> decode_dbug_stub(std::string_view text) {
  return decode_prg_stub_hex("DBUG", text);
}

PrgStubText dbug_stored_text(std::string_view variant) {
  const PrgStubRow* row = find_prg_stub("DBUG", variant);
  return row == nullptr ? nullptr : row->text;
}

// The loader decoded once from the stub store, and checked against the
// shape the builder fills in.
PackResult<ByteVec> dbug_loader(const DbugLoaderShape& shape) {
  static const PrgStubCell v10(dbug_stored_text(kDbugV10Shape.variant), decode_dbug_stub);
  static const PrgStubCell v20(dbug_stored_text(kDbugV20Shape.variant), decode_dbug_stub);
  const auto& bytes = (&shape == &kDbugV10Shape ? v10 : v20).get();
  if (!bytes) {
    // The store's own answer: not written yet, or a text that fails to decode.
    const PrgStubRow* row = find_prg_stub("DBUG", shape.variant);
    if (row == nullptr) return pack_failed("internal: no DBUG PRG stub");
    return prg_stub_template(*row);
  }
  if (bytes->size() != shape.length || !gemdos(*bytes) || be32_at(*bytes, 2) != shape.text_len ||
      !has_magic_at(*bytes, kDbugLoaderMagicAt, shape.magic)) {
    return pack_failed(fmt::format("internal: the D-Bug {} loader does not fit its template", shape.variant));
  }
  return *bytes;
}

PackResult<ByteVec> pack_dbug_program(ByteSpan input, const DbugLoaderShape& shape) {
  if (input.size() <= 27 || !gemdos(input)) {
    return std::unexpected(PackError(InvalidOptions{"dbug", "PRG pack requires a GEMDOS executable input"}));
  }
  auto stub = dbug_loader(shape);
  if (!stub) return stub;
  auto container = &shape == &kDbugV10Shape ? pack_dbug_v10(input) : pack_dbug_v20(input);
  if (!container) return container;
  // The footprint also checks the relocation stream, which the loader
  // follows without bounds of its own.
  auto footprint = prg_load_footprint(input);
  if (!footprint) return std::unexpected(std::move(footprint.error()));
  return build_prg_from_stub(*stub, *container, PrgPatch{shape.footprint_at, *footprint}, std::nullopt);
}

}  // namespace

std::string_view dbug_v10_loader_text() { return {kDbugV10Loader, sizeof kDbugV10Loader - 1}; }
std::string_view dbug_v20_loader_text() { return {kDbugV20Loader, sizeof kDbugV20Loader - 1}; }

PackResult<ByteVec> dbug_prg_loader_v10() { return dbug_loader(kDbugV10Shape); }
PackResult<ByteVec> dbug_prg_loader_v20() { return dbug_loader(kDbugV20Shape); }

bool dbug_options_prg_mode(const PackSettings& settings) {
  const auto* options = std::get_if<DbugOptions>(&settings.options);
  return options != nullptr ? options->mode == PackMode::prg : pack_options_prg_mode(settings);
}

std::optional<std::uint64_t> dbug_prg_container_offset(ByteSpan input) {
  // "DC2" at the 1.0 place does not count.
  if (input.size() <= 441 || !gemdos(input)) return std::nullopt;
  if (is_dbug_v10_magic(input.subspan(kV10Container))) return kV10Container;
  if (input.size() >= 538 && is_dbug_v20_magic(input.subspan(kV20Container))) return kV20Container;
  return std::nullopt;
}

PackResult<ByteVec> depack_dbug_prg(ByteSpan input) {
  const auto at = dbug_prg_container_offset(input);
  if (!at) return std::unexpected(PackError(UnknownFormat{}));
  const std::uint64_t length = std::uint64_t{*bytes_read_be_u32(input, *at + 8)} + 12;
  if (input.size() - *at < length) return corrupt(*at, "DBUG PRG payload truncated");
  return depack_dbug(input.subspan(static_cast<std::size_t>(*at), static_cast<std::size_t>(length)));
}

PackResult<PackMetadata> identify_dbug_prg(ByteSpan input, std::string_view hint) {
  std::uint64_t payload = 0;
  std::string_view version = hint;
  if (hint == "1_0") {
    if (input.size() <= 441) return std::unexpected(PackError(UnknownFormat{}));
    payload = kV10Container + 12;
  } else if (hint == "2_0") {
    if (input.size() < 538) return std::unexpected(PackError(UnknownFormat{}));
    payload = kV20Container + 12;
  } else {
    const auto at = dbug_prg_container_offset(input);
    if (!at) return std::unexpected(PackError(UnknownFormat{}));
    payload = *at + 12;
    version = *at == kV10Container ? "1_0" : "2_0";
  }
  const ByteSpan magic = input.subspan(static_cast<std::size_t>(payload - 12));
  if (!is_dbug_v10_magic(magic) && !is_dbug_v20_magic(magic)) return std::unexpected(PackError(MagicMismatch{0}));
  const std::uint32_t data_len = *bytes_read_be_u32(input, 6);
  PackMetadata m;
  m.packed_len = data_len >= 12 ? data_len - 12 : 0;
  m.unpacked_len = *bytes_read_be_u32(input, payload - 8);
  m.header_len = payload;
  m.version = std::string(version);
  m.family = "dbug";
  m.codec = "dbug";
  m.input_len = input.size();
  m.is_program = true;
  return m;
}

PackResult<ByteVec> pack_dbug_prg_v10(ByteSpan input) { return pack_dbug_program(input, kDbugV10Shape); }
PackResult<ByteVec> pack_dbug_prg_v20(ByteSpan input) { return pack_dbug_program(input, kDbugV20Shape); }

}  // namespace vq::pack
