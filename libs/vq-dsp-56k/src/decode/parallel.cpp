#include <array>

#include "decode/fields.hpp"
#include "vq/dsp56k/decode.hpp"

namespace vq::dsp56k {

namespace {

// One cell of the table of ALU bytes below $40, by bits 5-4 and 2-0.
enum class AluShape : std::uint8_t {
  Invalid,
  NoOperands,  // MOVE
  Other,       // the other accumulator into D
  Single,      // D alone
  FromX,       // X into D
  FromY,       // Y into D
};

struct AluCell {
  DspAluOp op;
  AluShape shape;
};

constexpr std::array<AluCell, 32> kLowAluTable = {{
    // bits 5-4 = 00
    {DspAluOp::Move, AluShape::NoOperands}, {DspAluOp::Tfr, AluShape::Other}, {DspAluOp::Addr, AluShape::Other},
    {DspAluOp::Tst, AluShape::Single}, {DspAluOp::Move, AluShape::Invalid}, {DspAluOp::Cmp, AluShape::Other},
    {DspAluOp::Subr, AluShape::Other}, {DspAluOp::Cmpm, AluShape::Other},
    // 01
    {DspAluOp::Add, AluShape::Other}, {DspAluOp::Rnd, AluShape::Single}, {DspAluOp::Addl, AluShape::Other},
    {DspAluOp::Clr, AluShape::Single}, {DspAluOp::Sub, AluShape::Other}, {DspAluOp::Move, AluShape::Invalid},
    {DspAluOp::Subl, AluShape::Other}, {DspAluOp::Not, AluShape::Single},
    // 10
    {DspAluOp::Add, AluShape::FromX}, {DspAluOp::Adc, AluShape::FromX}, {DspAluOp::Asr, AluShape::Single},
    {DspAluOp::Lsr, AluShape::Single}, {DspAluOp::Sub, AluShape::FromX}, {DspAluOp::Sbc, AluShape::FromX},
    {DspAluOp::Abs, AluShape::Single}, {DspAluOp::Ror, AluShape::Single},
    // 11
    {DspAluOp::Add, AluShape::FromY}, {DspAluOp::Adc, AluShape::FromY}, {DspAluOp::Asl, AluShape::Single},
    {DspAluOp::Lsl, AluShape::Single}, {DspAluOp::Sub, AluShape::FromY}, {DspAluOp::Sbc, AluShape::FromY},
    {DspAluOp::Neg, AluShape::Single}, {DspAluOp::Rol, AluShape::Single},
}};

constexpr std::array<DspReg, 4> kJJ = {DspReg::X0, DspReg::Y0, DspReg::X1, DspReg::Y1};
constexpr std::array<DspAluOp, 8> kTTT = {DspAluOp::Add, DspAluOp::Tfr, DspAluOp::Or,  DspAluOp::Eor,
                                          DspAluOp::Sub, DspAluOp::Cmp, DspAluOp::And, DspAluOp::Cmpm};
constexpr std::array<std::array<DspReg, 2>, 8> kQQQ = {{
    {DspReg::X0, DspReg::X0}, {DspReg::Y0, DspReg::Y0}, {DspReg::X1, DspReg::X0}, {DspReg::Y1, DspReg::Y0},
    {DspReg::X0, DspReg::Y1}, {DspReg::Y0, DspReg::X0}, {DspReg::X1, DspReg::Y0}, {DspReg::Y1, DspReg::X1},
}};
constexpr std::array<DspAluOp, 4> kMultiplyOps = {DspAluOp::Mpy, DspAluOp::Mpyr, DspAluOp::Mac, DspAluOp::Macr};

// Register pairs of the L: moves by LLL; 100 and 101 are the accumulator
// forms.
constexpr std::array<std::array<DspReg, 2>, 8> kLongPairs = {{
    {DspReg::A1, DspReg::A0}, {DspReg::B1, DspReg::B0}, {DspReg::X1, DspReg::X0}, {DspReg::Y1, DspReg::Y0},
    {DspReg::A, DspReg::None}, {DspReg::B, DspReg::None}, {DspReg::A, DspReg::B}, {DspReg::B, DspReg::A},
}};

// ff/ee fields of the X:R, R:Y and XY moves.
constexpr std::array<DspReg, 4> kXRegs = {DspReg::X0, DspReg::X1, DspReg::A, DspReg::B};
constexpr std::array<DspReg, 4> kYRegs = {DspReg::Y0, DspReg::Y1, DspReg::A, DspReg::B};

// MM of the U moves; the XY moves use their own order.
constexpr std::array<DspEaMode, 4> kUpdateModes = {DspEaMode::PostDecrementN, DspEaMode::PostIncrementN,
                                                   DspEaMode::PostDecrement, DspEaMode::PostIncrement};
constexpr std::array<DspEaMode, 4> kXyModes = {DspEaMode::Indirect, DspEaMode::PostIncrementN,
                                               DspEaMode::PostDecrement, DspEaMode::PostIncrement};

void push_move(DspInstruction& record, const DspMove& move) {
  if (record.move_count >= record.moves.size()) return;
  record.moves[record.move_count] = move;
  ++record.move_count;
}

bool is_data_register(DspReg r) {
  switch (r) {
    case DspReg::X0:
    case DspReg::X1:
    case DspReg::Y0:
    case DspReg::Y1:
    case DspReg::A:
    case DspReg::B: return true;
    default: return false;
  }
}

// A memory move of one register with the MMMRRR field in bits 13-8, or the
// immediate move of the extension that the same bits make of a read.
// Answers whether the field takes the extension word.
bool push_register_memory_move(DspInstruction& record, std::uint32_t word, std::uint32_t second, DspRegRef r,
                               std::uint8_t space) {
  const std::uint32_t field = bits(word, 13, 8);
  const DspEa ea = map_ea_field(field, second);
  const auto direction = static_cast<std::uint8_t>(bit(word, 15) ? kToRegister : kToMemory);
  if (direction == kToRegister && ea.mode == DspEaMode::Immediate) {
    push_move(record, DspImmediateMove{r, second & kWordMask});
  } else {
    push_move(record, DspMemoryMove{ea, r, space, direction});
  }
  return ea_field_takes_extension(field);
}

// X:R (bit 14 clear) and R:Y (bit 14 set).
bool decode_register_pair_move(DspInstruction& record, std::uint32_t word, std::uint32_t second) {
  if (!bit(word, 14)) {
    const bool takes = push_register_memory_move(record, word, second, reg(kXRegs[bits(word, 19, 18)]), kSpaceX);
    push_move(record, DspRegisterMove{accumulator(bit(word, 17)), reg(bit(word, 16) ? DspReg::Y1 : DspReg::Y0)});
    return takes;
  }
  const bool takes = push_register_memory_move(record, word, second, reg(kYRegs[bits(word, 17, 16)]), kSpaceY);
  push_move(record, DspRegisterMove{accumulator(bit(word, 19)), reg(bit(word, 18) ? DspReg::X1 : DspReg::X0)});
  return takes;
}

bool decode_long_move(DspInstruction& record, std::uint32_t word, std::uint32_t second) {
  const std::uint32_t lll = (bits(word, 19, 19) << 2) | bits(word, 17, 16);
  const auto w = static_cast<std::uint8_t>(bit(word, 15) ? 1 : 0);
  DspEa ea{DspEaMode::ShortAbsolute, 0, bits(word, 13, 8)};
  bool takes = false;
  if (bit(word, 14)) {
    ea = map_ea_field(bits(word, 13, 8), second);
    takes = ea_field_takes_extension(bits(word, 13, 8));
  }
  const auto& pair = kLongPairs[lll];
  if (pair[1] == DspReg::None) {
    push_move(record, DspLongAccumulatorMove{w, reg(pair[0]), ea});
  } else {
    push_move(record, DspLongPairMove{w, pair[0], pair[1], ea});
  }
  return takes;
}

void decode_xy_move(DspInstruction& record, std::uint32_t word) {
  const DspEa x_ea{kXyModes[bits(word, 12, 11)], static_cast<std::uint8_t>(bits(word, 10, 8)), 0};
  push_move(record, DspMemoryMove{x_ea, reg(kXRegs[bits(word, 19, 18)]), kSpaceX,
                                  static_cast<std::uint8_t>(bit(word, 15) ? kToRegister : kToMemory)});
  const auto y_bank = static_cast<std::uint8_t>(bit(word, 10) ? 0 : 4);
  const DspEa y_ea{kXyModes[bits(word, 21, 20)], static_cast<std::uint8_t>(y_bank + bits(word, 14, 13)), 0};
  push_move(record, DspMemoryMove{y_ea, reg(kYRegs[bits(word, 17, 16)]), kSpaceY,
                                  static_cast<std::uint8_t>(bit(word, 22) ? kToRegister : kToMemory)});
}

void decode_immediate_short(DspInstruction& record, std::uint32_t word) {
  const DspRegRef destination = map_register_field(bits(word, 20, 16));
  std::uint32_t value = bits(word, 15, 8);
  if (is_data_register(destination.code)) value <<= 16;
  push_move(record, DspImmediateMove{destination, value});
}

}  // namespace

DspAluPart decode_alu_byte(std::uint8_t byte) {
  DspAluPart part;
  const DspRegRef d = accumulator(bit(byte, 3));
  if (byte < 0x40) {
    const AluCell cell = kLowAluTable[(bits(byte, 5, 4) << 3) | bits(byte, 2, 0)];
    if (cell.shape == AluShape::Invalid || (cell.shape == AluShape::NoOperands && bit(byte, 3))) {
      part.operation = DspAluOp::Move;
      part.flag = kAluNone;
      return part;
    }
    part.operation = cell.op;
    part.flag = kAluPlain;
    switch (cell.shape) {
      case AluShape::NoOperands: break;
      case AluShape::Other: part.source1 = accumulator(!bit(byte, 3)); part.destination = d; break;
      case AluShape::Single: part.destination = d; break;
      case AluShape::FromX: part.source1 = reg(DspReg::X); part.destination = d; break;
      case AluShape::FromY: part.source1 = reg(DspReg::Y); part.destination = d; break;
      case AluShape::Invalid: break;
    }
    return part;
  }
  if (byte < 0x80) {
    part.operation = kTTT[bits(byte, 2, 0)];
    part.flag = kAluPlain;
    part.source1 = reg(kJJ[bits(byte, 5, 4)]);
    part.destination = d;
    return part;
  }
  part.operation = kMultiplyOps[bits(byte, 1, 0)];
  part.flag = bit(byte, 2) ? kAluNegated : kAluPlain;
  const auto& sources = kQQQ[bits(byte, 6, 4)];
  part.source1 = reg(sources[0]);
  part.source2 = reg(sources[1]);
  part.destination = d;
  return part;
}

bool decode_memory_move(std::uint32_t word, std::uint32_t second, DspInstruction& record) {
  const DspRegRef r = map_register_field((bits(word, 21, 20) << 3) | bits(word, 18, 16));
  const auto space = static_cast<std::uint8_t>(bit(word, 19) ? kSpaceY : kSpaceX);
  if (bit(word, 14)) return push_register_memory_move(record, word, second, r, space);
  push_move(record, DspMemoryMove{DspEa{DspEaMode::ShortAbsolute, 0, bits(word, 13, 8)}, r, space,
                                  static_cast<std::uint8_t>(bit(word, 15) ? kToRegister : kToMemory)});
  return false;
}

DspInstruction decode_parallel_instruction(std::span<const std::uint32_t> words, std::uint32_t address) {
  const std::uint32_t word = window_word(words, 0);
  const std::uint32_t second = window_word(words, 1);
  DspInstruction record;
  record.mnemonic = "PARALLEL";
  record.kind = DspInstructionKind::Parallel;
  record.operands = DspOperandsInMoves{};
  record.address = address;
  record.opcode = word;
  record.extension = second;
  record.third = 0;
  record.alu = decode_alu_byte(static_cast<std::uint8_t>(word & 0xFFu));
  bool takes = false;
  switch (bits(word, 23, 20)) {
    case 0x1: takes = decode_register_pair_move(record, word, second); break;
    case 0x2:
      if (bits(word, 23, 8) == 0x2000) break;
      if (bits(word, 23, 13) == 0x102) {
        push_move(record, DspAddressUpdate{DspEa{kUpdateModes[bits(word, 12, 11)],
                                                 static_cast<std::uint8_t>(bits(word, 10, 8)), 0}});
      } else if (bits(word, 23, 18) == 0x08) {
        push_move(record, DspRegisterMove{map_register_field(bits(word, 17, 13)), map_register_field(bits(word, 12, 8))});
      } else {
        decode_immediate_short(record, word);
      }
      break;
    case 0x3: decode_immediate_short(record, word); break;
    case 0x4:
      takes = bit(word, 18) ? decode_memory_move(word, second, record) : decode_long_move(record, word, second);
      break;
    case 0x5:
    case 0x6:
    case 0x7: takes = decode_memory_move(word, second, record); break;
    default: decode_xy_move(record, word); break;
  }
  record.word_count = takes ? 2 : 1;
  record.status = record.alu.flag == kAluNone ? DspDecodeStatus::Unknown : DspDecodeStatus::Decoded;
  return record;
}

}  // namespace vq::dsp56k
