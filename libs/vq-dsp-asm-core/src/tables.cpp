/*
 * Looks up registers, condition codes, ALU operations and mnemonics by scanning the dsp56k name
 * tables. For the first three the position of a name is taken as its enum value, so table and enum
 * must keep the same order. Register names match in either case, but the other lookups compare
 * with lower-cased names and expect text that is already lower case.
 */
#include "vq/dsp_asm/tables.hpp"

#include <fmt/format.h>

#include <array>

#include "vq/dsp56k/names.hpp"

namespace vq::dsp_asm {

namespace {

using dsp56k::DspInstructionKind;
using Code = dsp56k::DspReg;

// The register variants' own names, by register code.
constexpr std::array<std::string_view, 26> kRegVariantNames = {
    "X0", "X1", "Y0", "Y1", "X",  "Y",  "A",   "B",  "A0",  "A1",  "A2", "B0", "B1",
    "B2", "R",  "N",  "M",  "Pc", "Sr", "Omr", "Sp", "Ssh", "Ssl", "La", "Lc", "Raw",
};

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool numbered(Code code) { return code == Code::Rn || code == Code::Nn || code == Code::Mn; }

}  // namespace

// Changes ASCII letters alone, whatever the locale; other bytes stay as they are.
std::string dsp_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A numbered register or Raw is shown with its index in brackets; a code past the end of the table
// gives "None".
std::string dsp_reg_debug_text(DspReg reg) {
  const auto code = static_cast<std::size_t>(reg.code);
  if (code >= kRegVariantNames.size()) return "None";
  if (numbered(reg.code) || reg.code == Code::Raw) return fmt::format("{}({})", kRegVariantNames[code], reg.index);
  return std::string(kRegVariantNames[code]);
}

std::optional<DspReg> parse_dsp_register(std::string_view name) {
  const auto& names = dsp56k::kDspRegisterNames;
  for (std::size_t code = 0; code < names.size(); ++code) {
    const auto reg = static_cast<Code>(code);
    if (numbered(reg)) {
      // A numbered register is its table letter and one digit from 0 to 7: "r3" gives index 3,
      // while "r8" fails the digit test.
      if (name.size() == 2 && equal_ignoring_case(name.substr(0, 1), names[code]) && name[1] >= '0' && name[1] <= '7') {
        return DspReg{reg, static_cast<std::uint8_t>(name[1] - '0')};
      }
    } else if (equal_ignoring_case(name, names[code])) {
      return DspReg{reg, 0};
    }
  }
  return std::nullopt;
}

bool is_dsp_address_register(std::string_view name) {
  const auto r = parse_dsp_register(name);
  return r && r->code == Code::Rn;
}

bool is_dsp_offset_register(std::string_view name) {
  const auto r = parse_dsp_register(name);
  return r && r->code == Code::Nn;
}

bool is_dsp_register(std::string_view name) { return parse_dsp_register(name).has_value(); }

std::optional<DspCondition> parse_dsp_condition_code(std::string_view text) {
  // "hs" and "lo" are second names for CC and CS, so they are tested apart from the table.
  if (text == "hs") return DspCondition::CC;
  if (text == "lo") return DspCondition::CS;
  const auto& names = dsp56k::kDspConditionNames;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (dsp_lower(names[i]) == text) return static_cast<DspCondition>(i);
  }
  return std::nullopt;
}

std::optional<dsp56k::DspAluOp> dsp_alu_operation_of(std::string_view text) {
  const auto& names = dsp56k::kDspAluNames;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (dsp_lower(names[i]) == text) return static_cast<dsp56k::DspAluOp>(i);
  }
  return std::nullopt;
}

// Exact table names are tried before the prefix forms, so a listed mnemonic that merely starts
// with "j" or "t" is not split. Otherwise the rest must be a condition code: "jhs" is Jcc with CC,
// "jslo" is Jscc with CS.
std::optional<DspMnemonicClass> classify_dsp_mnemonic(std::string_view text) {
  // Longer or shorter text skips the table scans but still reaches the prefix tests.
  if (text.size() >= 2 && text.size() <= 7) {
    for (const dsp56k::DspKindMnemonic& m : dsp56k::kDspKindMnemonics) {
      if (dsp_lower(m.mnemonic) == text) return DspMnemonicClass{DspMnemonicClass::Kind::Control, m.kind};
    }
    if (dsp_alu_operation_of(text)) return DspMnemonicClass{DspMnemonicClass::Kind::DataAlu};
  }
  if (text.starts_with("js")) {
    if (const auto cc = parse_dsp_condition_code(text.substr(2))) {
      return DspMnemonicClass{DspMnemonicClass::Kind::Jump, DspInstructionKind::Jscc, *cc, true};
    }
  }
  if (text.starts_with("j")) {
    if (const auto cc = parse_dsp_condition_code(text.substr(1))) {
      return DspMnemonicClass{DspMnemonicClass::Kind::Jump, DspInstructionKind::Jcc, *cc, false};
    }
  }
  if (text.starts_with("t")) {
    if (const auto cc = parse_dsp_condition_code(text.substr(1))) {
      return DspMnemonicClass{DspMnemonicClass::Kind::Transfer, DspInstructionKind::Tcc, *cc, false};
    }
  }
  return std::nullopt;
}

bool is_dsp_no_operand_mnemonic(std::string_view text) {
  const auto c = classify_dsp_mnemonic(text);
  // Depends on the enum order: control kinds with values 0 to 8 count as having no operands, so a
  // kind inserted among them changes the answer.
  return c && c->kind == DspMnemonicClass::Kind::Control && static_cast<std::uint8_t>(c->id) <= 8;
}

}  // namespace vq::dsp_asm
