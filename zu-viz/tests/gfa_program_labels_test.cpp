/*
 * Runs the labelling pass over small 68000 programs and checks the names it gives to displacements
 * off A4, A5 and A6. Each source goes through the assembler into a fixture, which lists the
 * instruction addresses, lays out an optional literal and hands both to the pass. Tests may change
 * the fixture's public members between construction and run(). The results are a list of labels, a
 * map from register and displacement to label, and two sets of A5 slots read as floats or string
 * descriptors; the tests check that these agree.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "classify/strings.hpp"
#include "gfa/gfa_catalogue.hpp"
#include "gfa/gfa_labels.hpp"
#include "gfa/gfa_program_labels.hpp"
#include "input/decode_front.hpp"
#include "mri_oracle.hpp"
#include "vq/m68k/decode.hpp"

namespace zuviz {
namespace {

namespace m = vq::m68k;

}  // namespace

// Stands outside the unnamed namespace because googletest finds it by argument-dependent lookup,
// which searches the namespace of the type and ignores names brought in from an unnamed one.
void PrintTo(const GfaProgramLabel& l, std::ostream* os) { *os << l.label << "@" << l.displacement; }

namespace {

constexpr std::uint32_t kLabelsBase = 0x10000;
// The sources below spell this address out as $10200, so a change here or to the base must be made
// there too.
constexpr std::uint32_t kStringAt = kLabelsBase + 0x200;  // where the fixture's literal lies

// A text assembled by GNU as; the image is the text padded to the literal.
struct LabelsFixture {
  std::vector<std::uint8_t> text;
  std::vector<std::uint8_t> image;
  std::vector<std::uint32_t> addresses;
  // Tests adjust the A6 base, the text end and the instruction starts here before calling run().
  GfaCallTargetContext targets;
  bool collect_a6 = false;
  // A test can replace this to see what the pass asks for, or to choose the answer.
  GfaStringComment comment = [](std::uint32_t a, std::uint32_t base, std::span<const std::uint8_t> bytes) {
    return string_comment_at(a, base, bytes);
  };

  explicit LabelsFixture(std::string_view source, std::string_view literal = {}) {
    const auto out = mri_testing::assemble_mri(source, "gfa-labels");
    // A constructor cannot use the fatal ASSERT macros, which return from the function. A failed
    // assembly is recorded with its source and the test carries on.
    EXPECT_EQ(out.status, 0) << out.errors << source;
    text = out.bytes;
    for (std::size_t at = 0; at + 2 <= text.size();) {
      addresses.push_back(kLabelsBase + static_cast<std::uint32_t>(at));
      // An undecodable word may report a length below 2; the minimum step of one word keeps the
      // walk moving and on even addresses.
      at += std::max<std::size_t>(
          m::decode_instruction(std::span(text).subspan(at), text.size() - at, 0, m::CpuModel::M68000,
                                m::FpuKind::None)
              .length,
          2);
    }
    image = text;
    if (!literal.empty()) {
      // A text longer than 0x200 bytes would be cut short by the resize below, and the literal
      // would overwrite nothing but follow a damaged program.
      EXPECT_LE(image.size(), kStringAt - kLabelsBase);
      image.resize(kStringAt - kLabelsBase, 0);
      image.insert(image.end(), literal.begin(), literal.end());
    }
    targets.text_start = kLabelsBase;
    // The end is exclusive and covers the text alone, not the padding or the literal behind it.
    targets.text_end = kLabelsBase + static_cast<std::uint32_t>(text.size());
    targets.text = text;
  }

  // Builds its inputs afresh from the members on every call, so one fixture can be run again after
  // a change.
  GfaProgramLabels run() const {
    GfaProgramPassInputs in;
    in.addresses = addresses;
    in.code = {kLabelsBase, text, m::CpuModel::M68000, m::FpuKind::None};
    // The image reaches past the code to the literal, which is how a pushed address can be read as
    // a string without being walked as instructions.
    in.image = {kLabelsBase, image, m::CpuModel::M68000, m::FpuKind::None};
    in.collect_a6_calls = collect_a6;
    in.targets = &targets;
    in.decode = decode_insn_at;
    in.string_comment = comment;
    return annotate_gfa_program(in);
  }
};

using Labels = std::vector<GfaProgramLabel>;

// The A5 labels of a result, in its order.
Labels a5_labels(const GfaProgramLabels& got) {
  Labels a5;
  for (const auto& l : got.labels) {
    // A label carries no register, so a displacement found under A5 is not enough: an A4 label may
    // have the same one. The name must match as well.
    const auto it = got.slot_labels.find({5, l.displacement});
    if (it != got.slot_labels.end() && it->second == l.label) a5.push_back(l);
  }
  return a5;
}

// The labels and the slot map agree: every label under its register.
void expect_slot_map(const GfaProgramLabels& got, std::uint8_t reg, const Labels& of_reg) {
  for (const auto& l : of_reg) {
    const auto it = got.slot_labels.find({reg, l.displacement});
    // A fatal failure leaves only this helper, and the calling test goes on. The check runs from
    // labels to map, so surplus map entries need a size check in the caller.
    ASSERT_NE(it, got.slot_labels.end()) << l.label;
    EXPECT_EQ(it->second, l.label);
  }
}

TEST(GfaProgramLabels, NothingOffTheThreeRegistersGivesNothing) {
  // A3 is not one of the watched registers, and the LEA off A5 alone, with no access to the slot,
  // proves no type.
  const auto got = LabelsFixture(" moveq #1,d0\n move.l -8(a3),d1\n lea 16(a5),a0\n rts\n").run();
  EXPECT_TRUE(got.labels.empty());
  EXPECT_TRUE(got.slot_labels.empty());
  EXPECT_TRUE(got.string_descriptor_slots.empty());
  EXPECT_TRUE(got.float_slots.empty());
}

TEST(GfaProgramLabels, RunTimeCallsAndWorkAreaSlots) {
  struct Case {
    std::string source;
    Labels labels;
    std::string_view what;
  };
  // Work-area entries lie 4 bytes apart: 190 and 2 are not multiples of 4, while 136, 168 and 192
  // are and fail for having no entry or lying past the end. In the ordering case the code meets
  // 80, then 4, then -25776, and the result is sorted by displacement with the repeated 80 named
  // once.
  const Case cases[] = {
      {" jsr -25776(a4)\n rts\n", {{"GFA_CALL_PUT", -25776}}, "a run-time call"},
      {" move.w 80(a4),d0\n rts\n", {{"GFA_WS_MOUSE_X", 80}}, "a work-area slot"},
      {" move.l 136(a4),d0\n move.l 168(a4),d0\n move.l 190(a4),d0\n move.l 2(a4),d0\n"
       " move.l 192(a4),d0\n rts\n",
       {},
       "empty, unaligned and out-of-range work-area slots"},
      {" move.l 80(a4),d0\n move.l d0,4(a4)\n jsr -25776(a4)\n move.l 80(a4),d1\n rts\n",
       {{"GFA_CALL_PUT", -25776}, {"GFA_WS_STR_HEAP", 4}, {"GFA_WS_MOUSE_X", 80}},
       "ascending, once each, second operand read too"},
      {" jsr -1(a4)\n rts\n", {}, "no routine there"},
  };
  for (const Case& c : cases) {
    const auto got = LabelsFixture(c.source).run();
    EXPECT_EQ(got.labels, c.labels) << c.what;
    EXPECT_EQ(got.slot_labels.size(), c.labels.size()) << c.what;
    expect_slot_map(got, 4, c.labels);
  }
}

TEST(GfaProgramLabels, BuffersStoredAfterMalloc) {
  struct Case {
    std::string source;
    Labels labels;
    std::string_view what;
  };
  // The name is the size of the negative displacement in four hex digits: 300 is 0x12C, hence
  // GFA_BUF_012C. The store may be at most the third instruction after the call, so two NOPs
  // between them pass and three do not.
  const Case cases[] = {
      {" jsr -20546(a4)\n move.l d0,-16(a5)\n rts\n", {{"GFA_BUF_0010", -16}}, "store right after"},
      {" jsr -20546(a4)\n nop\n nop\n move.l d0,-300(a5)\n rts\n", {{"GFA_BUF_012C", -300}}, "third after"},
      {" jsr -20546(a4)\n nop\n nop\n nop\n move.l d0,-16(a5)\n rts\n", {}, "fourth after"},
      {" jsr -20546(a4)\n move.l d0,-16(a5)\n move.l d0,-24(a5)\n rts\n", {{"GFA_BUF_0010", -16}},
       "the first store only"},
      {" jsr -20000(a4)\n move.l d0,-16(a5)\n rts\n", {}, "not MALLOC"},
  };
  for (const Case& c : cases) {
    const auto got = LabelsFixture(c.source).run();
    // The calls may add A4 labels of their own. No A4 displacement in these sources equals an A5
    // one, so the register key alone separates them.
    Labels a5;
    for (const auto& l : got.labels)
      if (got.slot_labels.contains({5, l.displacement})) a5.push_back(l);
    EXPECT_EQ(a5, c.labels) << c.what;
    expect_slot_map(got, 5, c.labels);
  }
}

TEST(GfaProgramLabels, VariablesNamedAfterTheirPrompt) {
  const std::string pushed = " pea $10200\n";
  struct Case {
    std::string source;
    std::string literal;
    Labels a5;
    std::string_view what;
  };
  // The pattern is a pushed literal, its length from 1 to 64 in D0, a call, and then a long read
  // off A5 that receives the name. In the "past six" case the read is the seventh instruction
  // after the PEA. The explicit string sizes keep the closing zero byte, which a plain C string
  // would lose.
  const Case cases[] = {
      {pushed + " moveq #5,d0\n jsr -23566(a4)\n move.l -20(a5),d0\n rts\n", std::string("Score\0", 6),
       {{"GFA_SCORE", -20}}, "the read after the call"},
      {pushed + " moveq #5,d0\n nop\n move.l -20(a5),d0\n rts\n", std::string("Score\0", 6), {}, "no call"},
      {pushed + " moveq #5,d0\n jsr -23566(a4)\n move.l -20(a5),d0\n beq.s *+4\n rts\n",
       std::string("Score\0", 6), {}, "a Bcc right after the read"},
      {pushed + " moveq #0,d0\n jsr -23566(a4)\n move.l -20(a5),d0\n rts\n", std::string("Score\0", 6), {},
       "no length"},
      {pushed + " moveq #65,d0\n jsr -23566(a4)\n move.l -20(a5),d0\n rts\n", std::string("Score\0", 6), {},
       "length over 64"},
      {pushed + " moveq #5,d1\n jsr -23566(a4)\n move.l -20(a5),d0\n rts\n", std::string("Score\0", 6), {},
       "length not in D0"},
      {pushed + " moveq #5,d0\n jsr -23566(a4)\n move.l d0,-20(a5)\n move.l -24(a5),d0\n rts\n",
       std::string("Score\0", 6), {}, "a store ends the search"},
      {pushed + " moveq #5,d0\n jsr -23566(a4)\n tst.l d0\n move.l -20(a5),d0\n rts\n",
       std::string("Score\0", 6), {}, "a test ends the search"},
      {pushed + " moveq #5,d0\n jsr -23566(a4)\n nop\n nop\n nop\n nop\n move.l -20(a5),d0\n rts\n",
       std::string("Score\0", 6), {}, "past six instructions"},
      {pushed + " moveq #3,d0\n jsr -23566(a4)\n move.l -20(a5),d0\n rts\n", std::string("Score\0", 6),
       {{"GFA_SCO", -20}}, "the run is cut at the length"},
      {pushed + " moveq #8,d0\n jsr -23566(a4)\n move.l -20(a5),d0\n rts\n", std::string("Call put\0", 9),
       {{"GFA_CALL_PUT_2", -20}}, "the name is made unique against the A4 labels"},
  };
  for (const Case& c : cases) {
    auto source = c.source;
    // Only this case needs GFA_CALL_PUT to exist beforehand, and it is picked by its description,
    // so rewording that text would drop the extra call. The literal does not move, since the image
    // is padded up to it.
    if (c.what.starts_with("the name is made unique")) source = " jsr -25776(a4)\n" + source;
    const auto got = LabelsFixture(source, c.literal).run();
    Labels a5;
    for (const auto& l : got.labels)
      if (got.slot_labels.contains({5, l.displacement}) && got.slot_labels.at({5, l.displacement}) == l.label)
        a5.push_back(l);
    EXPECT_EQ(a5, c.a5) << c.what;
  }
}

TEST(GfaProgramLabels, OneCharacterRunFallsBackToTheStringComment) {
  const std::string source = " pea $10200\n moveq #5,d0\n jsr -23566(a4)\n move.l -20(a5),d0\n rts\n";
  // The control byte ends the readable run after one character, too short to serve as the text, so
  // the pass turns to the comment reader.
  LabelsFixture single(source, std::string("S\x01xyz\0", 6));
  // Stays empty unless the reader is called, so the later comparison also proves that the call
  // took place.
  std::optional<std::uint32_t> asked;
  single.comment = [&](std::uint32_t a, std::uint32_t base, std::span<const std::uint8_t> bytes) {
    asked = a;
    EXPECT_EQ(base, kLabelsBase);
    EXPECT_GT(bytes.size(), a - base);
    return std::optional<std::string>("\"Lives\"");
  };
  EXPECT_EQ(a5_labels(single.run()), (Labels{{"GFA_LIVES", -20}}));
  EXPECT_EQ(asked, kStringAt);

  LabelsFixture two(source, std::string("Hi\0", 3));
  two.comment = [&](std::uint32_t, std::uint32_t, std::span<const std::uint8_t>) {
    ADD_FAILURE() << "a run of two is the text itself";
    return std::optional<std::string>();
  };
  // The expectation comes from the word rule itself, so this test does not fix whether a
  // two-letter text makes a label.
  const auto hi = gfa_text_label_word("Hi");
  const auto got = a5_labels(two.run());
  if (hi) {
    EXPECT_EQ(got, (Labels{{"GFA_" + *hi, -20}}));
  } else {
    EXPECT_TRUE(got.empty());
  }
  // The literal outside the image: the comment reader alone is asked.
  LabelsFixture outside(" pea $90000\n moveq #5,d0\n jsr -23566(a4)\n move.l -20(a5),d0\n rts\n");
  outside.comment = [](std::uint32_t, std::uint32_t, std::span<const std::uint8_t>) {
    return std::optional<std::string>();
  };
  EXPECT_TRUE(a5_labels(outside.run()).empty());
}

TEST(GfaProgramLabels, TheFirstNameOfASlotStays) {
  // The prompt names -16 before MALLOC's store would.
  const auto got = LabelsFixture(
                       " pea $10200\n moveq #5,d0\n jsr -23566(a4)\n move.l -16(a5),d0\n"
                       " jsr -20546(a4)\n move.l d0,-16(a5)\n rts\n",
                       std::string("Score\0", 6))
                       .run();
  // Filtering by displacement alone would show a second label for the slot, such as GFA_BUF_0010,
  // as an extra element.
  Labels a5;
  for (const auto& l : got.labels)
    if (l.displacement == -16) a5.push_back(l);
  EXPECT_EQ(a5, (Labels{{"GFA_SCORE", -16}}));
}

TEST(GfaProgramLabels, A6CallsOnlyWithTheBaseSetUp) {
  const auto a6_routine = gfa_routine_at_a6_offset(-32);
  ASSERT_TRUE(a6_routine);
  // The expected name is built from the catalogue entry, so renaming the routine there does not
  // break this test.
  const std::string expected = gfa_call_label(a6_routine->label);
  {
    LabelsFixture f(" jsr -32(a6)\n rts\n");
    EXPECT_TRUE(f.run().labels.empty()) << "not collected";
    f.collect_a6 = true;
    // No base known: the name check has no target and refuses.
    EXPECT_TRUE(f.run().labels.empty()) << "no base";
    // The target outside the text is trusted.
    f.targets.a6_base = 0x8000;
    // The target is the base plus the displacement, counted from the text start: 0x8000 - 32 lies
    // far beyond these 6 bytes of code.
    EXPECT_EQ(f.run().labels, (Labels{{expected, -32}}));
    // The target inside the text but no instruction start there: refused.
    AddressSet starts;
    f.targets.instruction_starts = &starts;
    // 2 + 32 - 32 gives offset 2, the middle of the four-byte JSR, and the set of starts is empty.
    f.targets.a6_base = 2 + 32;  // T = text start + 2
    EXPECT_TRUE(f.run().labels.empty());
  }
  {
    // The target's opening matches a sample: its label, with no other check.
    const GfaRoutineSample& sample = gfa_routine_samples()[0];
    std::string source = " jsr -32(a6)\n rts\n";
    // The JSR takes 4 bytes and the RTS 2, so the sample's bytes begin at offset 6, where the base
    // below makes the call land.
    for (const std::uint8_t b : sample.opening) source += " dc.b " + std::to_string(b) + "\n";
    LabelsFixture f(source);
    f.collect_a6 = true;
    f.targets.a6_base = 6 + 32;  // T = the opening
    const auto got = f.run();
    EXPECT_EQ(got.labels, (Labels{{gfa_call_label(sample.label), -32}}));
    expect_slot_map(got, 6, got.labels);
    // Fewer than 32 bytes from T to the end: the catalogue and the check.
    f.targets.text_end -= 1;
    EXPECT_NE(f.run().labels, got.labels);
  }
}

TEST(GfaProgramLabels, FloatAndStringDescriptorSlots) {
  using Set = std::vector<std::int16_t>;
  // The sets have no fixed order, so they are sorted before comparison.
  const auto sorted = [](const std::unordered_set<std::int16_t>& s) {
    Set v(s.begin(), s.end());
    std::sort(v.begin(), v.end());
    return v;
  };
  struct Case {
    std::string source;
    Set floats;
    Set descriptors;
    std::string_view what;
  };
  // A float starts at a multiple of 8 and has its exponent word 6 bytes in: -8 + 6 = -2. A
  // descriptor is a long with its length word 4 bytes in: -20 + 4 = -16. Loading the address of
  // that inner word, or reading the length as a long, refutes the guess. In the last case -24 fits
  // both patterns, by -18 and by -20, and the float wins.
  const Case cases[] = {
      {" lea -8(a5),a0\n move.w -2(a5),d0\n rts\n", {-8}, {}, "exponent word"},
      {" lea -12(a5),a0\n move.w -6(a5),d0\n rts\n", {}, {}, "not a multiple of 8"},
      {" lea -8(a5),a0\n move.l (a0)+,d0\n move.w (a0)+,d1\n rts\n", {-8}, {}, "copied out"},
      {" lea -8(a5),a1\n move.l d0,(a0)+\n move.w d1,(a0)+\n rts\n", {-8}, {}, "copied in, loaded into A1"},
      {" lea -8(a5),a0\n move.w (a0)+,d0\n move.l (a0)+,d1\n rts\n", {}, {}, "sizes the other way"},
      {" lea -16(a5),a0\n lea -10(a5),a1\n move.w -10(a5),d0\n rts\n", {}, {}, "exponent LEA-loaded"},
      {" move.l -20(a5),d0\n move.w -16(a5),d1\n rts\n", {}, {-20}, "descriptor"},
      {" lea -20(a5),a0\n move.w -16(a5),d1\n rts\n", {}, {-20}, "descriptor LEA-loaded"},
      {" move.l -20(a5),d0\n move.w -16(a5),d1\n lea -16(a5),a0\n rts\n", {}, {}, "length LEA-loaded"},
      {" move.l -20(a5),d0\n move.w -16(a5),d1\n move.l -16(a5),d1\n rts\n", {}, {}, "length a long"},
      {" lea -24(a5),a0\n move.w -18(a5),d0\n move.w -20(a5),d0\n rts\n", {-24}, {}, "a float first"},
  };
  for (const Case& c : cases) {
    const auto got = LabelsFixture(c.source).run();
    // Both sets are checked in every case, so a slot of one kind must not turn up in the other.
    EXPECT_EQ(sorted(got.float_slots), c.floats) << c.what;
    EXPECT_EQ(sorted(got.string_descriptor_slots), c.descriptors) << c.what;
  }
}

TEST(GfaProgramLabels, UndecodableAndOutsideAddressesAreSkipped) {
  // The bad word lies between two labelled instructions, so finding both names shows that the pass
  // steps over it and continues.
  LabelsFixture f(" jsr -25776(a4)\n dc.w $ffff\n move.w 80(a4),d0\n rts\n");
  f.addresses.insert(f.addresses.begin(), kLabelsBase - 2);
  // This address is the exclusive end of the text, the first one with no byte behind it; the one
  // added in front lies just below the base.
  f.addresses.push_back(kLabelsBase + static_cast<std::uint32_t>(f.text.size()));
  EXPECT_EQ(f.run().labels, (Labels{{"GFA_CALL_PUT", -25776}, {"GFA_WS_MOUSE_X", 80}}));
}

}  // namespace
}  // namespace zuviz
