/*
 * Checks the note that says what kind of result a routine leaves and in which registers. A name is
 * first looked up, without its prefix, in a fixed list, and failing that the output part of its
 * description is searched for type words. The first test pins the fixed list and shows that the
 * real catalogue adds nothing to it. The second swaps in invented descriptions through a lookup
 * function, so the search itself can be tested.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

#include "gfa/gfa_catalogue.hpp"
#include "gfa/gfa_result_notes.hpp"

namespace zuviz {
namespace {

// Keeps the text and drops the registers, so that a missing note and a wrong one can both be
// tested with one comparison.
std::optional<std::string_view> note_of(std::string_view routine) {
  const auto n = gfa_result_note(routine);
  return n ? std::optional<std::string_view>(n->note) : std::nullopt;
}

TEST(GfaResultNotes, FixedListByNormalisedName) {
  // A float result takes D0, D1 and D2 together.
  const std::vector<std::uint8_t> float_regs = {0, 1, 2};
  for (const std::string_view name : {"gfa_fadd", "_gfa_fadd", "fadd", "_fadd"}) {
    const auto n = gfa_result_note(name);
    // Must stop on a missing note, since the next lines read through it.
    ASSERT_TRUE(n) << name;
    EXPECT_EQ(n->note, "= float result");
    EXPECT_TRUE(std::ranges::equal(n->registers, float_regs)) << name;
  }
  struct Case {
    std::string_view name;
    std::optional<std::string_view> note;
  };
  // Empty braces mean that no note is expected. From __gfa_fadd one underscore goes and _gfa_fadd
  // remains, which is not in the list. Case counts, and a bare prefix leaves an empty name.
  const Case cases[] = {
      {"gfa_vvfeqeq", "= boolean result"}, {"gfa_vvfeq", {}},  // its output part is "CCR Z/NZ)"
      {"gfa_dfree", "= integer result"},   {"gfa_la_base", "= pointer result"},
      {"gfa_malloc", "= pointer result"},  {"gfa_mul2p", "= float result"},
      {"gfa_vdiv2p", "= float result"},    {"gfa_vfitof", "= float result"},
      {"gfa_fftoc", "= byte result"},      {"vfftoc", "= byte result"},
      {"gfa_xstick", "= integer result"},  {"__gfa_fadd", {}},
      {"GFA_FADD", {}},                    {"xyz", {}},
      {"", {}},                            {"gfa_", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(note_of(c.name), c.note) << c.name;
  // An integer result names register 0 alone, unlike the three of a float.
  const auto integer = gfa_result_note("gfa_peek");
  ASSERT_TRUE(integer);
  EXPECT_EQ(std::vector<std::uint8_t>(integer->registers.begin(), integer->registers.end()),
            std::vector<std::uint8_t>{0});
  // Repeats the prefix rule for this test. The longest prefix must be tried first: taking the
  // underscore from _gfa_fadd would leave gfa_fadd, which the list does not hold. The break keeps
  // it to one prefix.
  const auto fixed = [](std::string_view name) {
    for (const std::string_view prefix : {"_gfa_", "gfa_", "_"}) {
      if (name.starts_with(prefix)) {
        name.remove_prefix(prefix.size());
        break;
      }
    }
    // A second copy of the fixed names. A catalogue routine that newly gets a note must be added
    // here, or the loop below fails.
    for (const std::string_view f :
         {"facos", "fadd", "fadd0", "faddq1v", "fasin", "fatn", "fcos", "fctof", "fdiv", "fdiv0", "fexp", "ffrac",
          "fint", "fitof", "flog", "flog10", "fmul", "fmul0", "fpow", "fsin", "fsqr", "fsub", "fsub0", "ftan",
          "ftrunc", "fuwtof", "fval", "fwtof", "fxdiv", "fxdiv0", "fxsub", "fxsub0", "inputn", "mul2p", "rnd",
          "val", "valq", "valsub", "vdiv2p", "vfacos", "vfadd", "vfaddq1", "vfasin", "vfatn", "vfcos", "vfdiv",
          "vfexp", "vffrac", "vfint", "vfitof", "vflog", "vflog10", "vfmul", "vfpow", "vfsin", "vfsqr", "vfsub",
          "vftan", "vftrunc", "vfxdiv", "vfxsub", "vvfadd", "vvfdiv", "vvfint", "vvfmul", "vvfsub", "vvfxdiv",
          "vvfxsub", "dfree", "dpeek", "fftoi", "fftow", "inputi", "ldiv", "lenstr", "lmod", "lmul", "loc",
          "lof", "lpeek", "menufn", "mousek", "mousex", "mousey", "peek", "point", "pos", "stick", "strig",
          "timer", "vfftoi", "vfftow", "vvfftoi", "xstick", "exist", "feq", "feqeq", "fgt", "flt", "fne", "vfeq",
          "vfeqeq", "vfgt", "vflt", "vflt0", "vflt1", "vfne", "vvfeqeq", "vvfgt", "vvfgt0", "vvfgt1", "vvflt",
          "vvflt0", "vvflt1", "vvfne", "la_base", "malloc", "fftoc", "vfftoc"}) {
      if (name == f) return true;
    }
    return false;
  };
  // No routine of the description catalogue outside the fixed list gets a
  // note from its description's output part.
  for (const std::string_view name : gfa_routine_description_names()) {
    // Checks one direction: a name outside the list must have no note. A listed name that lost its
    // note would pass here.
    if (!fixed(name)) {
      EXPECT_FALSE(gfa_result_note(name)) << name;
    }
  }
}

// A catalogue of invented descriptions, to show how the output part is read.
std::optional<std::string_view> invented_description(std::string_view name) {
  struct Row {
    std::string_view name;
    std::string_view text;
  };
  // The texts mark their output either with "out: " or with "-> ", and the row names say which
  // rule each one tries.
  static constexpr Row kRows[] = {
      {"r_len", "X (in: A0 = s, out: D0.l = len)"},
      {"r_float", "X (in: D0 = n -> D0-D2 = value)"},
      {"r_first", "X (out: ptr and float)"},          // the word order decides, not the text's
      {"r_bool", "X -> boolean"},
      {"r_ptr", "X (out: A0 = ptr)"},
      {"r_outs", "X (out: D0 = x out: int32)"},        // only up to the next "out: "
      {"r_arrows", "X -> D1 -> color"},               // only up to the next "-> "
      {"r_out_first", "X -> float (out: D0 = byte)"},  // "out: " is looked for first
      {"r_none", "X (in: D0.w = int)"},
      {"r_case", "X (out: FLOAT)"},
      {"gfa_fadd", "X (out: ptr)"},                                 // the fixed list wins
  };
  for (const Row& r : kRows) {
    if (r.name == name) return r.text;
  }
  // Stands for a routine without a description, as the name missing does below.
  return std::nullopt;
}

TEST(GfaResultNotes, OutputPartOfTheDescription) {
  struct Case {
    std::string_view name;
    std::optional<std::string_view> note;
  };
  // In r_len the part after "out: " holds len, which gives an integer. In r_first both ptr and
  // float occur, and float wins though it stands later. In r_outs the part ends before the second
  // "out: ", so int32 is not seen, and in r_arrows color is cut off likewise. In r_out_first the
  // part is D0 = byte, so the float before it does not count. In r_none the word int belongs to
  // the input.
  const Case cases[] = {
      {"r_len", "= integer result"},    {"r_float", "= float result"},  {"r_first", "= float result"},
      {"r_bool", "= boolean result"},   {"r_ptr", "= pointer result"},  {"r_outs", {}},
      {"r_arrows", {}},                 {"r_out_first", {}},            {"r_none", {}},
      {"r_case", {}},                   {"gfa_fadd", "= float result"}, {"missing", {}},
  };
  for (const Case& c : cases) {
    // The lookup function replaces the real catalogue but not the fixed list, so gfa_fadd stays a
    // float although its invented text says ptr.
    const auto n = gfa_result_note_with(c.name, invented_description);
    EXPECT_EQ(n ? std::optional<std::string_view>(n->note) : std::nullopt, c.note) << c.name;
  }
}

}  // namespace
}  // namespace zuviz
