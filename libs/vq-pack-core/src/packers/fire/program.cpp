#include <algorithm>
#include <string_view>

#include "vq/pack/packers/fire.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

constexpr std::string_view kLoaderText = "Pack-Fire!";
// The PC-relative load points 78 bytes short of the block; the three
// loaders put their block at 560, 574 or 610.
constexpr std::int32_t kDispBias = 78;
constexpr std::int32_t kBlockOffsets[] = {560, 574, 610};

}  // namespace

std::optional<std::uint64_t> fire_prg_find_payload(ByteSpan input) {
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
  const auto at = static_cast<std::uint64_t>(off);
  if (at > input.size() || input.size() - at < 12) return std::nullopt;
  if (!is_fire_magic(input.subspan(at))) return std::nullopt;
  return at;
}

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

// Both releases carry the same loaders.
bool fire_prg_release(std::string_view release) {
  for (std::string_view r : {"2_01", "2.01", "201", "2_04", "2.04", "204"}) {
    if (r == release) return true;
  }
  return false;
}

}  // namespace

// PENDING: the stored 610-byte loader (hexadecimal text through the stub
// decoder) replaces this answer for a known release.
PackResult<ByteVec> fire_prg_stub_current(std::string_view release) {
  if (!fire_prg_release(release)) return std::unexpected(PackError(PackFailed{"unsupported Fire PRG release"}));
  return std::unexpected(not_available_yet("fire_prg_stub_current"));
}

// PENDING: the stored 574-byte loader replaces this answer for a known
// release.
PackResult<ByteVec> fire_prg_stub_preceding(std::string_view release) {
  if (!fire_prg_release(release)) {
    return std::unexpected(PackError(PackFailed{"unsupported preceding Fire PRG release"}));
  }
  return std::unexpected(not_available_yet("fire_prg_stub_preceding"));
}

PackResult<ByteVec> pack_fire_prg(ByteSpan program, std::string_view, std::optional<std::uint64_t>, bool) {
  if (program.size() < 28 || program[0] != 0x60 || program[1] != 0x1A) {
    return std::unexpected(PackError(InvalidOptions{"fire", "PRG pack requires a GEMDOS executable input"}));
  }
  // PENDING: the program reader and its relocation checks, then the loader
  // of `fire_prg_stub_current` or `fire_prg_stub_preceding`, replace this
  // answer; until then no packed program is built.
  return std::unexpected(not_available_yet("pack_fire_prg"));
}

}  // namespace vq::pack
