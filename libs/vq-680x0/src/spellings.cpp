#include "vq/m68k/spellings.hpp"

#include <array>

#include "fpu/fpu_tables.hpp"
#include "vq/m68k/forms.hpp"
#include "vq/m68k/fpu.hpp"

namespace vq::m68k {
namespace {

struct GluedStem {
  std::string_view stem;
  std::string_view letters;
};

// The stems GNU-style sources glue a size letter to, with the letters each
// takes. These are what the sources write, which is more than the forms'
// sizes (MOVEM with B or X): whether the size fits is the encoder's
// question, not the reader's.
constexpr std::array<GluedStem, 58> kGluedStems{{
    {"OR", "BWL"},     {"MOVE", "BWL"},   {"CLR", "BWL"},    {"ADD", "BWL"},     {"SUB", "BWL"},
    {"AND", "BWL"},    {"ORI", "BWL"},    {"EOR", "BWL"},    {"NOT", "BWL"},     {"CMP", "BWL"},
    {"TST", "BWL"},    {"NEG", "BWL"},    {"LSL", "BWL"},    {"LSR", "BWL"},     {"ASL", "BWL"},
    {"ASR", "BWL"},    {"ROL", "BWL"},    {"ROR", "BWL"},    {"ROXL", "BWL"},    {"ROXR", "BWL"},
    {"NEGX", "BWL"},   {"ADDQ", "BWL"},   {"ADDX", "BWL"},   {"ADDI", "BWL"},    {"SUBQ", "BWL"},
    {"SUBX", "BWL"},   {"SUBI", "BWL"},   {"ANDI", "BWL"},   {"EORI", "BWL"},    {"CMPI", "BWL"},
    {"CMP2", "BWL"},   {"CMPM", "BWL"},   {"MULU", "BWL"},   {"MULS", "BWL"},    {"DIVU", "BWL"},
    {"DIVS", "BWL"},   {"ADDA", "WL"},    {"SUBA", "WL"},    {"CMPA", "WL"},     {"MOVEA", "WL"},
    {"MOVEP", "WL"},   {"LINK", "WL"},    {"PEA", "WL"},     {"EXT", "WL"},      {"LEA", "L"},
    {"EXTB", "L"},     {"SWAP", "L"},     {"MOVEM", "BWLX"}, {"FADD", "BWLSDXP"}, {"FSUB", "BWLSDXP"},
    {"FMUL", "BWLSDXP"}, {"FDIV", "BWLSDXP"}, {"FCMP", "BWLSDXP"}, {"FMOVE", "BWLSDXP"},
    {"FABS", "BWLSDX"}, {"FNEG", "BWLSDX"}, {"FSQRT", "BWLSDX"}, {"FMOVEM", "BWLSDX"},
}};

// Short names of MOVEQ and MOVEM, size included.
constexpr std::array<std::pair<std::string_view, GluedSpelling>, 5> kShortSpellings{{
    {"MOVQ", {"MOVEQ", 'L'}},
    {"MOVE.Q", {"MOVEQ", 'L'}},
    {"MOVMB", {"MOVEM", 'B'}},
    {"MOVMW", {"MOVEM", 'W'}},
    {"MOVML", {"MOVEM", 'L'}},
}};

// The 68881/68882's instructions that the operation code of the general
// form does not name.
constexpr std::array<std::string_view, 4> kFpuControlMnemonics{"FMOVEM", "FNOP", "FSAVE", "FRESTORE"};

// The operation codes below $40 are the 68881/68882's own; from $40 on
// the 68040's rounding forms follow.
constexpr std::uint8_t kFirstRoundingOperation = 0x40;

bool is_true_or_false(unsigned condition) { return condition < 2; }

}  // namespace

std::optional<unsigned> branch_condition_named(std::string_view suffix) {
  if (const auto c = condition_named(suffix)) return c;
  static constexpr std::array<std::pair<std::string_view, Condition>, 6> kOtherNames{{
      {"Z", Condition::EQ}, {"ZE", Condition::EQ}, {"S", Condition::EQ}, {"SE", Condition::EQ},
      {"NZ", Condition::NE}, {"NS", Condition::NE},
  }};
  for (const auto& [name, condition] : kOtherNames) {
    if (name == suffix) return static_cast<unsigned>(condition);
  }
  return std::nullopt;
}

bool is_branch_spelling(std::string_view name) {
  // A jump's condition: T and F make no jump of their own.
  const auto jump_condition = [](std::string_view suffix) {
    const auto c = condition_named(suffix);
    return c && !is_true_or_false(*c);
  };
  const auto always = [](std::string_view suffix) { return suffix == "RA" || suffix == "SR"; };
  if (name.starts_with("JB")) {
    const std::string_view suffix = name.substr(2);
    if (jump_condition(suffix) || always(suffix)) return true;
  }
  if (name.starts_with('J')) {
    const std::string_view suffix = name.substr(1);
    return jump_condition(suffix) || always(suffix) || suffix == "MP";
  }
  if (name.starts_with('B')) {
    const std::string_view suffix = name.substr(1);
    return branch_condition_named(suffix).has_value() || always(suffix);
  }
  return false;
}

std::string_view glued_size_letters_of(std::string_view stem) {
  for (const GluedStem& s : kGluedStems) {
    if (s.stem == stem) return s.letters;
  }
  return {};
}

std::optional<GluedSpelling> glued_spelling(std::string_view name) {
  for (const auto& [spelling, glued] : kShortSpellings) {
    if (spelling == name) return glued;
  }
  if (name.size() < 2) return std::nullopt;
  const std::string_view stem = name.substr(0, name.size() - 1);
  const char letter = name.back();
  for (const GluedStem& s : kGluedStems) {
    if (s.stem == stem && s.letters.find(letter) != std::string_view::npos) return GluedSpelling{s.stem, letter};
  }
  return std::nullopt;
}

bool is_68881_mnemonic(std::string_view name) {
  for (const detail::FpuOperation& op : detail::kFpuOperations) {
    if (op.first < kFirstRoundingOperation && op.name == name) return true;
  }
  for (const std::string_view m : kFpuControlMnemonics) {
    if (m == name) return true;
  }
  for (const auto* family : {&detail::kFbccNames, &detail::kFsccNames, &detail::kFdbccNames, &detail::kFtrapccNames}) {
    for (const std::string_view m : *family) {
      if (m == name) return true;
    }
  }
  return false;
}

}  // namespace vq::m68k
