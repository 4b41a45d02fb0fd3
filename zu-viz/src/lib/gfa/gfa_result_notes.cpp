/*
 * Maps a run-time routine's name to the registers and wording of its result note. A table built
 * and sorted at compile time is searched first by the name without its prefix; if that misses, the
 * output part of the routine's description is scanned for type words. The results are small copies
 * whose spans and views point at constants with static storage, so callers may keep them.
 */
#include "gfa/gfa_result_notes.hpp"

#include <algorithm>
#include <array>

#include "gfa/gfa_catalogue.hpp"
#include "gfa/gfa_runtime_calls.hpp"

namespace zuviz {
namespace {

// Namespace-scope arrays because each note holds only a span over its registers; a temporary here
// would leave that span dangling.
constexpr std::array<std::uint8_t, 3> kFloatRegisters = {0, 1, 2};
constexpr std::array<std::uint8_t, 1> kD0 = {0};

constexpr GfaResultNote kFloatResult{kFloatRegisters, "= float result"};
constexpr GfaResultNote kIntegerResult{kD0, "= integer result"};
constexpr GfaResultNote kBooleanResult{kD0, "= boolean result"};
constexpr GfaResultNote kPointerResult{kD0, "= pointer result"};
constexpr GfaResultNote kByteResult{kD0, "= byte result"};

// Borrows one of the shared constants above, so many names can point at the same note.
struct GfaResultRow {
  std::string_view name;
  const GfaResultNote* note;
};

// The routines whose results are known by name, sorted for the lookup.
constexpr auto kGfaResultRows = [] {
  // The size must equal the number of names added below: 68 + 26 + 21 + 2 + 2 = 119. One name more
  // writes past the array and stops compilation; one fewer leaves a row with an empty name and a
  // null note.
  std::array<GfaResultRow, 119> rows{};
  std::size_t n = 0;
  const auto add = [&](std::initializer_list<std::string_view> names, const GfaResultNote* note) {
    for (const std::string_view name : names) rows[n++] = {name, note};
  };
  add({"facos", "fadd", "fadd0", "faddq1v", "fasin", "fatn", "fcos", "fctof", "fdiv", "fdiv0",
       "fexp", "ffrac", "fint", "fitof", "flog", "flog10", "fmul", "fmul0", "fpow", "fsin",
       "fsqr", "fsub", "fsub0", "ftan", "ftrunc", "fuwtof", "fval", "fwtof", "fxdiv", "fxdiv0",
       "fxsub", "fxsub0", "inputn", "mul2p", "rnd", "val", "valq", "valsub", "vdiv2p", "vfacos",
       "vfadd", "vfaddq1", "vfasin", "vfatn", "vfcos", "vfdiv", "vfexp", "vffrac", "vfint",
       "vfitof", "vflog", "vflog10", "vfmul", "vfpow", "vfsin", "vfsqr", "vfsub", "vftan",
       "vftrunc", "vfxdiv", "vfxsub", "vvfadd", "vvfdiv", "vvfint", "vvfmul", "vvfsub",
       "vvfxdiv", "vvfxsub"},
      &kFloatResult);
  add({"dfree", "dpeek", "fftoi", "fftow", "inputi", "ldiv", "lenstr", "lmod", "lmul", "loc",
       "lof", "lpeek", "menufn", "mousek", "mousex", "mousey", "peek", "point", "pos", "stick",
       "strig", "timer", "vfftoi", "vfftow", "vvfftoi", "xstick"},
      &kIntegerResult);
  add({"exist", "feq", "feqeq", "fgt", "flt", "fne", "vfeq", "vfeqeq", "vfgt", "vflt", "vflt0",
       "vflt1", "vfne", "vvfeqeq", "vvfgt", "vvfgt0", "vvfgt1", "vvflt", "vvflt0", "vvflt1",
       "vvfne"},
      &kBooleanResult);
  add({"la_base", "malloc"}, &kPointerResult);
  add({"fftoc", "vfftoc"}, &kByteResult);
  // The binary search needs this order, so names may be added to the lists above in any position.
  std::ranges::sort(rows, {}, &GfaResultRow::name);
  return rows;
}();

// A name in two lists would make its note depend on where the sort put it, so duplicates stop the
// build.
static_assert(std::ranges::adjacent_find(kGfaResultRows, {}, &GfaResultRow::name) == kGfaResultRows.end());

// The output part of a description: after the first "out: " up to the next
// one, else after the first "-> " up to the next one.
std::optional<std::string_view> gfa_output_part(std::string_view description) {
  // "out: " wins even when "-> " stands earlier in the text.
  for (const std::string_view marker : {"out: ", "-> "}) {
    const std::size_t at = description.find(marker);
    if (at == std::string_view::npos) continue;
    const std::string_view rest = description.substr(at + marker.size());
    // Without a second marker, find gives npos and the whole rest is kept. "out: D0 int out: D1
    // len" yields "D0 int ".
    return rest.substr(0, rest.find(marker));
  }
  return std::nullopt;
}

}  // namespace

std::optional<GfaResultNote> gfa_result_note(std::string_view routine) {
  return gfa_result_note_with(routine, gfa_routine_description_text);
}

std::optional<GfaResultNote> gfa_result_note_with(std::string_view routine, GfaDescriptionLookup describe) {
  const std::string_view stem = gfa_routine_stem(routine);
  const auto it = std::ranges::lower_bound(kGfaResultRows, stem, {}, &GfaResultRow::name);
  // lower_bound gives the first name not below the stem, so equality must be checked: "fad" lands
  // on "fadd" and is no match.
  if (it != kGfaResultRows.end() && it->name == stem) return *it->note;

  // The lookup receives the full name, prefix included, not the stem.
  const auto description = describe(routine);
  if (!description) return std::nullopt;
  const auto out = gfa_output_part(*description);
  if (!out) return std::nullopt;
  // The first word found decides, in this order.
  struct Word {
    std::string_view word;
    const GfaResultNote* note;
  };
  // Order matters when several words occur: "float ptr" gives the float note. No word leads to the
  // byte note, which comes from the table alone.
  static constexpr std::array<Word, 9> kWords = {{{"D0-D2", &kFloatResult},
                                                   {"float", &kFloatResult},
                                                   {"int32", &kIntegerResult},
                                                   {"int16", &kIntegerResult},
                                                   {"int", &kIntegerResult},
                                                   {"len", &kIntegerResult},
                                                   {"color", &kIntegerResult},
                                                   {"boolean", &kBooleanResult},
                                                   {"ptr", &kPointerResult}}};
  // A case-sensitive substring test, so "int" is also found inside a longer word such as "uint8".
  for (const Word& w : kWords) {
    if (out->find(w.word) != std::string_view::npos) return *w.note;
  }
  return std::nullopt;
}

}  // namespace zuviz
