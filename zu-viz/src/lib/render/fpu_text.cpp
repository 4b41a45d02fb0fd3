#include "render/fpu_text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <span>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/text_fields.hpp"
#include "labels/symbol_labels.hpp"
#include "input/data_like.hpp"
#include "render/dialects.hpp"
#include "render/ea_syntax.hpp"
#include "render/insn_text.hpp"
#include "render/operand_values.hpp"
#include "vq/base/bytes.hpp"
#include "vq/m68k/fpu.hpp"

namespace zuviz {
namespace {

namespace m = vq::m68k;
using m::Operand;

// The suffix of the forms whose size the record does not carry as a data
// format: control registers are moved as longs, data registers as extended.
constexpr std::uint8_t kLongCode = 2;
constexpr std::uint8_t kExtendedCode = 5;
constexpr std::uint8_t kByteCode = 0;
constexpr std::uint8_t kWordCode = 1;
constexpr std::uint8_t kNoSize = 0xFF;
constexpr std::uint8_t kFtst = 0x3A;

std::uint8_t suffix_code(const m::FpuInstruction& fpu, const m::DecodedInstruction& insn,
                         ListingDialect dialect) {
  const bool condition_sizes = dialect_fpu_condition_sizes(dialect);
  switch (fpu.kind()) {
    case 4: return kLongCode;
    case 5: return kExtendedCode;
    case 6:
      if (std::get<m::FpuBranch>(fpu.form).long_displacement) return kLongCode;
      return condition_sizes ? kWordCode : kNoSize;
    case 7: return condition_sizes ? kByteCode : kNoSize;
    case 8: return condition_sizes ? kWordCode : kNoSize;
    default: return size_code(insn);
  }
}

// Operand forms the assembler cannot be made to encode as they were read:
// words the decoder left raw, and PC-indexed forms (the integer writer
// reckons their target from the word after the opcode; here the command
// word lies between). The indexed forms of the full extension word are
// written, or refused, by the same rules as the integer instructions'.
bool operand_refused(const Operand& op) { return op.is<m::RawWord>() || op.is<m::PcIdx>(); }

// The effective-address operand of a kind that has one, except an
// immediate source.
const Operand* checked_operand(const m::FpuInstruction& fpu) {
  return std::visit(
      [](const auto& f) -> const Operand* {
        using T = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<T, m::FpuSourceOp>) {
          return std::get_if<Operand>(&f.source);
        } else if constexpr (std::is_same_v<T, m::FpuStore>) {
          return &f.dest;
        } else if constexpr (std::is_same_v<T, m::FpuControlMove> || std::is_same_v<T, m::FpuMultipleMove> ||
                             std::is_same_v<T, m::FpuSet> || std::is_same_v<T, m::FpuSave> ||
                             std::is_same_v<T, m::FpuRestore>) {
          return &f.operand;
        } else {
          return nullptr;
        }
      },
      fpu.form);
}

bool single_control_register(std::uint8_t mask) {
  return mask == m::kFpcrBit || mask == m::kFpsrBit || mask == m::kFpiarBit;
}

// The encoding tests of the forms whose command word holds more than the
// record keeps; a failure means data words.
bool encoding_reproducible(const m::FpuInstruction& fpu, std::uint16_t command,
                           bool processor_takes_rounding_forms) {
  return std::visit(
      [command, processor_takes_rounding_forms](const auto& f) {
        using T = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<T, m::FpuRegisterOp> || std::is_same_v<T, m::FpuSourceOp>) {
          // The 68040's single- and double-rounding operations are written
          // when the listing's processor can follow the code to a 68040
          // (the directive then names it), or is one; an assembler set to
          // an earlier processor refuses them.
          return f.operation < 0x40 || processor_takes_rounding_forms;
        } else if constexpr (std::is_same_v<T, m::FpuMultipleMove>) {
          if (f.dynamic) return true;
          const bool predecrement = f.operand.template is<m::AddrPreDec>();
          const unsigned expected = 0xC000u + (f.to_memory ? 0x2000u : 0u) + (predecrement ? 0u : 0x1000u) + f.list;
          return command == expected;
        } else if constexpr (std::is_same_v<T, m::FpuControlMove>) {
          // An immediate source of several registers carries one long per
          // register, and the record keeps the last only.
          if (f.operand.template is<m::Immediate>() && !single_control_register(f.mask)) return false;
          return (command & 0x03FFu) == 0;
        } else if constexpr (std::is_same_v<T, m::FpuSet> || std::is_same_v<T, m::FpuDecrementBranch> ||
                             std::is_same_v<T, m::FpuTrap>) {
          return command < 0x40;
        } else {
          return true;
        }
      },
      fpu.form);
}

// No assembler writes a branch to an odd address or out of the address
// space.
bool branch_target_refused(std::uint32_t address, std::uint32_t target) {
  const auto distance = static_cast<std::int32_t>(target - address);
  const std::int64_t reached = std::int64_t{address} + distance;
  return (target & 1u) != 0 || reached < 0 || reached > std::int64_t{0xFFFFFFFF};
}

std::vector<std::uint8_t> collect_fp_register_names(std::uint8_t mask) {
  std::vector<std::uint8_t> registers;
  for (std::uint8_t reg = 0; reg < 8; ++reg) {
    if ((mask & (0x80u >> reg)) != 0) registers.push_back(reg);
  }
  return registers;
}

std::uint8_t mirrored(std::uint8_t mask) {
  std::uint8_t out = 0;
  for (unsigned bit = 0; bit < 8; ++bit) {
    if ((mask & (1u << bit)) != 0) out = static_cast<std::uint8_t>(out | (0x80u >> bit));
  }
  return out;
}

std::string_view single_control_name(std::uint8_t mask, bool lower) {
  switch (mask) {
    case m::kFpiarBit: return lower ? "fpiar" : "FPIAR";
    case m::kFpsrBit: return lower ? "fpsr" : "FPSR";
    default: return lower ? "fpcr" : "FPCR";
  }
}

class FpuWriter {
 public:
  FpuWriter(const m::DecodedInstruction& insn, const m::FpuInstruction& fpu, const SymbolLabels& labels,
            LabelTargetView index, const OperandContext& ctx, const InstructionTextOptions& options)
      : insn_(insn), fpu_(fpu), labels_(labels), index_(index), ctx_(ctx), o_(options) {
    // The effective address's extension words follow the command word,
    // except in FSAVE and FRESTORE, which have none.
    ctx_.extension_offset = fpu.kind() >= 10 ? 2 : 4;
    ctx_.whole_word = size_code(insn) == kByteCode && dialect_traits(options.dialect).word_byte_immediates;
    ctx_.extension_word = word_at(4);
  }

  // The operand text, or none when the instruction must become data words.
  std::optional<std::string> operands() {
    const bool lower = o_.lower_case;
    const auto fp = [lower](unsigned reg) { return fp_register_name(lower, static_cast<std::uint8_t>(reg)); };
    std::string out;
    auto it = std::back_inserter(out);
    bool ok = true;
    std::visit(
        [&](const auto& f) {
          using T = std::decay_t<decltype(f)>;
          if constexpr (std::is_same_v<T, m::FpuRegisterOp>) {
            out += fp(f.src);
            ok = append_destination(out, f.operation, f.dst);
          } else if constexpr (std::is_same_v<T, m::FpuSourceOp>) {
            if (const auto* imm = std::get_if<m::FpuImmediate>(&f.source)) {
              if (auto name = relocated_immediate_name(*imm)) {
                note_operand_name(labels_.used_names, *name);
                out += *name;
              } else {
                format_fpu_immediate(out, *imm, o_.float_format != FloatFormat::Text,
                                     dialect_traits(o_.dialect).fpu_bit_pattern_immediates
                                         ? FpuRawForm::BitPattern
                                         : FpuRawForm::Braced);
              }
            } else {
              ok = operand(out, std::get<Operand>(f.source));
            }
            ok = ok && append_destination(out, f.operation, f.dst);
          } else if constexpr (std::is_same_v<T, m::FpuMoveConstant>) {
            if (lower) {
              fmt::format_to(it, "#${:02x},{}", f.rom_offset, fp(f.dst));
            } else {
              fmt::format_to(it, "#${:02X},{}", f.rom_offset, fp(f.dst));
            }
          } else if constexpr (std::is_same_v<T, m::FpuStore>) {
            fmt::format_to(it, "{},", fp(f.src));
            ok = operand(out, f.dest);
            if (f.k_factor && f.k_factor->dynamic) {
              fmt::format_to(std::back_inserter(out), "{{{}}}", data_register_name(lower, f.k_factor->value));
            } else if (f.k_factor && f.format == m::FpuFormat::Packed) {
              const int seven = f.k_factor->value & 0x7F;
              const int k = (seven & 0x40) != 0 ? seven - 128 : seven;
              fmt::format_to(std::back_inserter(out), "{{#{}}}", k);
            }
          } else if constexpr (std::is_same_v<T, m::FpuControlMove>) {
            std::string control;
            if (single_control_register(f.mask)) {
              control = single_control_name(f.mask, lower);
            } else {
              format_fp_control_list(control, f.mask, lower);
            }
            if (f.to_control) {
              ok = operand(out, f.operand);
              fmt::format_to(std::back_inserter(out), ",{}", control);
            } else {
              fmt::format_to(it, "{},", control);
              ok = operand(out, f.operand);
            }
          } else if constexpr (std::is_same_v<T, m::FpuMultipleMove>) {
            std::string registers;
            if (f.dynamic) {
              registers = data_register_name(lower, f.data_reg);
            } else {
              const bool predecrement = f.operand.template is<m::AddrPreDec>();
              format_fp_register_list(registers, f.to_memory && predecrement ? mirrored(f.list) : f.list,
                                      lower);
            }
            if (f.to_memory) {
              fmt::format_to(it, "{},", registers);
              ok = operand(out, f.operand);
            } else {
              ok = operand(out, f.operand);
              fmt::format_to(std::back_inserter(out), ",{}", registers);
            }
          } else if constexpr (std::is_same_v<T, m::FpuBranch>) {
            ok = !branch_target_refused(insn_.address, f.target);
            format_operand(out, m::BranchTarget{f.target}, labels_, index_, ctx_);
          } else if constexpr (std::is_same_v<T, m::FpuDecrementBranch>) {
            ok = !branch_target_refused(insn_.address, f.target);
            fmt::format_to(it, "{},", data_register_name(lower, f.data_reg));
            format_operand(out, m::BranchTarget{f.target}, labels_, index_, ctx_);
          } else if constexpr (std::is_same_v<T, m::FpuTrap>) {
            if (f.immediate && lower) {
              fmt::format_to(it, "#${:x}", *f.immediate);
            } else if (f.immediate) {
              fmt::format_to(it, "#${:X}", *f.immediate);
            }
          } else {
            ok = operand(out, f.operand);
          }
        },
        fpu_.form);
    if (!ok) return std::nullopt;
    return out;
  }

 private:
  std::uint16_t word_at(std::size_t offset) const {
    if (offset + 2 > insn_.length || offset + 2 > insn_.bytes.size()) return 0;
    return static_cast<std::uint16_t>((insn_.bytes[offset] << 8) | insn_.bytes[offset + 1]);
  }

  // ",FPn", or ",FPc:FPs" for FSINCOS, whose operation code holds the
  // cosine register. FTST has no destination: assemblers write none and
  // leave its field 0, so another value cannot be written.
  bool append_destination(std::string& out, std::uint8_t operation, std::uint8_t dst) const {
    const bool lower = o_.lower_case;
    if (operation == kFtst) return dst == 0;
    out += ',';
    if (operation >= 0x30 && operation <= 0x37) {
      out += fp_register_name(lower, static_cast<std::uint8_t>(operation & 7u));
      out += ':';
    }
    out += fp_register_name(lower, dst);
    return true;
  }

  // Indexed operands are written from their extension words, as the integer
  // instructions' are; false when the encoding cannot be written.
  bool operand(std::string& out, const Operand& op) const {
    if (op.is<m::AddrIdx>()) {
      const EaContext ea{insn_, o_.cpu,
                         ValueContext{labels_, index_, ctx_.line, ctx_.lowest_target, o_.lower_case, ctx_.analysis},
                         o_.sp_for_a7, dialect_assembler_shortens(o_.dialect)};
      std::optional<std::string> text;
      if (!format_effective_address(ea, text, ctx_.extension_offset, op)) return false;
      if (text) {
        out += *text;
        return true;
      }
    }
    // The FPU record is decoded from the file's bytes, where a relocated
    // long holds an offset from the section base; the label targets are
    // addresses, as the integer decoder reads them from the relocated text.
    if (const auto* abs = op.get<m::AbsLong>();
        abs != nullptr && relocated_at(ctx_.extension_offset)) {
      format_operand(out, Operand{m::AbsLong{abs->addr + ctx_.lowest_target}}, labels_, index_, ctx_);
      return true;
    }
    format_operand(out, op, labels_, index_, ctx_);
    return true;
  }

  // A relocated long immediate is an address, named as the integer
  // instructions' are (the look-up takes the field two bytes after the
  // address it is given).
  std::optional<std::string> relocated_immediate_name(const m::FpuImmediate& imm) const {
    if (imm.format != m::FpuFormat::Long || imm.count != 4 || !relocated_at(ctx_.extension_offset)) {
      return std::nullopt;
    }
    const std::uint32_t value = *vq::read_be32(imm.bytes, 0);  // four of the twelve bytes, always there
    const ValueContext values{labels_, index_, ctx_.line, ctx_.lowest_target, o_.lower_case, ctx_.analysis};
    return immediate_name(value + ctx_.lowest_target, insn_.address + ctx_.extension_offset - 2, values);
  }

  bool relocated_at(std::uint32_t offset) const {
    return ctx_.line.relocation_positions.contains(insn_.address + offset);
  }

  const m::DecodedInstruction& insn_;
  const m::FpuInstruction& fpu_;
  const SymbolLabels& labels_;
  LabelTargetView index_;
  OperandContext ctx_;
  const InstructionTextOptions& o_;
};

}  // namespace

void format_fp_register_list(std::string& out, std::uint8_t mask, bool lower_case) {
  const auto registers = collect_fp_register_names(mask);
  if (!format_register_ranges(out, registers, lower_case ? "fp" : "FP")) out += "#0";
}

void format_fp_control_list(std::string& out, std::uint8_t mask, bool lower_case) {
  const std::size_t start = out.size();
  for (const std::uint8_t bit : {m::kFpcrBit, m::kFpsrBit, m::kFpiarBit}) {
    if ((mask & bit) == 0) continue;
    if (out.size() != start) out += '/';
    out += single_control_name(bit, lower_case);
  }
  if (out.size() == start) out += "#0";
}

std::optional<std::string> format_fpu_instruction(const vq::m68k::DecodedInstruction& insn,
                                                  const SymbolLabels& labels,
                                                  LabelTargetView symbol_index,
                                                  const OperandContext& ctx,
                                                  const InstructionTextOptions& options) {
  const std::size_t length = std::min<std::size_t>(insn.length, insn.bytes.size());
  const std::span<const std::uint8_t> bytes(insn.bytes.data(), length);
  const auto fpu = m::decode_fpu_instruction(bytes, length, insn.address, options.cpu, options.fpu_mode);
  if (!fpu || fpu->length != length) return std::nullopt;

  if (const Operand* op = checked_operand(*fpu); op != nullptr && operand_refused(*op)) return std::nullopt;
  const std::uint16_t command = length >= 4 ? static_cast<std::uint16_t>((bytes[2] << 8) | bytes[3]) : 0;
  const bool rounding_forms = !options.fixed_processor || options.cpu == m::CpuModel::M68040 ||
                              options.cpu == m::CpuModel::M68060;
  if (!encoding_reproducible(*fpu, command, rounding_forms)) return std::nullopt;

  const std::string_view name = m::fpu_mnemonic(*fpu);
  if (name.empty()) return std::nullopt;
  const std::uint8_t code = suffix_code(*fpu, insn, options.dialect);
  std::string mnemonic = fmt::format("{}{}", name, code == kNoSize ? "" : size_code_suffix(code));
  if (options.lower_case) mnemonic = ascii_lowered(std::move(mnemonic));

  FpuWriter writer(insn, *fpu, labels, symbol_index, ctx, options);
  const auto operands = writer.operands();
  if (!operands) return std::nullopt;
  std::string out;
  lay_out_instruction(out, mnemonic, *operands, instruction_tab_layout(options));
  return out;
}

}  // namespace zuviz
