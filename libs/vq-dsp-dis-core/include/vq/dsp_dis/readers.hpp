// Reading DSP program files into a DspProgram: word listings, cooked
// binaries, .lod texts, headerless word images and P56 binaries, and the
// dispatch by input format.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "vq/dsp_dis/program.hpp"

namespace vq::dsp_dis {

// Reads `bytes` in `format`; the origin places a headerless image (formats
// 0 to 2) and plays no part otherwise. The two text formats must be UTF-8.
std::expected<DspProgram, DspReadError> read_dsp_program(std::span<const std::uint8_t> bytes, std::uint32_t origin,
                                                         DspInputFormat format);

// The format of a DSP file that no option names: by the extension of the
// name's last component (.out, .lod, .p56, .dsp, any case), else by the
// first 512 bytes (a NUL byte: cooked; a first non-blank line starting "_":
// LOD, or a record letter, a blank and a hexadecimal digit: word listing),
// else cooked. Always one of 3 to 6.
DspInputFormat guess_dsp_file_format(std::string_view file_name, std::span<const std::uint8_t> bytes);

// Each group of three bytes, most significant first, is the word at origin,
// origin + 1, ... of `space`; the image must end by $FFFF.
std::expected<DspProgram, DspReadError> read_raw_dsp_image(std::span<const std::uint8_t> bytes, std::uint32_t origin,
                                                           DspMemorySpace space);

// Blocks of (space, load address, count, words), 24-bit big-endian fields.
std::expected<DspProgram, DspReadError> read_p56_program(std::span<const std::uint8_t> bytes);

// "P|X|Y address word" and "I|F value name" lines.
std::expected<DspProgram, DspReadError> read_dsp_word_listing(std::string_view text);

// A 28-byte header of block offsets, lengths and the entry, then blocks of
// 24-bit words padded to 32 bits.
std::expected<DspProgram, DspReadError> read_cooked_dsp_binary(std::span<const std::uint8_t> bytes);

// One cooked block into `words` from address 0; nothing for an absent
// block (offset or length 0).
std::expected<void, DspReadError> read_cooked_block(std::span<const std::uint8_t> bytes, std::uint32_t offset,
                                                    std::uint32_t length, DspWordMap& words);

// _DATA, _BLOCKDATA, _START and _SYMBOL records with their body lines.
std::expected<DspProgram, DspReadError> read_dsp_lod(std::string_view text);

// The same read, adding to `steps` what it cost: one step per line, per
// token, per run of words a block or a data word cuts, replaces or lays
// down, and per word stored in the program. A block costs the runs it
// covers, not the words it counts, so a text of many blocks over the same
// words costs its lines, and the words the program ends with once.
std::expected<DspProgram, DspReadError> read_dsp_lod_counting(std::string_view text, std::uint64_t& steps);

// The .lod reader's state between lines.
struct LodNone {
  friend bool operator==(const LodNone&, const LodNone&) = default;
};
struct LodData {
  DspMemorySpace space = DspMemorySpace::P;
  std::uint32_t address = 0;
  friend bool operator==(const LodData&, const LodData&) = default;
};
// A _BLOCKDATA record whose fill word is on the next body line.
struct BlockPending {
  DspMemorySpace space = DspMemorySpace::P;
  std::uint32_t address = 0;
  std::uint32_t count = 0;
  friend bool operator==(const BlockPending&, const BlockPending&) = default;
};
struct LodSymbols {
  DspSymbolSpace space = DspSymbolSpace::P;
  friend bool operator==(const LodSymbols&, const LodSymbols&) = default;
};
using LodMode = std::variant<LodNone, LodData, BlockPending, LodSymbols>;

// A hexadecimal field: an optional "+" and hexadecimal digits. `line_index`
// counts from 0; the error carries the line number.
std::expected<std::uint32_t, DspReadError> parse_listing_hex_field(std::optional<std::string_view> token,
                                                                   std::size_t line_index, std::string_view field,
                                                                   std::uint32_t maximum);
std::expected<std::uint32_t, DspReadError> parse_lod_hex_field(std::optional<std::string_view> token,
                                                               std::size_t line_index, std::string_view field,
                                                               std::uint32_t maximum);
std::expected<std::uint32_t, DspReadError> parse_lod_blockdata_count(std::optional<std::string_view> token,
                                                                     std::size_t line_index);

}  // namespace vq::dsp_dis
