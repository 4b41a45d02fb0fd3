// One symbol of a program's symbol table, its value moved to the guest
// address at the load base. The table readers live in input/program_symbols.
#pragma once

#include <cstdint>
#include <string>

namespace zuviz {

enum class SymbolSegment : std::uint8_t { Text = 0, Data = 1, Bss = 2, Abs = 3, Unknown = 4 };

struct ProgramSymbol {
  std::string name;  // never empty
  std::uint32_t value = 0;
  std::uint16_t type_word = 0;  // as stored
  bool global = false;
  SymbolSegment segment = SymbolSegment::Unknown;

  friend bool operator==(const ProgramSymbol&, const ProgramSymbol&) = default;
};

}  // namespace zuviz
