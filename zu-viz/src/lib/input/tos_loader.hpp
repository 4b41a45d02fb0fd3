// GEMDOS executables (.PRG, .TOS, .TTP, .APP and the program inside a CPX
// module) as the disassembler sees them: the 28-byte header, the text, data
// and bss segments at a load base, the symbol table, the relocation table and
// the line records that some assemblers append as Amiga-style debug hunks.
// Raw images are described by the same record so that every later stage sees
// one shape. The loader only reads; it never changes the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/dis_error.hpp"
#include "core/tos_program.hpp"
#include "input/program_symbols.hpp"
#include "input/sniff.hpp"

namespace zuviz {

// Loads a GEMDOS program at `load_base`. Fails only on a short file or a
// wrong magic word; a broken relocation stream, symbol table or debug area
// keeps what could be read.
std::expected<TosProgram, DisError> parse_tos_program(std::span<const std::uint8_t> bytes,
                                                      std::uint32_t load_base);

// The record of a headerless image of `size` bytes at `load_base`: one text
// segment, nothing else.
TosProgram raw_image_program(std::uint32_t load_base, std::uint32_t size);

// The header of a GEMDOS program found inside another file. Only `valid`
// counts when it is false.
struct EmbeddedPrgHeader {
  std::uint32_t text_size = 0;
  std::uint32_t data_size = 0;
  std::uint32_t bss_size = 0;
  std::uint32_t sym_size = 0;
  std::uint32_t reserved = 0;
  std::uint32_t prgflags = 0;
  std::uint16_t absflag = 0;
  bool valid = false;

  friend bool operator==(const EmbeddedPrgHeader&, const EmbeddedPrgHeader&) = default;
};

// Whether a complete, plausible GEMDOS program starts at `offset`: sane
// sizes and fields, all of text and data present, and a first instruction
// that decodes on the 68000.
EmbeddedPrgHeader probe_embedded_tos_header(std::span<const std::uint8_t> bytes,
                                            std::size_t offset);

// The program flags word, spelled out for header views.
struct PrgFlags {
  std::string_view protection;  // "private", "global", "super", "readable" or "other"
  std::uint32_t raw = 0;
  std::uint32_t min_tt_ram = 0;  // bytes
  bool fastload = false;
  bool tt_ram_load = false;
  bool tt_ram_malloc = false;
  bool bit3 = false;
  bool shared_text = false;
  bool other_flags = false;  // any of bits 8-11 or 13-27
  std::uint8_t tt_ram_units = 0;

  friend bool operator==(const PrgFlags&, const PrgFlags&) = default;
};

PrgFlags decode_prgflags(std::uint32_t flags);

}  // namespace zuviz
