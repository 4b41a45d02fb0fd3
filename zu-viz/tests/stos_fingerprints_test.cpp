// Recognising STOS run-time and extension routines by fingerprint: the
// normalised instruction text, the hash, and the call-site walk with its
// extension check and fallback. No compiled STOS program is at hand, so the
// routines are small pieces of 68000 code assembled at test time and the
// catalogue rows are given here, their hashes folded from instruction texts
// written out by hand.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "stos/stos_annotation.hpp"
#include "stos/stos_catalogues.hpp"
#include "stos/stos_fingerprints.hpp"
#include "stos/stos_labels.hpp"
#include "stos_fixtures.hpp"
#include "vq/m68k/decode.hpp"

namespace zuviz {
namespace {

using stos_test::assemble_68k;
using stos_test::fingerprint_of;
using stos_test::straight_instruction_list;

// The programs built here are loaded at this address, so instruction lists and call sites hold
// kBase plus an offset, while the operands of absolute calls hold offsets without it.
constexpr std::uint32_t kBase = 0x10000;

vq::m68k::DecodedInstruction decode(std::vector<std::uint8_t> bytes, std::uint32_t address = 0x1000) {
  // The result is dereferenced unchecked, so the bytes given must decode at their first word; even
  // 0xFFFF does, as a raw data word.
  return *decode_stos_instruction_at(StosImage{bytes, address}, address);
}

TEST(StosFingerprintText, NormalisedInstructionTexts) {
  // Absolute targets shrink to ABS in both sizes, so a routine keeps its text wherever it is
  // loaded. PC-relative operands become the distance from the instruction's own address, not from
  // the extension word: the LEA holds -12 and gives -10, the BSR holds 30 and gives REL32, the BEQ
  // holds -4 and gives -2.
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string_view text;
  } cases[] = {
      {{0x22, 0x00}, "Move MOVE Some(Long) DataReg(0) DataReg(1) -"},
      {{0x30, 0x2E, 0xFF, 0xFC}, "Move MOVE Some(Word) AddrDisp { an: 6, disp: -4 } DataReg(0) -"},
      {{0x12, 0x30, 0x00, 0x00},
       "Move MOVE Some(Byte) AddrIdx { an: 0, idx: IndexReg { kind: Data, reg: 0, size: Word, scale: 1, "
       "suppressed: false }, disp: 0, outer: None, indirect: false } DataReg(1) -"},
      {{0x4E, 0xB9, 0x00, 0x00, 0x12, 0x34}, "Jsr JSR None ABS - -"},
      {{0x4E, 0xB8, 0x12, 0x34}, "Jsr JSR None ABS - -"},
      {{0x41, 0xFA, 0xFF, 0xF4}, "Lea LEA None PCREL-10 AddrReg(0) -"},
      {{0x61, 0x00, 0x00, 0x1E}, "Bsr BSR None REL32 - -"},
      {{0x67, 0xFC}, "Bcc BEQ None REL-2 - -"},
      {{0x70, 0x02}, "Moveq MOVEQ None Immediate(2) DataReg(0) -"},
      {{0x22, 0x1E}, "Move MOVE Some(Long) AddrPostInc(6) DataReg(1) -"},
      {{0x4E, 0x75}, "Rts RTS None - - -"},
      {{0xFF, 0xFF}, "Illegal dc.w None RawWord(65535) - -"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalised_instruction_text(decode(c.bytes)), c.text) << fmt::format("{:02X}", fmt::join(c.bytes, " "));
  }
  EXPECT_EQ(operand_fingerprint_text(nullptr, 0), "-");
  // The indexed PC-relative form is not turned into a distance: 0x1234 appears as the absolute
  // 4660 even though the instruction address 0x1000 is passed.
  const vq::m68k::Operand pc_index = vq::m68k::PcIdx{0x1234, vq::m68k::IndexReg{1, 3, 1, 4, false}};
  EXPECT_EQ(operand_fingerprint_text(&pc_index, 0x1000),
            "PcIdx { addr: 4660, idx: IndexReg { kind: Addr, reg: 3, size: Long, scale: 4, suppressed: false } }");
}

TEST(StosFingerprintText, FoldsTextsWithSeparators) {
  // FNV-1a of "a\x1f", and of "x\x1fy\x1f" in two steps.
  EXPECT_EQ(fingerprint_step(kStosFingerprintStart, "a"), 0x089be907b544fdc9u);
  // A separator follows each text, so the boundaries count: "x" then "y" folds differently from a
  // single "xy".
  EXPECT_EQ(fingerprint_step(fingerprint_step(kStosFingerprintStart, "x"), "y"), 0xdeee3252ccb4fed4u);
  EXPECT_EQ(fingerprint_step(kStosFingerprintStart, "Move MOVE Some(Long) DataReg(0) DataReg(1) -"),
            0x54f523f6fedf1e13u);
}

TEST(StosFingerprintText, StepAndDecoding) {
  const std::vector<std::uint8_t> bytes = {0x4E, 0x71, 0x4E, 0xB9, 0x00, 0x00};
  // Six bytes from 0x200 make 0x205 the last valid address; 0x1FF and 0x206 are the nearest ones
  // outside.
  const StosImage image{bytes, 0x200};
  EXPECT_FALSE(decode_stos_instruction_at(image, 0x1FF).has_value());
  EXPECT_FALSE(decode_stos_instruction_at(image, 0x206).has_value());
  ASSERT_TRUE(decode_stos_instruction_at(image, 0x200).has_value());
  EXPECT_EQ(stos_instruction_step(*decode_stos_instruction_at(image, 0x200)), 2u);
  // A JSR cut short by the image's end still steps its whole encoding.
  EXPECT_EQ(stos_instruction_step(*decode_stos_instruction_at(bytes, 0x200, 0x202)), 6u);
  // A step is at least one instruction word, so a record with a length of 1 still moves a walk
  // forward by 2.
  vq::m68k::DecodedInstruction short_record;
  short_record.length = 1;
  EXPECT_EQ(stos_instruction_step(short_record), 2u);
}

// A run-time row for the routine whose instruction texts are given.
RoutineFingerprint runtime_row(std::uint64_t index, std::string name, std::uint64_t bytes,
                               std::initializer_list<std::string_view> texts, std::uint8_t evidence = 1) {
  // The instruction count follows from the number of texts, but the byte count is given by hand
  // and has to equal the summed encodings, or the row describes a shape the routine does not have.
  return RoutineFingerprint{index, std::move(name), texts.size(), bytes, fingerprint_of(texts), evidence};
}

// Builds the lookup from (instruction count, byte count) to row positions. Rows of equal shape
// share one list, which is how the twin rows further down meet. The positions index the finished
// rows vector, so rows must not be reordered afterwards.
RoutineCatalogue catalogue_of(std::vector<RoutineFingerprint> rows) {
  RoutineCatalogue catalogue;
  catalogue.rows = std::move(rows);
  for (std::size_t i = 0; i < catalogue.rows.size(); ++i) {
    catalogue.shapes[{catalogue.rows[i].insns, catalogue.rows[i].bytes}].push_back(i);
  }
  return catalogue;
}

// Each of these three instructions is 2 bytes long, so the default routine of two pops and an RTS
// has the shape 3 instructions, 6 bytes.
constexpr std::string_view kPopD0 = "Move MOVE Some(Long) AddrPostInc(6) DataReg(0) -";
constexpr std::string_view kPopD1 = "Move MOVE Some(Long) AddrPostInc(6) DataReg(1) -";
constexpr std::string_view kRts = "Rts RTS None - - -";

// The caller's code first, then at `routine:` a routine (by default one
// popping two longs). "@R" in the callers stands for the routine's header
// offset: write it as "(@R).l" so that its size does not change.
struct Program {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint32_t> instructions;
  // An absolute address, kBase included, unlike the offset that replaces "@R".
  std::uint32_t routine = 0;
};

std::string with_offset(std::string_view callers, std::uint32_t offset) {
  std::string text(callers);
  // The search restarts from the beginning after each replacement; it ends because the hex number
  // put in contains no "@R".
  for (auto at = text.find("@R"); at != std::string::npos; at = text.find("@R")) {
    text.replace(at, 2, fmt::format("{:#x}", offset));
  }
  return text;
}

std::optional<Program> program(std::string_view callers, std::string_view routine = "") {
  // The first pass assembles the callers alone, with offset 0, just to learn their size. The
  // routine's address is taken from it, so the size must be the same once the real offset is
  // filled in.
  const auto measured = assemble_68k(with_offset(callers, 0));
  if (!measured) return std::nullopt;
  Program p;
  p.routine = kBase + static_cast<std::uint32_t>(measured->size());
  // The operand of an absolute call is 2 less than the routine's offset, since the walk takes
  // operand + base + 2 as the target. Callers of 24 bytes give the operand 22, and 0x10000 + 22 +
  // 2 is the routine at 0x10018.
  const std::string source = fmt::format(
      "{}\nroutine:\n{}", with_offset(callers, p.routine - kBase - 2),
      routine.empty() ? std::string_view(" move.l (%a6)+,%d0\n move.l (%a6)+,%d1\n rts") : routine);
  auto bytes = assemble_68k(source);
  if (!bytes) return std::nullopt;
  p.bytes = *bytes;
  p.instructions = straight_instruction_list(p.bytes, kBase);
  return p;
}

std::vector<StosCallMatch> walk(const Program& p, const RoutineCatalogue& routines,
                                std::span<const ExtensionFingerprint> extensions = {}) {
  // kBase is passed both as the base for call operands and as the address of the image's first
  // byte, so operands and decoded addresses agree.
  return match_stos_calls(p.instructions, kBase, StosImage{p.bytes, kBase}, routines, extensions);
}

TEST(StosCallWalk, RunTimeRoutineThroughEveryCallForm) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  // The routine lies 24 bytes in: JSR abs.l (6) + BSR.W (4) + JMP abs.l (6)
  // + JSR (A0) (2) + JSR abs.w (4) + NOP (2).
  const auto p = program(" jsr (@R).l\n bsr.w routine\n jmp (@R).l\n jsr (%a0)\n jsr @R\n nop");
  ASSERT_TRUE(p);
  ASSERT_EQ(p->routine, kBase + 24);
  const auto routines = catalogue_of({runtime_row(7, "Float To Int", 6, {kPopD0, kPopD1, kRts})});
  const auto matches = walk(*p, routines);
  ASSERT_EQ(matches.size(), 4u);
  // The JSR (A0) at + 16 has no target that can be read from the code and gets no record, hence
  // the gap between + 10 and + 18.
  const std::uint32_t sites[] = {kBase, kBase + 6, kBase + 10, kBase + 18};
  for (std::size_t i = 0; i < matches.size(); ++i) {
    EXPECT_EQ(matches[i].call_address, sites[i]);
    EXPECT_EQ(matches[i].name, "Float To Int");
    EXPECT_EQ(matches[i].catalogue_name, "Float To Int");
    EXPECT_EQ(matches[i].id, 7u);
    // The two arguments are the two longs the routine pops from (A6)+; it pushes nothing back, so
    // no value is returned.
    EXPECT_EQ(matches[i].arguments, std::optional<std::uint64_t>{2});
    EXPECT_FALSE(matches[i].returns_value);
    EXPECT_TRUE(matches[i].one_kind_evidence);
  }
  // The same row with an evidence value of 2 clears the flag that the value 1 set above.
  const auto two_kinds = catalogue_of({runtime_row(7, "Float To Int", 6, {kPopD0, kPopD1, kRts}, 2)});
  EXPECT_FALSE(walk(*p, two_kinds).at(0).one_kind_evidence);
}

TEST(StosCallWalk, ShortestMatchingShapeDecides) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  const auto p = program(" bsr.w routine");
  ASSERT_TRUE(p);
  // Both rows match the start of the routine. The longer one is listed first, so the result shows
  // that length decides and not catalogue order.
  const auto routines = catalogue_of({
      runtime_row(9, "long", 6, {kPopD0, kPopD1, kRts}),
      runtime_row(8, "short", 4, {kPopD0, kPopD1}),
  });
  const auto matches = walk(*p, routines);
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].name, "short");
  // The arguments are analysed over the row's own instruction count.
  EXPECT_EQ(matches[0].arguments, std::optional<std::uint64_t>{2});
}

TEST(StosCallWalk, CallsThatGetNoRecord) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  // This pair in front of a JSR marks an extension call: a MOVEQ to D0, then a MOVE to D1 with the
  // slot selector. Selector 196 stands for slot B.
  const std::string set_up = " moveq #2,%d0\n move.l #196,%d1\n";
  // Selectors run from 192 to 292 in steps of 4: 190 and 294 lie outside, and 194 falls between
  // two slots. In the first two rows the target v + base + 2 would no longer fit in 32 bits.
  struct Case {
    std::string what;
    std::string callers;
  } cases[] = {
      {"v + base is 0xFFFFFFFE", set_up + fmt::format(" jsr ({:#x}).l", 0xFFFFFFFEu - kBase)},
      {"v + base is 0xFFFFFFFF", set_up + fmt::format(" jsr ({:#x}).l", 0xFFFFFFFFu - kBase)},
      {"a BSR gets no extension check", set_up + " bsr.w routine"},
      {"a JMP gets no extension check", set_up + " jmp (0x100).l"},
      {"JMP through a register", " jmp (%a0)"},
      {"Q = 190", " moveq #2,%d0\n move.l #190,%d1\n jsr (@R).l"},
      {"Q = 294", " moveq #2,%d0\n move.l #294,%d1\n jsr (@R).l"},
      {"Q = 194", " moveq #2,%d0\n move.l #194,%d1\n jsr (@R).l"},
      {"D0 and D1 swapped", " moveq #2,%d1\n move.l #196,%d0\n jsr (@R).l"},
      {"the set-up in the wrong order", " move.l #196,%d1\n moveq #2,%d0\n jsr (@R).l"},
      {"MOVEA is no MOVE", " moveq #2,%d0\n movea.l #196,%a1\n jsr (@R).l"},
  };
  // With no run-time rows a record could come only from the extension check, so an empty result
  // means that the check did not apply.
  const auto nothing = catalogue_of({});
  for (const Case& c : cases) {
    const auto p = program(c.callers, " nop\n rts");
    ASSERT_TRUE(p) << c.what;
    EXPECT_TRUE(walk(*p, nothing).empty()) << c.what;
  }
  // One below the limit is a call site: the target 0xFFFFFFFF lies outside
  // the image, so only the fallback names it.
  const auto edge = program(set_up + fmt::format(" jsr ({:#x}).l", 0xFFFFFFFDu - kBase), " rts");
  ASSERT_TRUE(edge);
  const auto matches = walk(*edge, nothing);
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].name, "EXT_B");
  EXPECT_EQ(matches[0].arguments, std::nullopt);
}

TEST(StosCallWalk, ExtensionCheckNeedsTwoEarlierInstructions) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  const auto p = program(" moveq #2,%d0\n move.l #196,%d1\n jsr (@R).l", " rts");
  ASSERT_TRUE(p);
  const auto nothing = catalogue_of({});
  // The full list has to give a record first, or the empty results below would prove nothing.
  ASSERT_EQ(walk(*p, nothing).size(), 1u);
  // The same JSR at list position 1, then 0.
  for (const std::size_t drop : {1u, 2u}) {
    Program shorter = *p;
    // Only list entries are dropped; the set-up instructions are still in the image. The check
    // therefore goes by earlier list entries and does not look back through memory.
    shorter.instructions.erase(shorter.instructions.begin(), shorter.instructions.begin() + drop);
    EXPECT_TRUE(walk(shorter, nothing).empty()) << drop;
  }
}

TEST(StosCallWalk, ExtensionFallbackNamesTheSlot) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  // The selector gives the slot as (selector - 192) / 4, and the fallback id is 2000 plus that
  // number: 292 gives 25, so slot Z and id 2025.
  struct Case {
    std::uint32_t selector;
    std::string_view name;
    std::uint64_t id;
  } cases[] = {{196, "EXT_B", 2001}, {192, "EXT_A", 2000}, {292, "EXT_Z", 2025}};
  for (const Case& c : cases) {
    const auto p = program(fmt::format(" moveq #2,%d0\n move.l #{},%d1\n jsr (@R).l", c.selector));
    ASSERT_TRUE(p);
    const auto matches = walk(*p, catalogue_of({}));
    ASSERT_EQ(matches.size(), 1u) << c.selector;
    // The count of 2 comes from the routine's two pops, not from the 2 in D0. The call stands at +
    // 8 because the MOVEQ takes 2 bytes and the MOVE.L 6.
    const StosCallMatch expected{.arguments = 2,
                                 .name = std::string(c.name),
                                 .catalogue_name = std::string(c.name),
                                 .id = c.id,
                                 .call_address = kBase + 8,
                                 .one_kind_evidence = true,
                                 .returns_value = false};
    EXPECT_EQ(matches[0], expected);
  }
  // MOVE.W and MOVE.B set-ups count as well: any size of MOVE.
  const auto word = program(" moveq #2,%d0\n move.w #196,%d1\n jsr (@R).l");
  ASSERT_TRUE(word);
  EXPECT_EQ(walk(*word, catalogue_of({})).size(), 1u);
}

TEST(StosCallWalk, FallbackWithoutAnExitWithinTheImage) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  // The routine runs off the image before any JMP or RTS.
  const auto p = program(" moveq #2,%d0\n move.l #196,%d1\n jsr (@R).l", " move.l (%a6)+,%d0\n nop");
  ASSERT_TRUE(p);
  // One pop is seen, yet the count is reported as unknown and not as 1, because without an exit
  // more pops could follow.
  const auto matches = walk(*p, catalogue_of({}));
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].arguments, std::nullopt);
  EXPECT_FALSE(matches[0].returns_value);
}

TEST(StosCallWalk, AmbiguousAndUnusableRuntimeRows) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  const auto p = program(" bsr.w routine");
  ASSERT_TRUE(p);
  // Two rows alike in insns, bytes and hash: neither names the routine.
  const auto twins = catalogue_of({runtime_row(113, "WHILE / WEND", 6, {kPopD0, kPopD1, kRts}),
                                   runtime_row(114, "REPEAT / UNTIL", 6, {kPopD0, kPopD1, kRts})});
  EXPECT_TRUE(walk(*p, twins).empty());
  // A row at the right shape with another hash names nothing either.
  EXPECT_TRUE(walk(*p, catalogue_of({runtime_row(1, "x", 6, {kPopD1, kPopD0, kRts})})).empty());
  // A nameless row ends the walk: no record and no extension check.
  const auto q = program(" moveq #2,%d0\n move.l #196,%d1\n jsr (@R).l");
  ASSERT_TRUE(q);
  RoutineFingerprint nameless = runtime_row(176, "", 6, {kPopD0, kPopD1, kRts});
  // The fingerprint still matches once the name is gone. The set-up before the JSR would otherwise
  // lead to EXT_B, so the empty result shows that the match itself ends the search.
  nameless.name.reset();
  EXPECT_TRUE(walk(*q, catalogue_of({nameless})).empty());
  // A routine that leaves the image before its shape is reached.
  const auto cut = program(" bsr.w routine", " move.l (%a6)+,%d0\n move.l (%a6)+,%d1");
  ASSERT_TRUE(cut);
  EXPECT_TRUE(walk(*cut, catalogue_of({runtime_row(7, "x", 6, {kPopD0, kPopD1, kRts})})).empty());
}

TEST(StosCallWalk, LongNamesAreCutForComments) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  const auto p = program(" bsr.w routine");
  ASSERT_TRUE(p);
  const std::string name =
      "FILL FILE: FILLS THE BUFFER WITH THE FILES, ALPHABETICALLY! (and then some more)";
  // The shortened text goes into name, while catalogue_name keeps the full text, so lookups by
  // catalogue name are not affected by the cut.
  const auto matches = walk(*p, catalogue_of({runtime_row(545, name, 6, {kPopD0, kPopD1, kRts})}));
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].name, name.substr(0, 60));
  EXPECT_EQ(matches[0].catalogue_name, name);
}

// Leaving arguments empty hands the count to the variants, which the call's D0 value then selects
// from; a given count makes them irrelevant.
ExtensionFingerprint extension_row(char slot, std::string name, std::uint64_t bytes,
                                   std::initializer_list<std::string_view> texts,
                                   std::optional<std::uint64_t> arguments, std::vector<std::uint64_t> variants,
                                   bool result) {
  return ExtensionFingerprint{slot, fmt::format("X.EC{}", slot), std::move(name), texts.size(), bytes,
                              fingerprint_of(texts), arguments, std::move(variants), result};
}

TEST(StosCallWalk, ExtensionRowsByFingerprint) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  // Both rows have the same fingerprint and differ in slot, so the selector in D1 has to pick
  // between them: 196 leads to CYBER, 192 to OTHER SLOT.
  const std::vector<ExtensionFingerprint> rows = {
      extension_row('A', "OTHER SLOT", 4, {kPopD0, kPopD1}, 1, {}, false),
      extension_row('B', "CYBER", 4, {kPopD0, kPopD1}, std::nullopt, {3, 2}, true),
  };
  // The CYBER row has no fixed count, so D0 decides between its variants 3 and 2: a value of 2
  // gives 2, while 1, 0, 5 and -1 give 3.
  struct Case {
    int moveq;
    std::uint64_t arguments;
  } cases[] = {{2, 2}, {1, 3}, {0, 3}, {5, 3}, {-1, 3}};
  for (const Case& c : cases) {
    const auto p = program(fmt::format(" moveq #{},%d0\n move.l #196,%d1\n jsr (@R).l", c.moveq));
    ASSERT_TRUE(p);
    const auto matches = walk(*p, catalogue_of({}), rows);
    ASSERT_EQ(matches.size(), 1u) << c.moveq;
    // A row match takes returns_value from the row's result field and clears one_kind_evidence.
    // Its id, 1001, is distinct from the 2001 that the fallback gives for the same slot.
    const StosCallMatch expected{.arguments = c.arguments,
                                 .name = "CYBER",
                                 .catalogue_name = "CYBER",
                                 .id = 1001,
                                 .call_address = kBase + 8,
                                 .one_kind_evidence = false,
                                 .returns_value = true};
    EXPECT_EQ(matches[0], expected) << c.moveq;
  }
  // A fixed count is taken as it is.
  const auto a = program(" moveq #4,%d0\n move.l #192,%d1\n jsr (@R).l");
  ASSERT_TRUE(a);
  const auto fixed = walk(*a, catalogue_of({}), rows);
  ASSERT_EQ(fixed.size(), 1u);
  EXPECT_EQ(fixed[0].name, "OTHER SLOT");
  EXPECT_EQ(fixed[0].arguments, std::optional<std::uint64_t>{1});
  EXPECT_EQ(fixed[0].id, 1000u);
  // Two rows of the slot alike: the fallback names the call.
  const std::vector<ExtensionFingerprint> twins = {rows[1], rows[1]};
  const auto b = program(" moveq #2,%d0\n move.l #196,%d1\n jsr (@R).l");
  ASSERT_TRUE(b);
  EXPECT_EQ(walk(*b, catalogue_of({}), twins).at(0).name, "EXT_B");
}

TEST(StosCallWalk, RepeatedCallsEachGetARecord) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  std::string callers;
  for (int i = 0; i < 200; ++i) callers += " bsr.w routine\n";
  // The routine branches back to its own start and has no exit, so following its control flow
  // would not end by itself. The branch lies 2 bytes in, which gives the REL-2 in the row below.
  const auto p = program(callers, " move.l (%a6)+,%d0\n bra.s routine");
  ASSERT_TRUE(p);
  const auto routines = catalogue_of({runtime_row(2, "ADD float", 4, {kPopD0, "Bra BRA None REL-2 - -"})});
  const auto matches = walk(*p, routines);
  ASSERT_EQ(matches.size(), 200u);
  // A BSR.W takes 4 bytes, so call number i stands at kBase + 4 * i, and the records keep the
  // order of the list.
  for (std::size_t i = 0; i < matches.size(); ++i) EXPECT_EQ(matches[i].call_address, kBase + 4 * i);
}

TEST(StosCallWalk, PublicEntryUsesTheBuiltInCatalogues) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  // Selector 200 gives (200 - 192) / 4 = 2, slot C. The routine is a lone RTS that pops nothing,
  // so the count is a known 0 even though D0 holds 2.
  const auto p = program(" moveq #2,%d0\n move.l #200,%d1\n jsr (@R).l", " rts");
  ASSERT_TRUE(p);
  const StosDecodeContext context{p->bytes, kBase};
  const auto matches = identify_stos_runtime_routines(p->instructions, kBase, context);
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].name, "EXT_C");
  EXPECT_EQ(matches[0].arguments, std::optional<std::uint64_t>{0});
}

TEST(StosExtensionRoutineMatch, FirstMatchingPrefix) {
  const std::vector<std::uint8_t> code = {0x20, 0x1E, 0x22, 0x1E, 0x4E, 0x75};  // pop D0, pop D1, RTS
  // The rows for Q and M share a two-instruction fingerprint, and the row for R covers the whole
  // routine. The walk stops at the shortest prefix that matches, so R is not reported, and the
  // names of both equal rows are returned with the slot of the first.
  const std::vector<ExtensionFingerprint> rows = {
      extension_row('Q', "MISTY CLS", 4, {kPopD0, kPopD1}, 1, {}, false),
      extension_row('R', "TML WIPE", 6, {kPopD0, kPopD1, kRts}, 5, {}, false),
      extension_row('M', "SAME PREFIX", 4, {kPopD0, kPopD1}, 1, {}, false),
  };
  const auto found = match_extension_routine_at(code, 0x300, rows);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->first, 'Q');
  EXPECT_EQ(found->second, (std::vector<std::string>{"MISTY CLS", "SAME PREFIX"}));
  const std::vector<ExtensionFingerprint> longer = {rows[1]};
  EXPECT_EQ(match_extension_routine_at(code, 0x300, longer)->second, std::vector<std::string>{"TML WIPE"});
  // A data word, or an instruction that runs past the bytes, ends it.
  const std::vector<std::uint8_t> data = {0x20, 0x1E, 0xFF, 0xFF, 0x4E, 0x75};
  EXPECT_FALSE(match_extension_routine_at(data, 0x300, longer).has_value());
  // The JSR needs 6 bytes but has 3 here. A truncated instruction is not counted, unlike in the
  // stepping test, where its full length is used.
  const std::vector<std::uint8_t> cut = {0x20, 0x1E, 0x22, 0x1E, 0x4E, 0xB9, 0x00};
  EXPECT_FALSE(match_extension_routine_at(cut, 0x300, longer).has_value());
  EXPECT_FALSE(match_extension_routine_at(std::vector<std::uint8_t>{0x4E}, 0x300, rows).has_value());
}

TEST(StosRoutineCatalogueAccess, NamesLabelsAndExtensionNames) {
  // An index can have a name and a label, or neither: 45 has no name and 460 no label, and both
  // give an empty result.
  EXPECT_EQ(runtime_routine_name_by_index(161), "INKEY$: returns d0.l, or 0 if nothing");
  EXPECT_EQ(runtime_routine_name_by_index(45), std::nullopt);
  EXPECT_EQ(runtime_routine_label_by_index(2), "ADD_FLOAT");
  EXPECT_EQ(runtime_routine_label_by_index(176), "FKEY");
  EXPECT_EQ(runtime_routine_label_by_index(460), std::nullopt);
  // The pattern is "EXT_" and exactly one more character, which need not be a letter. Other names
  // have to be known ones, in the same letter case.
  EXPECT_TRUE(is_stos_extension_routine_name("EXT_A"));
  EXPECT_TRUE(is_stos_extension_routine_name("EXT_?"));
  EXPECT_FALSE(is_stos_extension_routine_name("EXT_AB"));
  EXPECT_FALSE(is_stos_extension_routine_name("EXT_"));
  EXPECT_TRUE(is_stos_extension_routine_name("TML P LENGTH"));
  EXPECT_FALSE(is_stos_extension_routine_name("tml p length"));
  EXPECT_EQ(truncated_routine_name(std::nullopt), std::nullopt);
  EXPECT_EQ(truncated_routine_name(std::string(61, 'x')), std::string(60, 'x'));
  EXPECT_EQ(truncated_routine_name(std::string(60, 'x')), std::string(60, 'x'));
  // Characters, not bytes: 59 letters and a two-byte one stay whole.
  EXPECT_EQ(truncated_routine_name(std::string(59, 'x') + "\xC3\xA9" + "yz"), std::string(59, 'x') + "\xC3\xA9");
}

// Letters are upper-cased, and runs of other characters become a single '_', which is trimmed at
// both ends. Text from a bracket, a colon or " - " on is dropped, so both MID$ names give MID. A
// few names, such as "=FUNCTION(xx)", have a label of their own. A label over 32 characters is cut
// back to its last '_' if that stands at 12 or later, and otherwise at 32.
TEST(StosCallLabels, LabelsFromRoutineNames) {
  struct Case {
    std::string_view name;
    std::optional<std::string_view> label;
  } cases[] = {
      {"ADD float", "ADD_FLOAT"},
      {"UNLOAD the program!", "UNLOAD_THE_PROGRAM"},
      {"MID$(a$,xx) FUNCTION", "MID"},
      {"MID$(a$,xx,yy) FUNCTION", "MID"},
      {"KEY: tests the keys and the function keys", "KEY"},
      {"Operator LESS THAN OR EQUAL - floats", "OPERATOR_LESS_THAN_OR_EQUAL"},
      {"---", std::nullopt},
      {"", std::nullopt},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMN", "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEF"},
      {"=FKEY", "FKEY"},
      {"=FUNCTION(xx)", "FKEY_STR"},
      {"REQUESTS a block of space for string processing", "DEMANDE_STRING_ALLOC"},
      {"  spaced   out  ", "SPACED_OUT"},
      // The last '_' within 32 characters stands at 11: no cut there.
      {"ABCDEFGHIJK LMNOPQRSTUVWXYZABCDEFGHIJ", "ABCDEFGHIJK_LMNOPQRSTUVWXYZABCDE"},
      {"ABCDEFGHIJKL MNOPQRSTUVWXYZABCDEFGHIJ", "ABCDEFGHIJKL"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDE FGHIJ", "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDE"},
      {"caf\xC3\xA9 au lait", "CAF_AU_LAIT"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stos_routine_label(c.name), c.label ? std::optional<std::string>(*c.label) : std::nullopt) << c.name;
  }
}

TEST(StosCallLabels, OneLabelPerNamedCallSite) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  const auto p = program(" bsr.w routine\n jsr (%a0)\n bsr.w routine\n nop", " rts");
  ASSERT_TRUE(p);
  const StosImage image{p->bytes, kBase};
  // The matches are filled in by hand, as the label builder needs just the call address and the
  // catalogue name; it reads the target from the image again.
  std::vector<StosCallMatch> matches(4);
  matches[0].call_address = kBase;
  matches[0].catalogue_name = "ADD float";
  matches[1].call_address = kBase + 4;  // JSR (A0): no target
  matches[1].catalogue_name = "ADD float";
  matches[2].call_address = kBase + 6;
  matches[2].catalogue_name = "---";  // no label
  matches[3].call_address = kBase + 6;
  matches[3].catalogue_name = "UNLOAD the program!";
  const auto labels = build_stos_call_names(matches, image, kBase);
  // Both remaining calls reach the same routine, and each keeps its entry: labels are not merged
  // by address when their names differ.
  EXPECT_EQ(labels, (std::vector<StosLabelEntry>{{"ADD_FLOAT", p->routine, kStosLabelRoutine},
                                                 {"UNLOAD_THE_PROGRAM", p->routine, kStosLabelRoutine}}));
  std::vector<StosCallMatch> outside(1);
  // This address lies before the image, so there is no instruction from which to read a target,
  // and the named match is dropped.
  outside[0].call_address = kBase - 2;
  outside[0].catalogue_name = "ADD float";
  EXPECT_TRUE(build_stos_call_names(outside, image, kBase).empty());
}

}  // namespace
}  // namespace zuviz
