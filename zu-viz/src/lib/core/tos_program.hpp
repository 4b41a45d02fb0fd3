// A loaded program as every stage after the loader sees it: the segments at
// the load base, its symbols, relocations and debug lines. Raw images are
// described by the same record. The loader itself is input/tos_loader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/input_kind.hpp"
#include "core/program_symbol.hpp"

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
  // Clear for a headerless image that nothing says begins with code: the
  // bytes an unpacker took out of a data container (a picture, a text, a
  // data file) have no entry point, and their first bytes are judged as any
  // stretch no flow reaches.
  bool code_at_text_start = true;

  friend bool operator==(const TosProgram&, const TosProgram&) = default;
};

}  // namespace zuviz
