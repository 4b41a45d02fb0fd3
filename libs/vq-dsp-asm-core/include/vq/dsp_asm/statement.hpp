// Parsed DSP56001 statements: labels, directives and instructions with their
// operand groups. The parser checks no mnemonic and evaluates nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vq/dsp_asm/diagnostics.hpp"
#include "vq/dsp_asm/expr.hpp"
#include "vq/dsp_asm/lexer.hpp"

namespace vq::dsp_asm {

enum class DspAsmSpace : std::uint8_t { P = 0, X = 1, Y = 2, L = 3, None = 255 };

// p, x, y or l in either case.
std::optional<DspAsmSpace> parse_dsp_space(std::string_view name);

enum class DspForce : std::uint8_t { None = 0, Short = 1, Long = 2 };

enum class DspEaMode : std::uint8_t { Indirect, PreDec, PostInc, PostDec, PostIncN, PostDecN, Indexed };

struct DspEa {
  DspEaMode mode = DspEaMode::Indirect;
  std::uint8_t n = 0;  // the address register's number
  friend bool operator==(const DspEa&, const DspEa&) = default;
};

struct DspOperandRegister {
  std::string name;  // as written
};
struct DspOperandImmediate {
  DspForce force = DspForce::None;
  DspExpr value;
};
struct DspOperandMemory {
  DspAsmSpace space = DspAsmSpace::None;
  DspForce force = DspForce::None;
  std::variant<DspEa, DspExpr> target;  // Ea or Absolute
};
struct DspOperandExpression {
  DspExpr value;
};
using DspOperand = std::variant<DspOperandRegister, DspOperandImmediate, DspOperandMemory, DspOperandExpression>;
using DspOperandGroup = std::vector<DspOperand>;

struct DspStmtEqu {
  DspExpr value;
};
struct DspStmtOrg {
  DspAsmSpace space = DspAsmSpace::P;
  DspExpr address;
};
struct DspStmtDc {
  DspAsmSpace space = DspAsmSpace::None;
  std::vector<DspExpr> values;
};
struct DspStmtDs {
  DspAsmSpace space = DspAsmSpace::None;
  DspExpr count;
};
struct DspStmtDsm {
  DspAsmSpace space = DspAsmSpace::None;
  DspExpr count;
};
struct DspStmtBsc {
  DspAsmSpace space = DspAsmSpace::None;
  DspExpr count;
  DspExpr fill;
};
struct DspStmtAlign {
  DspExpr boundary;
};
struct DspStmtRsSet {
  std::optional<DspExpr> value;
};
struct DspStmtRs {
  DspExpr count;
};
struct DspStmtEnd {};
struct DspStmtListingControl {};
struct DspStmtLabelOnly {};
struct DspStmtInstruction {
  std::string mnemonic;  // lower-cased
  std::vector<DspOperandGroup> groups;
};

// In DspStatementKind's order: Equ 0 to Instruction 12.
using DspStatementKind = std::variant<DspStmtEqu, DspStmtOrg, DspStmtDc, DspStmtDs, DspStmtDsm, DspStmtBsc, DspStmtAlign,
                                      DspStmtRsSet, DspStmtRs, DspStmtEnd, DspStmtListingControl, DspStmtLabelOnly,
                                      DspStmtInstruction>;

struct DspStatement {
  std::optional<std::string> label;
  DspStatementKind kind;
  std::uint32_t line = 0;
};

// Lower-cased word, one leading "." ignored.
bool is_dsp_directive_word(std::string_view word);
bool is_dsp_listing_control_word(std::string_view word);

std::vector<DspStatement> dsp_parse_source(std::string_view text, std::string_view source_name, DspDiagnosticSink& sink);
std::vector<DspStatement> dsp_parse_statement(std::span<const DspToken> tokens, std::string_view source_name,
                                              DspDiagnosticSink& sink);

}  // namespace vq::dsp_asm
