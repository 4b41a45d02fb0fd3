/*
 * Holds the decoder's entry point and the mappings from raw bit fields to registers and addressing
 * modes. The entry point picks the parallel or the nonparallel decoder by the top bits of the
 * first word. Two further functions turn the active alternative of a move or operand variant into
 * an enumerator by table lookup.
 */
#include <array>

#include "decode/fields.hpp"
#include "vq/dsp56k/decode.hpp"

namespace vq::dsp56k {

namespace {

// DDDDDD to register for the 16 values below 010000: 000000-000011 name
// nothing.
constexpr std::array<DspReg, 16> kLowRegisterFields = {
    DspReg::Raw, DspReg::Raw, DspReg::Raw, DspReg::Raw, DspReg::X0, DspReg::X1, DspReg::Y0, DspReg::Y1,
    DspReg::A0,  DspReg::B0,  DspReg::A2,  DspReg::B2,  DspReg::A1, DspReg::B1, DspReg::A,  DspReg::B,
};

// 111000-111111: 111000 names nothing.
constexpr std::array<DspReg, 8> kControlRegisterFields = {
    DspReg::Raw, DspReg::SR, DspReg::OMR, DspReg::SP, DspReg::SSH, DspReg::SSL, DspReg::LA, DspReg::LC,
};

// MMM of an MMMRRR field to mode; MMM 110 is handled apart.
constexpr std::array<DspEaMode, 8> kEaModes = {
    DspEaMode::PostDecrementN, DspEaMode::PostIncrementN, DspEaMode::PostDecrement, DspEaMode::PostIncrement,
    DspEaMode::Indirect,       DspEaMode::IndexedN,       DspEaMode::LongAbsolute,  DspEaMode::PreDecrement,
};

}  // namespace

// The upper three bits choose a group and the lower three the register in it: $39 is group 7,
// entry 1, so SR. A field that names nothing becomes Raw with the six bits kept as its index, so
// $38 yields Raw 56.
DspRegRef map_register_field(std::uint32_t field) {
  const auto f = static_cast<std::uint8_t>(field & 0x3Fu);
  const auto n = static_cast<std::uint8_t>(f & 7u);
  switch (f >> 3) {
    case 0:
    case 1: {
      const DspReg code = kLowRegisterFields[f];
      return {code, code == DspReg::Raw ? f : std::uint8_t{0}};
    }
    case 2: return {DspReg::Rn, n};
    case 3: return {DspReg::Nn, n};
    case 4: return {DspReg::Mn, n};
    case 7: {
      const DspReg code = kControlRegisterFields[n];
      return {code, code == DspReg::Raw ? f : std::uint8_t{0}};
    }
    default: return {DspReg::Raw, f};
  }
}

DspEa map_ea_field(std::uint32_t mmmrrr, std::uint32_t extension) {
  const auto mmm = (mmmrrr >> 3) & 7u;
  const auto rrr = static_cast<std::uint8_t>(mmmrrr & 7u);
  // MMM 110 uses the extension word, and RRR picks its meaning: 0 is a 16-bit address, anything
  // else a 24-bit immediate. Other modes keep RRR as the register number, so $3A is predecrement
  // on R2.
  if (mmm == 6) {
    if (rrr == 0) return {DspEaMode::LongAbsolute, 0, extension & 0xFFFFu};
    return {DspEaMode::Immediate, 0, extension & kWordMask};
  }
  return {kEaModes[mmm], rrr, 0};
}

DspMoveKind dsp_move_kind(const DspMove& move) {
  // The entries must follow the order of the variant's alternatives. If the variant grows and this
  // list does not, the added slot is silently zero.
  constexpr std::array<DspMoveKind, std::variant_size_v<DspMove>> kinds = {
      DspMoveKind::Empty,         DspMoveKind::Memory,         DspMoveKind::Register,
      DspMoveKind::Immediate,     DspMoveKind::AddressUpdate,  DspMoveKind::LongPair,
      DspMoveKind::LongAccumulator, DspMoveKind::PeripheralToMemory, DspMoveKind::ToPeripheral,
      DspMoveKind::ProgramPeripheral,
  };
  return kinds[move.index()];
}

DspOperandKind dsp_operand_kind(const DspOperands& operands) {
  constexpr std::array<DspOperandKind, std::variant_size_v<DspOperands>> kinds = {
      DspOperandKind::None,         DspOperandKind::Jump,           DspOperandKind::Loop,
      DspOperandKind::Repeat,       DspOperandKind::ControlMove,    DspOperandKind::ProgramMove,
      DspOperandKind::Transfer,     DspOperandKind::LoadAddress,    DspOperandKind::ImmediateLogic,
      DspOperandKind::RegisterPair, DspOperandKind::BitOperation,   DspOperandKind::BitJump,
      DspOperandKind::InMoves,
  };
  return kinds[operands.index()];
}

DspInstruction decode_dsp_instruction(std::span<const std::uint32_t> words, std::uint32_t address) {
  // An empty window still yields a complete record. Its word count of 1 lets a caller that steps
  // by it move on.
  if (words.empty()) {
    DspInstruction record;
    record.mnemonic = "???";
    record.kind = DspInstructionKind::Unknown;
    record.status = DspDecodeStatus::Illegal;
    record.word_count = 1;
    record.address = address;
    record.operands = DspNoOperands{};
    record.alu.flag = kAluNone;
    return record;
  }
  // Bits 23-20 decide: $0BF080 goes to the nonparallel decoder, $200013 to the parallel one.
  if ((words[0] & 0xF00000u) == 0) return decode_nonparallel_instruction(words, address);
  return decode_parallel_instruction(words, address);
}

}  // namespace vq::dsp56k
