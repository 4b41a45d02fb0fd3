// The tokenised STOS BASIC source of a compiled program (`--stos-source`):
// the variables in the order the source first mentions them, which is the
// order of their slots in the compiled program.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/stos_source_program.hpp"

namespace zuviz {

// The first bytes of a tokenised program as the STOS editor saves it.
inline constexpr std::string_view kStosSourceMagic = "Marvendolt";
// Where the first line starts.
inline constexpr std::size_t kStosSourceLinesStart = 78;

class StosSourceError {
 public:
  enum class Kind : std::uint8_t { NotTokenized, CutShort };

  static StosSourceError not_tokenized() { return StosSourceError(Kind::NotTokenized, 0); }
  static StosSourceError cut_short(std::uint64_t offset) { return StosSourceError(Kind::CutShort, offset); }

  Kind kind() const { return kind_; }
  std::uint64_t offset() const { return offset_; }  // CutShort only

  friend bool operator==(const StosSourceError&, const StosSourceError&) = default;

 private:
  StosSourceError(Kind kind, std::uint64_t offset) : kind_(kind), offset_(offset) {}

  Kind kind_;
  std::uint64_t offset_;
};

// The one-line display text of the error.
std::string fmt_stos_source_error(const StosSourceError& error);

// Reads the whole file of a tokenised program.
std::expected<StosSourceProgram, StosSourceError> parse_stos_source_variables(
    std::span<const std::uint8_t> bytes);

// The bytes a variable's slot takes: 4, or 8 for a floating-point variable
// (a name ending in '#') that is no array.
std::uint32_t source_variable_slot_size(const SourceVariable& variable);

// Slot offset -> display name ("{}()" for an array), the slots following one
// another from `first_slot` in variable order.
std::map<std::uint32_t, std::string> source_variable_slot_map(std::span<const SourceVariable> variables,
                                                              std::uint32_t first_slot);

// The same with the first slot at `base` - 2 (0 below 2).
std::map<std::uint32_t, std::string> source_variable_slot_map_from_base(std::span<const SourceVariable> variables,
                                                                        std::uint32_t base);

}  // namespace zuviz
