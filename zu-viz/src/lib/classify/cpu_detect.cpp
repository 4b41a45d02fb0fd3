/*
 * Works out which processor level a decoded instruction needs, with a short text of why, and picks
 * the reading that a listing walk uses. One routine, requirement, does the first job and returns
 * at its first match, going from the narrowest evidence to the widest: the instruction's own form,
 * a control register, FPU rounding, then the processors of its class together with its operands.
 * The public wrappers choose whether the text is made, and the listing note answers MOVEC itself.
 * The walk's decoding is separate and may decode the same bytes twice.
 */
#include "classify/cpu_detect.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "classify/shapes.hpp"
#include "input/decode_front.hpp"
#include "vq/m68k/cpu.hpp"
#include "vq/m68k/forms.hpp"
#include "vq/m68k/fpu.hpp"

namespace zuviz {
namespace {

namespace m = vq::m68k;

bool fits_byte(std::int32_t value) { return value >= -128 && value <= 127; }

// The lowest processor level of a set, by the 68000 to 68060 bits first;
// none for a set without them.
std::optional<CpuLevel> lowest_level(m::CpuSet set) {
  // The set's bit number becomes the level by a cast, so kM68000 to kM68060 must be numbered as
  // CpuLevel is. Counting upwards makes the first hit the lowest: a set of 68020 and 68040 gives
  // 68020.
  for (unsigned bit = m::CpuSet::kM68000; bit <= m::CpuSet::kM68060; ++bit) {
    if (set.has(bit)) return static_cast<CpuLevel>(bit);
  }
  return std::nullopt;
}

// The level at which a MOVEC control register first exists; none for a
// register number no processor of the family defines.
std::optional<CpuLevel> control_register_level(std::uint16_t code) {
  return lowest_level(m::control_register_cpus(code));
}

// The 68020 addressing forms of one operand; none when the 68000 has it.
// Without `with_reason` the answer's text is left empty.
std::optional<std::string> operand_requirement(const m::Operand& op, bool with_reason) {
  // An empty text still fills the optional, so the caller sees the requirement even when no reason
  // is wanted; only nullopt means that none was found.
  const auto text = [with_reason]<typename... T>(fmt::format_string<T...> format, T&&... args) {
    return with_reason ? fmt::format(format, std::forward<T>(args)...) : std::string();
  };
  if (op.is<m::RegPair>()) return text("register pair operand requires 68020+");
  if (const auto* idx = op.get<m::AddrIdx>()) {
    if (idx->idx.scale > 1) return text("scaled index (*{}) requires 68020+", idx->idx.scale);
    // The brief extension word holds a base register, an index and a signed byte, so whatever goes
    // beyond that needs the full one. With scale 1, a displacement of 127 passes and 128 is
    // reported.
    if (idx->outer || idx->indirect || idx->an == m::kSuppressedBase || !fits_byte(idx->disp)) {
      return text("full extension / memory indirect addressing requires 68020+");
    }
    return std::nullopt;
  }
  if (const auto* pc = op.get<m::PcIdx>()) {
    if (pc->idx.scale >= 2) return text("scaled PC index (*{}) requires 68020+", pc->idx.scale);
    return std::nullopt;
  }
  if (const auto* enc = op.get<m::PcIdxEnc>()) {
    if (enc->idx.scale > 1) {
      return text("scaled PC index (*{}) requires 68020+", enc->idx.scale);
    }
    if (!fits_byte(enc->disp)) return text("full extension PC-relative addressing requires 68020+");
  }
  return std::nullopt;
}

}  // namespace

std::string_view cpu_level_name(CpuLevel level) {
  static constexpr std::array<std::string_view, 7> kNames = {
      "68000", "68010", "68020", "68030", "68040", "68060", "ColdFire"};
  // The remainder keeps the index inside the table for a value beyond the enum: 7 % 7 = 0 gives
  // the name of the 68000.
  return kNames[static_cast<std::size_t>(level) % kNames.size()];
}

CpuLevel cpu_level(std::string_view name) {
  for (std::uint8_t i = 1; i <= static_cast<std::uint8_t>(CpuLevel::ColdFire); ++i) {
    if (cpu_level_name(static_cast<CpuLevel>(i)) == name) return static_cast<CpuLevel>(i);
  }
  return CpuLevel::M68000;
}

bool is_fpu_instruction(const m::DecodedInstruction& insn) {
  return insn.mnemonic_class == m::MnemonicClass::FLine || insn.mnemonic.starts_with('F');
}

CpuLevelReason cpu_requirement_note(const m::DecodedInstruction& insn) {
  // MOVEC is answered before the shared path, which could raise the level by the control register
  // it names.
  if (insn.mnemonic_class == m::MnemonicClass::Movec) {
    return {CpuLevel::M68010, fmt::format("{} requires 68010+", insn.mnemonic)};
  }
  return cpu_requirement_of(insn);
}

namespace {

// The level and, with `with_reason`, the text of why.
CpuLevelReason requirement(const m::DecodedInstruction& insn, bool with_reason) {
  const auto text = [with_reason]<typename... T>(fmt::format_string<T...> format, T&&... args) {
    return with_reason ? fmt::format(format, std::forward<T>(args)...) : std::string();
  };
  const std::string_view mn = insn.mnemonic;
  const auto cls = insn.mnemonic_class;
  const m::Operand& op0 = insn.operands[0];
  const m::Operand& op1 = insn.operands[1];
  const auto needs_020 = [](std::string reason) {
    return CpuLevelReason{CpuLevel::M68020, std::move(reason)};
  };

  // A form that the 68000 lacks while its family has it: EXTB, LINK.L, the
  // 32-bit branches, TST of an address register, a PC-relative operand or an
  // immediate, CMPI with a PC-relative operand. CMPI with an address
  // register has no note of its own.
  if (const m::InstructionForm* form = m::class_facts(cls).later_forms ? m::form_of(insn) : nullptr;
      form != nullptr && !form->cpus.has(m::CpuSet::kM68000)) {
    const CpuLevel level = lowest_level(form->cpus).value_or(CpuLevel::M68020);
    const auto shaped = [form](m::OperandShape shape) {
      return std::find(form->operands.begin(), form->operands.end(), shape) != form->operands.end();
    };
    if (shaped(m::OperandShape::BranchLong)) {
      return {level, text("32-bit branch displacement requires 68020+")};
    }
    // Other forms can hold a long immediate too, CMPI.L for one, so the shape counts as a
    // displacement only with the LINK class.
    if (shaped(m::OperandShape::ImmLong) && cls == m::MnemonicClass::Link) {
      return {level, text("LINK.L (32-bit displacement) requires 68020+")};
    }
    if (cls == m::MnemonicClass::Tst) return {level, text("{} addressing mode requires 68020+", mn)};
    // A CMPI form without a PC-relative mode returns nothing here and goes on to the tests below.
    if (cls == m::MnemonicClass::Cmpi) {
      if ((form->ea & (m::ea::kPcDisp | m::ea::kPcIndex)) != 0) {
        return {level, text("{} to PC-relative destination requires 68020+", mn)};
      }
    } else {
      return {level, text("{} requires 68020+", mn)};
    }
  }
  if (cls == m::MnemonicClass::Movec) {
    const auto* reg = op0.get<m::CtrlReg>();
    // MOVEC moves either way, so the control register may be the source or the destination.
    // Without one, or without a level for its number, the class test below answers.
    if (reg == nullptr) reg = op1.get<m::CtrlReg>();
    if (reg != nullptr) {
      if (const auto level = control_register_level(reg->code)) {
        return {*level, text("{} requires {}+", mn, cpu_level_name(*level))};
      }
    }
  }

  // The F-line class covers every floating-point unit; the rounding forms
  // belong to the 68040's and 68060's own.
  if (cls == m::MnemonicClass::FLine && insn.status == m::kStatusComplete &&
      m::is_fpu_rounding_operation(std::span(insn.bytes).first(std::min<std::size_t>(insn.length, insn.bytes.size())))) {
    return {CpuLevel::M68040, text("{} requires 68040+", mn)};
  }
  const m::CpuSet set = m::cpu_set_of(cls);
  if (set.has(m::CpuSet::kM68000)) {
    // An addressing form can still lift a class that the 68000 has. The first operand's reason is
    // the one given when both need the 68020.
    for (const m::Operand* op : {&op0, &op1}) {
      if (op->empty()) continue;
      if (auto reason = operand_requirement(*op, with_reason)) return needs_020(std::move(*reason));
    }
    return {};
  }
  // Tested in ascending order, so a class shared by several processors gets the lowest: 68030 and
  // 68040 together answer 68030. ColdFire comes last and is reported only for a class with none of
  // the levels before it.
  if (set.has(m::CpuSet::kM68010)) return {CpuLevel::M68010, text("{} requires 68010+", mn)};
  if (set.has(m::CpuSet::kM68020)) return needs_020(text("{} requires 68020+", mn));
  if (set.has(m::CpuSet::kM68030)) {
    return {CpuLevel::M68030, text("{} requires 68030+ MMU", mn)};
  }
  if (set.has(m::CpuSet::kM68040)) return {CpuLevel::M68040, text("{} requires 68040+", mn)};
  if (set.has(m::CpuSet::kM68060)) return {CpuLevel::M68060, text("{} requires 68060+", mn)};
  if (set.has(m::CpuSet::kCfC)) return {CpuLevel::ColdFire, text("{} is ColdFire only", mn)};
  return {};
}

}  // namespace

CpuLevelReason cpu_requirement_of(const m::DecodedInstruction& insn) {
  return requirement(insn, true);
}

CpuLevel cpu_level_of(const m::DecodedInstruction& insn) { return requirement(insn, false).level; }

namespace {

bool earlier_than_68030(vq::m68k::CpuModel cpu) {
  return cpu == vq::m68k::CpuModel::M68000 || cpu == vq::m68k::CpuModel::M68010 ||
         cpu == vq::m68k::CpuModel::M68020;
}

bool control_or_mmu_class(vq::m68k::MnemonicClass cls) {
  using MC = vq::m68k::MnemonicClass;
  return cls == MC::Movec || cls == MC::Moves || cls == MC::Pmove || cls == MC::PtestPflush ||
         cls == MC::MmuBuiltin || cls == MC::MmuLpa;
}

}  // namespace

vq::m68k::DecodedInstruction decode_walk_insn_at(std::span<const std::uint8_t> bytes, std::uint32_t address,
                                            vq::m68k::CpuModel cpu, vq::m68k::FpuKind fpu) {
  vq::m68k::DecodedInstruction own = decode_insn_at(bytes, address, cpu, fpu);
  // A complete record that holds a data word counts as unread. An instruction that the model does
  // read returns here, after one decoding, and is never replaced by the later reading.
  if (!earlier_than_68030(cpu) || (own.status == vq::m68k::kStatusComplete && !own.holds_data_word())) {
    return own;
  }
  vq::m68k::DecodedInstruction later = decode_insn_at(bytes, address, vq::m68k::CpuModel::M68030, fpu);
  // The 68030 reading must pass all of these tests, since data can decode as something on a later
  // processor. A 68020 bit-field instruction in a 68000 program, for example, is of another class
  // and leaves the model's own record standing.
  if (later.status != vq::m68k::kStatusComplete || later.holds_data_word() ||
      !control_or_mmu_class(later.mnemonic_class) || is_junk_insn(later)) {
    return own;
  }
  return later;
}

}  // namespace zuviz
