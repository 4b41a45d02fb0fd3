/*
 * Assembles short 68000 fragments, asks the GFA annotators about a JSR d16(A4) in them, and
 * compares the notes they return with expected texts. CallFixture links the two sides: it sweeps
 * the assembled bytes into a list of instruction addresses, packs them into a GfaCallSite, and
 * turns the addresses in the returned notes back into instruction indices, so a case can be read
 * straight off its source lines. Argument tests look backwards from the call, result tests
 * forwards from it. The last tests leave the fixture aside and check the number formatting and the
 * register-float conversion that the float notes show.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "classify/reg_effects.hpp"
#include "gfa/gfa_annotation.hpp"
#include "gfa/gfa_program_labels.hpp"
#include "gfa/gfa_runtime_calls.hpp"
#include "input/decode_front.hpp"
#include "mri_oracle.hpp"
#include "vq/m68k/decode.hpp"

namespace zuviz {
namespace {

namespace m = vq::m68k;

// Nonzero, so that an address, a byte offset and an instruction index stay distinct: the
// instruction at offset 4 has address 0x20004. Code that slices the text must subtract this base
// first.
constexpr std::uint32_t kCallsBase = 0x20000;

// Notes by the index of their instruction in the fixture.
using IndexNotes = std::vector<std::pair<std::size_t, std::string>>;

// A text assembled by GNU as, its instruction addresses, and the call: the
// last JSR d16(A4) for the arguments before it, the first for the results
// after it.
struct CallFixture {
  std::vector<std::uint8_t> text;
  std::vector<std::uint32_t> addresses;
  // Addresses of instructions that count as carrying a label. Empty until stop_at fills it; labels
  // written in the assembled source do not get here by themselves.
  AddressSet stops;

  // Sweeps the text linearly from offset 0, so a fragment must hold instructions without data in
  // between. The step is at least 2 bytes, which keeps the loop moving when the decoder reports
  // length 0. A single odd byte at the end is not visited.
  explicit CallFixture(std::string_view source) {
    const auto out = mri_testing::assemble_mri(source, "gfa-calls");
    EXPECT_EQ(out.status, 0) << out.errors << source;
    text = out.bytes;
    for (std::size_t at = 0; at + 2 <= text.size();) {
      addresses.push_back(kCallsBase + static_cast<std::uint32_t>(at));
      at += std::max<std::size_t>(
          m::decode_instruction(std::span(text).subspan(at), text.size() - at, 0, m::CpuModel::M68000,
                                m::FpuKind::None)
              .length,
          2);
    }
  }

  // Returns indices into addresses, not addresses, in ascending order. A source needs at least one
  // matching JSR, because the callers take the front or back element of this list.
  std::vector<std::size_t> calls() const {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
      const auto insn = decode_insn_at(std::span(text).subspan(addresses[i] - kCallsBase), addresses[i],
                                       m::CpuModel::M68000, m::FpuKind::None);
      const auto* d = insn.operands[0].get<m::AddrDisp>();
      // The operand pointer is null for any other addressing mode, so it is tested before its
      // register is read. A JSR through a base other than A4 is not counted.
      if (insn.mnemonic_class == m::MnemonicClass::Jsr && d != nullptr && d->an == 4) found.push_back(i);
    }
    EXPECT_FALSE(found.empty());
    return found;
  }

  // Marks instructions as labelled by index. The checked at() throws on an index past the last
  // instruction, so a mistyped case fails instead of marking nothing.
  void stop_at(std::initializer_list<std::size_t> indices) {
    for (const std::size_t i : indices) stops.insert(addresses.at(i));
  }

  // The site points at this fixture's own stop set, so the fixture must outlive it. Labels have to
  // be set with stop_at before the annotator runs, as it sees the set as it is at that time.
  GfaCallSite site(std::size_t position) const {
    return GfaCallSite{.base = kCallsBase,
                       .bytes = text,
                       .cpu = m::CpuModel::M68000,
                       .fpu = m::FpuKind::None,
                       .addresses = addresses,
                       .position = position,
                       .stops = &stops,
                       .decode = decode_insn_at,
                       .written_address_registers = written_address_mask,
                       .written_data_registers = written_data_mask};
  }

  // Keeps the order of the notes, so comparing the result also checks the order in which the
  // annotator emits them. An address that starts no swept instruction fails the test and shows up
  // as the index one past the end.
  IndexNotes by_index(const std::vector<GfaNote>& notes) const {
    IndexNotes out;
    for (const auto& [a, note] : notes) {
      const auto it = std::find(addresses.begin(), addresses.end(), a);
      EXPECT_NE(it, addresses.end()) << a;
      out.emplace_back(static_cast<std::size_t>(it - addresses.begin()), note);
    }
    return out;
  }

  GfaCallArguments arguments(std::string_view routine) const { return annotate_gfa_call_arguments(site(calls().back()), routine); }

  // Without labels the annotator gets a null pointer, the case of a program whose variables have
  // no names.
  IndexNotes results(std::string_view routine, const GfaProgramLabels* labels = nullptr) const {
    return by_index(annotate_gfa_call_results(site(calls().front()), routine, labels));
  }
};

TEST(GfaCallArguments, LoadsBeforeTheCall) {
  // Filler that touches no register, used to place a load at an exact distance from the call.
  const auto nops = [](int n) {
    std::string out;
    for (int k = 0; k < n; ++k) out += " nop\n";
    return out;
  };
  struct Case {
    std::string source;
    std::vector<std::size_t> stops;
    // Expected notes, nearest load first, since the scan runs backwards: in the first case Y at
    // index 2 comes before X at index 0.
    IndexNotes notes;
    std::string_view what;
  };
  // FILL takes X in D0 and Y in D1.
  const Case cases[] = {
      {" moveq #10,d0\n addq.w #1,d7\n move.w d5,d1\n jsr -25764(a4)\n", {},
       {{2, "Y coordinate"}, {0, "X coordinate (10)"}}, "a constant and a register; ADDQ passed over"},
      {" moveq #10,d0\n move.w d5,d1\n jsr -25764(a4)\n", {2}, {}, "the call carries a label"},
      {" moveq #1,d0\n moveq #2,d1\n moveq #10,d0\n jsr -25764(a4)\n", {},
       {{2, "X coordinate (10)"}, {1, "Y coordinate (2)"}}, "the nearer of two loads"},
      {" moveq #10,d0\n bne.s skip\n nop\nskip:\n moveq #20,d1\n jsr -25764(a4)\n", {},
       {{3, "Y coordinate (20)"}}, "a Bcc ends the scan"},
      {" moveq #10,d0\n bsr skip\nskip:\n moveq #20,d1\n jsr -25764(a4)\n", {},
       {{2, "Y coordinate (20)"}}, "a BSR ends the scan"},
      {" moveq #10,d0\n moveq #20,d1\n jsr -25764(a4)\n", {1}, {{1, "Y coordinate (20)"}},
       "a labelled load is commented, the scan ends there"},
      {" moveq #10,d0\n" + nops(12) + " jsr -25764(a4)\n", {}, {}, "twelve instructions back at most"},
      {" moveq #10,d0\n" + nops(11) + " jsr -25764(a4)\n", {}, {{0, "X coordinate (10)"}}, "the twelfth"},
  };
  for (const Case& c : cases) {
    CallFixture f(c.source);
    // One index per call, because stop_at takes an initializer list, which cannot be made from a
    // vector.
    for (const std::size_t i : c.stops) f.stop_at({i});
    const GfaCallArguments got = f.arguments("_gfa_fill");
    EXPECT_EQ(f.by_index(got.notes), c.notes) << c.what;
  }
  // The sources say which instruction loaded each parameter.
  CallFixture f(" moveq #10,d0\n addq.w #1,d7\n move.w d5,d1\n jsr -25764(a4)\n");
  const auto got = f.arguments("gfa_fill");
  // Sources follow the order of the parameters, not of the scan: the load of D0 comes first, then
  // that of D1, the reverse of the notes. The name is accepted here without its leading
  // underscore.
  EXPECT_EQ(got.sources, (std::vector<std::optional<std::uint32_t>>{f.addresses[0], f.addresses[2]}));
  EXPECT_TRUE(f.arguments("no_such_routine").notes.empty());
  // Index 3 is the JSR itself.
  f.stop_at({3});
  EXPECT_TRUE(f.arguments("gfa_fill").sources.empty()) << "a labelled call has no sources either";
}

TEST(GfaCallArguments, FloatsFromThreeRegisters) {
  struct Case {
    std::string loads;
    // The value as text, or nothing when the registers do not give a constant; the notes then fall
    // back to naming the type.
    std::optional<std::string> text;
    std::string_view what;
  };
  // D0 and D1 hold a 48-bit mantissa whose top bit counts as 1, and D2 holds the sign in bit 15
  // above an exponent biased by $03FF. For $40000000 with $0401 that is 0.5 * 2^2 = 2.0.
  const Case cases[] = {
      {" move.l #$40000000,d0\n moveq #0,d1\n move.w #$0401,d2\n", "2.0", "2.0"},
      {" move.l #$40000000,d0\n moveq #0,d1\n move.w d7,d2\n", std::nullopt, "exponent not a constant"},
      {" move.l #$80000000,d0\n moveq #0,d1\n move.w #0,d2\n", "0.0", "exponent word 0"},
      {" move.l #$80000000,d0\n moveq #0,d1\n move.w #$03FE,d2\n", "0.5", "0.5"},
      {" move.l #$80000000,d0\n moveq #0,d1\n move.w #$83FE,d2\n", "-0.5", "the sign bit"},
      {" move.l #$80000000,d0\n move.w d6,d1\n move.w #$03FF,d2\n", "1.0", "an unknown middle word counts 0"},
      {" moveq #0,d0\n moveq #0,d1\n move.w #$7FFF,d2\n", "0.0", "mantissa 0, greatest exponent"},
      {" move.l #$80000000,d0\n moveq #0,d1\n move.w #$7FFF,d2\n", "inf", "too large"},
  };
  for (const Case& c : cases) {
    CallFixture f(c.loads + " jsr -21822(a4)\n");
    const GfaCallArguments got = f.arguments("gfa_fsin");
    const std::string note = c.text ? "float value: " + *c.text : "float value (float)";
    // All three loads carry the same note, because only together do they make the value. They are
    // listed in register order, D0 to D2, rather than nearest first.
    EXPECT_EQ(f.by_index(got.notes), (IndexNotes{{0, note}, {1, note}, {2, note}})) << c.what;
    EXPECT_EQ(got.float_value_text, c.text) << c.what;
    EXPECT_FALSE(got.float_constant_text) << c.what;
  }
  // A routine of two floats: the constant in D3-D5 has notes of its own,
  // after the value's.
  CallFixture two(" moveq #0,d3\n moveq #0,d4\n move.w #$0401,d5\n move.l #$40000000,d0\n moveq #0,d1\n"
                  " move.w #$0401,d2\n jsr -21822(a4)\n");
  // The constant's mantissa is zero, so it reads 0.0 although its exponent word is $0401.
  const auto got = two.arguments("gfa_fadd");
  EXPECT_EQ(two.by_index(got.notes),
            (IndexNotes{{3, "float value: 2.0"}, {4, "float value: 2.0"}, {5, "float value: 2.0"},
                        {0, "float constant: 0.0"}, {1, "float constant: 0.0"}, {2, "float constant: 0.0"}}));
  EXPECT_EQ(got.float_constant_text, "0.0");
}

TEST(GfaCallArguments, ForLoopDescriptor) {
  // The three stores write 4 + 2 + 2 bytes through A0, in the same order as a float in D0-D2: long
  // mantissa, middle word, exponent word.
  const std::string setup =
      " lea -24(a5),a0\n move.l #$40000000,(a0)+\n clr.w (a0)+\n move.w #$0401,(a0)+\n";
  // Instruction 0 gets two notes: one as the load of the parameter register, and one as the start
  // of the descriptor's set-up, found after walking back over the stores from index 3 to 1.
  CallFixture f(setup + " jsr -24290(a4)\n");
  // The stores only step A0: the descriptor's register is loaded by the
  // LEA, and no stored constant is taken for its value.
  const IndexNotes expected = {{0, "loop descriptor"}, {3, "loop start: 2.0"}, {2, "loop start: 2.0"},
                               {1, "loop start: 2.0"}, {0, "loop descriptor (init)"}};
  EXPECT_EQ(f.by_index(f.arguments("_gfa_for").notes), expected);
  // The same stores without the exponent's constant make no loop notes.
  CallFixture unknown(" lea -24(a5),a0\n move.l #$40000000,(a0)+\n clr.w (a0)+\n move.w d3,(a0)+\n"
                      " jsr -24290(a4)\n");
  // Here the exponent word comes from D3, so the start value is unknown. The plain parameter note
  // must survive while the loop notes, the init note included, are dropped as a group.
  EXPECT_EQ(unknown.by_index(unknown.arguments("_gfa_for").notes), (IndexNotes{{0, "loop descriptor"}}));
  // Not FOR: no loop notes.
  EXPECT_EQ(f.by_index(f.arguments("_gfa_next").notes), (IndexNotes{{0, "loop descriptor"}}));
  EXPECT_EQ(f.arguments("_gfa_next").sources, (std::vector<std::optional<std::uint32_t>>{f.addresses[0]}));
  // A register the instruction loads is its load, (An)+ beside it or not.
  CallFixture loaded(" lea -24(a5),a0\n move.l (a1)+,a0\n jsr -24244(a4)\n");
  // The post-increment steps A1, the source, while A0 is replaced. The note therefore belongs to
  // this MOVE and not to the earlier LEA.
  EXPECT_EQ(loaded.by_index(loaded.arguments("_gfa_next").notes), (IndexNotes{{1, "loop descriptor"}}));

  // The notes-only form, through a reader of its own, gives the same notes.
  const GfaCallSite site = f.site(f.calls().back());
  // The reader is built from the site but passed separately, along with the position, addresses
  // and stops.
  const GfaInstructionReader reader = gfa_site_reader(site);
  EXPECT_EQ(f.by_index(annotate_gfa_call_argument_notes(site.position, f.addresses, &f.stops, "_gfa_for", reader)),
            expected);
}

TEST(GfaCallResults, UsesOfTheResultRegisters) {
  struct Case {
    std::string after;
    std::string routine;
    std::vector<std::size_t> stops;
    IndexNotes notes;
    std::string_view what;
  };
  // Indices count from the call at 0, so the first instruction after it is 1. A pointer result is
  // noted at its first use only, while a float occupies D0-D2 and gets a note at the use of each
  // register. A write to the register before any read ends the search without a note.
  const Case cases[] = {
      {" move.l d0,-20(a5)\n move.l d0,-24(a5)\n", "_gfa_malloc", {}, {{1, "= pointer result"}},
       "the use ends the tracking"},
      {" move.l d1,d0\n tst.l d0\n", "_gfa_malloc", {}, {}, "overwritten first"},
      {" clr.l d0\n tst.l d0\n", "_gfa_malloc", {}, {}, "CLR is no use"},
      {" move.l d0,-20(a5)\n", "_gfa_malloc", {1}, {}, "a label on the next instruction"},
      {" bra.s out\n nop\nout:\n move.l d0,-20(a5)\n", "_gfa_malloc", {}, {}, "BRA"},
      {" beq.s out\n nop\nout:\n move.l d0,-20(a5)\n", "_gfa_malloc", {}, {}, "Bcc"},
      {" jsr -19446(a4)\n move.l d0,-20(a5)\n", "_gfa_malloc", {}, {}, "a further JSR"},
      {" nop\n nop\n nop\n nop\n nop\n move.l d0,-20(a5)\n", "_gfa_malloc", {}, {{6, "= pointer result"}},
       "the sixth"},
      {" nop\n nop\n nop\n nop\n nop\n nop\n move.l d0,-20(a5)\n", "_gfa_malloc", {}, {}, "past six"},
      {" move.l d0,-20(a5)\n", "_gfa_cls", {}, {}, "no result note"},
      {" move.l d0,d3\n move.w d1,d4\n move.w d2,d5\n", "_gfa_fadd", {},
       {{1, "= float result"}, {2, "= float result"}, {3, "= float result"}}, "a float used three times"},
  };
  for (const Case& c : cases) {
    // The call under test is put in front of the case's code. One case contains a second JSR,
    // which is why results() must start from the first call.
    CallFixture f(" jsr -20546(a4)\n" + c.after + " rts\n");
    for (const std::size_t i : c.stops) f.stop_at({i});
    EXPECT_EQ(f.results(c.routine), c.notes) << c.what;
  }
}

TEST(GfaCallResults, FloatStoredIntoAVariable) {
  const std::string stores = " move.l d0,(a0)+\n move.w d1,(a0)+\n move.w d2,(a0)+\n rts\n";
  GfaProgramLabels named;
  // The key is the address register number and the displacement, so this names -20(A5) and leaves
  // -20(A4) without a name.
  named.slot_labels[{5, -20}] = "GFA_SCORE";
  named.labels.push_back({"GFA_SCORE", -20});
  struct Case {
    std::string before;
    const GfaProgramLabels* labels;
    std::string note;
    std::string_view what;
  };
  // The slot is known only while A0 still holds what LEA took from A5. Without a label its address
  // is written out, -20 as -$0014; once A0 is changed or based on A4, the note names no target,
  // even with labels at hand.
  const Case cases[] = {
      {" lea -20(a5),a0\n", nullptr, "-$0014(A5) = float result", "no label for the slot"},
      {" lea -20(a5),a0\n", &named, "GFA_SCORE = float result", "the slot's label"},
      {" lea -20(a4),a0\n", &named, "= float result", "A0 from another base"},
      {" lea -20(a5),a0\n addq.l #2,a0\n", &named, "= float result", "A0 changed after the LEA"},
  };
  for (const Case& c : cases) {
    CallFixture f(" jsr -21822(a4)\n" + c.before + stores);
    const std::size_t last = f.addresses.size() - 2;  // the third store, before the RTS
    // The three stores give a single note, at the last one, where the variable is complete.
    EXPECT_EQ(f.results("gfa_fsin", c.labels), (IndexNotes{{last, c.note}})) << c.what;
  }
}

TEST(GfaFloatText, WholeNumbersShortestTextsAndInfinity) {
  // Whole numbers take a trailing .0 below 1e12 and lose it from there on, which the two
  // neighbours 999999999999 and 1e12 pin down. Small fractions such as 1e-5 are written out in
  // full.
  const std::pair<double, std::string_view> cases[] = {
      {3.0, "3.0"},
      {-12.0, "-12.0"},
      {0.0, "0.0"},
      {0.5, "0.5"},
      {0.1, "0.1"},
      {1e-5, "0.00001"},
      {999999999999.0, "999999999999.0"},
      {1e12, "1000000000000"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(gfa_float_text(value), text) << value;

  // Any double reads back from its text, which never uses an exponent.
  std::mt19937_64 random(20241230);
  // Random bit patterns rather than random values reach the whole exponent range, including very
  // small and very large magnitudes. The seed is fixed, so a failure comes back on the next run.
  for (int n = 0; n < 2000; ++n) {
    double value = 0;
    const std::uint64_t bits = random();
    // Copying the bytes reinterprets them without breaking the aliasing rules.
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value)) continue;
    const std::string text = gfa_float_text(value);
    EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    // Even the exact decimal expansion of the smallest double, with 1074 digits after the point,
    // would fit in this bound.
    EXPECT_LT(text.size(), 1100u);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
  }
}

TEST(GfaFloatText, RegisterFloats) {
  // The steps trace the format: 0x80000000 with 0x03FF is 1 * 2^0. The top bit of the middle word
  // adds 2^-32. 0xC0000000 with 0x8401 is 1.5 * 2^2 with the sign set, so -6.0.
  EXPECT_EQ(gfa_register_float(0x80000000u, 0, 0x03FF), 1.0);
  EXPECT_EQ(gfa_register_float(0x80000000u, 0x8000, 0x03FF), 1.0 + std::ldexp(1.0, -32));
  EXPECT_EQ(gfa_register_float(0xC0000000u, 0, 0x8401), -6.0);
  // An exponent word of 0 means zero whatever the mantissa holds, and a zero mantissa means zero
  // whatever the exponent holds.
  EXPECT_EQ(gfa_register_float(0x12345678u, 0xFFFF, 0), 0.0);
  EXPECT_EQ(gfa_register_float(0, 0, 0x7FFF), 0.0);
  // The exponent 0x7FFF lies far beyond the range of a double, so the result overflows to
  // infinity. With all bits set it must still not become NaN.
  EXPECT_TRUE(std::isinf(gfa_register_float(0x80000000u, 0, 0x7FFF)));
  EXPECT_FALSE(std::isnan(gfa_register_float(0xFFFFFFFFu, 0xFFFF, 0xFFFF)));
}

}  // namespace
}  // namespace zuviz
