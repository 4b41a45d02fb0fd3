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

#include "input/program_symbols.hpp"
#include "input/sniff.hpp"
#include "core/dis_error.hpp"

namespace zuviz {

inline constexpr std::size_t kTosHeaderSize = 28;
inline constexpr std::uint16_t kTosMagic = 0x601A;
inline constexpr std::uint32_t kMintMarker = 0x4D694E54;  // "MiNT"

// One line record of a LINE or HCLN debug hunk.
struct DebugLine {
  std::string file;  // printable ASCII; other bytes became '_'
  std::uint32_t line = 0;
  std::uint32_t address = 0;  // load base applied, wrapping in 32 bits

  friend bool operator==(const DebugLine&, const DebugLine&) = default;
};

// A loaded program. Segment ends saturate at $FFFFFFFF instead of wrapping;
// relocation and line addresses wrap in 32 bits.
struct TosProgram {
  std::vector<ProgramSymbol> symbols;
  // The address of every relocated long, in stream order. Entries may point
  // outside the text and data segments; consumers check ranges.
  std::vector<std::uint32_t> relocs;
  std::vector<DebugLine> debug_lines;
  std::uint32_t text_start = 0;
  std::uint32_t text_end = 0;
  std::uint32_t data_start = 0;
  std::uint32_t data_end = 0;
  std::uint32_t bss_start = 0;
  std::uint32_t bss_end = 0;
  // Why the symbol area was not read, when it was not.
  std::optional<std::string_view> symtab_discard;
  std::uint32_t text_size = 0;
  std::uint32_t data_size = 0;
  std::uint32_t bss_size = 0;
  std::uint32_t sym_size = 0;
  std::uint32_t prgflags = 0;
  std::uint32_t reserved = 0;
  bool has_relocs = false;  // the header's absflag is 0
  // Where generated label numbers count from; the text start for programs.
  std::uint32_t load_base = 0;
  bool dvp_table = false;
  InputKind kind = InputKind::Tos;

  friend bool operator==(const TosProgram&, const TosProgram&) = default;
};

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
