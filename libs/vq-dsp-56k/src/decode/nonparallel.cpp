#include <array>

#include "decode/fields.hpp"
#include "vq/dsp56k/decode.hpp"

namespace vq::dsp56k {

namespace {

// The forms that the 9-bit selector (bits 19-14 over bits 7-5) picks for
// top bytes $00-$07. A selector without a form goes to the general tests.
enum class Form : std::uint8_t {
  General,
  ExactWord,
  Andi,
  Ori,
  Div,
  Norm,
  Lua,
  MovecRegister,
  MovecImmediate,
  MovecShort,
  MovecEa,
  DoShort,
  RepShort,
  DoEa,
  RepEa,
  DoRegister,
  RepRegister,
  DoImmediate,
  RepImmediate,
  MovemShort,
  MovemEa,
};

// One row of the selector table: bits 19-16, the accepted values of bits
// 15-14 (a bit per value) and of bits 7-5 (a bit per value).
struct SelectorRow {
  std::uint8_t top;
  std::uint8_t b15_14;
  std::uint8_t b7_5;
  Form form;
};

constexpr std::uint8_t kAnyHigh = 0b1111;
constexpr std::uint8_t h(unsigned v) { return static_cast<std::uint8_t>(1u << v); }

// In order of precedence; the first row that accepts a selector decides.
constexpr std::array<SelectorRow, 20> kSelectorRows = {{
    {0x0, h(0), static_cast<std::uint8_t>(h(0) | h(4)), Form::ExactWord},
    {0x0, kAnyHigh, h(5), Form::Andi},
    {0x0, kAnyHigh, h(7), Form::Ori},
    {0x1, h(2), static_cast<std::uint8_t>(h(2) | h(3)), Form::Div},
    {0x1, h(3), h(0), Form::Norm},
    {0x4, h(1), h(0), Form::Lua},
    {0x4, static_cast<std::uint8_t>(h(1) | h(3)), h(5), Form::MovecRegister},
    {0x5, kAnyHigh, h(5), Form::MovecImmediate},
    {0x5, static_cast<std::uint8_t>(h(0) | h(2)), static_cast<std::uint8_t>(h(1) | h(3)), Form::MovecShort},
    {0x5, static_cast<std::uint8_t>(h(1) | h(3)), static_cast<std::uint8_t>(h(1) | h(3)), Form::MovecEa},
    {0x6, h(0), static_cast<std::uint8_t>(h(0) | h(2)), Form::DoShort},
    {0x6, h(0), static_cast<std::uint8_t>(h(1) | h(3)), Form::RepShort},
    {0x6, h(1), static_cast<std::uint8_t>(h(0) | h(2)), Form::DoEa},
    {0x6, h(1), static_cast<std::uint8_t>(h(1) | h(3)), Form::RepEa},
    {0x6, h(3), h(0), Form::DoRegister},
    {0x6, h(3), h(1), Form::RepRegister},
    {0x6, kAnyHigh, h(4), Form::DoImmediate},
    {0x6, kAnyHigh, h(5), Form::RepImmediate},
    {0x7, static_cast<std::uint8_t>(h(0) | h(2)), static_cast<std::uint8_t>(h(0) | h(1)), Form::MovemShort},
    {0x7, static_cast<std::uint8_t>(h(1) | h(3)), static_cast<std::uint8_t>(h(4) | h(5)), Form::MovemEa},
}};

constexpr unsigned kSelectorCases = 254;  // selectors above 253 always take the general tests

constexpr std::array<Form, kSelectorCases> build_selector_table() {
  std::array<Form, kSelectorCases> table{};
  for (unsigned sel = 0; sel < kSelectorCases; ++sel) {
    const unsigned top = sel >> 5;
    const unsigned high = (sel >> 3) & 3u;
    const unsigned low = sel & 7u;
    table[sel] = Form::General;
    for (const SelectorRow& row : kSelectorRows) {
      if (row.top == top && ((row.b15_14 >> high) & 1u) != 0 &&
          ((row.b7_5 >> low) & 1u) != 0) {
        table[sel] = row.form;
        break;
      }
    }
  }
  return table;
}

constexpr std::array<Form, kSelectorCases> kSelectorTable = build_selector_table();

struct ExactWord {
  std::uint32_t word;
  DspInstructionKind kind;
  std::string_view mnemonic;
};

constexpr std::array<ExactWord, 8> kExactWords = {{
    {0x000000, DspInstructionKind::Nop, "NOP"},
    {0x000004, DspInstructionKind::Rti, "RTI"},
    {0x000006, DspInstructionKind::Swi, "SWI"},
    {0x00000C, DspInstructionKind::Rts, "RTS"},
    {0x000084, DspInstructionKind::Reset, "RESET"},
    {0x000086, DspInstructionKind::Wait, "WAIT"},
    {0x000087, DspInstructionKind::Stop, "STOP"},
    {0x00008C, DspInstructionKind::Enddo, "ENDDO"},
}};

constexpr std::uint32_t kIllegalWord = 0x000005;

// JJJD of Tcc: source and destination; JJJ 001-011 have no source.
struct TransferPair {
  DspReg source;
  DspReg destination;
};
constexpr std::array<TransferPair, 16> kTransferPairs = {{
    {DspReg::B, DspReg::A},     {DspReg::A, DspReg::B},
    {DspReg::None, DspReg::B},  {DspReg::None, DspReg::B},
    {DspReg::None, DspReg::B},  {DspReg::None, DspReg::B},
    {DspReg::None, DspReg::B},  {DspReg::None, DspReg::B},
    {DspReg::X0, DspReg::A},    {DspReg::X0, DspReg::B},
    {DspReg::Y0, DspReg::A},    {DspReg::Y0, DspReg::B},
    {DspReg::X1, DspReg::A},    {DspReg::X1, DspReg::B},
    {DspReg::Y1, DspReg::A},    {DspReg::Y1, DspReg::B},
}};

constexpr std::array<DspReg, 4> kDivSources = {DspReg::X0, DspReg::Y0, DspReg::X1, DspReg::Y1};

// MM of LUA.
constexpr std::array<DspEaMode, 4> kLuaModes = {DspEaMode::PostDecrementN, DspEaMode::PostIncrementN,
                                                DspEaMode::PostDecrement, DspEaMode::PostIncrement};

// The frame every non-parallel record starts from.
DspInstruction frame(std::uint32_t word, std::uint32_t address) {
  DspInstruction record;
  record.address = address;
  record.opcode = word;
  record.alu = DspAluPart{};
  record.status = DspDecodeStatus::Decoded;
  record.word_count = 1;
  record.operands = DspNoOperands{};
  return record;
}

void set_kind(DspInstruction& record, DspInstructionKind kind, std::string_view mnemonic) {
  record.kind = kind;
  record.mnemonic = mnemonic;
}

void set_unknown(DspInstruction& record) {
  set_kind(record, DspInstructionKind::Unknown, "???");
  record.status = DspDecodeStatus::Unknown;
  record.operands = DspNoOperands{};
  record.word_count = 1;
}

// Word count and the words a multi-word record keeps.
void set_words(DspInstruction& record, std::uint8_t count, std::uint32_t second, std::uint32_t third) {
  record.word_count = count;
  record.extension = count >= 2 ? second : 0;
  record.third = count >= 3 ? third : 0;
}

std::uint8_t space_bit(std::uint32_t word) { return bit(word, 6) ? kSpaceY : kSpaceX; }

DspEa short_absolute(std::uint32_t word) { return {DspEaMode::ShortAbsolute, 0, bits(word, 13, 8)}; }

void decode_exact(DspInstruction& record, std::uint32_t word) {
  for (const ExactWord& e : kExactWords) {
    if (e.word == word) {
      set_kind(record, e.kind, e.mnemonic);
      return;
    }
  }
  set_unknown(record);
  // The illegal-instruction trap is an instruction of its own; its status
  // keeps saying it is no code of a working program.
  if (word == kIllegalWord) {
    set_kind(record, DspInstructionKind::Illegal, "ILLEGAL");
    record.status = DspDecodeStatus::Illegal;
  }
}

void decode_tcc(DspInstruction& record, std::uint32_t word) {
  set_kind(record, DspInstructionKind::Tcc, "Tcc");
  DspTransferOperands t;
  t.condition = static_cast<DspCondition>(bits(word, 15, 12));
  const TransferPair pair = kTransferPairs[bits(word, 6, 3)];
  t.source1 = reg(pair.source);
  t.destination1 = reg(pair.destination);
  if (bit(word, 16)) {
    t.source2 = reg(DspReg::Rn, static_cast<std::uint8_t>(bits(word, 10, 8)));
    t.destination2 = reg(DspReg::Rn, static_cast<std::uint8_t>(bits(word, 2, 0)));
  }
  record.operands = t;
}

// The count source of DO and REP by form; answers the words of the
// instruction beyond its loop end word (REP has none).
DspCountSource count_source(Form form, std::uint32_t word, std::uint32_t second, bool& takes_extension) {
  DspCountSource s;
  takes_extension = false;
  switch (form) {
    case Form::DoShort:
    case Form::RepShort:
      s.kind = DspCountSourceKind::ShortAbsolute;
      s.value = bits(word, 13, 8);
      s.space = space_bit(word);
      break;
    case Form::DoEa:
    case Form::RepEa:
      s.kind = DspCountSourceKind::EffectiveAddress;
      s.space = space_bit(word);
      s.ea = map_ea_field(bits(word, 13, 8), second);
      takes_extension = ea_field_takes_extension(bits(word, 13, 8));
      break;
    case Form::DoRegister:
    case Form::RepRegister:
      s.kind = DspCountSourceKind::Register;
      s.reg = map_register_field(bits(word, 13, 8));
      break;
    default:
      s.kind = DspCountSourceKind::Immediate;
      s.value = (bits(word, 3, 0) << 8) | bits(word, 15, 8);
      break;
  }
  return s;
}

void decode_selected(DspInstruction& record, Form form, std::uint32_t word, std::uint32_t second,
                     std::uint32_t third) {
  switch (form) {
    case Form::General: break;
    case Form::ExactWord: decode_exact(record, word); break;
    case Form::Andi:
    case Form::Ori:
      if (form == Form::Andi) {
        set_kind(record, DspInstructionKind::Andi, "ANDI");
      } else {
        set_kind(record, DspInstructionKind::Ori, "ORI");
      }
      record.operands = DspImmediateLogicOperands{static_cast<std::uint8_t>(bits(word, 15, 8)),
                                                  static_cast<std::uint8_t>(bits(word, 1, 0))};
      break;
    case Form::Div:
      set_kind(record, DspInstructionKind::Div, "DIV");
      record.operands = DspRegisterPairOperands{reg(kDivSources[bits(word, 5, 4)]), accumulator(bit(word, 3))};
      break;
    case Form::Norm:
      set_kind(record, DspInstructionKind::Norm, "NORM");
      record.operands = DspRegisterPairOperands{reg(DspReg::Rn, static_cast<std::uint8_t>(bits(word, 10, 8))),
                                                accumulator(bit(word, 3))};
      break;
    case Form::Lua:
      set_kind(record, DspInstructionKind::Lua, "LUA");
      record.operands = DspLoadAddressOperands{
          reg(bit(word, 3) ? DspReg::Nn : DspReg::Rn, static_cast<std::uint8_t>(bits(word, 2, 0))),
          DspEa{kLuaModes[bits(word, 12, 11)], static_cast<std::uint8_t>(bits(word, 10, 8)), 0}};
      break;
    case Form::MovecRegister:
    case Form::MovecImmediate:
    case Form::MovecShort:
    case Form::MovecEa: {
      set_kind(record, DspInstructionKind::Movec, "MOVEC");
      DspControlMoveOperands m;
      m.w = bit(word, 15) ? 1 : 0;
      m.control = map_register_field(bits(word, 5, 0));
      if (form == Form::MovecRegister) {
        m.other.kind = DspControlOperandKind::Register;
        m.other.reg = map_register_field(bits(word, 13, 8));
      } else if (form == Form::MovecImmediate) {
        m.w = 1;
        m.other.kind = DspControlOperandKind::Immediate;
        m.other.value = bits(word, 15, 8);
      } else if (form == Form::MovecShort) {
        m.other.kind = DspControlOperandKind::ShortAbsolute;
        m.other.value = bits(word, 13, 8);
        m.other.space = space_bit(word);
      } else {
        m.other.kind = DspControlOperandKind::EffectiveAddress;
        m.other.space = space_bit(word);
        m.other.ea = map_ea_field(bits(word, 13, 8), second);
        if (ea_field_takes_extension(bits(word, 13, 8))) set_words(record, 2, second, third);
      }
      record.operands = m;
      break;
    }
    case Form::DoShort:
    case Form::DoEa:
    case Form::DoRegister:
    case Form::DoImmediate: {
      set_kind(record, DspInstructionKind::Do, "DO");
      bool takes = false;
      DspLoopOperands loop;
      loop.source = count_source(form, word, second, takes);
      loop.loop_end = second & 0xFFFFu;
      record.operands = loop;
      set_words(record, takes ? 3 : 2, second, third);
      break;
    }
    case Form::RepShort:
    case Form::RepEa:
    case Form::RepRegister:
    case Form::RepImmediate: {
      set_kind(record, DspInstructionKind::Rep, "REP");
      bool takes = false;
      DspRepeatOperands repeat;
      repeat.source = count_source(form, word, second, takes);
      record.operands = repeat;
      if (takes) set_words(record, 2, second, third);
      break;
    }
    case Form::MovemShort:
    case Form::MovemEa: {
      set_kind(record, DspInstructionKind::Movem, "MOVEM");
      DspProgramMoveOperands m;
      m.register_to_memory = bit(word, 15) ? 0 : 1;
      m.reg = map_register_field(bits(word, 5, 0));
      if (form == Form::MovemShort) {
        m.ea = short_absolute(word);
      } else {
        m.ea = map_ea_field(bits(word, 13, 8), second);
        if (ea_field_takes_extension(bits(word, 13, 8))) set_words(record, 2, second, third);
      }
      record.operands = m;
      break;
    }
  }
}

// The tests for every word that no selector case took.
void decode_general(DspInstruction& record, std::uint32_t word, std::uint32_t second, std::uint32_t third) {
  const std::uint32_t top = bits(word, 19, 16);
  if (bits(word, 19, 17) == 0b001) {
    decode_tcc(record, word);
  } else if (bits(word, 19, 17) == 0b101) {
    decode_bit_and_jump_group(record, word, second, third);
  } else if (bits(word, 19, 14) == 0b110000 || bits(word, 19, 14) == 0b110100) {
    const bool jsr = bits(word, 19, 14) == 0b110100;
    set_kind(record, jsr ? DspInstructionKind::Jsr : DspInstructionKind::Jmp, jsr ? "JSR" : "JMP");
    record.operands = DspJumpOperands{DspCondition::CC, static_cast<std::uint8_t>(jsr ? 1 : 0),
                                      DspEa{DspEaMode::Jump12, 0, bits(word, 11, 0)}};
  } else if (top == 0xE || top == 0xF) {
    const bool js = top == 0xF;
    set_kind(record, js ? DspInstructionKind::Jscc : DspInstructionKind::Jcc, js ? "JScc" : "Jcc");
    record.operands = DspJumpOperands{static_cast<DspCondition>(bits(word, 15, 12)), static_cast<std::uint8_t>(js ? 1 : 0),
                                      DspEa{DspEaMode::Jump12, 0, bits(word, 11, 0)}};
  } else if (bits(word, 19, 17) == 0b100) {
    if (!bit(word, 14)) {
      decode_class2_move(record, word, second);
    } else if (bits(word, 7, 6) == 0) {
      decode_movep_register(record, word);
      record.extension = second;
    } else if (bits(word, 7, 6) == 1) {
      decode_movep_program(record, word, second);
    } else {
      decode_movep_memory(record, word, second);
    }
  } else {
    set_unknown(record);
  }
}

}  // namespace

DspInstruction decode_nonparallel_instruction(std::span<const std::uint32_t> words, std::uint32_t address) {
  const std::uint32_t word = window_word(words, 0);
  const std::uint32_t second = window_word(words, 1);
  const std::uint32_t third = window_word(words, 2);
  DspInstruction record = frame(word, address);
  const unsigned selector = (bits(word, 19, 14) << 3) | bits(word, 7, 5);
  const Form form = selector < kSelectorCases ? kSelectorTable[selector] : Form::General;
  if (form == Form::General) {
    decode_general(record, word, second, third);
  } else {
    decode_selected(record, form, word, second, third);
  }
  return record;
}

void decode_bit_and_jump_group(DspInstruction& record, std::uint32_t word, std::uint32_t second,
                               std::uint32_t third) {
  const bool second_member = bit(word, 16);
  const std::uint32_t form = bits(word, 15, 14);
  const std::uint32_t op = bits(word, 7, 5);
  const auto bit_number = static_cast<std::uint8_t>(bits(word, 4, 0));
  const std::uint32_t field = bits(word, 13, 8);

  // Bit operations by (bit 7, bit 5) of the memory forms and bits 7-5 of the
  // register form: clear/change, set/test, jump if clear, jump if set.
  auto bit_kind = [&](unsigned which) {
    static constexpr std::array<std::array<DspInstructionKind, 2>, 4> kKinds = {{
        {DspInstructionKind::Bclr, DspInstructionKind::Bchg},
        {DspInstructionKind::Bset, DspInstructionKind::Btst},
        {DspInstructionKind::Jclr, DspInstructionKind::Jsclr},
        {DspInstructionKind::Jset, DspInstructionKind::Jsset},
    }};
    static constexpr std::array<std::array<std::string_view, 2>, 4> kNames = {{
        {"BCLR", "BCHG"}, {"BSET", "BTST"}, {"JCLR", "JSCLR"}, {"JSET", "JSSET"},
    }};
    set_kind(record, kKinds[which][second_member ? 1 : 0], kNames[which][second_member ? 1 : 0]);
  };

  if (form == 0b11) {
    DspBitLocation location;
    location.kind = DspBitLocationKind::Register;
    location.reg = map_register_field(field);
    switch (op) {
      case 0b000:
      case 0b001:
        bit_kind(op == 0 ? 2 : 3);
        record.operands = DspBitJumpOperands{bit_number, static_cast<std::uint16_t>(second & 0xFFFFu), location};
        set_words(record, 2, second, third);
        return;
      case 0b010:
      case 0b011:
        bit_kind(op == 0b010 ? 0 : 1);
        record.operands = DspBitOperands{bit_number, location};
        return;
      case 0b100:
      case 0b101: {
        const bool conditional = op == 0b101;
        if (conditional) {
          set_kind(record, second_member ? DspInstructionKind::Jscc : DspInstructionKind::Jcc,
                   second_member ? "JScc" : "Jcc");
        } else {
          set_kind(record, second_member ? DspInstructionKind::Jsr : DspInstructionKind::Jmp,
                   second_member ? "JSR" : "JMP");
        }
        const auto condition = conditional ? static_cast<DspCondition>(bits(word, 3, 0)) : DspCondition::CC;
        record.operands = DspJumpOperands{condition, static_cast<std::uint8_t>(second_member ? 1 : 0),
                                          map_ea_field(field, second)};
        if (ea_field_takes_extension(field)) set_words(record, 2, second, third);
        return;
      }
      default: set_unknown(record); return;
    }
  }

  DspBitLocation location;
  location.space = space_bit(word);
  bool takes = false;
  if (form == 0b00) {
    location.kind = DspBitLocationKind::ShortAbsolute;
    location.value = field;
  } else if (form == 0b01) {
    location.kind = DspBitLocationKind::EffectiveAddress;
    location.ea = map_ea_field(field, second);
    takes = ea_field_takes_extension(field);
  } else {
    location.kind = DspBitLocationKind::Peripheral;
    location.value = field;
  }
  const bool jump = bit(word, 7);
  const unsigned which = (jump ? 2u : 0u) + (bit(word, 5) ? 1u : 0u);
  bit_kind(which);
  if (jump) {
    record.operands = DspBitJumpOperands{bit_number, static_cast<std::uint16_t>(second & 0xFFFFu), location};
    set_words(record, takes ? 3 : 2, second, third);
  } else {
    record.operands = DspBitOperands{bit_number, location};
    if (takes) set_words(record, 2, second, third);
  }
}

void decode_class2_move(DspInstruction& record, std::uint32_t word, std::uint32_t second) {
  set_kind(record, DspInstructionKind::Parallel, "PARALLEL");
  record.operands = DspOperandsInMoves{};
  record.alu = decode_alu_byte(static_cast<std::uint8_t>(word & 0xFFu));
  const DspRegRef acc = accumulator(bit(word, 16));
  const bool y = bit(word, 15);
  const std::uint32_t field = bits(word, 13, 8);
  record.moves[0] = DspMemoryMove{map_ea_field(field, second), acc, y ? kSpaceY : kSpaceX, kToMemory};
  record.moves[1] = DspRegisterMove{reg(y ? DspReg::Y0 : DspReg::X0), acc};
  record.move_count = 2;
  record.word_count = ea_field_takes_extension(field) ? 2 : 1;
  record.extension = second;
  record.third = 0;
  record.status = record.alu.flag == kAluNone ? DspDecodeStatus::Unknown : DspDecodeStatus::Decoded;
}

namespace {

void movep_frame(DspInstruction& record, const DspMove& move) {
  set_kind(record, DspInstructionKind::Movep, "MOVEP");
  record.operands = DspOperandsInMoves{};
  record.moves[0] = move;
  record.move_count = 1;
}

std::uint8_t peripheral_space(std::uint32_t word) { return bit(word, 16) ? kSpaceY : kSpaceX; }

DspEa peripheral_address(std::uint32_t word) { return {DspEaMode::LongAbsolute, 0, 0xFFC0u + bits(word, 5, 0)}; }

}  // namespace

void decode_movep_register(DspInstruction& record, std::uint32_t word) {
  movep_frame(record, DspMemoryMove{peripheral_address(word), map_register_field(bits(word, 13, 8)),
                                    peripheral_space(word),
                                    static_cast<std::uint8_t>(bit(word, 15) ? kToMemory : kToRegister)});
  record.word_count = 1;
}

void decode_movep_program(DspInstruction& record, std::uint32_t word, std::uint32_t second) {
  const std::uint32_t field = bits(word, 13, 8);
  movep_frame(record, DspProgramPeripheralMove{static_cast<std::uint8_t>(bits(word, 5, 0)), peripheral_space(word),
                                               static_cast<std::uint8_t>(bit(word, 15) ? 1 : 0),
                                               map_ea_field(field, second)});
  record.word_count = ea_field_takes_extension(field) ? 2 : 1;
  record.extension = second;
}

void decode_movep_memory(DspInstruction& record, std::uint32_t word, std::uint32_t second) {
  const std::uint32_t field = bits(word, 13, 8);
  const DspEa ea = map_ea_field(field, second);
  const std::uint8_t memory_space = space_bit(word);
  if (!bit(word, 15)) {
    movep_frame(record, DspPeripheralToMemoryMove{peripheral_space(word), peripheral_address(word), memory_space, ea});
  } else {
    DspToPeripheralMove m;
    m.pp = static_cast<std::uint8_t>(bits(word, 5, 0));
    m.peripheral_space = peripheral_space(word);
    if (ea.mode == DspEaMode::Immediate) {
      m.from_memory = 0;
      m.immediate = ea.value;
    } else {
      m.from_memory = 1;
      m.source_space = memory_space;
      m.source = ea;
    }
    movep_frame(record, m);
  }
  record.word_count = ea_field_takes_extension(field) ? 2 : 1;
  record.extension = second;
}

}  // namespace vq::dsp56k
