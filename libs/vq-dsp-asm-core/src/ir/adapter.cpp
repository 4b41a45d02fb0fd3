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

dsp56k::DspRegRef reg_or_none(const std::optional<DspReg>& r) { return r ? *r : dsp56k::DspRegRef{}; }

struct ControlAdapter {
  dsp56k::DspInstruction& record;
  DspLowered<void> operator()(const DspIrNoOperands&) const {
    record.operands = dsp56k::DspNoOperands{};
    return {};
  }
  DspLowered<void> operator()(const DspIrTransfer& t) const {
    record.operands = dsp56k::DspTransferOperands{t.condition, t.source, t.destination, reg_or_none(t.source2),
                                                  reg_or_none(t.destination2)};
    return {};
  }
  DspLowered<void> operator()(const DspIrImmediateControl& c) const {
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
  return "internal: unknown lowering error";
}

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
  out.mode = i < kEncoderModes.size() ? kEncoderModes[i] : EncMode::Jump12;
  out.n = ea.n;
  out.value = ea.address;
  return out;
}

DspLowered<dsp56k::DspInstruction> dsp_ir_to_instruction(const DspIrInstruction& ir) {
  dsp56k::DspInstruction record;
  record.kind = ir.kind;
  record.moves = ir.moves;
  record.move_count = ir.move_count;
  record.word_count = ir.immediate_size;
  if (ir.kind == DspIrKind::Parallel) {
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
  const auto adapted = std::visit(ControlAdapter{record}, ir.control);
  if (!adapted) return std::unexpected(adapted.error());
  return record;
}

}  // namespace vq::dsp_asm
