/*
 * Checks the notes made for instructions that touch hardware registers or low-memory system
 * variables, with opcode words from decode_words as input. The table tests go through note_text,
 * which reduces a note to its short text and a missing note to an empty optional. They call
 * hw_access_note without register state, so an operand reached through an address register stays
 * unresolved. The last test carries an AddressRegisterState from instruction to instruction, and
 * there each note must be asked for before the state is updated.
 */
#include "vq/annotate/hw_notes.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "code_words.hpp"

namespace vq::annotate {
namespace {

using namespace testing;
using hw::MachineFilter;

// Gives the short text of the note for one instruction, or nullopt when there is no note, so that
// a case can expect either outcome. The words must form a single instruction, since just the first
// decoded one is looked at.
std::optional<std::string> note_text(std::initializer_list<std::uint16_t> words,
                                     MachineFilter filter = MachineFilter::Any) {
  // The extra braces make the words one entry in the list of instructions; front() then takes that
  // instruction.
  const auto note = hw_access_note(decode_words({words}).front(), filter);
  if (!note) return std::nullopt;
  return note->text;
}

TEST(HwAccessNotes, TextsOfSingleRegisters) {
  struct Case {
    const char* what;
    // An initializer_list does not own its words. Because the braces are written directly in the
    // cases array, the words live as long as that array; a Case built elsewhere from a temporary
    // list would be left dangling.
    std::initializer_list<std::uint16_t> words;
    MachineFilter filter;
    const char* text;  // null: no note
  };
  constexpr auto kAny = MachineFilter::Any;
  // The verb follows from the instruction: a register destination reads, a memory destination
  // saves, an unknown source writes and a known value sets. Some texts are calculated: $FF8246
  // lies 6 bytes past the palette's start, and at two bytes a colour that is palette[3]. For timer
  // C, the MFP clock of 2457600 Hz / 64 / 192 gives 200 Hz. Key code $B9 is $80 + $39, the release
  // of the key that $39 presses. LEA of a register address gets a note, but PEA and JSR get none.
  const Case cases[] = {
      {"MOVE.W $FFFF8240,D0", {0x3039, 0xFFFF, 0x8240}, kAny, "read palette[0]"},
      {"MOVE.W $FFFF8240,(A0) with A0 unknown", {0x30B9, 0xFFFF, 0x8240}, kAny, "save palette[0]"},
      {"MOVE.W D0,$FFFF8240", {0x33C0, 0xFFFF, 0x8240}, kAny, "write palette[0]"},
      {"CLR.W $FFFF8240", {0x4279, 0xFFFF, 0x8240}, kAny, "set palette[0]: palette.value = #$0"},
      {"MOVE.W D0,$FF8246 (24-bit)", {0x33C0, 0x00FF, 0x8246}, kAny, "write palette[3]"},
      {"TST.W $FFFF8240 is neither", {0x4A79, 0xFFFF, 0x8240}, kAny, "palette[0] - palette colour register"},
      {"MOVE.L $4BA.W,D0", {0x2038, 0x04BA}, kAny, "read _hz_200 - 200 Hz system-clock counter"},
      {"MOVE.L #$12345678,$400.W", {0x21FC, 0x1234, 0x5678, 0x0400}, kAny, "set etv_timer.pointer = $12345678"},
      {"MOVE.L D0,$70.W", {0x21C0, 0x0070}, kAny, "write vbl (vector)"},
      {"MOVE.L $70.W,D0", {0x2038, 0x0070}, kAny, "read vbl (vector)"},
      {"TST.L $70.W names a vector alone", {0x4AB8, 0x0070}, kAny, "vbl (vector)"},
      {"LEA $4BA.W,A0", {0x41F8, 0x04BA}, kAny, "_hz_200 - 200 Hz system-clock counter"},
      {"LEA $FFFF8240.W,A0", {0x41F8, 0x8240}, kAny, "palette[0]"},
      {"MOVE.B #192,$FFFFFA23", {0x13FC, 192, 0xFFFF, 0xFA23}, kAny,
       "set timer_c countdown to 200 Hz (assuming /64 prescaler)"},
      {"BSET #5,$FFFFFA07 on the ST", {0x08F9, 5, 0xFFFF, 0xFA07}, MachineFilter::St, "set mfp_iera.timer_a"},
      {"ORI.B #1,$FFFF8260: the whole text fits", {0x0039, 1, 0xFFFF, 0x8260}, kAny,
       "shiftmode - shifter resolution: set shiftmode.resolution"},
      {"a TT-only register is labelled", {0x13C0, 0xFFFF, 0x8E07}, kAny, "write vme_vme_int [TT]"},
      {"but not on the TT", {0x13C0, 0xFFFF, 0x8E07}, MachineFilter::Tt, "write vme_vme_int"},
      {"nor found on the ST", {0x13C0, 0xFFFF, 0x8E07}, MachineFilter::St, nullptr},
      {"one machine's record of a shared address", {0x13C0, 0xFFFF, 0x9200}, MachineFilter::Falcon,
       "write falcon_dip"},
      {"CMPI.B #$39 with the keyboard data", {0x0C39, 0x39, 0xFFFF, 0xFC02}, kAny, "ikbd_data - compare Space"},
      {"CMPI.B #$B9 a key release", {0x0C39, 0xB9, 0xFFFF, 0xFC02}, kAny, "ikbd_data - compare release of Space"},
      {"JSR $FFFF8000.W", {0x4EB8, 0x8000}, kAny, nullptr},
      {"PEA $FFFF8240", {0x4879, 0xFFFF, 0x8240}, kAny, nullptr},
      {"MOVE.W D0,(A0) with A0 unknown", {0x3080}, kAny, nullptr},
      {"MOVE.W D0,$1000.W touches no register", {0x31C0, 0x1000}, kAny, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A null text in the table stands for an instruction that must have no note, so the comparison
    // goes through expect_text instead of EXPECT_EQ.
    expect_text(note_text(c.words, c.filter), c.text);
  }
}

// The verb says what happens to the register: an instruction that reads it
// never "stores" or "writes" it, and the sound chip's select register reads
// back the data of the selected register.
TEST(HwAccessNotes, ReadsAreNamedAsReads) {
  struct Case {
    const char* what;
    std::initializer_list<std::uint16_t> words;
    const char* text;
  };
  // The destination picks the verb when the register is the source: D0 gives "read", -(A7) gives
  // "push" and other memory gives "save". So -(A0) is a save although it predecrements too,
  // because just A7 is the stack pointer. With the register as destination, the immediate #7 gives
  // "set" and D0, whose value is unknown, gives "write".
  const Case cases[] = {
      {"MOVE.B $FFFF8800.W,D0", {0x1038, 0x8800}, "read psg_select: selected register's data"},
      {"MOVE.B (A0),D0 stays unknown", {0x1010}, nullptr},
      {"MOVE.B $FFFF8800.W,(A0)", {0x10B8, 0x8800}, "save psg_select: selected register's data"},
      {"MOVE.B D0,$FFFF8800.W", {0x11C0, 0x8800}, "write psg_select"},
      {"MOVE.B #7,$FFFF8800.W", {0x11FC, 0x0007, 0x8800}, "set psg_select.value = #$7"},
      {"MOVE.W $442.W,-(A7)", {0x3F38, 0x0442}, "push _timr_ms"},
      {"MOVE.W $442.W,-(A0)", {0x3138, 0x0442}, "save _timr_ms"},
      {"MOVE.L $4C6.W,8(A0)", {0x2178, 0x04C6, 0x0008}, "save _dskbufp"},
      {"MOVE.W D0,$442.W", {0x31C0, 0x0442}, "write _timr_ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_text(note_text(c.words), c.text);
  }
}

TEST(HwAccessNotes, TextsOfSeveralRecords) {
  struct Case {
    const char* what;
    std::initializer_list<std::uint16_t> words;
    const char* text;
  };
  // A long access at $FFFFFA06 covers four bytes and so reaches two MFP registers, at the odd
  // addresses $FFFFFA07 and $FFFFFA09. The mass texts need the whole long to be zero; with #1 the
  // note falls back to naming both registers. Where one address has a different record per
  // machine, the texts are joined with the machines in brackets.
  const Case cases[] = {
      {"CLR.L $FFFFFA06", {0x42B9, 0xFFFF, 0xFA06}, "disable all MFP interrupts (iera/ierb = 0)"},
      {"CLR.L $FFFFFA12", {0x42B9, 0xFFFF, 0xFA12}, "mask all MFP interrupts (imra/imrb = 0)"},
      {"MOVE.L #0,$FFFFFA0A", {0x23FC, 0, 0, 0xFFFF, 0xFA0A}, "clear all pending MFP interrupts (ipra/iprb = 0)"},
      {"MOVE.L #0,$FFFFFA0E", {0x23FC, 0, 0, 0xFFFF, 0xFA0E}, "clear all in-service MFP interrupts (isra/isrb = 0)"},
      {"MOVE.L #1,$FFFFFA06 is no mass write", {0x23FC, 0, 1, 0xFFFF, 0xFA06}, "mfp_iera / mfp_ierb"},
      {"MOVE.B D0,$FFFFFA01: machines merge to all five", {0x13C0, 0xFFFF, 0xFA01}, "mfp_gpip"},
      {"MOVE.B D0,$FFFF9200", {0x13C0, 0xFFFF, 0x9200}, "falcon_dip [Falcon] / mste_tt_dip [TT/MSTe]"},
      {"BSET #5,$FFFFFA07 on both variants", {0x08F9, 5, 0xFFFF, 0xFA07}, "set mfp_iera.timer_a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case here expects a note, so the optional is compared with the C string directly. A
    // null text would not mean "no note" in this comparison, as it does in the tables that use
    // expect_text.
    EXPECT_EQ(note_text(c.words), c.text);
  }
  // A word clear reaches only pending register A: the general forms.
  const auto pending = hw_access_note(decode_words({{0x4279, 0xFFFF, 0xFA0A}}).front(), MachineFilter::Any);
  // An assertion that ends the test, because the lines below dereference the optional.
  ASSERT_TRUE(pending.has_value());
  EXPECT_TRUE(pending->text.starts_with("set mfp_ipra.")) << pending->text;
  // The short text is cut and ends in an ellipsis, while full_text starts with the register's name
  // and description.
  EXPECT_TRUE(pending->text.ends_with("\u2026")) << pending->text;
  EXPECT_TRUE(pending->full_text.starts_with("mfp_ipra - MFP interrupt pending register A: mfp_ipra."))
      << pending->full_text;
}

TEST(HwAccessNotes, NoteFields) {
  const auto set = hw_access_note(decode_words({{0x13FC, 0x05, 0xFFFF, 0xFA19}}).front(), MachineFilter::Any);
  ASSERT_TRUE(set.has_value());
  // The value 5 is decoded field by field: the low four bits select delay mode with a prescaler of
  // 64, and the clear bit 4 means no reset.
  EXPECT_EQ(set->text, "set mfp_tacr.mode = delay / 64, reset = normal");
  EXPECT_EQ(set->value_text, "mfp_tacr.mode = delay / 64, reset = normal");
  EXPECT_EQ(set->full_text, "mfp_tacr - MFP timer A control register: mfp_tacr.mode = delay / 64, reset = normal");
  EXPECT_TRUE(set->value_known);
  EXPECT_EQ(set->value, 5u);
  // This is the address of the instruction that gets the note, not of the register it accesses.
  EXPECT_EQ(set->address, kCodeBase);
  EXPECT_EQ(set->kind, NoteKind::HardwareAccess);
  EXPECT_EQ(set->arg_state, 255);
  // A hardware note belongs to no system call, so the trap is empty and the call is unset.
  EXPECT_TRUE(set->trap.empty());
  EXPECT_FALSE(set->call.has_value());

  // A negative immediate is no known value; a key comparison always is.
  const auto negative =
      hw_access_note(decode_words({{0x21FC, 0xFFFF, 0xFFFF, 0x0400}}).front(), MachineFilter::Any);
  ASSERT_TRUE(negative.has_value());
  EXPECT_FALSE(negative->value_known);
  const auto key = hw_access_note(decode_words({{0x0C39, 0xB9, 0xFFFF, 0xFC02}}).front(), MachineFilter::Any);
  ASSERT_TRUE(key.has_value());
  EXPECT_TRUE(key->value_known);
  // The value keeps the release bit, $80 + $39; it is the text that turns it into a key name.
  EXPECT_EQ(key->value, 0xB9u);
  EXPECT_EQ(key->value_text, "compare release of Space");
  EXPECT_EQ(key->full_text, "ikbd_data - keyboard ACIA data: compare release of Space");

  const auto texts = hw_access_texts(decode_words({{0x3039, 0xFFFF, 0x8240}}).front(), MachineFilter::Any);
  // The first text describes this access, the second the register itself, without a verb.
  EXPECT_EQ(texts, (HwNoteTexts{"read palette[0]", "palette[0] - palette colour register"}));
}

TEST(HwAccessNotes, AccessesThroughAddressRegisters) {
  // LEA $FFFF8240.W,A0; MOVE.W D0,(A0)+; MOVE.W D0,(A0)+; MOVEM.L D0-D7,-(A0); MOVE.L #$77,4(A0)
  const auto code = decode_words({{0x41F8, 0x8240}, {0x30C0}, {0x30C0}, {0x48E0, 0xFF00}, {0x217C, 0, 0x77, 4}});
  AddressRegisterState state;
  std::vector<std::optional<std::string>> texts;
  for (const auto& insn : code) {
    // The operand must be resolved with the registers as they stand before the instruction runs.
    // The first MOVE.W D0,(A0)+ writes $FFFF8240 and then steps A0 to $FFFF8242; updating first
    // would name palette[1] instead of palette[0].
    const auto note = hw_access_note(insn, state, MachineFilter::Any);
    texts.push_back(note ? std::optional(note->text) : std::nullopt);
    update_address_registers(insn, state);
  }
  // A0 runs from $FFFF8240 over two word writes to $FFFF8244, then down by eight longs, 32 bytes,
  // to $FFFF8224. The last store therefore goes to $FFFF8228, which has no note.
  const std::vector<std::optional<std::string>> expected = {
      "palette[0]", "write palette[0]", "write palette[1]", "palette[0..1]", std::nullopt};
  EXPECT_EQ(texts, expected);
  // MOVEM.L wrote $FFFF8224-$FFFF8243, reaching the palette's first two
  // entries from below; A0 now holds $FFFF8224, and 4(A0) is no register.
  EXPECT_EQ(state.regs[0], std::optional<std::uint32_t>(0xFFFF8224));
}

}  // namespace
}  // namespace vq::annotate
