// Operation statements: an instruction or a macro call, told apart later.
#include <algorithm>
#include <array>

#include "vq/assembler/conditions.hpp"
#include "vq/assembler/dispatch.hpp"
#include "vq/assembler/ea.hpp"
#include "vq/assembler/keywords.hpp"

namespace vq::assembler {

namespace {

struct Stem {
  std::string_view stem;
  std::string_view letters;
};

// The mnemonics that take a size letter glued to them in GAS sources.
constexpr std::array<Stem, 58> kGluedStems{{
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

constexpr std::array<std::string_view, 42> kFpuNames{
    "FABS",    "FACOS",   "FADD",    "FASIN",   "FATAN",   "FATANH",   "FCMP",    "FCOS",    "FCOSH",
    "FDIV",    "FETOX",   "FETOXM1", "FGETEXP", "FGETMAN", "FINT",     "FINTRZ",  "FLOG10",  "FLOG2",
    "FLOGN",   "FLOGNP1", "FMOD",    "FMOVE",   "FMOVEM",  "FMUL",     "FNEG",    "FNOP",    "FREM",
    "FRESTORE", "FSAVE",  "FSCALE",  "FSGLDIV", "FSGLMUL", "FSIN",     "FSINCOS", "FSINH",   "FSQRT",
    "FSUB",    "FTAN",    "FTANH",   "FTENTOX", "FTST",    "FTWOTOX"};

}  // namespace

std::optional<GluedSize> glued_size_letters(std::string_view n) {
  if (n == "MOVQ" || n == "MOVE.Q") return GluedSize{"MOVEQ", kSizeLong};
  if (n == "MOVMB") return GluedSize{"MOVEM", kSizeByte};
  if (n == "MOVMW") return GluedSize{"MOVEM", kSizeWord};
  if (n == "MOVML") return GluedSize{"MOVEM", kSizeLong};
  if (n.size() < 3 || n.size() > 7) return std::nullopt;
  const std::string_view stem = n.substr(0, n.size() - 1);
  const char letter = n.back();
  for (const Stem& s : kGluedStems) {
    if (s.stem == stem && s.letters.find(letter) != std::string_view::npos) {
      return GluedSize{s.stem, size_code_of_letter(letter)};
    }
  }
  return std::nullopt;
}

bool is_fpu_mnemonic(std::string_view n) {
  if (std::find(kFpuNames.begin(), kFpuNames.end(), n) != kFpuNames.end()) return true;
  for (std::string_view prefix : {std::string_view("FB"), std::string_view("FS"), std::string_view("FDB"),
                                  std::string_view("FTRAP")}) {
    if (fpcc_suffix_condition(n, prefix) && n.size() > prefix.size()) return true;
  }
  return false;
}

AsmStatement build_operation_statement(AsmParser& p, DiagnosticSink& sink, std::string_view resolved,
                                       std::string_view mnemonic, std::uint8_t size, std::uint32_t start) {
  p.fpu_instruction = is_fpu_mnemonic(resolved);
  p.wide_char_literals = !is_instruction_name(p, resolved);
  p.instruction_operands = !p.wide_char_literals;
  InstructionPayload op;
  op.operands = parse_operand_list(p, sink);
  p.fpu_instruction = false;
  p.wide_char_literals = false;
  p.instruction_operands = false;
  const AsmToken& after = p.current();
  op.end_start = after.start;
  op.end_end = after.end;
  op.mnemonic = mnemonic;
  op.size = size;
  const std::uint32_t end = p.cursor == 0 ? start : std::max(start, p.at(p.cursor - 1).end);
  AsmStatement s(StatementKindCode::Instruction, start, end);
  s.payload = std::move(op);
  return s;
}

}  // namespace vq::assembler
