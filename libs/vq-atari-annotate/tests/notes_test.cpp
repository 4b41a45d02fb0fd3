/*
 * Checks how a system call found in a window of instructions is put into words. The window ends
 * with the trap; its stack pushes are tracked, the call is resolved from them, and os_call_notes
 * then writes the notes, while annotate_trap_call turns the same resolved call into annotation
 * records. The note on the trap comes first, then the one on the load of the function number, then
 * the arguments. Optional callbacks supply the string or symbol found at a pointer argument.
 */
#include "vq/annotate/notes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "code_words.hpp"

namespace vq::annotate {
namespace {

using namespace testing;

// The pushes are tracked over the same window that is resolved, so both must be given the same
// instructions in the same order.
ResolvedOsCall resolve(std::uint8_t trap, const std::vector<m68k::DecodedInstruction>& window) {
  return resolve_os_call(trap, window, track_stack_pushes(window));
}

// Collects the notes for the call at the end of the window. The window must not be empty and must
// end with the trap, because the last instruction's address is used as the address of the call.
std::vector<AnnotationNote> notes_of(const std::vector<m68k::DecodedInstruction>& w, std::uint8_t trap,
                                     const StringAt& text_at = {}, const SymbolAt& name_at = {}) {
  std::vector<AnnotationNote> out;
  os_call_notes(resolve(trap, w), w.back().address, text_at, name_at, out);
  return out;
}

// Finds the first note for a parameter, or null. The pointer leads into the given vector, so with
// a temporary from notes_of it may be used just within the same expression.
const AnnotationNote* note_for(const std::vector<AnnotationNote>& notes, std::string_view param) {
  for (const auto& n : notes) {
    if (n.param == param) return &n;
  }
  return nullptr;
}

TEST(OsCallNotes, FopenCallDescriptionAndArguments) {
  // MOVE.W #2,-(SP) / PEA name(PC) / MOVE.W #$3D,-(SP) / TRAP #1
  const auto w = decode_words({{kMoveWImmPush, 2}, {kPeaPc, 0x40}, {kMoveWImmPush, 0x3D}, {kTrap1}});
  // PC-relative addresses count from the extension word, two bytes into the PEA, so the name lies
  // at its address + 2 + $40.
  const std::uint32_t name_address = w[1].address + 2 + 0x40;
  auto text_at = [&](std::uint32_t a) -> std::optional<std::string> {
    if (a == name_address) return "\"DATA.DAT\"";
    return std::nullopt;
  };
  const auto notes = notes_of(w, 1, text_at);
  // One note each for the trap, the push of the function number, mode and fname.
  ASSERT_EQ(notes.size(), 4u);
  EXPECT_EQ(notes[0].text, "GEMDOS #61 (Fopen)");
  EXPECT_EQ(notes[0].address, w[3].address);
  EXPECT_EQ(notes[0].kind, NoteKind::Call);
  EXPECT_TRUE(notes[0].value_known);
  EXPECT_EQ(notes[0].value, 61u);
  // The description of the function sits on the push of its number, not on the trap.
  EXPECT_EQ(notes[1].address, w[2].address);
  EXPECT_EQ(notes[1].text, "Fopen - open an existing file");
  const AnnotationNote* mode = note_for(notes, "mode");
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(mode->text, "mode - access mode: read/write");
  EXPECT_EQ(mode->value_text, "read/write");
  EXPECT_EQ(mode->address, w[0].address);
  const AnnotationNote* fname = note_for(notes, "fname");
  ASSERT_NE(fname, nullptr);
  EXPECT_EQ(fname->full_text, "fname - file name pointer \u2192 \"DATA.DAT\"");
  // A symbol name at the pointer wins over its text.
  auto name_at = [&](std::uint32_t a) -> std::optional<std::string> {
    if (a == name_address) return "data_name";
    return std::nullopt;
  };
  EXPECT_EQ(note_for(notes_of(w, 1, text_at, name_at), "fname")->text, "fname data_name");
  // With neither callback, the pointer argument keeps its plain description.
  EXPECT_EQ(note_for(notes_of(w, 1), "fname")->text, "fname - file name pointer");
}

TEST(OsCallNotes, ValueTexts) {
  struct Case {
    const char* what;
    std::uint8_t trap;
    std::vector<m68k::DecodedInstruction> window;
    std::string_view param;
    std::string text;
  };
  // Each window pushes the arguments and then the function number, and the value decides the text.
  // For Fcreate's attributes, $61 = $01 + $20 + $40: the first two bits have names and the rest is
  // shown as +$40. $42A7 is CLR.L -(SP), which pushes a known 0, so Super gets the text for zero.
  // $2F03 pushes D3, whose value is unknown, so the description stands alone.
  const std::vector<Case> cases = {
      {"Malloc(-1)", 1, decode_words({{kMoveLImmPush, 0xFFFF, 0xFFFF}, {kMoveWImmPush, 0x48}, {kTrap1}}), "number",
       "number - bytes to allocate: query largest free block"},
      {"Malloc(1000)", 1, decode_words({{kMoveLImmPush, 0, 1000}, {kMoveWImmPush, 0x48}, {kTrap1}}), "number",
       "number - bytes to allocate: 1000 bytes"},
      {"Super(0) takes the long form, cut", 1, decode_words({{0x42A7}, {kMoveWImmPush, 0x20}, {kTrap1}}), "stack",
       "stack: enter supervisor mode - 0 enters supervisor mode\u2026"},
      {"Super with a stack to restore", 1, decode_words({{kMoveLImmPush, 0, 0x8000}, {kMoveWImmPush, 0x20}, {kTrap1}}),
       "stack", "stack: set supervisor stack pointer (SSP)"},
      {"a flag set names 0 as no flags", 1,
       decode_words({{kMoveWImmPush, 0}, {kPeaPc, 0}, {kMoveWImmPush, 0x3C}, {kTrap1}}), "attr",
       "attr - attributes of the new file: none"},
      {"flags with bits left over (57 characters: the long form)", 1,
       decode_words({{kMoveWImmPush, 0x61}, {kPeaPc, 0}, {kMoveWImmPush, 0x3C}, {kTrap1}}), "attr",
       "attr: read-only|archive +$40 - attributes of the new fi\u2026"},
      {"Kbshift with a state to set", 13, decode_words({{kMoveWImmPush, 0x12}, {kMoveWImmPush, 11}, {0x4E4D}}), "mode",
       "mode - new shift state, -1 to only read: set state #$12"},
      {"an argument from a register", 1, decode_words({{0x2F03}, {kMoveWImmPush, 0x48}, {kTrap1}}), "number",
       "number - bytes to allocate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto notes = notes_of(c.window, c.trap);
    const AnnotationNote* n = note_for(notes, c.param);
    // A missing note ends the whole test here, so the cases after it are not run.
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->text, c.text);
    EXPECT_EQ(n->kind, NoteKind::Argument);
  }
}

TEST(OsCallNotes, CallsWithoutCatalogueEntry) {
  // GEMDOS $0D is not catalogued: the trap and the number's load are noted.
  const auto unknown = decode_words({{kMoveWImmPush, 0x0D}, {kTrap1}});
  auto notes = notes_of(unknown, 1);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].text, "GEMDOS call, function not in table");
  EXPECT_EQ(notes[1].text, "GEMDOS call #$0D (unknown)");
  EXPECT_EQ(notes[1].address, unknown[0].address);
  EXPECT_EQ(notes[1].arg_state, 2);

  // The number comes from a register nobody loaded.
  notes = notes_of(decode_words({{0x3F07}, {kTrap1}}), 1);
  // With the number unknown there is no load to describe, so the note on the trap is the only one.
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].text, "GEMDOS call (function set by caller)");
  EXPECT_FALSE(notes[0].value_known);

  notes = notes_of(decode_words({{kMoveWImmPush, 40}, {kTrap14}}), 14);
  // The trap number selects the system named in the text: 14 is XBIOS, 1 is GEMDOS.
  EXPECT_EQ(notes[0].text, "XBIOS call, function not in table");
  EXPECT_EQ(notes[0].trap, "xbios");
}

TEST(OsCallNotes, PexecVariantQualifiesTheDescription) {
  // Arguments are pushed last one first, so mode 4 is pushed right before function number $4B.
  // That mode supplies the words in brackets; the unknown value of A0 among the other arguments
  // does not prevent it.
  const auto w = decode_words({{0x4878, 0}, {0x2F08}, {0x42A7}, {kMoveWImmPush, 4}, {kMoveWImmPush, 0x4B}, {kTrap1}});
  const auto notes = notes_of(w, 1);
  ASSERT_GE(notes.size(), 2u);
  EXPECT_EQ(notes[1].full_text, "Pexec - load and/or run a program (go, basepage supplied)");
}

TEST(DescribeNamedValue, AlternativesAndFlags) {
  EXPECT_EQ(describe_named_value(tos::kFopenMode, 1), "write-only");
  EXPECT_FALSE(describe_named_value(tos::kFopenMode, 7).has_value());
  // Flags are split into bits: $12 = $02 + $10, joined with a bar.
  EXPECT_EQ(describe_named_value(tos::kFileAttr, 0x12), "hidden|directory");
  // When no bit has a name there is no text at all, unlike $61 above, where the unnamed rest is
  // added to the named bits.
  EXPECT_EQ(describe_named_value(tos::kFileAttr, 0x40 | 0x80), std::nullopt);
  EXPECT_EQ(describe_named_value(tos::kFileAttr, 0), "none");
  // Zero is an ordinary entry in a list of alternatives, whereas in a flag set it means that no
  // flag is given.
  EXPECT_EQ(describe_named_value(tos::kFopenMode, 0), "read-only");
}

TEST(AnnotateTrapCall, RecordsCarryTrapCallAndConfidence) {
  const auto w = decode_words({{kMoveWImmPush, 2}, {kPeaPc, 0x40}, {kMoveWImmPush, 0x3D}, {kTrap1}});
  std::vector<Annotation> out;
  annotate_trap_call(resolve(1, w), w[3].address, {}, {}, out);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].kind, AnnotationKind::TrapCall);
  EXPECT_EQ(out[0].text, "GEMDOS #61 (Fopen)");
  EXPECT_EQ(out[1].kind, AnnotationKind::TrapCall);
  // Arguments carry the trap, call name and function number as well, so a record can be understood
  // without its neighbours.
  for (const Annotation& a : out) {
    EXPECT_EQ(a.trap, "gemdos");
    EXPECT_EQ(a.call, "Fopen");
    EXPECT_EQ(a.opcode, 0x3D);
    EXPECT_EQ(a.confidence, Confidence::Certain);
  }
  const auto mode = std::find_if(out.begin(), out.end(), [](const Annotation& a) { return a.arg == "mode"; });
  ASSERT_NE(mode, out.end());
  EXPECT_EQ(mode->kind, AnnotationKind::TrapArg);
  // The raw value is kept beside its decoded text.
  EXPECT_EQ(mode->value, 2);
  EXPECT_EQ(mode->decoded, "read/write");
}

}  // namespace
}  // namespace vq::annotate
