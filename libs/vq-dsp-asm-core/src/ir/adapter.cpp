/*
 * Turns lowered instructions into the encoder's DspInstruction records, and builds and words the
 * errors of lowering. dsp_ir_to_instruction copies the common fields and then goes by kind: a
 * parallel instruction adds its ALU part, MOVEP has its operands in the moves, and the others pass
 * through ControlAdapter, which fills the operand record. Loop counts, bit targets and MOVEC
 * operands share location_record, with one table of kinds for each use.
 */
#include <fmt/format.h>

#include "vq/dsp_asm/ir.hpp"

namespace vq::dsp_asm {

namespace {

using EncMode = dsp56k::DspEaMode;

// Lowered modes to the encoder's, by DspIrEaMode.
constexpr std::array<EncMode, 9> kEncoderModes = {
    EncMode::Indirect,       EncMode::PreDecrement,   EncMode::PostDecrement,
    EncMode::PostIncrement,  EncMode::PostDecrementN, EncMode::PostIncrementN,
    EncMode::IndexedN,       EncMode::ShortAbsolute,  EncMode::LongAbsolute,
};

// The encoder's records have no optional registers, so a missing one is passed as a default
// DspRegRef.
dsp56k::DspRegRef reg_or_none(const std::optional<DspReg>& r) { return r ? *r : dsp56k::DspRegRef{}; }

std::unexpected<DspLowerError> invalid_operand() {
  return std::unexpected(DspLowerError::encoding(dsp56k::DspEncodeError{dsp56k::DspEncodeError::Kind::InvalidOperand}));
}

// The instruction word holds one bit for the space of a loop count, a bit
// target or a MOVEC operand: X or Y. P has no encoding there and is refused
// here, before the encoder could take it for X.
bool space_encodable(const DspIrLocation& l) {
  // The space field means nothing for an immediate or a register, so these pass before it is
  // tested.
  if (l.kind == DspIrLocation::Kind::Immediate || l.kind == DspIrLocation::Kind::Register) return true;
  return l.space == dsp56k::kSpaceX || l.space == dsp56k::kSpaceY;
}

// The encoder's record of a location: the fields all three share, and its
// kind from `kinds`, indexed by DspIrLocation::Kind.
template <typename Record, typename Kind>
Record location_record(const DspIrLocation& l, const std::array<Kind, 5>& kinds) {
  // Copies the fields whatever the kind is; the kind tells which of them count. The table index is
  // not checked, so a new DspIrLocation::Kind needs an entry in all three tables below.
  Record out;
  out.kind = kinds[static_cast<std::size_t>(l.kind)];
  out.value = l.value;
  out.reg = l.reg;
  out.space = l.space;
  out.ea = dsp_ir_ea_to_encoder(l.ea);
  return out;
}

// By DspIrLocation::Kind: Immediate, Register, AbsShort, Memory, Peripheral.
constexpr std::array<dsp56k::DspCountSourceKind, 5> kCountKinds = {
    dsp56k::DspCountSourceKind::Immediate, dsp56k::DspCountSourceKind::Register,
    dsp56k::DspCountSourceKind::ShortAbsolute, dsp56k::DspCountSourceKind::EffectiveAddress,
    dsp56k::DspCountSourceKind::ShortAbsolute};
// memory_operand_location, which lowers memory operands for MOVEC and loop counts, builds no
// Peripheral location. An address such as x:$FFE8 reaches this table as Memory with a long
// absolute address.
constexpr std::array<dsp56k::DspControlOperandKind, 5> kMovecKinds = {
    dsp56k::DspControlOperandKind::Immediate, dsp56k::DspControlOperandKind::Register,
    dsp56k::DspControlOperandKind::ShortAbsolute, dsp56k::DspControlOperandKind::EffectiveAddress,
    dsp56k::DspControlOperandKind::ShortAbsolute};
// Bit targets keep Peripheral apart from ShortAbsolute, because both carry a six-bit value: $28
// can stand for address $28 or for $FFE8. lower_bit_target builds no Immediate, so the first entry
// just fills the table.
constexpr std::array<dsp56k::DspBitLocationKind, 5> kBitKinds = {
    dsp56k::DspBitLocationKind::ShortAbsolute, dsp56k::DspBitLocationKind::Register,
    dsp56k::DspBitLocationKind::ShortAbsolute, dsp56k::DspBitLocationKind::EffectiveAddress,
    dsp56k::DspBitLocationKind::Peripheral};

dsp56k::DspCountSource count_source(const DspIrLocation& l) {
  return location_record<dsp56k::DspCountSource>(l, kCountKinds);
}
dsp56k::DspControlOperand control_operand(const DspIrLocation& l) {
  return location_record<dsp56k::DspControlOperand>(l, kMovecKinds);
}
dsp56k::DspBitLocation bit_location(const DspIrLocation& l) {
  return location_record<dsp56k::DspBitLocation>(l, kBitKinds);
}

// Writes the operands of the caller's record and nothing else in it. The refusals come before the
// assignment, so a failed call leaves the operands as they were.
struct ControlAdapter {
  dsp56k::DspInstruction& record;
  DspLowered<void> operator()(const DspIrJump& j) const {
    dsp56k::DspEa target;
    // A short jump holds a bare address, which lower_jump has kept below $1000, and becomes the
    // encoder's Jump12 mode. The other form the target can take is an effective address.
    if (const auto* s = std::get_if<DspIrShortJump>(&j.target)) {
      target = dsp56k::DspEa{dsp56k::DspEaMode::Jump12, 0, s->address};
    } else {
      target = dsp_ir_ea_to_encoder(std::get<DspIrEa>(j.target));
    }
    record.operands = dsp56k::DspJumpOperands{j.condition, static_cast<std::uint8_t>(j.subroutine ? 1 : 0), target};
    return {};
  }
  DspLowered<void> operator()(const DspIrDo& d) const {
    if (!space_encodable(d.count)) return invalid_operand();
    record.operands = dsp56k::DspLoopOperands{d.loop_end, count_source(d.count)};
    return {};
  }
  DspLowered<void> operator()(const DspIrRep& r) const {
    if (!space_encodable(r.count)) return invalid_operand();
    record.operands = dsp56k::DspRepeatOperands{count_source(r.count)};
    return {};
  }
  DspLowered<void> operator()(const DspIrMovec& m) const {
    if (!space_encodable(m.other)) return invalid_operand();
    record.operands =
        dsp56k::DspControlMoveOperands{static_cast<std::uint8_t>(m.to_control ? 1 : 0), m.control, control_operand(m.other)};
    return {};
  }
  DspLowered<void> operator()(const DspIrMovem& m) const {
    // No space is tested or passed on here: lower_movem_operands has already limited the memory
    // operand to P: or spaceless.
    record.operands =
        dsp56k::DspProgramMoveOperands{static_cast<std::uint8_t>(m.to_memory ? 1 : 0), m.reg, dsp_ir_ea_to_encoder(m.ea)};
    return {};
  }
  DspLowered<void> operator()(const DspIrLua& l) const {
    record.operands = dsp56k::DspLoadAddressOperands{l.destination, dsp_ir_ea_to_encoder(l.ea)};
    return {};
  }
  DspLowered<void> operator()(const DspIrBit& b) const {
    if (!space_encodable(b.target)) return invalid_operand();
    record.operands = dsp56k::DspBitOperands{b.bit, bit_location(b.target)};
    return {};
  }
  DspLowered<void> operator()(const DspIrBitJump& b) const {
    if (!space_encodable(b.target)) return invalid_operand();
    // The record's address field has 16 bits, so the value is cut to that width.
    record.operands =
        dsp56k::DspBitJumpOperands{b.bit, static_cast<std::uint16_t>(b.address & 0xFFFFu), bit_location(b.target)};
    return {};
  }
  DspLowered<void> operator()(const DspIrNoOperands&) const {
    record.operands = dsp56k::DspNoOperands{};
    return {};
  }
  DspLowered<void> operator()(const DspIrTransfer& t) const {
    // Some transfers name one register pair and others two. The second pair is optional and turns
    // into default references when it is absent.
    record.operands = dsp56k::DspTransferOperands{t.condition, t.source, t.destination, reg_or_none(t.source2),
                                                  reg_or_none(t.destination2)};
    return {};
  }
  DspLowered<void> operator()(const DspIrImmediateControl& c) const {
    // kLogicOmr is the highest register number this operand form accepts, so a larger one is
    // refused before it gets into the record.
    if (c.control_register > dsp56k::kLogicOmr) {
      return std::unexpected(DspLowerError::encoding(dsp56k::DspEncodeError{dsp56k::DspEncodeError::Kind::InvalidOperand}));
    }
    record.operands = dsp56k::DspImmediateLogicOperands{c.immediate, c.control_register};
    return {};
  }
  DspLowered<void> operator()(const DspIrRegisterPair& p) const {
    record.operands = dsp56k::DspRegisterPairOperands{p.source, p.destination};
    return {};
  }
};

}  // namespace

DspLowerError DspLowerError::unknown_mnemonic(std::string_view mnemonic) {
  return DspLowerError{Kind::UnknownMnemonic, std::string(mnemonic), {}};
}
DspLowerError DspLowerError::unsupported(std::string detail) {
  return DspLowerError{Kind::UnsupportedForm, std::move(detail), {}};
}
DspLowerError DspLowerError::bad_operands(std::string detail) {
  return DspLowerError{Kind::BadOperands, std::move(detail), {}};
}
DspLowerError DspLowerError::unresolved(std::string symbol) {
  return DspLowerError{Kind::UnresolvedSymbol, std::move(symbol), {}};
}
DspLowerError DspLowerError::encoding(dsp56k::DspEncodeError error) { return DspLowerError{Kind::Encode, {}, error}; }

std::string fmt_dsp_lower_error(const DspLowerError& error) {
  switch (error.kind) {
    case DspLowerError::Kind::UnknownMnemonic: return fmt::format("unknown mnemonic '{}'", error.text);
    case DspLowerError::Kind::UnsupportedForm: return fmt::format("unsupported instruction form: {}", error.text);
    case DspLowerError::Kind::BadOperands: return fmt::format("bad operands: {}", error.text);
    case DspLowerError::Kind::UnresolvedSymbol: return fmt::format("unresolved symbol '{}'", error.text);
    case DspLowerError::Kind::Encode: return fmt::format("encode error: {}", error.encode.message());
  }
  // Reached just for a kind outside the enum's listed values, since each case above returns.
  return "internal: unknown lowering error";
}

// Flattens the error to one number: 0 to 3 name the model that lacks the instruction, 4 is a bad
// operand and 5 an unimplemented form. An unlisted model gives 1, the same as Dsp56001, and an
// unlisted kind gives 4.
std::uint8_t dsp_encode_error_code(const dsp56k::DspEncodeError& error) {
  switch (error.kind) {
    case dsp56k::DspEncodeError::Kind::NotAvailable:
      switch (error.model) {
        case dsp56k::DspModel::Dsp56000: return 0;
        case dsp56k::DspModel::Dsp56001: return 1;
        case dsp56k::DspModel::Dsp56002: return 2;
        case dsp56k::DspModel::Dsp56004: return 3;
      }
      return 1;
    case dsp56k::DspEncodeError::Kind::InvalidOperand: return 4;
    case dsp56k::DspEncodeError::Kind::NotImplemented: return 5;
  }
  return 4;
}

dsp56k::DspEa dsp_ir_ea_to_encoder(const DspIrEa& ea) {
  const auto i = static_cast<std::size_t>(ea.mode);
  dsp56k::DspEa out;
  // The lowered mode is an index into kEncoderModes, so that table must follow the order of
  // DspIrEaMode. A mode past its end becomes Jump12.
  out.mode = i < kEncoderModes.size() ? kEncoderModes[i] : EncMode::Jump12;
  out.n = ea.n;
  out.value = ea.address;
  return out;
}

DspLowered<dsp56k::DspInstruction> dsp_ir_to_instruction(const DspIrInstruction& ir) {
  dsp56k::DspInstruction record;
  record.kind = ir.kind;
  // Copied for each kind before the branches below, because MOVEP returns early and has its
  // operands nowhere else.
  record.moves = ir.moves;
  record.move_count = ir.move_count;
  record.word_count = ir.immediate_size;
  if (ir.kind == DspIrKind::Parallel) {
    // An ALU part is required of each parallel instruction, whatever moves it holds. Without one
    // the result is a default-built encode error.
    if (!ir.alu) return std::unexpected(DspLowerError::encoding(dsp56k::DspEncodeError{}));
    record.alu.operation = ir.alu->op;
    record.alu.flag = ir.alu->negate ? dsp56k::kAluNegated : dsp56k::kAluPlain;
    record.alu.source1 = reg_or_none(ir.alu->src1);
    record.alu.source2 = reg_or_none(ir.alu->src2);
    record.alu.destination = reg_or_none(ir.alu->dst);
    record.operands = dsp56k::DspOperandsInMoves{};
    return record;
  }
  if (ir.kind == DspIrKind::Movep) {
    record.operands = dsp56k::DspOperandsInMoves{};
    return record;
  }
  // The operand record follows the alternative held in ir.control, not ir.kind. Whoever builds the
  // instruction must keep the two in agreement, as the lowering routines do by setting both in one
  // call.
  const auto adapted = std::visit(ControlAdapter{record}, ir.control);
  if (!adapted) return std::unexpected(adapted.error());
  return record;
}

}  // namespace vq::dsp_asm
