// The rules of directive execution and instruction encoding that differ by
// dialect: one row per dialect, read by the assembler's passes (the parser
// reads the feature row of dialect.hpp instead).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "vq/assembler/dialect.hpp"

namespace vq::assembler {

// Positions 16 to 46 of the row, one byte each; the rest of the assembler
// names a rule by its position.
inline constexpr std::size_t kFirstRulePosition = 16;
inline constexpr std::size_t kRulePositions = 47;
inline constexpr std::size_t kRuleTrueIsOne = 19;           // a true comparison is 1, not -1
inline constexpr std::size_t kRuleNumberedSections = 24;    // SECTION 0-255 selects a fixed section
inline constexpr std::size_t kRuleCommonAsLabel = 26;       // .comm/.lcomm
inline constexpr std::size_t kRuleCommonFlag = 27;          // .comm marks the common flag too
inline constexpr std::size_t kRuleRecordInstructionStarts = 29;
inline constexpr std::size_t kRuleFailIsError = 30;
inline constexpr std::size_t kRuleModuleNeedsNoName = 31;  // MODULE with a name and DRI output
inline constexpr std::size_t kRuleAssertIsError = 32;

struct DialectRules {
  // The value of the predefined symbol __G2, in the Devpac family only.
  std::optional<std::int64_t> g2_value;
  std::array<std::uint8_t, kRulePositions - kFirstRulePosition> flags{};

  // The byte at a position of 16..46; 0 anywhere else.
  std::uint8_t at(std::size_t position) const {
    return position >= kFirstRulePosition && position < kRulePositions ? flags[position - kFirstRulePosition] : 0;
  }
  bool is_set(std::size_t position) const { return at(position) != 0; }
};

// A code beyond the table reads as vasm's row, as dialect_features does.
DialectRules dialect_rules(AsmDialect dialect);

}  // namespace vq::assembler
