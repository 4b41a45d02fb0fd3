// A compact, field-by-field spelling of a decoded record for table tests.
// It is deliberately not the listing's syntax: it shows every field the
// decoder fills (kind numbers, directions, spaces, raw codes) so that a
// table row pins the record down, not its text.
#pragma once

#include <fmt/format.h>

#include <string>
#include <variant>

#include "vq/dsp56k/instruction.hpp"

namespace vq::dsp56k::testing {

inline std::string dump_reg(DspRegRef r) {
  static constexpr const char* kNames[] = {"X0", "X1", "Y0", "Y1", "X",  "Y",  "A",   "B",   "A0",
                                           "A1", "A2", "B0", "B1", "B2", "R",  "N",   "M",   "PC",
                                           "SR", "OMR", "SP", "SSH", "SSL", "LA", "LC"};
  const auto code = static_cast<unsigned>(r.code);
  if (r.code == DspReg::None) return "-";
  if (r.code == DspReg::Raw) return fmt::format("raw{}", r.index);
  if (code >= std::size(kNames)) return fmt::format("?{}", code);
  if (r.code == DspReg::Rn || r.code == DspReg::Nn || r.code == DspReg::Mn) return fmt::format("{}{}", kNames[code], r.index);
  return kNames[code];
}

inline std::string dump_reg(DspReg r) { return dump_reg(DspRegRef{r, 0}); }

inline std::string dump_ea(const DspEa& ea) {
  const unsigned n = ea.n;
  switch (ea.mode) {
    case DspEaMode::Indirect: return fmt::format("(R{})", n);
    case DspEaMode::PreDecrement: return fmt::format("-(R{})", n);
    case DspEaMode::PostDecrement: return fmt::format("(R{})-", n);
    case DspEaMode::PostIncrement: return fmt::format("(R{})+", n);
    case DspEaMode::PostDecrementN: return fmt::format("(R{})-N{}", n, n);
    case DspEaMode::PostIncrementN: return fmt::format("(R{})+N{}", n, n);
    case DspEaMode::IndexedN: return fmt::format("(R{}+N{})", n, n);
    case DspEaMode::ShortAbsolute: return fmt::format("aa${:02X}", ea.value);
    case DspEaMode::LongAbsolute: return fmt::format("abs${:04X}", ea.value);
    case DspEaMode::Immediate: return fmt::format("#${:06X}", ea.value);
    case DspEaMode::Jump12: return fmt::format("j${:03X}", ea.value);
  }
  return fmt::format("mode{}", static_cast<unsigned>(ea.mode));
}

inline const char* dump_space(std::uint8_t space) { return space == kSpaceX ? "X" : space == kSpaceY ? "Y" : space == kSpaceP ? "P" : "?"; }

inline std::string dump_move(const DspMove& move) {
  struct V {
    std::string operator()(const DspEmptyMove&) const { return "empty"; }
    std::string operator()(const DspMemoryMove& m) const {
      const std::string mem = fmt::format("{}:{}", dump_space(m.space), dump_ea(m.ea));
      return m.direction == kToRegister ? mem + ">" + dump_reg(m.reg) : dump_reg(m.reg) + ">" + mem;
    }
    std::string operator()(const DspRegisterMove& m) const { return dump_reg(m.source) + ">" + dump_reg(m.destination); }
    std::string operator()(const DspImmediateMove& m) const {
      return fmt::format("#${:06X}>{}", m.value, dump_reg(m.destination));
    }
    std::string operator()(const DspAddressUpdate& m) const { return "upd " + dump_ea(m.ea); }
    std::string operator()(const DspLongPairMove& m) const {
      const std::string pair = dump_reg(m.high) + ":" + dump_reg(m.low);
      return m.w ? "L:" + dump_ea(m.ea) + ">" + pair : pair + ">L:" + dump_ea(m.ea);
    }
    std::string operator()(const DspLongAccumulatorMove& m) const {
      return m.w ? "L:" + dump_ea(m.ea) + ">acc " + dump_reg(m.reg) : "acc " + dump_reg(m.reg) + ">L:" + dump_ea(m.ea);
    }
    std::string operator()(const DspPeripheralToMemoryMove& m) const {
      return fmt::format("p{}:{}>{}:{}", dump_space(m.peripheral_space), dump_ea(m.peripheral), dump_space(m.memory_space),
                         dump_ea(m.memory));
    }
    std::string operator()(const DspToPeripheralMove& m) const {
      const std::string source = m.from_memory ? fmt::format("{}:{}", dump_space(m.source_space), dump_ea(m.source))
                                               : fmt::format("#${:06X}", m.immediate);
      return fmt::format("{}>p{}:pp{}", source, dump_space(m.peripheral_space), m.pp);
    }
    std::string operator()(const DspProgramPeripheralMove& m) const {
      const std::string p = "P:" + dump_ea(m.ea);
      const std::string per = fmt::format("p{}:pp{}", dump_space(m.peripheral_space), m.pp);
      return m.w ? p + ">" + per : per + ">" + p;
    }
  };
  return std::visit(V{}, move);
}

inline std::string dump_count_source(const DspCountSource& s) {
  switch (s.kind) {
    case DspCountSourceKind::Immediate: return fmt::format("#${:X}", s.value);
    case DspCountSourceKind::Register: return dump_reg(s.reg);
    case DspCountSourceKind::ShortAbsolute: return fmt::format("{}:aa${:02X}", dump_space(s.space), s.value);
    case DspCountSourceKind::EffectiveAddress: return fmt::format("{}:{}", dump_space(s.space), dump_ea(s.ea));
  }
  return "?";
}

inline std::string dump_location(const DspBitLocation& l) {
  switch (l.kind) {
    case DspBitLocationKind::ShortAbsolute: return fmt::format("{}:aa${:02X}", dump_space(l.space), l.value);
    case DspBitLocationKind::EffectiveAddress: return fmt::format("{}:{}", dump_space(l.space), dump_ea(l.ea));
    case DspBitLocationKind::Peripheral: return fmt::format("{}:pp{}", dump_space(l.space), l.value);
    case DspBitLocationKind::Register: return dump_reg(l.reg);
  }
  return "?";
}

inline std::string dump_operands(const DspOperands& operands) {
  struct V {
    std::string operator()(const DspNoOperands&) const { return "none"; }
    std::string operator()(const DspOperandsInMoves&) const { return "moves"; }
    std::string operator()(const DspJumpOperands& j) const {
      return fmt::format("cc{} sub{} {}", static_cast<unsigned>(j.condition), j.subroutine, dump_ea(j.target));
    }
    std::string operator()(const DspLoopOperands& l) const {
      return fmt::format("end${:04X} {}", l.loop_end, dump_count_source(l.source));
    }
    std::string operator()(const DspRepeatOperands& r) const { return dump_count_source(r.source); }
    std::string operator()(const DspControlMoveOperands& m) const {
      std::string other;
      switch (m.other.kind) {
        case DspControlOperandKind::Register: other = dump_reg(m.other.reg); break;
        case DspControlOperandKind::Immediate: other = fmt::format("#${:02X}", m.other.value); break;
        case DspControlOperandKind::ShortAbsolute: other = fmt::format("{}:aa${:02X}", dump_space(m.other.space), m.other.value); break;
        case DspControlOperandKind::EffectiveAddress: other = fmt::format("{}:{}", dump_space(m.other.space), dump_ea(m.other.ea)); break;
      }
      return fmt::format("w{} {} {}", m.w, dump_reg(m.control), other);
    }
    std::string operator()(const DspProgramMoveOperands& m) const {
      return fmt::format("r2m{} {} P:{}", m.register_to_memory, dump_reg(m.reg), dump_ea(m.ea));
    }
    std::string operator()(const DspTransferOperands& t) const {
      std::string out = fmt::format("cc{} {}>{}", static_cast<unsigned>(t.condition), dump_reg(t.source1), dump_reg(t.destination1));
      if (t.source2.code != DspReg::None) out += fmt::format(" {}>{}", dump_reg(t.source2), dump_reg(t.destination2));
      return out;
    }
    std::string operator()(const DspLoadAddressOperands& l) const { return dump_ea(l.ea) + ">" + dump_reg(l.destination); }
    std::string operator()(const DspImmediateLogicOperands& l) const {
      return fmt::format("#${:02X} ee{}", l.immediate, l.destination);
    }
    std::string operator()(const DspRegisterPairOperands& p) const { return dump_reg(p.source) + "," + dump_reg(p.destination); }
    std::string operator()(const DspBitOperands& b) const { return fmt::format("#{} {}", b.bit, dump_location(b.location)); }
    std::string operator()(const DspBitJumpOperands& b) const {
      return fmt::format("#{} {} >${:04X}", b.bit, dump_location(b.location), b.target);
    }
  };
  return std::visit(V{}, operands);
}

inline std::string dump_alu(const DspAluPart& alu) {
  return fmt::format("alu{}/{} {},{},{}", static_cast<unsigned>(alu.operation), alu.flag, dump_reg(alu.source1),
                     dump_reg(alu.source2), dump_reg(alu.destination));
}

// "<mnemonic> k<kind> s<status> w<words> | <operands> | <moves>" with the
// ALU part for parallel records.
inline std::string dump(const DspInstruction& r) {
  std::string out = fmt::format("{} k{} s{} w{} | {}", r.mnemonic, static_cast<unsigned>(r.kind),
                                static_cast<unsigned>(r.status), r.word_count, dump_operands(r.operands));
  if (r.kind == DspInstructionKind::Parallel) out += " | " + dump_alu(r.alu);
  for (unsigned i = 0; i < r.move_count && i < r.moves.size(); ++i) out += " | " + dump_move(r.moves[i]);
  return out;
}

}  // namespace vq::dsp56k::testing
