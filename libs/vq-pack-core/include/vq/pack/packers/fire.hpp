// Pack-Fire: the "FIRE" container of 2.01 and 2.04, the 1.01 form with its
// "Fire" trailer, the backward stream both carry, its greedy packer, and the
// packed program that keeps a "FIRE" block behind the loader.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "vq/pack/registry.hpp"

namespace vq::pack {

inline constexpr std::uint32_t kFireMagic = 0x46495245;      // "FIRE"
inline constexpr std::uint32_t kFireV101Tag = 0x46697265;    // "Fire"
inline constexpr std::uint64_t kFireDefaultWindow = 0x2500;  // 9472
inline constexpr std::uint64_t kFireDefaultLimit = 0x4000000;

// The first four bytes read "FIRE"; false for a shorter input.
bool is_fire_magic(ByteSpan data);

// The total length and the unpacked length of a "FIRE" header, checked
// against the input.
struct FireHeader {
  std::uint32_t total_len = 0;
  std::uint32_t unpacked_len = 0;
  friend bool operator==(const FireHeader&, const FireHeader&) = default;
};
PackResult<FireHeader> parse_fire_header(ByteSpan data);
// The unpacked length of the 1.01 form (the word before the "Fire" tag).
PackResult<std::uint32_t> parse_fire_v101_trailer(ByteSpan data);
// At least 8 bytes ending with "Fire".
bool has_fire_v101_trailer(ByteSpan data);

PackResult<ByteVec> depack_fire(ByteSpan input, std::uint64_t limit = kFireDefaultLimit);
PackResult<ByteVec> depack_fire_v101(ByteSpan input, std::uint64_t limit = kFireDefaultLimit);

// The packed stream alone: 8-bit windows for the "FIRE" container, 32-bit
// windows (`word_mode`) for the 1.01 form.
PackResult<ByteVec> pack_fire(ByteSpan input, std::uint64_t window, bool word_mode = false);
PackResult<ByteVec> pack_fire_optimal(ByteSpan input, std::uint64_t window, bool word_mode = false);
ByteVec write_fire_header(ByteSpan stream, std::uint32_t unpacked_len);
ByteVec write_fire_v101_header(ByteSpan stream, std::uint32_t unpacked_len);
// The input packed into a "FIRE" container, or into the 1.01 form with
// `word_mode`, by the greedy or the optimal parse.
PackResult<ByteVec> pack_fire_container(ByteSpan input, std::uint64_t window, bool word_mode, bool optimal);
// The container builders: "FIRE" or the 1.01 form, greedy or optimal, with
// the window given (9472 when none) or the default one.
PackResult<ByteVec> pack_fire_data(ByteSpan input);
PackResult<ByteVec> pack_fire_data_optimal(ByteSpan input);
PackResult<ByteVec> pack_fire_data_window(ByteSpan input, std::optional<std::uint64_t> window);
PackResult<ByteVec> pack_fire_data_optimal_window(ByteSpan input, std::optional<std::uint64_t> window);
PackResult<ByteVec> pack_fire_v101_data(ByteSpan input);
PackResult<ByteVec> pack_fire_v101_data_optimal(ByteSpan input);
PackResult<ByteVec> pack_fire_v101_data_window(ByteSpan input, std::optional<std::uint64_t> window);
PackResult<ByteVec> pack_fire_v101_data_optimal_window(ByteSpan input, std::optional<std::uint64_t> window);
// The greedy parse's run count at `position`: the bytes after it equal to
// it, looked at while two bytes stay before the input's end or 69903 bytes
// on.
std::uint64_t fire_run_length_at(ByteSpan input, std::uint64_t position);

// Where a Pack-Fire loader puts its block, read from the loader's own
// fields: the loader text, the PC-relative load and its displacement.
std::optional<std::uint64_t> fire_prg_find_loader(ByteSpan input);
// Where the "FIRE" block of a Pack-Fire packed program starts, when the
// input is one: the loader text, the PC-relative load and its displacement,
// and "FIRE" at the block.
std::optional<std::uint64_t> fire_prg_find_payload(ByteSpan input);
bool is_fire_prg(ByteSpan input);
// The executable that was packed, byte for byte.
PackResult<ByteVec> depack_fire_prg(ByteSpan input);
// The block's lengths as metadata under the caller's version text;
// `UnknownFormat` for an input that is not a packed program.
PackResult<PackMetadata> identify_fire_prg(ByteSpan input, std::string_view version);
// The loaders of a release id ("2_01", "2.01", "201" and the same for 2.04):
// the current one with its block at 610, the preceding one at 574.
PackResult<ByteVec> fire_prg_stub_current(std::string_view release);
PackResult<ByteVec> fire_prg_stub_preceding(std::string_view release);
// The current loader of release 2_01.
PackResult<ByteVec> fire_prg_stub_default();
// The executable behind the release's loader: the "FIRE" block of the whole
// file (greedy, the given window or 9472), the block's length - 120 at 48
// and the file's length at 56.
PackResult<ByteVec> pack_fire_prg(ByteSpan program, std::string_view release, std::optional<std::uint64_t> window,
                                  bool preceding_loader);
PackResult<ByteVec> pack_fire_prg_current(ByteSpan program, std::string_view release,
                                          std::optional<std::uint64_t> window);

}  // namespace vq::pack
