#include <algorithm>
#include <string_view>

#include "packers/codec_support.hpp"
#include "packers/fire/loader_texts.hpp"
#include "packers/single/frame_support.hpp"
#include "vq/pack/packers/fire.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr std::string_view kLoaderText = "Pack-Fire!";
// The PC-relative load points 78 bytes short of the block; the three
// loaders put their block at 560, 574 or 610.
constexpr std::int32_t kDispBias = 78;
constexpr std::int32_t kBlockOffsets[] = {560, 574, 610};

}  // namespace

std::optional<std::uint64_t> fire_prg_find_loader(ByteSpan input) {
  if (input.size() < 44 || input[0] != 0x60 || input[1] != 0x1A) return std::nullopt;
  if (!std::equal(kLoaderText.begin(), kLoaderText.end(), input.begin() + 30,
                  [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; })) {
    return std::nullopt;
  }
  if (input[40] != 0x41 || input[41] != 0xFA) return std::nullopt;
  // The displacement is a signed word of the instruction.
  const auto disp = static_cast<std::int16_t>((input[42] << 8) | input[43]);
  if (disp < kDispBias) return std::nullopt;
  const std::int32_t off = disp - kDispBias;
  if (std::find(std::begin(kBlockOffsets), std::end(kBlockOffsets), off) == std::end(kBlockOffsets)) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(off);
}

std::optional<std::uint64_t> fire_prg_find_payload(ByteSpan input) {
  const auto at = fire_prg_find_loader(input);
  if (!at || *at > input.size() || input.size() - *at < 12) return std::nullopt;
  if (!is_fire_magic(input.subspan(*at))) return std::nullopt;
  return at;
}

bool is_fire_prg(ByteSpan input) { return fire_prg_find_payload(input).has_value(); }

PackResult<ByteVec> depack_fire_prg(ByteSpan input) {
  const auto at = fire_prg_find_payload(input);
  if (!at) return std::unexpected(PackError(UnknownFormat{}));
  return depack_fire(input.subspan(*at), kFireDefaultLimit);
}

PackResult<PackMetadata> identify_fire_prg(ByteSpan input, std::string_view version) {
  const auto at = fire_prg_find_payload(input);
  if (!at) return std::unexpected(PackError(UnknownFormat{}));
  auto header = parse_fire_header(input.subspan(*at));
  if (!header) return std::unexpected(header.error());
  PackMetadata m;
  m.packed_len = header->total_len;
  m.unpacked_len = header->unpacked_len;
  m.header_len = *at + 12;
  m.version = std::string(version);
  m.family = "fire";
  m.codec = "fire";
  m.input_len = input.size();
  m.is_program = true;
  return m;
}

namespace {

constexpr char kCurrentLoader[] =
#include "packers/fire/loaders/fire_current.hex.inc"
    ;
constexpr char kPrecedingLoader[] =
#include "packers/fire/loaders/fire_preceding.hex.inc"
    ;

// Both releases carry the same loaders.
bool fire_prg_release(std::string_view release) {
  for (std::string_view r : {"2_01", "2.01", "201", "2_04", "2.04", "204"}) {
    if (r == release) return true;
  }
  return false;
}

constexpr std::uint64_t kTextLenAt = 2;
constexpr std::uint64_t kBlockLessAt = 48;  // the block's length - 120
constexpr std::uint64_t kFileLenAt = 56;

void put_be32(ByteVec& out, std::uint64_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::uint64_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// The stored loader of the inventory's variant, checked against the layout
// that recognition reads: the loader text, the PC-relative load and its
// displacement, the header as the program leaves it.
PackResult<ByteVec> fire_loader(std::string_view variant, std::uint32_t block_at) {
  const PrgStubRow* row = find_prg_stub("Fire", variant);
  if (row == nullptr) return pack_failed("internal: no Fire PRG stub");
  auto stub = prg_stub_template(*row);
  if (!stub) return stub;
  const ByteSpan s = *stub;
  if (s.size() != block_at || fire_prg_find_loader(s) != block_at || be32_at(s, kTextLenAt) != block_at - 28 ||
      be32_at(s, 22) != row->prgflags || be16_at(s, 26) != row->absflag) {
    return pack_failed("internal: the Fire loader does not fit its template");
  }
  return stub;
}

}  // namespace

std::string_view fire_current_loader_text() { return {kCurrentLoader, sizeof kCurrentLoader - 1}; }
std::string_view fire_preceding_loader_text() { return {kPrecedingLoader, sizeof kPrecedingLoader - 1}; }

PackResult<ByteVec> fire_prg_stub_current(std::string_view release) {
  if (!fire_prg_release(release)) return std::unexpected(PackError(PackFailed{"unsupported Fire PRG release"}));
  return fire_loader("1", 610);
}

PackResult<ByteVec> fire_prg_stub_preceding(std::string_view release) {
  if (!fire_prg_release(release)) {
    return std::unexpected(PackError(PackFailed{"unsupported preceding Fire PRG release"}));
  }
  return fire_loader("2", 574);
}

PackResult<ByteVec> fire_prg_stub_default() { return fire_prg_stub_current("2_01"); }

PackResult<ByteVec> pack_fire_prg_current(ByteSpan program, std::string_view release,
                                          std::optional<std::uint64_t> window) {
  return pack_fire_prg(program, release, window, false);
}

PackResult<ByteVec> pack_fire_prg(ByteSpan program, std::string_view release, std::optional<std::uint64_t> window,
                                  bool preceding_loader) {
  if (!has_program_header(program)) {
    return std::unexpected(PackError(InvalidOptions{"fire", "PRG pack requires a GEMDOS executable input"}));
  }
  auto image = parse_prg(program);
  if (!image) return std::unexpected(image.error());
  // The loader relocates from the stream up to its end byte, and a program
  // that says it has no relocation must not carry any.
  constexpr std::string_view kExplicitTable = "Fire executable loader requires an explicit GEMDOS relocation table";
  const ByteSpan stream = image->relocations;
  if (stream.size() < 4) return pack_failed(kExplicitTable);
  const bool first_zero = be32_at(stream, 0) == 0;
  if (!first_zero && !prg_reloc_stream_terminated(*image)) return pack_failed(kExplicitTable);
  if (image->header.absflag == 0) {
    const std::uint64_t bound = std::uint64_t{image->header.text_len} + image->header.data_len;
    if (bound > 0xFFFFFFFF) return pack_failed("PRG relocation payload length overflow");
    auto offsets = parse_prg_relocations(stream, static_cast<std::uint32_t>(bound));
    if (!offsets) return std::unexpected(offsets.error());
  } else if (!first_zero) {
    return pack_failed(kExplicitTable);
  }
  auto loader = preceding_loader ? fire_prg_stub_preceding(release) : fire_prg_stub_current(release);
  if (!loader) return loader;
  auto block = pack_fire_data_window(program, window);
  if (!block) return block;
  const std::uint64_t w = block->size();
  const std::uint64_t text = loader->size() + w + (w & 1) - 28;
  if (text > 0xFFFFFFFF) return pack_failed("Fire input exceeds its 32-bit length field");
  ByteVec out = std::move(*loader);
  put_be32(out, kTextLenAt, static_cast<std::uint32_t>(text));
  // Blocks shorter than 120 bytes wrap below 0; the loader adds the 120
  // back in 32 bits.
  put_be32(out, kBlockLessAt, static_cast<std::uint32_t>(w - 120));
  put_be32(out, kFileLenAt, static_cast<std::uint32_t>(program.size()));
  out.insert(out.end(), block->begin(), block->end());
  if (w & 1) out.push_back(0);
  out.insert(out.end(), 4, 0);
  return out;
}

}  // namespace vq::pack
