// Ivory Dragon 3.0 executables: the plain or the multipart loader
// (loaders/idragon_v30.s, loaders/idragon_v30_multipart.s) with its
// presentation, the packed stream behind it in TEXT ending in the
// unpacked length, and no DATA, BSS or relocation.
#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>

#include "packers/codec_support.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/idragon.hpp"
#include "vq/pack/packers/program_services.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr char kPlainLoaderHex[] =
#include "packers/idragon/loaders/idragon_v30.hex.inc"
    ;
constexpr char kMultipartLoaderHex[] =
#include "packers/idragon/loaders/idragon_v30_multipart.hex.inc"
    ;

std::optional<ByteVec> decode_template(std::string_view hex, std::size_t len) {
  auto decoded = decode_prg_stub_hex("Idragon", hex);
  if (!decoded || decoded->size() != len) return std::nullopt;
  return std::move(*decoded);
}

// The templates' bytes, decoded once; a stored text that does not decode
// leaves none.
const std::optional<ByteVec>& plain_template() {
  static const std::optional<ByteVec> bytes =
      decode_template({kPlainLoaderHex, sizeof kPlainLoaderHex - 1}, kIdragonLoaderLen);
  return bytes;
}

const std::optional<ByteVec>& multipart_template() {
  static const std::optional<ByteVec> bytes =
      decode_template({kMultipartLoaderHex, sizeof kMultipartLoaderHex - 1}, kIdragonMultipartLoaderLen);
  return bytes;
}

}  // namespace

PackResult<ByteVec> idragon_v30_loader_template(bool multipart) {
  const auto& stored = multipart ? multipart_template() : plain_template();
  if (!stored) return pack_failed("internal: the Ivory Dragon loader does not decode");
  return *stored;
}

PackResult<ByteVec> build_idragon_loader(const IdragonV3Options& options) {
  auto loader = idragon_v30_loader_template(options.multipart);
  if (!loader) return loader;
  if (auto applied = apply_idragon_presentation(*loader, options); !applied) {
    return std::unexpected(std::move(applied.error()));
  }
  return loader;
}

PackResult<IdragonPrgStream> idragon_prg_find_stream_with(ByteSpan input, ByteSpan plain_loader,
                                                          ByteSpan multipart_loader) {
  if (input.size() < 28) return pack_failed("file too short for GEMDOS PRG header");
  if (input[0] != 0x60 || input[1] != 0x1A) return std::unexpected(PackError(UnknownFormat{}));
  // The loader and stream are the whole text; nothing else is declared.
  const bool measured = input[26] == 0xFF && input[27] == 0xFF &&
                        std::all_of(input.begin() + 6, input.begin() + 26, [](std::uint8_t b) { return b == 0; });
  if (!measured) return corrupt(0, "unmeasured Ivory Dragon executable header");
  std::uint64_t loader_len = 0;
  if (match_idragon_presentation(input, plain_loader, false)) {
    loader_len = kIdragonLoaderLen;
  } else if (match_idragon_presentation(input, multipart_loader, true)) {
    loader_len = kIdragonMultipartLoaderLen;
  } else {
    return corrupt(0, "unmeasured Ivory Dragon executable loader");
  }
  const std::uint64_t end = 28 + std::uint64_t{*bytes_read_be_u32(input, 2)};
  if (end < loader_len || input.size() < end) return corrupt(0, "truncated Ivory Dragon executable stream");
  if (end - loader_len < 8) return corrupt(0, "short Ivory Dragon executable stream");
  const std::uint32_t unpacked = *bytes_read_be_u32(input, end - 4);
  if (unpacked <= 27) return corrupt(0, "Ivory Dragon executable cannot restore a GEMDOS header");
  return IdragonPrgStream{input.subspan(static_cast<std::size_t>(loader_len),
                                        static_cast<std::size_t>(end - 4 - loader_len)),
                          unpacked, loader_len};
}

PackResult<IdragonPrgStream> idragon_prg_find_stream(ByteSpan input) {
  const auto& plain = plain_template();
  const auto& multipart = multipart_template();
  return idragon_prg_find_stream_with(input, plain ? ByteSpan(*plain) : ByteSpan{},
                                      multipart ? ByteSpan(*multipart) : ByteSpan{});
}

PackResult<ByteVec> depack_idragon_prg(ByteSpan input) {
  VQ_PACK_TRY(found, idragon_prg_find_stream(input));
  VQ_PACK_TRY(out, depack_idragon_stream(found.stream, found.unpacked_len));
  if (auto program = parse_prg(out); !program) return std::unexpected(std::move(program.error()));
  return out;
}

PackResult<ByteVec> pack_idragon_prg_v30(ByteSpan program, const IdragonV3Options& options) {
  if (program.size() < 28 || program[0] != 0x60 || program[1] != 0x1A) {
    return std::unexpected(PackError(InvalidOptions{"idragon", "PRG pack requires a GEMDOS executable input"}));
  }
  if (auto checked = check_prg_relocations(program); !checked) return std::unexpected(std::move(checked.error()));
  auto data = pack_idragon_original(program, options.speed);
  if (!data) return data;
  auto built = build_idragon_loader(options);
  if (!built) return built;
  ByteVec stream = std::move(*data);
  ByteVec loader = std::move(*built);
  // The data file's "PAWN" tag goes: the unpacked length before it ends TEXT.
  if (stream.size() >= 4) stream.resize(stream.size() - 4);
  const std::uint64_t text_len = std::uint64_t{loader.size()} + stream.size() - 28;
  if (text_len > std::numeric_limits<std::uint32_t>::max()) {
    return corrupt(0, "Ivory Dragon executable exceeds GEMDOS length");
  }
  ByteVec exe = std::move(loader);
  exe.insert(exe.end(), stream.begin(), stream.end());
  for (int i = 0; i < 4; ++i) exe[2 + i] = static_cast<std::uint8_t>(text_len >> (24 - 8 * i));
  return exe;
}

PackResult<ByteVec> pack_idragon_prg_plain(ByteSpan program, IdragonSpeed speed, bool multipart) {
  IdragonV3Options options;
  options.mode = PackMode::prg;
  options.speed = speed;
  options.multipart = multipart;
  options.flash = IdragonFlash::off;
  options.flash_colour = std::nullopt;
  options.message = false;
  return pack_idragon_prg_v30(program, options);
}

}  // namespace vq::pack
