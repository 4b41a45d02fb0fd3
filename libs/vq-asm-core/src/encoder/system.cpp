/*
 * Turns the 68010 system instructions and the 68040 and 68060 cache, MMU, MOVE16 and LPSTOP
 * instructions into opcode and extension words appended to the assembler. Each encoder looks up a
 * base word by mnemonic, except for LPSTOP, then ORs the operand fields into it. The processor
 * entry points form a chain: the 68060 one takes what differs there and passes the rest to the
 * 68040 one, which passes its own rest to the 68030 encoder. The system entry point falls back to
 * the integer encoder in the same way. Problems go to the diagnostic sink, and a true result means
 * the mnemonic was claimed, not that words were emitted.
 */
#include "vq/assembler/system.hpp"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "encoder/form_rows.hpp"
#include "vq/assembler/ea_check.hpp"
#include "vq/assembler/ea_extension.hpp"
#include "vq/assembler/encoder.hpp"
#include "vq/assembler/instruction.hpp"
#include "vq/assembler/keywords.hpp"
#include "vq/assembler/section.hpp"
#include "vq/base/ascii.hpp"
#include "vq/m68k/cpu.hpp"

namespace vq::assembler {

namespace {

using OK = OperandKind;
using Cat = DiagnosticCategory;
using m68k::InstructionForm;
using m68k::OperandShape;

// Cache selections of bits 7-6.
constexpr unsigned kBothCaches = 0xC0;

std::uint16_t u16(unsigned v) { return static_cast<std::uint16_t>(v); }

// A statement that is not an instruction gets the shared empty list, so callers can bind a
// reference and test only the operand count.
const std::vector<AsmOperand>& operands_of(const AsmStatement& s) {
  static const std::vector<AsmOperand> kNone;
  const auto* insn = std::get_if<InstructionPayload>(&s.payload);
  return insn != nullptr ? insn->operands : kNone;
}

std::string_view mnemonic_of(const AsmStatement& s) {
  const auto* insn = std::get_if<InstructionPayload>(&s.payload);
  return insn != nullptr ? insn->mnemonic : std::string_view{};
}

// The message is moved into the diagnostic, which spans the whole statement rather than one
// operand.
void error(DiagnosticSink& sink, std::string_view file, const AsmStatement& s, std::string message) {
  push_diagnostic(sink, diag_error_owned(Cat::OperandError, file, s.start, s.end, std::move(message)));
}

// The opcode word of the first row of that name the predicate takes.
template <class Fits>
std::optional<std::uint16_t> row_word(std::string_view name, Fits fits, const AsmStatement& s, DiagnosticSink& sink,
                                      std::string_view file) {
  // An empty result makes the callers stop before their first emit_word, so no partial instruction
  // is left in the section.
  const auto row = detail::find_form_row(name, fits, s, sink, file);
  return row ? std::optional<std::uint16_t>(row->form->match) : std::nullopt;
}

std::optional<std::uint16_t> row_word(std::string_view name, const AsmStatement& s, DiagnosticSink& sink,
                                      std::string_view file) {
  return row_word(name, [](const InstructionForm&) { return true; }, s, sink, file);
}

// The 68040 and 68060 rows of names the 68030 shares (PFLUSH, PFLUSHA,
// PTESTR, PTESTW) are those without a command word.
bool without_command_word(const InstructionForm& f) { return f.ext_mask == 0; }

// The value of an #imm operand when it is an integer constant.
std::optional<std::int64_t> immediate_constant(const AsmOperand& o, const EvalContext& context) {
  // The expression pointer is tested along with the kind because LPSTOP passes its operand here
  // without checking it first. An expression that evaluates to something other than an integer
  // also gives no value.
  if (o.kind != OK::Immediate || !o.expr) return std::nullopt;
  const ExprValue v = eval_expr(context, *o.expr);
  if (v.kind != ExprValue::Kind::Int) return std::nullopt;
  return v.value;
}

// The register field of a general register (A/D bit 15, number 14-12).
std::optional<unsigned> general_register(const AsmOperand& o) {
  // The result is already in place for the extension word: D5 gives $5000 and A3 gives $8000 |
  // $3000 = $B000. The stack pointer has an operand kind of its own and is encoded as A7, $F000.
  switch (o.kind) {
    case OK::DataReg: return (o.reg & 7u) << 12;
    case OK::AddrReg: return 0x8000u | (o.reg & 7u) << 12;
    case OK::StackReg: return 0xF000u;
    default: return std::nullopt;
  }
}

bool is_general_register(const AsmOperand& o) { return general_register(o).has_value(); }

// Operand checks come before the row lookup, so a malformed statement emits nothing. The vector
// number fills the low three bits: with the BKPT opcode $4848, #5 gives $484D. A value that is no
// integer constant leaves the field zero.
void encode_bkpt(const AsmStatement& s, EvalContext& context, Assembler& a, DiagnosticSink& sink,
                 std::string_view file) {
  const auto& ops = operands_of(s);
  if (ops.empty()) return error(sink, file, s, "BKPT requires an operand");
  if (ops[0].kind != OK::Immediate || !ops[0].expr) return error(sink, file, s, "BKPT requires an immediate operand");
  const auto word = row_word("BKPT", s, sink, file);
  if (!word) return;
  const auto n = immediate_constant(ops[0], context);
  emit_word(a, u16(*word | (n ? static_cast<unsigned>(*n) & 7u : 0u)));
}

// Emits two words, the opcode and then the 16-bit displacement. The displacement is cut to its low
// half in two's complement, so #-8 becomes $FFF8.
void encode_rtd(const AsmStatement& s, EvalContext& context, Assembler& a, DiagnosticSink& sink,
                std::string_view file) {
  const auto& ops = operands_of(s);
  if (ops.empty()) return error(sink, file, s, "RTD requires an operand");
  if (ops[0].kind != OK::Immediate || !ops[0].expr) return error(sink, file, s, "RTD requires an immediate operand");
  const auto word = row_word("RTD", s, sink, file);
  if (!word) return;
  const auto d = immediate_constant(ops[0], context);
  emit_word(a, *word);
  emit_word(a, u16(d ? static_cast<std::uint64_t>(*d) & 0xFFFFu : 0u));
}

// Every control register name is taken under every CPU setting: a source
// written for one processor of the family assembles the same for another.
void encode_movec(const AsmStatement& s, Assembler& a, DiagnosticSink& sink, std::string_view file) {
  const auto& ops = operands_of(s);
  if (ops.size() < 2) return error(sink, file, s, "instruction requires 2 operands");
  // The position of the control register decides the direction: first means it is read into a
  // general register, second means it is written from one.
  const bool from_control = ops[0].kind == OK::SpecialReg;
  if (!from_control && ops[1].kind != OK::SpecialReg) {
    return error(sink, file, s, "MOVEC requires a control register operand");
  }
  const AsmOperand& control = from_control ? ops[0] : ops[1];
  const AsmOperand& general = from_control ? ops[1] : ops[0];
  const OperandShape first = from_control ? OperandShape::CtrlRegExt : OperandShape::GenRegExt;
  // MOVEC has one row for each direction, and the shape of the first operand tells them apart.
  const auto word = row_word("MOVEC", [first](const InstructionForm& f) { return f.operands[0] == first; }, s, sink,
                             file);
  if (!word) return;
  // An unknown control register is reported but leaves code at zero and encoding goes on, as it
  // does for a bad general register below. The statement then still takes its two words, and the
  // addresses after it do not move.
  std::uint16_t code = 0;
  if (const auto named = m68k::control_register_named(control.name)) {
    code = *named;
  } else {
    error(sink, file, s, fmt::format("unknown control register '{}'", control.name));
  }
  unsigned reg = 0;
  if (const auto r = general_register(general)) {
    reg = *r;
  } else {
    error(sink, file, s, "MOVEC GP operand must be Dn or An");
  }
  emit_word(a, *word);
  // The general register fills bits 15 to 12 and the control register code the bits below. For
  // MOVEC D1,VBR that is $1000 | $801 = $1801.
  emit_word(a, u16(reg | code));
}

void encode_moves(const AsmStatement& s, EvalContext& context, Assembler& a, AsmSymbolTable& symbols,
                  DiagnosticSink& sink, std::string_view file) {
  const auto* insn = std::get_if<InstructionPayload>(&s.payload);
  if (insn == nullptr) return;
  // Word size, code 1 in the two-bit size field, is the fallback. A statement without a size
  // suffix takes it silently, while a size other than byte, word or long is reported and then
  // encoded as a word.
  unsigned size = 1;
  if (insn->size == kSizeByte || insn->size == kSizeWord || insn->size == kSizeLong) {
    size = insn->size;
  } else if (insn->size != kSizeNone) {
    push_asm_diagnostic(sink, Cat::NonstandardSize, file, s.start, s.end, "instruction requires .B, .W, or .L size");
  }
  const auto& ops = insn->operands;
  if (ops.size() < 2) return error(sink, file, s, "instruction requires 2 operands");
  // A register first moves from the register to the other address space.
  const bool to_memory = is_general_register(ops[0]);
  // When both operands are registers the first one counts as the general register, and the second
  // then has to pass the memory-alterable check as the effective address.
  const AsmOperand& reg_op = to_memory ? ops[0] : ops[1];
  const AsmOperand& ea_op = to_memory ? ops[1] : ops[0];
  unsigned reg = 0;
  if (const auto r = general_register(reg_op)) {
    reg = *r;
  } else {
    error(sink, file, s, "MOVES GP operand must be Dn or An");
  }
  const auto word = row_word("MOVES", [](const InstructionForm& f) { return f.size == m68k::SizeRule::Standard; }, s,
                             sink, file);
  if (!word) return;
  const EaField f = check_ea_mode(ea_op, m68k::ea::kMemoryAlterable, context, sink, file);
  // The size goes in bits 7 to 6 and the effective address in the low six bits, so a long MOVES
  // adds 2 << 6 = $80 to the row's word.
  emit_word(a, u16(*word | size << 6 | f.bits()));
  // Bit 11 gives the direction and is set when the register is the source: MOVES.L D2,(A0) has the
  // command word $2000 | $0800 = $2800.
  emit_word(a, u16(reg | (to_memory ? 0x0800u : 0u)));
  // The address extension words follow the command word in the instruction stream, so this call
  // has to stay last.
  emit_ea_extension(ea_op, a, symbols, context, sink, file);
}

// Handles two forms, both with a postincrement source: one to another postincrement register and
// one to an absolute long address. The second operand picks the form, and each form has its own
// row in the table.
void encode_move16(const AsmStatement& s, EvalContext& context, Assembler& a, AsmSymbolTable& symbols,
                   DiagnosticSink& sink, std::string_view file) {
  const auto& ops = operands_of(s);
  if (ops.size() < 2) return error(sink, file, s, "instruction requires 2 operands");
  if (ops[0].kind != OK::AddrPostInc) return error(sink, file, s, "unsupported MOVE16 form");
  const unsigned x = ops[0].reg & 7u;
  if (ops[1].kind == OK::AddrPostInc) {
    const auto word = row_word(
        "MOVE16", [](const InstructionForm& f) { return f.operands[1] == OperandShape::GenRegExt; }, s, sink, file);
    if (!word) return;
    emit_word(a, u16(*word | x));
    // The destination register goes in a second word whose top bit is fixed to one: (A1)+ gives (8
    // | 1) << 12 = $9000.
    emit_word(a, u16((8u | (ops[1].reg & 7u)) << 12));
    return;
  }
  const auto word = row_word(
      "MOVE16",
      [](const InstructionForm& f) {
        return f.operands[0] == OperandShape::PostInc0 && f.operands[1] == OperandShape::AbsLong;
      },
      s, sink, file);
  if (!word) return;
  // Only the check matters here and its result is dropped: the opcode of this form has no
  // effective address field, since the row itself stands for the absolute long address emitted
  // below.
  check_ea_mode(ops[1], m68k::ea::kAbsL, context, sink, file);
  emit_word(a, u16(*word | x));
  emit_ea_extension(ops[1], a, symbols, context, sink, file);
}

// Emits three words whatever the operand is, so the size of the statement does not depend on its
// value. The last word holds the low 16 bits of the immediate.
void encode_lpstop(const AsmStatement& s, EvalContext& context, Assembler& a) {
  // LPSTOP has no row in the instruction-form table (the decoder reads no
  // $F800 word); its two words are the 68060's fixed opcode and command.
  constexpr std::uint16_t kLpstop = 0xF800;
  constexpr std::uint16_t kLpstopCommand = 0x01C0;
  const auto& ops = operands_of(s);
  const auto value = ops.empty() ? std::nullopt : immediate_constant(ops[0], context);
  emit_word(a, kLpstop);
  emit_word(a, kLpstopCommand);
  emit_word(a, u16(value ? static_cast<std::uint64_t>(*value) & 0xFFFFu : 0u));
}

// The cache instruction a spelling names: the rows that select a cache,
// by the decoder's spelling of each scope; CINV and CPUSH without a scope
// letter are the whole-cache forms.
std::optional<std::string> cache_row_name(std::string_view m) {
  // The spelling as written is tried first, then with an A added, so CINV is found as CINVA while
  // CINVL matches directly. The shape test is needed because the added letter can also form the
  // name of another instruction: PFLUSH becomes PFLUSHA, which selects no cache.
  for (std::string name : {std::string(m), std::string(m) + "A"}) {
    const InstructionForm* form = detail::first_form_named(name);
    if (form != nullptr && detail::has_operand_shape(*form, OperandShape::CacheSel6)) return name;
  }
  return std::nullopt;
}

// The 68010's additions this file encodes, told apart by the rows of the
// instruction-form table: BKPT by its vector, RTD as the return that frees
// a displacement, MOVEC by its control register, MOVES as the one that
// writes between an address space and a general register (CMP2 and CHK2,
// of the same shapes, only test).
enum class SystemForm : std::uint8_t { Breakpoint, ReturnAndFree, MoveControl, MoveSpace, Other };

// Judges by the first row of the name only. An unknown mnemonic and a known one outside these four
// groups both give no value, which the caller treats as Other.
std::optional<SystemForm> system_form(std::string_view mnemonic) {
  const InstructionForm* form = detail::first_form_named(mnemonic);
  if (form == nullptr) return std::nullopt;
  if (detail::has_operand_shape(*form, OperandShape::Vector3)) return SystemForm::Breakpoint;
  // The displacement is tested as well as the flow kind because RTS, RTE and RTR are returns too
  // but take no displacement.
  if (form->family.flow == m68k::FlowKind::Return && detail::has_operand_shape(*form, OperandShape::Disp16)) {
    return SystemForm::ReturnAndFree;
  }
  if (detail::has_operand_shape(*form, OperandShape::CtrlRegExt)) return SystemForm::MoveControl;
  if (form->operands[0] == OperandShape::Ea && form->operands[1] == OperandShape::GenRegExt &&
      form->family.writes_operands) {
    return SystemForm::MoveSpace;
  }
  return std::nullopt;
}

}  // namespace

// Returns true for the four system forms even when the operands were rejected, so a caller must
// look at the sink for errors. Everything else gets the integer encoder's answer.
bool encode_system_instruction(const AsmStatement& instruction, EvalContext& context, Assembler& a,
                               AsmSymbolTable& symbols, const AsmOptions& options, DiagnosticSink& sink,
                               std::string_view source_name) {
  MnemonicBuffer buffer;
  const std::string_view m = uppercase_mnemonic(mnemonic_of(instruction), buffer);
  switch (system_form(m).value_or(SystemForm::Other)) {
    case SystemForm::Breakpoint: encode_bkpt(instruction, context, a, sink, source_name); return true;
    case SystemForm::ReturnAndFree: encode_rtd(instruction, context, a, sink, source_name); return true;
    case SystemForm::MoveControl: encode_movec(instruction, a, sink, source_name); return true;
    case SystemForm::MoveSpace: encode_moves(instruction, context, a, symbols, sink, source_name); return true;
    case SystemForm::Other: break;
  }
  return encode_integer_instruction(instruction, context, a, symbols, options, sink, source_name);
}

bool encode_mc68060_instruction(const AsmStatement& instruction, EvalContext& context, Assembler& a,
                                AsmSymbolTable& symbols, const AsmOptions& options, DiagnosticSink& sink,
                                std::string_view source_name) {
  MnemonicBuffer buffer;
  const std::string_view m = uppercase_mnemonic(mnemonic_of(instruction), buffer);
  if (m == "LPSTOP") {
    encode_lpstop(instruction, context, a);
    return true;
  }
  // The MMU names must be caught before the 68040 fallback, which passes false for the processor
  // flag: it would refuse PLPAR and PLPAW and accept PTESTR and PTESTW.
  if (is_builtin_mmu_mnemonic(m)) return encode_builtin_mmu_instruction(instruction, m, true, a, sink, source_name);
  return encode_mc68040_instruction(instruction, context, a, symbols, options, sink, source_name);
}

bool encode_mc68040_instruction(const AsmStatement& instruction, EvalContext& context, Assembler& a,
                                AsmSymbolTable& symbols, const AsmOptions& options, DiagnosticSink& sink,
                                std::string_view source_name) {
  MnemonicBuffer buffer;
  const std::string_view m = uppercase_mnemonic(mnemonic_of(instruction), buffer);
  if (const auto row = cache_row_name(m)) {
    const auto word = row_word(*row, instruction, sink, source_name);
    if (word) {
      // The scope and cache bits are removed from the row's word because the callee ORs in its
      // own. A word of $F4D8, for example, splits into base $F400 and scope 3.
      encode_cache_instruction(instruction, u16(*word & ~0x18u & ~kBothCaches),
                               static_cast<std::uint8_t>((*word >> 3) & 3u), a, sink, source_name);
    }
    return true;
  }
  if (m == "MOVE16") {
    encode_move16(instruction, context, a, symbols, sink, source_name);
    return true;
  }
  if (is_builtin_mmu_mnemonic(m)) return encode_builtin_mmu_instruction(instruction, m, false, a, sink, source_name);
  return encode_mc68030_instruction(instruction, context, a, symbols, options, sink, source_name);
}

// Expects a base with its scope and cache bits clear, as bits can only be added here. A missing or
// unknown specifier leaves both caches selected and encoding goes on, whereas a wrong address
// operand emits nothing.
bool encode_cache_instruction(const AsmStatement& instruction, std::uint16_t base, std::uint8_t scope, Assembler& a,
                              DiagnosticSink& sink, std::string_view source_name) {
  const auto& ops = operands_of(instruction);
  const std::string_view written = mnemonic_of(instruction);
  const unsigned w = base | (scope & 3u) << 3;
  unsigned caches = kBothCaches;
  if (!ops.empty()) {
    const AsmOperand& specifier = ops[0];
    // A bare name such as DC reaches this point as an absolute address whose expression is a
    // single symbol, so the specifier is recognised by that shape.
    const bool plain_name = (specifier.kind == OK::Absolute || specifier.kind == OK::AbsShort) && specifier.expr &&
                            specifier.expr->kind == ExprKind::GlobalName;
    if (plain_name) {
      // The name is copied so that it can be upper-cased, which lets dc and DC match the same
      // entry.
      std::string name(specifier.expr->name);
      for (char& c : name) c = ascii_upper(c);
      static constexpr std::array<std::pair<std::string_view, unsigned>, 4> kCaches{
          {{"NC", 0x00}, {"DC", 0x40}, {"IC", 0x80}, {"BC", 0xC0}}};
      bool known = false;
      for (const auto& [cache, bits] : kCaches) {
        if (name == cache) {
          caches = bits;
          known = true;
        }
      }
      if (!known) {
        push_asm_diagnostic_owned(
            sink, Cat::UnknownMnemonic, source_name, specifier.start, specifier.end,
            fmt::format("unknown cache specifier '{}'; expected NC, DC, IC, or BC", name));
      }
    } else {
      push_asm_diagnostic(sink, Cat::UnknownMnemonic, source_name, specifier.start, specifier.end,
                          "cache specifier must be NC, DC, IC, or BC");
    }
  }
  // The whole-cache scope has no address register, so only the optional cache specifier may be
  // present.
  if (scope == kCacheAll) {
    if (ops.size() >= 2) {
      error(sink, source_name, instruction, fmt::format("{}: takes no address operand", written));
      return true;
    }
    emit_word(a, u16(w | caches));
    return true;
  }
  if (ops.size() > 2) {
    error(sink, source_name, instruction, fmt::format("{}: takes exactly one (An) address operand", written));
    return true;
  }
  // The line and page scopes need exactly two operands; with fewer, control falls to the error at
  // the end. Both (An) and plain An are taken. CPUSHL DC,(A2) combines $F420, scope 1 as $08, $40
  // and register 2 into $F46A.
  if (ops.size() == 2 && (ops[1].kind == OK::AddrInd || ops[1].kind == OK::AddrReg || ops[1].kind == OK::StackReg)) {
    const unsigned n = ops[1].kind == OK::StackReg ? 7u : ops[1].reg & 7u;
    emit_word(a, u16(w | caches | n));
    return true;
  }
  error(sink, source_name, instruction, fmt::format("{}: expected an (An) address-register operand", written));
  return true;
}

// Every path returns true, including the errors, so the caller never tries another encoder for the
// statement. The name in m must already be upper case.
bool encode_builtin_mmu_instruction(const AsmStatement& instruction, std::string_view m, bool mc68060, Assembler& a,
                                    DiagnosticSink& sink, std::string_view source_name) {
  const bool load_physical = m == "PLPAR" || m == "PLPAW";
  const bool test = m == "PTESTR" || m == "PTESTW";
  if (!is_builtin_mmu_mnemonic(m)) {
    error(sink, source_name, instruction, fmt::format("{}: not a built-in-MMU instruction", m));
    return true;
  }
  if (load_physical && !mc68060) {
    error(sink, source_name, instruction, fmt::format("{}: load-physical-address is a 68060-only instruction", m));
    return true;
  }
  if (test && mc68060) {
    error(sink, source_name, instruction, fmt::format("{}: hardware PTEST is not available on the 68060", m));
    return true;
  }
  // The predicate keeps out the 68030 rows of the same names, which need a command word that is
  // not emitted here.
  const auto word = row_word(m, without_command_word, instruction, sink, source_name);
  if (!word) return true;
  // These two flush all entries and have no register field; the other names carry an address
  // register in the low three bits.
  if (m == "PFLUSHA" || m == "PFLUSHAN") {
    emit_word(a, *word);
  } else {
    emit_an_opcode(instruction, *word, m, a, sink);
  }
  return true;
}

// Accepts (An), plain An and the stack pointer, which counts as register 7. A PFLUSH word of $F508
// with (A3) becomes $F50B. Any other operand, or none, is reported and emits nothing.
void emit_an_opcode(const AsmStatement& instruction, std::uint16_t base, std::string_view upper_mnemonic,
                    Assembler& a, DiagnosticSink& sink) {
  const auto& ops = operands_of(instruction);
  if (!ops.empty() && (ops[0].kind == OK::AddrInd || ops[0].kind == OK::AddrReg)) {
    emit_word(a, u16(base | (ops[0].reg & 7u)));
    return;
  }
  if (!ops.empty() && ops[0].kind == OK::StackReg) {
    emit_word(a, u16(base | 7u));
    return;
  }
  error(sink, a.source_name, instruction,
        fmt::format("{}: expected an (An) address-register indirect operand", upper_mnemonic));
}

// Compares whole names exactly, so lower-case spellings do not match and PFLUSH is not taken for
// PFLUSHA.
bool is_builtin_mmu_mnemonic(std::string_view name) {
  static constexpr std::array<std::string_view, 8> kNames{"PFLUSHN", "PFLUSH", "PFLUSHAN", "PFLUSHA",
                                                          "PTESTW",  "PTESTR", "PLPAW",    "PLPAR"};
  for (std::string_view n : kNames) {
    if (name == n) return true;
  }
  return false;
}

}  // namespace vq::assembler
