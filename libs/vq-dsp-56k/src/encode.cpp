/*
 * Turns one instruction record of the DSP56000 family into its 24-bit machine words, or into an
 * error when an operand does not fit or a form is not covered. encode_dsp_instruction sends MOVEP
 * and parallel instructions to encoders that read the record's move list, and the rest through
 * std::visit to OperandEncoder, which picks an encoder by operand type. The encoders check
 * operands, get field codes from helpers such as code6 and ea_field, and OR them into a fixed bit
 * pattern; an address or immediate that needs a second word travels alongside as an optional
 * extension. A parallel word is built in two halves: the moves give the upper 16 bits, and the low
 * byte is found by running the decoder over candidate bytes until one matches. No state is kept
 * between calls.
 */
#include "vq/dsp56k/encode.hpp"

#include <array>
#include <optional>

#include "vq/dsp56k/decode.hpp"

namespace vq::dsp56k {

namespace {

using Words = std::vector<std::uint32_t>;
using Result = std::expected<Words, DspEncodeError>;

std::unexpected<DspEncodeError> invalid() { return std::unexpected(DspEncodeError{DspEncodeError::Kind::InvalidOperand}); }
std::unexpected<DspEncodeError> not_implemented() {
  return std::unexpected(DspEncodeError{DspEncodeError::Kind::NotImplemented});
}

constexpr std::uint32_t kWord = 0xFFFFFF;

// The 6-bit DDDDDD code of a register.
std::optional<std::uint32_t> code6(DspRegRef r) {
  // The index matters only for Rn, Nn, Mn and Raw. Its range check keeps the groups apart: without
  // it, Rn with index 8 would give 16 + 8 = 24, which is the code of Nn with index 0.
  const std::uint32_t n = r.index;
  switch (r.code) {
    case DspReg::X0: return 4;
    case DspReg::X1: return 5;
    case DspReg::Y0: return 6;
    case DspReg::Y1: return 7;
    case DspReg::A0: return 8;
    case DspReg::B0: return 9;
    case DspReg::A2: return 10;
    case DspReg::B2: return 11;
    case DspReg::A1: return 12;
    case DspReg::B1: return 13;
    case DspReg::A: return 14;
    case DspReg::B: return 15;
    case DspReg::Rn: return n < 8 ? std::optional<std::uint32_t>(16 + n) : std::nullopt;
    case DspReg::Nn: return n < 8 ? std::optional<std::uint32_t>(24 + n) : std::nullopt;
    case DspReg::Mn: return n < 8 ? std::optional<std::uint32_t>(32 + n) : std::nullopt;
    case DspReg::SR: return 57;
    case DspReg::OMR: return 58;
    case DspReg::SP: return 59;
    case DspReg::SSH: return 60;
    case DspReg::SSL: return 61;
    case DspReg::LA: return 62;
    case DspReg::LC: return 63;
    // Raw carries the 6-bit code itself, so a register without a name of its own can still be
    // written. Index 4 gives the same code as X0.
    case DspReg::Raw: return n < 64 ? std::optional<std::uint32_t>(n) : std::nullopt;
    default: return std::nullopt;
  }
}

// The 5-bit code of the parallel register, memory and immediate moves.
std::optional<std::uint32_t> code5(DspRegRef r) {
  const auto c = code6(r);
  // Codes from 32 up (Mn, SR, OMR, the stack and loop registers) need the sixth bit, which these
  // moves have no room for. Refusing them here stops that bit from spilling into a neighbouring
  // field.
  if (!c || *c >= 32) return std::nullopt;
  return c;
}

// An effective address as MMMRRR and the extension word it takes.
struct EaField {
  // Holds the six-bit field when ea_field fills it, but count_source_word reuses the struct and
  // puts a whole instruction word here.
  std::uint32_t mmmrrr = 0;
  std::optional<std::uint32_t> extension;
};

std::optional<EaField> ea_field(const DspEa& ea) {
  const std::uint32_t n = ea.n;
  // The register number fills the low three bits, so 8 or more would change the mode bits above
  // it. The check comes before the switch and therefore also applies to absolute and immediate
  // operands, although these do not use n.
  if (n > 7) return std::nullopt;
  switch (ea.mode) {
    case DspEaMode::PostDecrementN: return EaField{0b000000 | n, std::nullopt};
    case DspEaMode::PostIncrementN: return EaField{0b001000 | n, std::nullopt};
    case DspEaMode::PostDecrement: return EaField{0b010000 | n, std::nullopt};
    case DspEaMode::PostIncrement: return EaField{0b011000 | n, std::nullopt};
    case DspEaMode::Indirect: return EaField{0b100000 | n, std::nullopt};
    case DspEaMode::IndexedN: return EaField{0b101000 | n, std::nullopt};
    case DspEaMode::PreDecrement: return EaField{0b111000 | n, std::nullopt};
    case DspEaMode::ShortAbsolute:
    // Both absolute modes give the two-word form with a 16-bit address. A caller whose instruction
    // has a short address field must test for ShortAbsolute before calling this.
    case DspEaMode::LongAbsolute: return EaField{0b110000, ea.value & 0xFFFFu};
    // An immediate shares the 110 mode with absolute addresses and differs in the low bits, 100
    // instead of 000. Its extension keeps all 24 bits. Callers for which an immediate makes no
    // sense, such as jumps, must refuse it themselves, since it succeeds here.
    case DspEaMode::Immediate: return EaField{0b110100, ea.value & kWord};
    // A 12-bit jump target lies in the instruction word itself and has no MMMRRR form; encode_jump
    // handles it before it gets here.
    case DspEaMode::Jump12: return std::nullopt;
  }
  return std::nullopt;
}

// Builds the final result for forms that may or may not take a second word. Both words are cut to
// 24 bits, so no stray high bits leave the encoder.
Words with(std::uint32_t word, const std::optional<std::uint32_t>& extension) {
  Words out{word & kWord};
  if (extension) out.push_back(*extension & kWord);
  return out;
}

std::uint32_t space_bit(std::uint8_t space, unsigned at) { return space == kSpaceY ? 1u << at : 0u; }

// The S bit can only tell X from Y: a P (or any other) space must be
// refused, never written as X.
bool is_xy(std::uint8_t space) { return space == kSpaceX || space == kSpaceY; }

// Accepts the whole accumulators only; parts such as A1 or B0 are separate register codes and
// fail.
bool is_acc(DspRegRef r) { return r.code == DspReg::A || r.code == DspReg::B; }

Result encode_none(const DspInstruction& r) {
  switch (r.kind) {
    case DspInstructionKind::Nop: return Words{0x000000};
    case DspInstructionKind::Rts: return Words{0x00000C};
    case DspInstructionKind::Rti: return Words{0x000004};
    case DspInstructionKind::Stop: return Words{0x000087};
    case DspInstructionKind::Wait: return Words{0x000086};
    case DspInstructionKind::Enddo: return Words{0x00008C};
    case DspInstructionKind::Swi: return Words{0x000006};
    case DspInstructionKind::Reset: return Words{0x000084};
    case DspInstructionKind::Illegal: return Words{0x000005};
    default: return invalid();
  }
}

// The 12-bit form and the effective address form place the condition differently: in bits 12 to 15
// for the first, in the low four bits for the second. Condition 0xA with the short target 0x123
// gives 0x0E0000 | 0xA000 | 0x123 = 0x0EA123.
Result encode_jump(const DspInstruction& r, const DspJumpOperands& j) {
  const auto cc = static_cast<std::uint32_t>(j.condition) & 0xFu;
  if (j.target.mode == DspEaMode::Jump12) {
    const std::uint32_t a = j.target.value & 0xFFFu;
    switch (r.kind) {
      case DspInstructionKind::Jmp: return Words{0x0C0000 | a};
      case DspInstructionKind::Jsr: return Words{0x0D0000 | a};
      case DspInstructionKind::Jcc: return Words{0x0E0000 | cc << 12 | a};
      case DspInstructionKind::Jscc: return Words{0x0F0000 | cc << 12 | a};
      default: return invalid();
    }
  }
  // ea_field would accept an immediate and return it as an extension, but a jump needs an address
  // to go to.
  if (j.target.mode == DspEaMode::Immediate) return invalid();
  const auto ea = ea_field(j.target);
  if (!ea) return invalid();
  std::uint32_t base = 0;
  switch (r.kind) {
    case DspInstructionKind::Jmp: base = 0x0AC080; break;
    case DspInstructionKind::Jsr: base = 0x0BC080; break;
    case DspInstructionKind::Jcc: base = 0x0AC0A0 | cc; break;
    case DspInstructionKind::Jscc: base = 0x0BC0A0 | cc; break;
    default: return invalid();
  }
  // An absolute target has the field 110000, so JMP becomes 0x0AC080 | 0x3000 = 0x0AF080, followed
  // by the address word.
  return with(base | ea->mmmrrr << 8, ea->extension);
}

// The count source of DO (rep false) or REP (rep true) in the instruction
// word, and the extension an effective address takes.
std::expected<EaField, DspEncodeError> count_source_word(const DspCountSource& s, std::uint32_t rep) {
  switch (s.kind) {
    case DspCountSourceKind::Immediate:
      // The 12-bit count is split: its low eight bits go to bits 8 to 15 and its high four to bits
      // 0 to 3. A count of 0x123 gives 0x062381 for DO and 0x0623A1 for REP, where rep is 0x20.
      return EaField{(0x060080 | rep) | (s.value & 0xFFu) << 8 | (s.value >> 8 & 0xFu), std::nullopt};
    case DspCountSourceKind::Register: {
      const auto d = code6(s.reg);
      if (!d) return invalid();
      return EaField{(0x06C000 | rep) | *d << 8, std::nullopt};
    }
    case DspCountSourceKind::ShortAbsolute:
      if (!is_xy(s.space)) return invalid();
      return EaField{(0x060000 | rep) | (s.value & 0x3Fu) << 8 | space_bit(s.space, 6), std::nullopt};
    case DspCountSourceKind::EffectiveAddress: {
      // An immediate does not live in a memory space, so its space is not checked; an address must
      // name X or Y.
      if (s.ea.mode != DspEaMode::Immediate && !is_xy(s.space)) return invalid();
      // An address below 0x40 fits the six-bit field and then needs no extension. For DO this
      // decides whether the operand can be encoded at all, because encode_loop has no room for an
      // extension.
      if (s.ea.mode == DspEaMode::ShortAbsolute && s.ea.value < 0x40) {
        return EaField{(0x060000 | rep) | s.ea.value << 8 | space_bit(s.space, 6), std::nullopt};
      }
      const auto ea = ea_field(s.ea);
      if (!ea) return invalid();
      return EaField{(0x064000 | rep) | ea->mmmrrr << 8 | space_bit(s.space, 6), ea->extension};
    }
  }
  return invalid();
}

Result encode_loop(const DspLoopOperands& l) {
  const auto w = count_source_word(l.source, 0);
  if (!w) return std::unexpected(w.error());
  // The loop address is the second word; a count address that needs one
  // more word has no place beside it.
  if (w->extension) return not_implemented();
  return Words{w->mmmrrr & kWord, l.loop_end & 0xFFFFu};
}

Result encode_repeat(const DspRepeatOperands& r) {
  // 0x20 is bit 5, the bit that separates REP from DO in the shared patterns. REP has no loop
  // address, so its second word is free for an extension.
  const auto w = count_source_word(r.source, 0x20);
  if (!w) return std::unexpected(w.error());
  return with(w->mmmrrr, w->extension);
}

Result encode_movec(const DspControlMoveOperands& m) {
  const auto ctrl = code6(m.control);
  // The control register's code has bit 5 set: it is what tells the forms
  // apart.
  if (!ctrl || (*ctrl & 0x20u) == 0) return invalid();
  // Bit 15 carries the direction in the register and memory forms. The two immediate forms leave
  // it out, as an immediate can only be a source and their patterns are fixed.
  const std::uint32_t w = m.w ? 1u << 15 : 0u;
  switch (m.other.kind) {
    case DspControlOperandKind::Register: {
      const auto other = code6(m.other.reg);
      if (!other) return invalid();
      return Words{0x044080 | w | *other << 8 | *ctrl};
    }
    case DspControlOperandKind::Immediate:
      // Values below 256 fit in bits 8 to 15 of a single word. With 0xFF and the control code 32
      // this gives 0x050080 | 0xFF00 | 0x20 = 0x05FFA0.
      if (m.other.value < 256) return Words{0x050080 | m.other.value << 8 | *ctrl};
      // 0xF400 is bit 15, bit 14 and the immediate code 110100 shifted into place, so the value
      // follows as the second word. An all-ones 32-bit value, which is how -1 looks here, is
      // written as the 16-bit 0x00FFFF and not as 0xFFFFFF.
      return Words{0x05F400 | *ctrl, m.other.value == 0xFFFFFFFFu ? 0x00FFFFu : m.other.value & kWord};
    case DspControlOperandKind::ShortAbsolute:
      if (!is_xy(m.other.space)) return invalid();
      return Words{0x050000 | w | (m.other.value & 0x3Fu) << 8 | space_bit(m.other.space, 6) | *ctrl};
    case DspControlOperandKind::EffectiveAddress: {
      if (m.other.ea.mode != DspEaMode::Immediate && !is_xy(m.other.space)) return invalid();
      const auto ea = ea_field(m.other.ea);
      if (!ea) return invalid();
      return with(0x054000 | w | ea->mmmrrr << 8 | space_bit(m.other.space, 6) | *ctrl, ea->extension);
    }
  }
  return invalid();
}

Result encode_movem(const DspProgramMoveOperands& m) {
  const auto d = code6(m.reg);
  if (!d) return invalid();
  // Bit 15 is set when memory is read into the register, so the test is for zero.
  const std::uint32_t w = m.register_to_memory == 0 ? 1u << 15 : 0u;
  // The short form has bit 14 clear and one word; larger addresses fall through to the two-word
  // absolute form. The address 0x3F is the last one that fits.
  if (m.ea.mode == DspEaMode::ShortAbsolute && m.ea.value < 0x40) return Words{0x070000 | w | m.ea.value << 8 | *d};
  if (m.ea.mode == DspEaMode::Immediate) return invalid();
  const auto ea = ea_field(m.ea);
  if (!ea) return invalid();
  return with(0x074080 | w | ea->mmmrrr << 8 | *d, ea->extension);
}

std::optional<std::uint32_t> transfer_bits(DspRegRef source, DspRegRef destination) {
  // Without a first transfer the word gets 0x10, a value that no pair in the table below produces,
  // so the two cases stay distinct.
  if (source.code == DspReg::None) return 0x10;
  struct Pair {
    DspReg source;
    DspReg destination;
    std::uint32_t bits;
  };
  static constexpr std::array<Pair, 10> kPairs = {{
      {DspReg::X0, DspReg::A, 0x40}, {DspReg::X1, DspReg::A, 0x60}, {DspReg::Y0, DspReg::A, 0x50},
      {DspReg::Y1, DspReg::A, 0x70}, {DspReg::B, DspReg::A, 0x00},  {DspReg::X0, DspReg::B, 0x48},
      {DspReg::X1, DspReg::B, 0x68}, {DspReg::Y0, DspReg::B, 0x58}, {DspReg::Y1, DspReg::B, 0x78},
      {DspReg::A, DspReg::B, 0x08},
  }};
  for (const Pair& p : kPairs) {
    // Only the listed pairs exist. An accumulator can receive X0, X1, Y0, Y1 or the other
    // accumulator, so A to A finds no entry and the caller reports an invalid operand.
    if (p.source == source.code && p.destination == destination.code) return p.bits;
  }
  return std::nullopt;
}

Result encode_tcc(const DspTransferOperands& t) {
  const auto jjjd = transfer_bits(t.source1, t.destination1);
  if (!jjjd) return invalid();
  std::uint32_t word = 0x020000 | (static_cast<std::uint32_t>(t.condition) & 0xFu) << 12 | *jjjd;
  // The second transfer is optional and goes between two Rn registers. Bit 16 marks its presence,
  // which is why it cannot be left to the index fields: R0 to R0 would set nothing in them.
  if (t.source2.code != DspReg::None) {
    if (t.source2.code != DspReg::Rn || t.destination2.code != DspReg::Rn || t.source2.index > 7 ||
        t.destination2.index > 7) {
      return invalid();
    }
    word |= 0x010000 | std::uint32_t{t.source2.index} << 8 | t.destination2.index;
  }
  return Words{word};
}

Result encode_lua(const DspLoadAddressOperands& l) {
  std::uint32_t base = 0;
  switch (l.ea.mode) {
    // The four patterns already contain the mode bits that ea_field would give, shifted left by 8.
    // PostIncrement is 0b011000 << 8 = 0x1800, which turns 0x044010 into 0x045810. Other modes are
    // refused because they do not compute an updated address.
    case DspEaMode::PostDecrement: base = 0x045010; break;
    case DspEaMode::PostIncrement: base = 0x045810; break;
    case DspEaMode::PostDecrementN: base = 0x044010; break;
    case DspEaMode::PostIncrementN: base = 0x044810; break;
    default: return invalid();
  }
  if (l.ea.n > 7 || l.destination.index > 7) return invalid();
  if (l.destination.code != DspReg::Rn && l.destination.code != DspReg::Nn) return invalid();
  // Bit 3 chooses between the Rn and Nn banks. Loading N2 from R1 with PostIncrement gives
  // 0x045810 | 0x100 | 8 | 2 = 0x04591A.
  return Words{base | std::uint32_t{l.ea.n} << 8 | (l.destination.code == DspReg::Nn ? 8u : 0u) | l.destination.index};
}

Result encode_logic(const DspInstruction& r, const DspImmediateLogicOperands& l) {
  if (l.destination > 2) return invalid();
  // The immediate fills bits 8 to 15 and the destination the low two bits, where 3 is refused
  // above. ANDI with 0xFE and destination 0 becomes 0x00FEB8.
  const std::uint32_t tail = std::uint32_t{l.immediate} << 8 | l.destination;
  if (r.kind == DspInstructionKind::Andi) return Words{0x0000B8 | tail};
  if (r.kind == DspInstructionKind::Ori) return Words{0x0000F8 | tail};
  return invalid();
}

Result encode_pair(const DspInstruction& r, const DspRegisterPairOperands& p) {
  if (!is_acc(p.destination)) return invalid();
  // Bit 3 selects the accumulator in both DIV and NORM. DIV with Y1 and B gives 0x018040 | 0x30 |
  // 8 = 0x018078.
  const std::uint32_t d = p.destination.code == DspReg::B ? 8 : 0;
  if (r.kind == DspInstructionKind::Div) {
    std::uint32_t jj = 0;
    switch (p.source.code) {
      case DspReg::X0: jj = 0x00; break;
      case DspReg::X1: jj = 0x20; break;
      case DspReg::Y0: jj = 0x10; break;
      case DspReg::Y1: jj = 0x30; break;
      default: return invalid();
    }
    return Words{0x018040 | jj | d};
  }
  if (r.kind == DspInstructionKind::Norm) {
    if (p.source.code != DspReg::Rn || p.source.index > 7) return invalid();
    return Words{0x01D815 | std::uint32_t{p.source.index} << 8 | d};
  }
  return invalid();
}

// The location part of the bit instructions: bases for the four location
// kinds, in the order short, effective address, peripheral, register.
Result encode_bits(const DspInstruction& r, std::uint8_t bit, const DspBitLocation& l, std::array<std::uint32_t, 4> bases,
                   std::uint32_t member, std::optional<std::uint32_t> second) {
  const std::uint32_t tail = member | (bit & 0x1Fu);
  std::uint32_t word = 0;
  std::optional<std::uint32_t> extension;
  // A register has no memory space, so the space is checked for the other three kinds only.
  if (l.kind != DspBitLocationKind::Register && !is_xy(l.space)) return invalid();
  switch (l.kind) {
    case DspBitLocationKind::ShortAbsolute: word = bases[0] | (l.value & 0x3Fu) << 8 | space_bit(l.space, 6); break;
    case DspBitLocationKind::EffectiveAddress: {
      // The short form saves the extension word. The bit jumps depend on this, since their second
      // word is taken by the target.
      if (l.ea.mode == DspEaMode::ShortAbsolute && l.ea.value < 0x40) {
        word = bases[0] | l.ea.value << 8 | space_bit(l.space, 6);
        break;
      }
      const auto ea = ea_field(l.ea);
      if (!ea) return invalid();
      word = bases[1] | ea->mmmrrr << 8 | space_bit(l.space, 6);
      extension = ea->extension;
      break;
    }
    case DspBitLocationKind::Peripheral: word = bases[2] | (l.value & 0x3Fu) << 8 | space_bit(l.space, 6); break;
    case DspBitLocationKind::Register: {
      const auto d = code6(l.reg);
      if (!d) return invalid();
      word = bases[3] | *d << 8;
      break;
    }
  }
  (void)r;
  if (second) {
    // The jump target is the second word; an address that needs one more
    // word has no place beside it.
    if (extension) return not_implemented();
    return Words{(word | tail) & kWord, *second & 0xFFFFu};
  }
  return with(word | tail, extension);
}

Result encode_bit_operation(const DspInstruction& r, const DspBitOperands& b) {
  std::uint32_t member = 0;
  switch (r.kind) {
    case DspInstructionKind::Bclr: break;
    case DspInstructionKind::Bset: member = 0x20; break;
    // The pattern has bit 16 clear, so ORing 0x010000 turns 0x0A into 0x0B in the top byte. BCHG
    // and BTST live there, and 0x20 tells the members of each half apart.
    case DspInstructionKind::Bchg: member = 0x010000; break;
    case DspInstructionKind::Btst: member = 0x010020; break;
    default: return invalid();
  }
  return encode_bits(r, b.bit, b.location, {0x0A0000, 0x0A4000, 0x0A8000, 0x0AC040}, member, std::nullopt);
}

Result encode_bit_jump(const DspInstruction& r, const DspBitJumpOperands& b) {
  std::uint32_t member = 0;
  switch (r.kind) {
    case DspInstructionKind::Jclr: break;
    case DspInstructionKind::Jset: member = 0x20; break;
    case DspInstructionKind::Jsclr: member = 0x010000; break;
    case DspInstructionKind::Jsset: member = 0x010020; break;
    default: return invalid();
  }
  // For the three memory locations, bit 7 separates these patterns from those in
  // encode_bit_operation. For registers bit 7 is clear in both, and bit 6 does it: 0x0AC000 here
  // against 0x0AC040 there.
  return encode_bits(r, b.bit, b.location, {0x0A0080, 0x0A4080, 0x0A8080, 0x0AC000}, member, b.target);
}

// MOVEP. A short absolute memory operand is written like a long absolute
// one: the MOVEP memory forms have no short address field, and the 6 bits
// of an address in the MMMRRR field, or the short-source word, would read
// back as another addressing mode or as a parallel move.
Result encode_movep(const DspInstruction& r) {
  const std::vector<const DspMove*> moves = collect_present_moves(r);
  // MOVEP is encoded from exactly one move; the type of that move then selects the form.
  if (moves.size() != 1) return not_implemented();
  const DspMove& move = *moves.front();
  if (const auto* m = std::get_if<DspMemoryMove>(&move)) {
    if (m->ea.mode != DspEaMode::ShortAbsolute && m->ea.mode != DspEaMode::LongAbsolute) return invalid();
    if (!is_xy(m->space)) return invalid();
    const auto d = code6(m->reg);
    if (!d) return invalid();
    // Bit 15 has the opposite sense to memory_move_word: here it is set when the register is
    // written out to memory.
    const std::uint32_t w = m->direction == kToRegister ? 0u : 1u << 15;
    // The address field takes the low six bits of the absolute address, so 0xFFE0 is written as
    // 0x20. The space of the address goes to bit 16.
    return Words{0x084000 | space_bit(m->space, 16) | w | *d << 8 | (m->ea.value & 0x3Fu)};
  }
  if (const auto* u = std::get_if<DspAddressUpdate>(&move)) {
    const auto ea = ea_field(u->ea);
    if (!ea) return invalid();
    return with(0x084040 | ea->mmmrrr << 8, ea->extension);
  }
  if (const auto* p = std::get_if<DspPeripheralToMemoryMove>(&move)) {
    if (p->peripheral.mode != DspEaMode::ShortAbsolute && p->peripheral.mode != DspEaMode::LongAbsolute) return invalid();
    // The memory side is the destination of this move, and an immediate cannot be written to.
    if (p->memory.mode == DspEaMode::Immediate) return invalid();
    if (!is_xy(p->peripheral_space) || !is_xy(p->memory_space)) return invalid();
    const auto ea = ea_field(p->memory);
    if (!ea) return invalid();
    return with(0x084080 | space_bit(p->peripheral_space, 16) | ea->mmmrrr << 8 | space_bit(p->memory_space, 6) |
                    (p->peripheral.value & 0x3Fu),
                ea->extension);
  }
  if (const auto* t = std::get_if<DspToPeripheralMove>(&move)) {
    const std::uint32_t pp = t->pp & 0x3Fu;
    if (!is_xy(t->peripheral_space)) return invalid();
    // 0x08F480 is the memory pattern 0x08C080 with the immediate code 110100 already in the MMMRRR
    // field. The same word serves an immediate given directly and one given as an effective
    // address.
    if (!t->from_memory) return Words{0x08F480 | space_bit(t->peripheral_space, 16) | pp, t->immediate & kWord};
    if (t->source.mode == DspEaMode::Immediate) return Words{0x08F480 | space_bit(t->peripheral_space, 16) | pp, t->source.value & kWord};
    if (!is_xy(t->source_space)) return invalid();
    const auto ea = ea_field(t->source);
    if (!ea) return invalid();
    return with(0x08C080 | space_bit(t->peripheral_space, 16) | ea->mmmrrr << 8 | space_bit(t->source_space, 6) | pp,
                ea->extension);
  }
  if (const auto* g = std::get_if<DspProgramPeripheralMove>(&move)) {
    if (g->ea.mode == DspEaMode::Immediate || !is_xy(g->peripheral_space)) return invalid();
    const auto ea = ea_field(g->ea);
    if (!ea) return invalid();
    return with(0x084040 | space_bit(g->peripheral_space, 16) | (g->w ? 1u << 15 : 0u) | ea->mmmrrr << 8 | (g->pp & 0x3Fu),
                ea->extension);
  }
  return not_implemented();
}

// The address part of the X:/Y: and L: moves: a short address, or bit 14
// and MMMRRR.
struct AddressPart {
  std::uint32_t bits;
  std::optional<std::uint32_t> extension;
};

std::optional<AddressPart> address_part(const DspEa& ea) {
  // Bit 14 stays clear for a short address and is set for MMMRRR, which is how the two are told
  // apart. PostIncrement on R3 gives 0x4000 | 0x1B00 = 0x5B00.
  if (ea.mode == DspEaMode::ShortAbsolute && ea.value < 0x40) return AddressPart{ea.value << 8, std::nullopt};
  const auto f = ea_field(ea);
  if (!f) return std::nullopt;
  return AddressPart{0x4000 | f->mmmrrr << 8, f->extension};
}

Result memory_move_word(const DspMemoryMove& m) {
  const auto d = code5(m.reg);
  const auto a = address_part(m.ea);
  if (!d || !a || (m.space != kSpaceX && m.space != kSpaceY)) return invalid();
  const std::uint32_t w = m.direction == kToRegister ? 1u << 15 : 0u;
  // The five-bit register code is split around the space bit: its top two bits go to bits 20 and
  // 21, the low three to bits 16 to 18. Reading X with PostIncrement on R0 into X0 (code 4) gives
  // 0x400000 | 0x040000 | 0x8000 | 0x5800 = 0x44D800.
  return with(0x400000 | (*d >> 3 & 3u) << 20 | space_bit(m.space, 19) | (*d & 7u) << 16 | w | a->bits, a->extension);
}

bool is_data_register(DspReg r) {
  return r == DspReg::X0 || r == DspReg::X1 || r == DspReg::Y0 || r == DspReg::Y1 || r == DspReg::A || r == DspReg::B;
}

Result immediate_move_word(const DspImmediateMove& m, std::uint8_t word_count) {
  const auto d = code5(m.destination);
  if (!d) return invalid();
  // The record's word count decides between the short and the long form, not the size of the
  // value, so an instruction that held a small value in two words keeps its length.
  if (word_count <= 1) {
    std::uint32_t i = m.value & 0xFFu;
    // The data registers take a short immediate as their most significant byte, so 0x120000 is
    // stored as 0x12. A value below 256 is taken to be that byte already. Other registers use the
    // low byte unchanged.
    if (is_data_register(m.destination.code) && m.value >= 256) i = m.value >> 16 & 0xFFu;
    return Words{0x200000 | *d << 16 | i << 8};
  }
  // 0xF400 combines the read direction in bit 15, the address marker in bit 14 and the immediate
  // code 110100. The rest is the register split used in memory_move_word.
  return Words{0x40F400 | (*d >> 3 & 3u) << 20 | (*d & 7u) << 16, m.value & kWord};
}

// X:R and R:Y: a memory move (or immediate) of one register, and a move of
// A or B into the other bank.
Result class1_word(std::uint8_t space, DspRegRef memory_reg, DspRegRef source, DspRegRef destination,
                   std::uint32_t tail, const std::optional<std::uint32_t>& extension) {
  if (!is_acc(source)) return invalid();
  const bool b = source.code == DspReg::B;
  // The space selects one of two layouts. For X, bits 18 and 19 name the memory register, bit 17
  // the source accumulator and bit 16 the destination. For Y, bit 14 is set, the memory register
  // moves to bits 16 and 17, and the source and destination to bits 19 and 18.
  if (space == kSpaceX) {
    std::uint32_t base = 0;
    switch (memory_reg.code) {
      case DspReg::X0: base = 0x100000; break;
      case DspReg::X1: base = 0x140000; break;
      case DspReg::A: base = 0x180000; break;
      case DspReg::B: base = 0x1C0000; break;
      default: return invalid();
    }
    if (destination.code != DspReg::Y0 && destination.code != DspReg::Y1) return invalid();
    return with(base | (b ? 0x020000u : 0u) | (destination.code == DspReg::Y1 ? 0x010000u : 0u) | tail, extension);
  }
  if (space != kSpaceY) return invalid();
  std::uint32_t base = 0;
  switch (memory_reg.code) {
    case DspReg::Y0: base = 0x104000; break;
    case DspReg::Y1: base = 0x114000; break;
    case DspReg::A: base = 0x124000; break;
    case DspReg::B: base = 0x134000; break;
    default: return invalid();
  }
  if (destination.code != DspReg::X0 && destination.code != DspReg::X1) return invalid();
  return with(base | (b ? 0x080000u : 0u) | (destination.code == DspReg::X1 ? 0x040000u : 0u) | tail, extension);
}

Result memory_and_register(const DspMemoryMove& m, const DspRegisterMove& r) {
  if (!is_xy(m.space)) return invalid();
  // Class II stores an accumulator in memory while X0 or Y0 replaces its contents. It needs the
  // same accumulator on both sides and a data register from the bank of the memory space: X0 with
  // X, Y0 with Y. Any other combination is tried as class I.
  const bool class2 = (r.source.code == DspReg::X0 || r.source.code == DspReg::Y0) && is_acc(r.destination) &&
                      same_dsp_register(m.reg, r.destination) && m.direction == kToMemory &&
                      (r.source.code == DspReg::X0) == (m.space == kSpaceX);
  if (m.ea.mode == DspEaMode::ShortAbsolute && m.ea.value < 0x40) {
    // The X:R, R:Y and class II forms take no short address.
    DspEa as_long = m.ea;
    as_long.mode = DspEaMode::LongAbsolute;
    DspMemoryMove copy = m;
    copy.ea = as_long;
    // The copy has the LongAbsolute mode, so the second call skips this branch and the recursion
    // ends after one step.
    return memory_and_register(copy, r);
  }
  const auto ea = ea_field(m.ea);
  if (!ea) return invalid();
  if (class2) {
    return with(0x080000 | (r.destination.code == DspReg::B ? 0x010000u : 0u) | space_bit(m.space, 15) | ea->mmmrrr << 8,
                ea->extension);
  }
  const std::uint32_t tail = (m.direction == kToRegister ? 1u << 15 : 0u) | ea->mmmrrr << 8;
  return class1_word(m.space, m.reg, r.source, r.destination, tail, ea->extension);
}

Result immediate_and_register(const DspImmediateMove& i, const DspRegisterMove& r) {
  const DspReg d2 = r.destination.code;
  std::uint8_t space = kSpaceX;
  // The register move decides the layout: if it ends in Y0 or Y1 the immediate takes the X side,
  // if in X0 or X1 the Y side. The immediate's own register must then belong to that side or be an
  // accumulator.
  if (d2 == DspReg::Y0 || d2 == DspReg::Y1) {
    space = kSpaceX;
    const DspReg d = i.destination.code;
    if (d != DspReg::X0 && d != DspReg::X1 && d != DspReg::A && d != DspReg::B) return invalid();
  } else if (d2 == DspReg::X0 || d2 == DspReg::X1) {
    space = kSpaceY;
    const DspReg d = i.destination.code;
    if (d != DspReg::Y0 && d != DspReg::Y1 && d != DspReg::A && d != DspReg::B) return invalid();
  } else {
    return invalid();
  }
  const auto words = class1_word(space, i.destination, r.source, r.destination, 0, std::nullopt);
  if (!words) return words;
  // This is bit 15 for loading plus the immediate code 110100 in bits 8 to 13. Bit 14 is left to
  // class1_word, as it separates the X and Y layouts. An immediate into X0 with A into Y0 starts
  // with 0x10B400.
  const std::uint32_t tail = 0x00B400;
  return Words{(words->front() | tail) & kWord, i.value & kWord};
}

struct XyCode {
  std::uint32_t mode;
  std::uint32_t reg;
};

// The mode has only two bits here, so four addressing modes are possible and none takes an
// extension. The flag x says which side is being encoded: X0 and X1 belong to the X side, Y0 and
// Y1 to the Y side, and A and B to either.
std::optional<XyCode> xy_code(const DspMemoryMove& m, bool x) {
  std::uint32_t mode = 0;
  switch (m.ea.mode) {
    case DspEaMode::Indirect: mode = 0; break;
    case DspEaMode::PostIncrementN: mode = 1; break;
    case DspEaMode::PostDecrement: mode = 2; break;
    case DspEaMode::PostIncrement: mode = 3; break;
    default: return std::nullopt;
  }
  std::uint32_t reg = 0;
  switch (m.reg.code) {
    case DspReg::X0: if (!x) return std::nullopt; reg = 0; break;
    case DspReg::X1: if (!x) return std::nullopt; reg = 1; break;
    case DspReg::Y0: if (x) return std::nullopt; reg = 0; break;
    case DspReg::Y1: if (x) return std::nullopt; reg = 1; break;
    case DspReg::A: reg = 2; break;
    case DspReg::B: reg = 3; break;
    default: return std::nullopt;
  }
  return XyCode{mode, reg};
}

Result two_memory_moves(const DspMemoryMove& first, const DspMemoryMove& second) {
  const DspMemoryMove* x = &first;
  const DspMemoryMove* y = &second;
  // The moves may arrive in either order. Swapping the pointers puts X first, and the next check
  // then refuses two moves in the same space.
  if (x->space == kSpaceY && y->space == kSpaceX) std::swap(x, y);
  if (x->space != kSpaceX || y->space != kSpaceY) return invalid();
  const auto xc = xy_code(*x, true);
  const auto yc = xy_code(*y, false);
  if (!xc || !yc || x->ea.n > 7 || y->ea.n > 7) return invalid();
  // One address register must come from R0 to R3 and the other from R4 to R7. The word stores all
  // three bits of the X register but only two of the Y register, whose missing bit is the opposite
  // of the X one.
  if ((x->ea.n >> 2) == (y->ea.n >> 2)) return invalid();
  const std::uint32_t xw = x->direction == kToRegister ? 1u : 0u;
  const std::uint32_t yw = y->direction == kToRegister ? 1u : 0u;
  // Loading X0 through R0 and Y0 through R4, both with PostIncrement, gives 0x800000 | 0x400000 |
  // 0x300000 | 0x8000 | 0x1800 = 0xF09800.
  return Words{0x800000 | yw << 22 | yc->mode << 20 | xc->reg << 18 | yc->reg << 16 | xw << 15 |
               (std::uint32_t{y->ea.n} & 3u) << 13 | xc->mode << 11 | std::uint32_t{x->ea.n} << 8};
}

// The order of the halves counts: A with B is 6, B with A is 7. Codes 4 and 5 are absent because
// they stand for a single whole accumulator, which parallel_moves writes as
// DspLongAccumulatorMove.
std::optional<std::uint32_t> long_pair_code(DspReg high, DspReg low) {
  if (high == DspReg::A1 && low == DspReg::A0) return 0;
  if (high == DspReg::B1 && low == DspReg::B0) return 1;
  if (high == DspReg::X1 && low == DspReg::X0) return 2;
  if (high == DspReg::Y1 && low == DspReg::Y0) return 3;
  if (high == DspReg::A && low == DspReg::B) return 6;
  if (high == DspReg::B && low == DspReg::A) return 7;
  return std::nullopt;
}

// The upper 16 bits (and an extension) of a parallel word from its moves.
Result parallel_moves(const DspInstruction& r) {
  const std::vector<const DspMove*> moves = collect_present_moves(r);
  if (moves.empty()) return Words{0x200000};
  if (moves.size() == 1) {
    const DspMove& only = *moves.front();
    if (const auto* m = std::get_if<DspMemoryMove>(&only)) return memory_move_word(*m);
    if (const auto* g = std::get_if<DspRegisterMove>(&only)) {
      const auto s = code5(g->source);
      const auto d = code5(g->destination);
      if (!s || !d) return invalid();
      return Words{0x200000 | *s << 13 | *d << 8};
    }
    if (const auto* i = std::get_if<DspImmediateMove>(&only)) return immediate_move_word(*i, r.word_count);
    if (const auto* u = std::get_if<DspAddressUpdate>(&only)) {
      const DspEaMode mode = u->ea.mode;
      // These four modes change the address register and leave the top bit of MMMRRR clear, so the
      // field stays below bit 13 and never takes an extension.
      if (mode != DspEaMode::PostDecrementN && mode != DspEaMode::PostIncrementN && mode != DspEaMode::PostDecrement &&
          mode != DspEaMode::PostIncrement) {
        return invalid();
      }
      const auto ea = ea_field(u->ea);
      if (!ea) return invalid();
      return Words{0x204000 | ea->mmmrrr << 8};
    }
    if (const auto* l = std::get_if<DspLongPairMove>(&only)) {
      const auto lll = long_pair_code(l->high, l->low);
      if (!lll) return not_implemented();
      const auto a = address_part(l->ea);
      if (!a || l->ea.mode == DspEaMode::Immediate) return invalid();
      // The top bit of the three-bit code goes to bit 19 and the other two to bits 16 and 17. The
      // accumulator form below follows the same layout: code 4 is its 0x480000, and B adds
      // 0x010000 for code 5.
      return with(0x400000 | (*lll >> 2) << 19 | (*lll & 3u) << 16 | (l->w ? 1u << 15 : 0u) | a->bits, a->extension);
    }
    if (const auto* l = std::get_if<DspLongAccumulatorMove>(&only)) {
      if (!is_acc(l->reg)) return invalid();
      const auto a = address_part(l->ea);
      if (!a || l->ea.mode == DspEaMode::Immediate) return invalid();
      return with(0x480000 | (l->reg.code == DspReg::B ? 0x010000u : 0u) | (l->w ? 1u << 15 : 0u) | a->bits,
                  a->extension);
    }
    return not_implemented();
  }
  const DspMove* first = moves[0];
  const DspMove* second = moves[1];
  if (std::holds_alternative<DspRegisterMove>(*first) &&
      (std::holds_alternative<DspMemoryMove>(*second) || std::holds_alternative<DspImmediateMove>(*second))) {
    // Puts the register move second, so that the branches below need to handle one order only. The
    // order of two memory moves is settled in two_memory_moves.
    std::swap(first, second);
  }
  const auto* reg_move = std::get_if<DspRegisterMove>(second);
  if (const auto* i = std::get_if<DspImmediateMove>(first); i != nullptr && reg_move != nullptr) {
    return immediate_and_register(*i, *reg_move);
  }
  if (const auto* m = std::get_if<DspMemoryMove>(first)) {
    if (reg_move != nullptr) return memory_and_register(*m, *reg_move);
    if (const auto* m2 = std::get_if<DspMemoryMove>(second)) return two_memory_moves(*m, *m2);
  }
  return not_implemented();
}

Result encode_parallel(const DspInstruction& r) {
  if (r.alu.flag == kAluNone) return invalid();
  std::optional<std::uint32_t> byte;
  // Searching through the decoder avoids a second table that could drift from it. If several bytes
  // decode to the same operation and registers, the lowest one is used, so the result may differ
  // from the byte the record was decoded from.
  for (unsigned b = 0; b < 256; ++b) {
    if (alu_byte_matches(r.alu, static_cast<std::uint8_t>(b))) {
      byte = b;
      break;
    }
  }
  if (!byte) return not_implemented();
  auto words = parallel_moves(r);
  if (!words) return words;
  // The words from parallel_moves have a clear low byte, so the ALU byte can be ORed in. A
  // successful result holds at least one word, which makes front() valid.
  words->front() = (words->front() | *byte) & kWord;
  return words;
}

// Encoders that receive the record check its kind themselves. Those that get only the operands,
// such as encode_loop, cannot, so their overloads check it here and refuse an operand type that
// does not belong to the instruction.
struct OperandEncoder {
  const DspInstruction& r;
  Result operator()(const DspNoOperands&) const { return encode_none(r); }
  Result operator()(const DspJumpOperands& j) const { return encode_jump(r, j); }
  Result operator()(const DspLoopOperands& l) const {
    if (r.kind != DspInstructionKind::Do) return invalid();
    return encode_loop(l);
  }
  Result operator()(const DspRepeatOperands& p) const {
    if (r.kind != DspInstructionKind::Rep) return invalid();
    return encode_repeat(p);
  }
  Result operator()(const DspControlMoveOperands& m) const {
    if (r.kind != DspInstructionKind::Movec) return invalid();
    return encode_movec(m);
  }
  Result operator()(const DspProgramMoveOperands& m) const {
    if (r.kind != DspInstructionKind::Movem) return invalid();
    return encode_movem(m);
  }
  Result operator()(const DspTransferOperands& t) const {
    if (r.kind != DspInstructionKind::Tcc) return invalid();
    return encode_tcc(t);
  }
  Result operator()(const DspLoadAddressOperands& l) const {
    if (r.kind != DspInstructionKind::Lua) return invalid();
    return encode_lua(l);
  }
  Result operator()(const DspImmediateLogicOperands& l) const { return encode_logic(r, l); }
  Result operator()(const DspRegisterPairOperands& p) const { return encode_pair(r, p); }
  Result operator()(const DspBitOperands& b) const { return encode_bit_operation(r, b); }
  Result operator()(const DspBitJumpOperands& b) const { return encode_bit_jump(r, b); }
  // MOVEP and parallel instructions are handled before the visit, so another kind that claims to
  // keep its operands in the moves is inconsistent.
  Result operator()(const DspOperandsInMoves&) const { return invalid(); }
};

}  // namespace

std::string_view dsp_model_name(DspModel model) {
  switch (model) {
    case DspModel::Dsp56000: return "DSP56000";
    case DspModel::Dsp56001: return "DSP56001";
    case DspModel::Dsp56002: return "DSP56002";
    case DspModel::Dsp56004: return "DSP56004";
  }
  // Reached only for a value outside the enumerators, as the switch covers the four models.
  return "DSP56001";
}

std::string DspEncodeError::message() const {
  switch (kind) {
    // The model is read for this kind only; the other messages do not depend on it.
    case Kind::NotAvailable: return "instruction not available on " + std::string(dsp_model_name(model));
    case Kind::InvalidOperand: return "invalid operand for instruction";
    case Kind::NotImplemented: return "encoding not yet implemented";
  }
  return "invalid operand for instruction";
}

std::string fmt_dsp_encode_error(const DspEncodeError& error) { return error.message(); }

// The index is compared only where it selects a register, so a leftover index on X0 or A does not
// make two equal registers differ. Raw with index 4 and X0 count as different, although code6
// gives both the code 4.
bool same_dsp_register(DspRegRef a, DspRegRef b) {
  if (a.code != b.code) return false;
  switch (a.code) {
    case DspReg::Rn:
    case DspReg::Nn:
    case DspReg::Mn:
    case DspReg::Raw: return a.index == b.index;
    default: return true;
  }
}

// Decodes the byte and compares all five fields, so that a match means decoding it again yields
// this ALU part. encode_parallel relies on this for its search.
bool alu_byte_matches(const DspAluPart& alu, std::uint8_t byte) {
  const DspAluPart decoded = decode_alu_byte(byte);
  return decoded.operation == alu.operation && decoded.flag == alu.flag &&
         same_dsp_register(decoded.source1, alu.source1) && same_dsp_register(decoded.source2, alu.source2) &&
         same_dsp_register(decoded.destination, alu.destination);
}

// Returns pointers into the record, in their original order and without the empty entries. The
// record must outlive the result and stay unchanged while it is used.
std::vector<const DspMove*> collect_present_moves(const DspInstruction& record) {
  std::vector<const DspMove*> out;
  // The stated count is limited to the size of the array, so a record with too large a count is
  // not read past its end.
  const std::size_t count = std::min<std::size_t>(record.move_count, record.moves.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (dsp_move_kind(record.moves[i]) != DspMoveKind::Empty) out.push_back(&record.moves[i]);
  }
  return out;
}

std::expected<std::vector<std::uint32_t>, DspEncodeError> encode_dsp_instruction(const DspInstruction& record) {
  // These two kinds keep their operands in the move list, so they must be caught before the visit,
  // where DspOperandsInMoves gives an error.
  if (record.kind == DspInstructionKind::Movep) return encode_movep(record);
  if (record.kind == DspInstructionKind::Parallel) return encode_parallel(record);
  return std::visit(OperandEncoder{record}, record.operands);
}

}  // namespace vq::dsp56k
