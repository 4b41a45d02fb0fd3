/*
 * Turns decoded instruction records into assembler source, in the default syntax or in the dialect
 * of the a56 assembler. format_dsp_instruction hands a record to format_record, which sends MOVEP
 * and parallel records to their own formatters and visits the operand variant for the rest.
 * Helpers answer with an empty optional when an operand cannot be written, and this passes upward
 * until format_record replaces the instruction with a DC line and a short remark. For a56 the
 * finished text must also survive a check that encoding the record gives back its own words. No
 * state is kept between calls; label names come from the resolver passed in.
 */
#include "vq/dsp56k/text.hpp"

#include <fmt/format.h>

#include <array>

#include "vq/dsp56k/encode.hpp"
#include "vq/dsp56k/names.hpp"

namespace vq::dsp56k {

namespace {

using Text = std::optional<std::string>;

// These three tables are indexed by the numeric value of the matching enum, so their order has to
// follow it. The references give short local names without a copy.
constexpr const auto& kRegisterNames = kDspRegisterNames;
constexpr const auto& kConditionNames = kDspConditionNames;
constexpr const auto& kAluNames = kDspAluNames;

constexpr std::array<std::string_view, 3> kSpacePrefixes = {"X:", "Y:", "P:"};

// Left-aligned in a column of `width`; a longer text is kept whole.
std::string padded(std::string_view text, std::size_t width) {
  std::string out(text);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

// Puts a mnemonic into the eight-column field before the operands. A mnemonic of eight or more
// letters would run straight into its operand, since padding adds nothing then.
std::string m8(std::string_view mnemonic) { return padded(mnemonic, 8); }

// The text with each run of spaces made one, for a remark.
std::string collapsed(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // Skips a space at the start or after another space, so "MOVE    X0,A" becomes "MOVE X0,A".
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out.push_back(c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// An unknown space number gives an empty prefix instead of reading past the table.
std::string_view space_prefix(std::uint8_t space) { return space < kSpacePrefixes.size() ? kSpacePrefixes[space] : ""; }

// A memory operand where memory is really addressed: the immediate mode
// cannot stand there.
Text memory_operand(std::uint8_t space, const DspEa& ea, DspSyntax syntax) {
  if (ea.mode == DspEaMode::Immediate) return std::nullopt;
  return format_dsp_space_ea(space, ea, syntax);
}

bool is_a56(DspSyntax syntax) { return syntax == DspSyntax::A56; }

// An absolute address that a56 takes for a peripheral: a MOVEP with one on
// each side is refused there ("IO to IO").
bool is_peripheral_address(const DspEa& ea) {
  // Looks at the value of absolute modes alone; a register-indirect address may also point there,
  // but its text does not show it.
  return (ea.mode == DspEaMode::ShortAbsolute || ea.mode == DspEaMode::LongAbsolute) && ea.value >= 0xFFC0 &&
         ea.value <= 0xFFFF;
}

// a56 spells the peripheral form "<<".
std::string a56_peripheral(std::uint8_t space, std::uint32_t address) {
  return fmt::format("{}<<${:04X}", space_prefix(space), address);
}

// The data registers are singled out because a short immediate lands in their top byte, not their
// low one.
bool is_data_register(DspReg r) {
  return r == DspReg::X0 || r == DspReg::X1 || r == DspReg::Y0 || r == DspReg::Y1 || r == DspReg::A || r == DspReg::B;
}

// Registers for which a value up to $FF, when it stands in a second word, needs ">" to keep it
// from becoming a short immediate.
bool takes_long_mark_for_small_values(DspReg r) {
  switch (r) {
    case DspReg::A0:
    case DspReg::A1:
    case DspReg::A2:
    case DspReg::B0:
    case DspReg::B1:
    case DspReg::B2:
    case DspReg::Rn:
    case DspReg::Nn: return true;
    default: return false;
  }
}

// "<", ">" or nothing before an immediate's "$", so that the assembler
// picks the form the word has.
std::string_view immediate_mark(DspReg r, std::uint32_t value, bool one_word) {
  // The short form is marked first, whatever the register or value; the rules below concern the
  // long form.
  if (one_word) return "<";
  if (is_data_register(r)) {
    // No mark is needed when the value has set bits in its low 16 and lies in the range. $123456
    // goes without one; $120000 gets ">", since the short form could also express it as the top
    // byte $12, and $40 gets ">" for being under the range.
    const bool fits_plain = (value & 0xFFFFu) != 0 && value >= 0x000100 && value <= 0xFFFF7F;
    return fits_plain ? "" : ">";
  }
  // A value above $FF cannot fit the 8-bit form, so the choice is already clear.
  if (value > 0xFF) return "";
  return takes_long_mark_for_small_values(r) ? ">" : "";
}

// Names of the L: register pairs by (high, low).
Text long_pair_name(DspReg high, DspReg low) {
  struct Pair {
    DspReg high;
    DspReg low;
    std::string_view name;
  };
  static constexpr std::array<Pair, 6> kPairs = {{
      {DspReg::X1, DspReg::X0, "X"},
      {DspReg::Y1, DspReg::Y0, "Y"},
      {DspReg::A, DspReg::B, "AB"},
      {DspReg::B, DspReg::A, "BA"},
      {DspReg::A1, DspReg::A0, "A10"},
      {DspReg::B1, DspReg::B0, "B10"},
  }};
  for (const Pair& p : kPairs) {
    if (p.high == high && p.low == low) return std::string(p.name);
  }
  return std::nullopt;
}

// pp is an offset from $FFC0, so $2C in X becomes "X:$FFEC", or "X:<<$FFEC" for a56.
std::string peripheral_text(std::uint8_t space, std::uint8_t pp, DspSyntax syntax) {
  if (is_a56(syntax)) return a56_peripheral(space, 0xFFC0u + pp);
  return fmt::format("{}${:04X}", space_prefix(space), 0xFFC0u + pp);
}

// One missing side makes the whole text missing, so callers can pass unchecked results and test
// once at the end.
Text join(const Text& a, std::string_view separator, const Text& b) {
  if (!a || !b) return std::nullopt;
  return *a + std::string(separator) + *b;
}

// The way a move stands in its instruction, beyond the one-word flag.
enum class MovePlace : std::uint8_t {
  Alone,      // a parallel move, alone or beside another memory move
  BesideRegister,  // the X:R or R:Y half beside a register move
  Movep,      // the move of a MOVEP, whose memory move is the peripheral
};

// Writes one move of any kind through std::visit, with an overload per alternative of DspMove. The
// three members are the context that the move itself does not hold.
struct MoveText {
  bool one_word;
  DspSyntax syntax;
  MovePlace place;

  // An empty slot has no text. The parallel and MOVEP formatters skip such slots before visiting,
  // so that this result does not make them fail.
  Text operator()(const DspEmptyMove&) const { return std::nullopt; }
  Text operator()(const DspMemoryMove& m) const {
    Text memory;
    if (is_a56(syntax) && place == MovePlace::Movep) {
      // The memory side is the peripheral here, and a56 gets it as an absolute address after "<<",
      // which a register-indirect mode cannot supply.
      if (m.ea.mode != DspEaMode::ShortAbsolute && m.ea.mode != DspEaMode::LongAbsolute) return std::nullopt;
      memory = a56_peripheral(m.space, m.ea.value);
    } else {
      memory = memory_operand(m.space, m.ea, syntax);
    }
    const Text r = format_dsp_register(m.reg);
    // The source is written first, so the direction decides which side memory stands on.
    return m.direction == kToRegister ? join(memory, ",", r) : join(r, ",", memory);
  }
  Text operator()(const DspRegisterMove& m) const {
    return join(format_dsp_register(m.source), ",", format_dsp_register(m.destination));
  }
  Text operator()(const DspImmediateMove& m) const {
    const Text r = format_dsp_register(m.destination);
    if (!r) return std::nullopt;
    if (is_a56(syntax)) {
      // a56 puts the number given after "#<" into the 8-bit field as it is;
      // the field of a data register holds the value's top byte.
      if (one_word) {
        // The record holds the full value, while a56 wants the field: $120000 for X0 is written
        // "#<$12,X0". Other registers keep the byte at the bottom, so their low eight bits are
        // taken.
        const std::uint32_t field = is_data_register(m.destination.code) ? (m.value >> 16) & 0xFFu : m.value & 0xFFu;
        return fmt::format("#<${:X},{}", field, *r);
      }
      // The X:R and R:Y forms have no short immediate and a56 takes no ">"
      // there.
      return fmt::format("#{}${:X},{}", place == MovePlace::BesideRegister ? "" : ">", m.value, *r);
    }
    return fmt::format("#{}${:X},{}", immediate_mark(m.destination.code, m.value, one_word), m.value, *r);
  }
  // An address update has no data operand; its text is the bare address, such as "(R0)+".
  Text operator()(const DspAddressUpdate& m) const { return format_dsp_ea(m.ea, syntax); }
  Text operator()(const DspLongPairMove& m) const {
    // L: names two words of real memory, so an immediate cannot stand behind it.
    if (m.ea.mode == DspEaMode::Immediate) return std::nullopt;
    const Text ea = format_dsp_ea(m.ea, syntax);
    const Text pair = long_pair_name(m.high, m.low);
    if (!ea) return std::nullopt;
    const Text l = "L:" + *ea;
    // A nonzero w means memory is read into the pair, so the L: side comes first.
    return m.w ? join(l, ",", pair) : join(pair, ",", l);
  }
  Text operator()(const DspLongAccumulatorMove& m) const {
    if (m.ea.mode == DspEaMode::Immediate) return std::nullopt;
    const Text ea = format_dsp_ea(m.ea, syntax);
    if (!ea) return std::nullopt;
    const Text l = "L:" + *ea;
    const Text r = format_dsp_register(m.reg);
    return m.w ? join(l, ",", r) : join(r, ",", l);
  }
  Text operator()(const DspPeripheralToMemoryMove& m) const {
    if (m.peripheral.mode == DspEaMode::Immediate || m.memory.mode == DspEaMode::Immediate) return std::nullopt;
    if (is_a56(syntax)) {
      // With an address of $FFC0 or above on the memory side as well, a56 would reject the line,
      // so the move is reported as unwritable.
      if (is_peripheral_address(m.memory)) return std::nullopt;
      return join(a56_peripheral(m.peripheral_space, m.peripheral.value), ",",
                  format_dsp_space_ea(m.memory_space, m.memory, syntax));
    }
    const bool absolute = m.memory.mode == DspEaMode::ShortAbsolute || m.memory.mode == DspEaMode::LongAbsolute;
    Text source;
    // The mark on the peripheral depends on the other side: "<" if memory is itself an absolute
    // address in the peripheral range, ">" otherwise. Without this the two cases would read alike
    // although their words differ in form.
    if (absolute && m.memory.value >= 0xFFC0 && m.memory.value <= 0xFFFF) {
      source = fmt::format("{}<${:04X}", space_prefix(m.peripheral_space), m.peripheral.value);
    } else {
      source = fmt::format("{}>${:04X}", space_prefix(m.peripheral_space), m.peripheral.value);
    }
    return join(source, ",", format_dsp_space_ea(m.memory_space, m.memory));
  }
  Text operator()(const DspToPeripheralMove& m) const {
    // The refusal matters only when the source is memory; an immediate has no address to clash
    // with the peripheral.
    if (is_a56(syntax) && m.from_memory && is_peripheral_address(m.source)) return std::nullopt;
    // a56 writes every MOVEP immediate long and takes no ">" there.
    const Text source = m.from_memory ? memory_operand(m.source_space, m.source, syntax)
                                      : Text(fmt::format("#{}${:X}", is_a56(syntax) ? "" : ">", m.immediate));
    return join(source, ",", peripheral_text(m.peripheral_space, m.pp, syntax));
  }
  Text operator()(const DspProgramPeripheralMove& m) const {
    if (m.ea.mode == DspEaMode::Immediate) return std::nullopt;
    const Text ea = format_dsp_ea(m.ea, syntax);
    if (!ea) return std::nullopt;
    const Text p = "P:" + *ea;
    const Text peripheral = peripheral_text(m.peripheral_space, m.pp, syntax);
    // A nonzero w writes program memory as the source and the peripheral as the destination.
    return m.w ? join(p, ",", peripheral) : join(peripheral, ",", p);
  }
};

// Whether the memory or immediate move beside a register move belongs to
// the Y side (R:Y, or class II through Y:), which the instruction set
// writes after the register move: "A,X0 Y:(R4)+,Y1", "Y0,A A,Y:(R0)+".
bool y_side_first(const DspMove& memory, const DspRegisterMove& r) {
  if (const auto* m = std::get_if<DspMemoryMove>(&memory)) return m->space == kSpaceY;
  // An immediate has no memory space to look at, so the destination of the register move decides:
  // X0 or X1 is what the R:Y form allows there.
  if (std::holds_alternative<DspImmediateMove>(memory)) {
    return r.destination.code == DspReg::X0 || r.destination.code == DspReg::X1;
  }
  return false;
}

// Two memory reads into one register: the word is valid, but a56 refuses
// the text ("duplicate destination register").
bool reads_one_register_twice(const DspMove& a, const DspMove& b) {
  const auto* x = std::get_if<DspMemoryMove>(&a);
  const auto* y = std::get_if<DspMemoryMove>(&b);
  // Both moves must be reads into the same register, such as X:(R0)+,A beside Y:(R4)+,A. Two
  // writes from one register are no conflict.
  return x != nullptr && y != nullptr && x->direction == kToRegister && y->direction == kToRegister &&
         x->reg == y->reg;
}

// Builds "source1,source2,destination" from the parts that are present. The destination is
// required; a lone one gives "A", and a second source without a first is refused.
Text format_alu_operands(const DspAluPart& alu) {
  const Text d = format_dsp_register(alu.destination);
  if (!d) return std::nullopt;
  if (alu.source1.code == DspReg::None) {
    if (alu.source2.code != DspReg::None) return std::nullopt;
    return d;
  }
  const Text s1 = format_dsp_register(alu.source1);
  if (!s1) return std::nullopt;
  // The sign belongs to the product but is written before the first source, as in "-X0,Y0,A".
  const std::string first = (alu.flag == kAluNegated ? "-" : "") + *s1;
  if (alu.source2.code == DspReg::None) return first + "," + *d;
  const Text s2 = format_dsp_register(alu.source2);
  if (!s2) return std::nullopt;
  return first + "," + *s2 + "," + *d;
}

Text format_transfer(const DspTransferOperands& t) {
  const std::string mnemonic = fmt::format("T{}", dsp_condition_name(t.condition));
  const Text first = join(format_dsp_register(t.source1), ",", format_dsp_register(t.destination1));
  if (!first) return std::nullopt;
  // The second register pair is optional, and its absence is marked by a source of None. When it
  // is present the first pair is padded to 16 columns so that the two stay apart.
  if (t.source2.code == DspReg::None) return m8(mnemonic) + *first;
  const Text second = join(format_dsp_register(t.source2), ",", format_dsp_register(t.destination2));
  if (!second) return std::nullopt;
  return m8(mnemonic) + padded(*first, 16) + *second;
}

Text format_program_move(const DspProgramMoveOperands& m, DspSyntax syntax) {
  // P: must address memory, so an immediate mode cannot be written as MOVEM.
  if (m.ea.mode == DspEaMode::Immediate) return std::nullopt;
  const Text r = format_dsp_register(m.reg);
  const Text ea = format_dsp_ea(m.ea, syntax);
  if (!r || !ea) return std::nullopt;
  if (m.register_to_memory) return m8("MOVEM") + *r + ",P:" + *ea;
  return m8("MOVEM") + "P:" + *ea + "," + *r;
}

Text format_immediate_logic(const DspInstruction& record, const DspImmediateLogicOperands& l) {
  static constexpr std::array<std::string_view, 3> kDestinations = {"MR", "CCR", "OMR"};
  // Checks bits 2 to 7 of the opcode against the fixed pattern of ANDI or ORI before trusting the
  // operands. For $00FEB8 the bits are 101110, which fits ANDI and gives "ANDI    #$FE,MR". A word
  // that differs there becomes a data line, so that its bits are not lost.
  const std::uint32_t selector = (record.opcode >> 2) & 0x3Fu;
  const std::uint32_t expected = record.kind == DspInstructionKind::Andi ? 0b101110u : 0b111110u;
  if (selector != expected || l.destination >= kDestinations.size()) return std::nullopt;
  return fmt::format("{}#${:02X},{}", m8(record.mnemonic), l.immediate, kDestinations[l.destination]);
}

// The text by operand set; the remark of the data line on failure.
struct OperandText {
  const DspInstruction& record;
  const DspLabelResolver& labels;
  DspSyntax syntax;

  Text operator()(const DspNoOperands&) const { return std::string(record.mnemonic); }
  // Operands that live in the moves are written by the parallel and MOVEP formatters. A record
  // that still arrives here with them ends as a data line.
  Text operator()(const DspOperandsInMoves&) const { return std::nullopt; }
  Text operator()(const DspJumpOperands& j) const { return format_dsp_jump(record, j, labels, syntax); }
  Text operator()(const DspLoopOperands& l) const {
    const Text source = format_dsp_count_source(l.source, syntax);
    if (!source) return std::nullopt;
    // The instruction holds the address of the last word in the loop, while source text names the
    // one after it: $0104 is written as $0105. The mask wraps $FFFF to 0 in the 16-bit address
    // space.
    return m8("DO") + *source + "," + format_dsp_target((l.loop_end + 1) & 0xFFFFu, labels);
  }
  Text operator()(const DspRepeatOperands& r) const {
    const Text source = format_dsp_count_source(r.source, syntax);
    if (!source) return std::nullopt;
    return m8("REP") + *source;
  }
  Text operator()(const DspControlMoveOperands& m) const { return format_dsp_movec(m, syntax); }
  Text operator()(const DspProgramMoveOperands& m) const { return format_program_move(m, syntax); }
  Text operator()(const DspTransferOperands& t) const { return format_transfer(t); }
  Text operator()(const DspLoadAddressOperands& l) const {
    // LUA computes an address, and an immediate has none to compute.
    if (l.ea.mode == DspEaMode::Immediate) return std::nullopt;
    const Text ea = format_dsp_ea(l.ea);
    const Text d = format_dsp_register(l.destination);
    if (!ea || !d) return std::nullopt;
    return m8("LUA") + *ea + "," + *d;
  }
  Text operator()(const DspImmediateLogicOperands& l) const { return format_immediate_logic(record, l); }
  Text operator()(const DspRegisterPairOperands& p) const {
    const Text pair = join(format_dsp_register(p.source), ",", format_dsp_register(p.destination));
    if (!pair) return std::nullopt;
    return m8(record.mnemonic) + *pair;
  }
  Text operator()(const DspBitOperands& b) const {
    // Memory words and registers have 24 bits at most, so the highest bit number is 23.
    if (b.bit > 23) return std::nullopt;
    const Text location = format_dsp_bit_location(b.location, syntax);
    if (!location) return std::nullopt;
    return fmt::format("{}#{},{}", m8(record.mnemonic), b.bit, *location);
  }
  Text operator()(const DspBitJumpOperands& b) const {
    if (b.bit > 23) return std::nullopt;
    // a56 has no bit jump with a third word: it would shorten the address.
    if (is_a56(syntax) && record.word_count > 2) return std::nullopt;
    const Text location = format_dsp_bit_location(b.location, syntax);
    if (!location) return std::nullopt;
    // The target is a plain P: address, so it shows a label name where the resolver knows one.
    return fmt::format("{}#{},{},{}", m8(record.mnemonic), b.bit, *location, format_dsp_target(b.target, labels));
  }
};

// The remark of the data line that replaces a record whose operands
// cannot be written.
struct FailureRemark {
  const DspInstruction& record;
  std::string operator()(const DspJumpOperands&) const { return "jump"; }
  std::string operator()(const DspLoopOperands&) const { return "do"; }
  std::string operator()(const DspRepeatOperands&) const { return "rep"; }
  std::string operator()(const DspControlMoveOperands&) const { return "movec"; }
  std::string operator()(const DspProgramMoveOperands&) const { return "movem"; }
  std::string operator()(const DspTransferOperands& t) const { return fmt::format("T{}", dsp_condition_name(t.condition)); }
  std::string operator()(const DspLoadAddressOperands&) const { return "lua"; }
  std::string operator()(const auto&) const { return std::string(record.mnemonic); }
};

}  // namespace

// Masks to the 24 bits of a DSP word and prints six digits. The opening "DC $" is what
// format_dsp_instruction looks for to recognise a data line, so both must change together.
std::string dsp_data_line(std::uint32_t word, std::string_view remark) {
  return fmt::format("DC ${:06X}  ; {}", word & 0xFFFFFFu, remark);
}

std::optional<std::string> format_dsp_register(DspRegRef reg) {
  const auto code = static_cast<std::size_t>(reg.code);
  // The number is used as an index below, so raw codes and values past the name table are turned
  // away first.
  if (reg.code == DspReg::Raw || code >= kRegisterNames.size()) return std::nullopt;
  // The address, offset and modifier registers are banks of eight: the name table holds the letter
  // and the index supplies the digit. An index above 7 is refused.
  if (reg.code == DspReg::Rn || reg.code == DspReg::Nn || reg.code == DspReg::Mn) {
    if (reg.index > 7) return std::nullopt;
    return fmt::format("{}{}", kRegisterNames[code], reg.index);
  }
  return std::string(kRegisterNames[code]);
}

std::string_view dsp_condition_name(DspCondition condition) {
  const auto c = static_cast<std::size_t>(condition);
  return c < kConditionNames.size() ? kConditionNames[c] : "??";
}

// Writes the address alone, with no memory space; format_dsp_space_ea adds the prefix. In the
// modes with an offset register the same number serves both, as in "(R3)+N3".
std::optional<std::string> format_dsp_ea(const DspEa& ea, DspSyntax syntax) {
  const unsigned n = ea.n;
  switch (ea.mode) {
    case DspEaMode::Indirect: return fmt::format("(R{})", n);
    case DspEaMode::PreDecrement: return fmt::format("-(R{})", n);
    case DspEaMode::PostDecrement: return fmt::format("(R{})-", n);
    case DspEaMode::PostIncrement: return fmt::format("(R{})+", n);
    case DspEaMode::PostDecrementN: return fmt::format("(R{})-N{}", n, n);
    case DspEaMode::PostIncrementN: return fmt::format("(R{})+N{}", n, n);
    case DspEaMode::IndexedN: return fmt::format("(R{}+N{})", n, n);
    // The two dialects mark opposite cases: a56 puts "<" before the short form and leaves the long
    // one bare, while the default syntax leaves the short form bare and puts ">" before the long
    // one.
    case DspEaMode::ShortAbsolute: return fmt::format("{}${:04X}", is_a56(syntax) ? "<" : "", ea.value);
    case DspEaMode::LongAbsolute: return fmt::format("{}${:04X}", is_a56(syntax) ? "" : ">", ea.value);
    case DspEaMode::Immediate: return fmt::format("#${:X}", ea.value);
    // A 12-bit jump address is no memory operand; format_dsp_jump writes it itself, and elsewhere
    // it is refused.
    case DspEaMode::Jump12: break;
  }
  return std::nullopt;
}

std::optional<std::string> format_dsp_space_ea(std::uint8_t space, const DspEa& ea, DspSyntax syntax) {
  const Text text = format_dsp_ea(ea, syntax);
  if (!text) return std::nullopt;
  // An immediate belongs to no memory space, so it gets no prefix.
  if (ea.mode == DspEaMode::Immediate) return text;
  return std::string(space_prefix(space)) + *text;
}

// Cannot fail: without a label the address is printed with at least four hex digits. Names are
// looked up in program space.
std::string format_dsp_target(std::uint32_t address, const DspLabelResolver& labels) {
  if (const auto name = labels.lookup(kSpaceP, address)) return std::string(*name);
  return fmt::format("${:04X}", address);
}

// The move is treated as standing by itself, so an immediate in a56 syntax gets the marks of that
// place and not those of the X:R form.
std::optional<std::string> format_dsp_move(const DspMove& move, bool one_word, DspSyntax syntax) {
  return std::visit(MoveText{one_word, syntax, MovePlace::Alone}, move);
}

std::optional<std::string> format_dsp_parallel(const DspInstruction& record, DspSyntax syntax) {
  const auto op = static_cast<std::size_t>(record.alu.operation);
  // A record without an ALU part, or with an operation outside the name table, cannot be written
  // as a parallel instruction.
  if (record.alu.flag == kAluNone || op >= kAluNames.size()) return std::nullopt;
  std::string out = m8(kAluNames[op]);
  if (record.alu.operation == DspAluOp::Move) {
    // MOVE has no operands of its own, so without a data move nothing would follow the mnemonic.
    if (record.move_count == 0) return std::nullopt;
  } else {
    const Text operands = format_alu_operands(record.alu);
    if (!operands) return std::nullopt;
    // Padding is added only when a move follows, which keeps the line free of trailing spaces.
    out += record.move_count > 0 ? padded(*operands, 16) : *operands;
  }
  // The count comes from the record, so it is capped at the slots that exist before it is used as
  // a bound.
  const std::size_t count = std::min<std::size_t>(record.move_count, record.moves.size());
  if (is_a56(syntax) && count == 2 && reads_one_register_twice(record.moves[0], record.moves[1])) return std::nullopt;
  std::array<std::size_t, 2> order = {0, 1};
  const bool beside_register = count == 2 && dsp_move_kind(record.moves[1]) == DspMoveKind::Register;
  // Swaps the print order when the Y side must come second. std::get cannot throw here, because
  // beside_register has just shown that slot 1 holds a register move.
  if (beside_register && y_side_first(record.moves[0], std::get<DspRegisterMove>(record.moves[1]))) order = {1, 0};
  const MovePlace place = beside_register ? MovePlace::BesideRegister : MovePlace::Alone;
  for (std::size_t k = 0; k < count; ++k) {
    const DspMove& slot = record.moves[order[k]];
    if (dsp_move_kind(slot) == DspMoveKind::Empty) continue;
    // A single-word instruction has no room for a long immediate, so the word count decides
    // between the short and the long mark.
    const Text move = std::visit(MoveText{record.word_count == 1, syntax, place}, slot);
    if (!move) return std::nullopt;
    out += k + 1 < count ? padded(*move, 16) : *move;
  }
  return out;
}

std::optional<std::string> format_dsp_movep(const DspInstruction& record, DspSyntax syntax) {
  const DspMove* only = nullptr;
  for (std::size_t i = 0; i < record.moves.size(); ++i) {
    if (dsp_move_kind(record.moves[i]) == DspMoveKind::Empty) continue;
    // A MOVEP has exactly one move. A second non-empty slot, or none at all, makes the record
    // unwritable.
    if (only != nullptr) return std::nullopt;
    only = &record.moves[i];
  }
  if (only == nullptr) return std::nullopt;
  const Text move = std::visit(MoveText{false, syntax, MovePlace::Movep}, *only);
  if (!move) return std::nullopt;
  return m8("MOVEP") + *move;
}

// Writes the control register and the other operand in source, destination order. With w equal to
// 1 the control register is the destination and comes last.
std::optional<std::string> format_dsp_movec(const DspControlMoveOperands& m, DspSyntax syntax) {
  const Text control = format_dsp_register(m.control);
  Text other;
  bool other_first = false;
  switch (m.other.kind) {
    case DspControlOperandKind::Register:
      other = format_dsp_register(m.other.reg);
      other_first = m.w == 1;
      break;
    case DspControlOperandKind::Immediate:
      other = fmt::format("#{}${:02X}", is_a56(syntax) ? "<" : "", m.other.value);
      // An immediate cannot receive a value, so it comes first without asking w.
      other_first = true;
      break;
    case DspControlOperandKind::ShortAbsolute:
      // The short address carries "<" in both dialects.
      other = fmt::format("{}<${:02X}", space_prefix(m.other.space), m.other.value);
      other_first = m.w == 1;
      break;
    case DspControlOperandKind::EffectiveAddress:
      // a56 takes an immediate below $100 for the short form and no ">".
      if (is_a56(syntax) && m.other.ea.mode == DspEaMode::Immediate && m.other.ea.value <= 0xFF) return std::nullopt;
      other = format_dsp_space_ea(m.other.space, m.other.ea, syntax);
      // An immediate can also arrive as an addressing mode; it is a source as well, whatever w
      // says.
      other_first = m.w == 1 || m.other.ea.mode == DspEaMode::Immediate;
      break;
  }
  const Text pair = other_first ? join(other, ",", control) : join(control, ",", other);
  if (!pair) return std::nullopt;
  return m8("MOVEC") + *pair;
}

std::optional<std::string> format_dsp_jump(const DspInstruction& record, const DspJumpOperands& jump,
                                           const DspLabelResolver& labels, DspSyntax syntax) {
  // The mnemonic comes from the record's kind, with the condition added for the conditional forms:
  // Jcc gives "J" plus the condition, Jscc "JS" plus it. Another kind is refused.
  std::string mnemonic;
  switch (record.kind) {
    case DspInstructionKind::Jmp: mnemonic = "JMP"; break;
    case DspInstructionKind::Jsr: mnemonic = "JSR"; break;
    case DspInstructionKind::Jcc: mnemonic = fmt::format("J{}", dsp_condition_name(jump.condition)); break;
    case DspInstructionKind::Jscc: mnemonic = fmt::format("JS{}", dsp_condition_name(jump.condition)); break;
    default: return std::nullopt;
  }
  switch (jump.target.mode) {
    // The "<" stays even before a label, so that the assembler keeps the one-word form with its
    // 12-bit address.
    case DspEaMode::Jump12: return m8(mnemonic) + "<" + format_dsp_target(jump.target.value, labels);
    case DspEaMode::LongAbsolute:
      // A label stands bare, with no size mark in either dialect; only a numeric address gets ">"
      // in the default syntax.
      if (const auto name = labels.lookup(kSpaceP, jump.target.value)) return m8(mnemonic) + std::string(*name);
      return fmt::format("{}{}${:04X}", m8(mnemonic), is_a56(syntax) ? "" : ">", jump.target.value);
    case DspEaMode::Immediate:
    // Neither mode can be a jump target here, so the record becomes a data line instead of a
    // misleading jump.
    case DspEaMode::ShortAbsolute: return std::nullopt;
    default: {
      const Text ea = format_dsp_ea(jump.target, syntax);
      if (!ea) return std::nullopt;
      return m8(mnemonic) + *ea;
    }
  }
}

std::optional<std::string> format_dsp_bit_location(const DspBitLocation& l, DspSyntax syntax) {
  switch (l.kind) {
    case DspBitLocationKind::ShortAbsolute:
      // Two digits are enough for a short address, and a56 needs "<" to choose that form.
      return fmt::format("{}{}${:02X}", space_prefix(l.space), is_a56(syntax) ? "<" : "", l.value);
    case DspBitLocationKind::EffectiveAddress: return memory_operand(l.space, l.ea, syntax);
    case DspBitLocationKind::Peripheral:
      if (is_a56(syntax)) return a56_peripheral(l.space, 0xFFC0u + l.value);
      // The peripheral value is an offset from $FFC0, as in peripheral_text; the full address is
      // printed.
      return fmt::format("{}${:04X}", space_prefix(l.space), 0xFFC0u + l.value);
    case DspBitLocationKind::Register: return format_dsp_register(l.reg);
  }
  return std::nullopt;
}

// Shared by DO and REP, which take their count from the same four kinds of source.
std::optional<std::string> format_dsp_count_source(const DspCountSource& s, DspSyntax syntax) {
  switch (s.kind) {
    case DspCountSourceKind::Immediate: return fmt::format("#${:X}", s.value);
    case DspCountSourceKind::Register: return format_dsp_register(s.reg);
    case DspCountSourceKind::ShortAbsolute:
      return fmt::format("{}{}${:02X}", space_prefix(s.space), is_a56(syntax) ? "<" : "", s.value);
    case DspCountSourceKind::EffectiveAddress:
      // a56 writes every absolute count address short.
      if (is_a56(syntax) && s.ea.mode == DspEaMode::LongAbsolute) return std::nullopt;
      return memory_operand(s.space, s.ea, syntax);
  }
  return std::nullopt;
}

namespace {

// Whether a56 writes the record's own words for its text. The decoder
// ignores some bits (DIV takes any low bits, an address word its top
// byte); a56 writes them as the instruction set gives them, and the
// encoder writes what a56 writes.
bool a56_writes_same_words(const DspInstruction& record) {
  // Encodes the record again and compares the result with the words it was decoded from, masked to
  // 24 bits. An encoder failure counts as a mismatch.
  const auto words = encode_dsp_instruction(record);
  if (!words || words->empty() || (*words)[0] != (record.opcode & 0xFFFFFFu)) return false;
  if (record.word_count == 1) return words->size() == 1;
  // With two words the extension must match too. Other lengths, such as a bit jump with a third
  // word, give false.
  return record.word_count == 2 && words->size() == 2 && (*words)[1] == (record.extension & 0xFFFFFFu);
}

// Declared ahead because format_dsp_instruction below calls it before its definition.
std::string format_record(const DspInstruction& record, const DspLabelResolver& labels, DspSyntax syntax);

}  // namespace

std::string format_dsp_instruction(const DspInstruction& record, const DspLabelResolver& labels, DspSyntax syntax) {
  std::string text = format_record(record, labels, syntax);
  // A data line already holds the word itself and needs no check. Other a56 text is replaced when
  // it would assemble to something else, and the refused text is kept in the remark with its
  // column padding squeezed out.
  if (is_a56(syntax) && !text.starts_with("DC $") && !a56_writes_same_words(record)) {
    return dsp_data_line(record.opcode, "not the word a56 writes for " + collapsed(text));
  }
  return text;
}

namespace {

std::string format_record(const DspInstruction& record, const DspLabelResolver& labels, DspSyntax syntax) {
  // The order of the tests matters. MOVEP and parallel records keep their operands in the moves,
  // so they must leave before the operand visit, and they do so without a look at the decode
  // status.
  if (record.kind == DspInstructionKind::Movep) {
    if (const Text t = format_dsp_movep(record, syntax)) return *t;
    return dsp_data_line(record.opcode, "movep");
  }
  if (record.kind == DspInstructionKind::Parallel) {
    if (const Text t = format_dsp_parallel(record, syntax)) return *t;
    return dsp_data_line(record.opcode, "parallel");
  }
  // The kind Illegal is a real instruction with a mnemonic of its own. The status Illegal on the
  // next line means that the word did not decode properly, so it becomes data.
  if (record.kind == DspInstructionKind::Illegal) return std::string(record.mnemonic);
  if (record.status == DspDecodeStatus::Illegal) return dsp_data_line(record.opcode, "illegal");
  if (record.kind == DspInstructionKind::Unknown) return dsp_data_line(record.opcode, "unknown");
  // The last resort for a missing text is the same variant visited again, this time for the
  // remark.
  if (const Text t = std::visit(OperandText{record, labels, syntax}, record.operands)) return *t;
  return dsp_data_line(record.opcode, std::visit(FailureRemark{record}, record.operands));
}

}  // namespace

// Formats without a label resolver's names, so addresses stay numeric. The temporary resolver
// lives until the call returns, and the result is a string of its own.
std::string dsp_instruction_plain_text(const DspInstruction& record) {
  return format_dsp_instruction(record, NoDspLabels{});
}

}  // namespace vq::dsp56k
