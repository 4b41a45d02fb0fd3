/*
 * Checks how the renderer picks a symbol, label or name-plus-offset for a number, and when it must
 * leave the number alone. Tests build a small listing of symbols, label targets, relocation
 * positions and optional analysis results, then hand a view of it to the look-up functions. With
 * an analysis present, names generally need evidence from it; without one, the look-ups are more
 * generous. Many tests change the same listing step by step, so the order of their assertions
 * matters. The last tests send names through the effective address writer and compare two ways to
 * ask for label targets.
 */
#include "render/operand_values.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/analysis_context.hpp"
#include "render/ea_syntax.hpp"
#include "labels/symbol_labels.hpp"
#include "vq/m68k/decode.hpp"

namespace zuviz {
namespace {

constexpr std::uint32_t kOperandText = 0x00010000;
// Generated names use the offset from the text start, so this address gives _L0040 or _T0040.
constexpr std::uint32_t kLoop = kOperandText + 0x40;

// Spares the tests the full initializer. The type word is zero except where a test needs an
// external symbol.
ProgramSymbol sym(std::string name, std::uint32_t value, SymbolSegment segment,
                  std::uint16_t type_word = 0) {
  return ProgramSymbol{std::move(name), value, type_word, false, segment};
}

// One listing's look-up state; the symbol table outlives the labels that
// point into it.
struct Listing {
  // Must stay declared before labels, because members are initialized in that order and the labels
  // are built from it. Adding symbols afterwards could move the elements the labels point to.
  std::vector<ProgramSymbol> table;
  SymbolLabels labels;
  LabelTargets targets;
  LineContext line;
  // Empty means that no analysis ran, which is a different state from an analysis with empty sets:
  // the first accepts an Abs name, the second refuses it.
  std::optional<AnalysisContext> analysis;
  bool lower = false;

  // The labels are built from the member, not from the parameter, which has been moved from by
  // then.
  explicit Listing(std::vector<ProgramSymbol> symbols)
      : table(std::move(symbols)),
        labels(build_symbol_labels(table, kOperandText, static_cast<std::int32_t>(kOperandText))) {}

  // Called anew in each assertion, because the letter case and the analysis pointer are taken at
  // the time of the call. A context kept from before an analysis was set would still carry a null
  // pointer.
  ValueContext values() const {
    return ValueContext{labels, targets, line, kOperandText, lower, analysis ? &*analysis : nullptr};
  }
  // For the look-ups that take the analysis as a separate argument. Gives null while no analysis
  // is set.
  const AnalysisContext* ctx() const { return analysis ? &*analysis : nullptr; }
};

using Text = std::optional<std::string>;

// These names would read as registers in an operand, so the look-ups refuse them as symbols.
TEST(SymbolicValues, RegisterLikeNames) {
  // The comparison ignores case, and the list mixes spellings to show it.
  for (const char* name : {"SP", "pc", "D0", "d7", "A7", "a0", "R0", "r9", "R10", "r15", "FP0",
                           "fp7", "usp", "Sr", "CCR", "vbr", "CACR", "caar", "itt1", "DTT0",
                           "mmusr", "URP", "srp", "FPCR", "fpsr", "FPIAR", "pcr", "BUSCR",
                           "crp", "DRP", "tt0", "TT1", "psr", "ISP", "msp", "SFC", "dfc", "TC"}) {
    EXPECT_TRUE(is_register_like_name(name)) << name;
  }
  // The whole name has to match, with the number in range: D8 and R16 lie one past the end,
  // USP_SAVE merely starts like a register, and DO ends in a letter, not a zero.
  for (const char* name : {"D8", "A8", "R16", "R1A", "FP8", "FP", "SP0", "USP_SAVE", "TC0", "R",
                           "", "LOOP", "TT2", "DO"}) {
    EXPECT_FALSE(is_register_like_name(name)) << name;
  }
}

// The steps build on each other: each one adds or removes a single piece of evidence and asks
// about the same address again.
TEST(SymbolicValues, UsableSymbolNameRules) {
  Listing l({sym("LOOP", kLoop, SymbolSegment::Text)});
  l.targets.insert(kLoop);
  // Without an analysis every unreserved name is usable.
  EXPECT_TRUE(is_usable_symbol_name(kLoop, "LOOP", SymbolSegment::Text, l.labels, l.targets, nullptr));
  // X is not in the table, so the rule judges the name and kind it is given and does not look the
  // symbol up.
  EXPECT_TRUE(is_usable_symbol_name(kLoop, "X", SymbolSegment::Abs, l.labels, l.targets, nullptr));
  EXPECT_FALSE(is_usable_symbol_name(kLoop, "D0", SymbolSegment::Data, l.labels, l.targets, nullptr));
  // The spelling of a generated label is reserved. A symbol with that name could be mistaken for
  // the label of offset 0x40.
  EXPECT_FALSE(is_usable_symbol_name(kLoop, "_L0040", SymbolSegment::Data, l.labels, l.targets, nullptr));

  // Even an empty analysis switches the stricter rules on.
  AnalysisContext a;
  // Holds the analysis by reference, so the changes made below count in the next call.
  const auto usable = [&](std::string_view name, SymbolSegment kind) {
    return is_usable_symbol_name(kLoop, name, kind, l.labels, l.targets, &a);
  };
  // Data and Bss names pass without confirmation, unlike the Abs, Unknown and Text kinds that
  // follow.
  EXPECT_TRUE(usable("BUF", SymbolSegment::Data));
  EXPECT_TRUE(usable("BUF", SymbolSegment::Bss));
  EXPECT_FALSE(usable("EQU", SymbolSegment::Abs));
  EXPECT_FALSE(usable("EQU", SymbolSegment::Unknown));
  // A text name needs the analysis' confirmation of (address, name)...
  EXPECT_FALSE(usable("LOOP", SymbolSegment::Text));
  a.address_name_pairs.emplace(kLoop, "LOOP");
  // ... and a label that is not judged false.
  EXPECT_TRUE(label_is_suppressed(kLoop, l.labels, l.targets, a));
  // The name is confirmed now, but the address still has no evidence, so its label counts as false
  // and the name falls with it.
  EXPECT_FALSE(usable("LOOP", SymbolSegment::Text));
  // A known code address is enough to clear the label, and with the name pair both conditions are
  // met.
  a.code_addresses.insert(kLoop);
  EXPECT_TRUE(usable("LOOP", SymbolSegment::Text));
  // The name filter keeps every other text name out.
  a.name_filter.emplace();
  // A filter that exists but is empty admits no text name. That is not the same as having no
  // filter.
  EXPECT_FALSE(usable("LOOP", SymbolSegment::Text));
  a.name_filter->insert("LOOP");
  EXPECT_TRUE(usable("LOOP", SymbolSegment::Text));
  // Names confirmed for the address pass whatever their kind.
  a.name_filter.reset();
  a.names_at_address[kLoop].insert("VALUE");
  EXPECT_TRUE(usable("VALUE", SymbolSegment::Abs));
  // ... but not when the filter lists them.
  a.name_filter.emplace();
  a.name_filter->insert("VALUE");
  // The filter works the other way round here than for text names: being listed admits LOOP but
  // shuts out VALUE.
  EXPECT_FALSE(usable("VALUE", SymbolSegment::Abs));
}

// Each row gives one kind of evidence for a label target and tells whether it is enough to write
// _L0080 in place of the number.
TEST(SymbolicValues, UnconfirmedLabelTargetIsWrittenAsNumber) {
  const std::uint32_t target = kOperandText + 0x80;
  struct Case {
    const char* what;
    // A plain function pointer suffices because the lambdas in the table capture nothing.
    void (*prepare)(AnalysisContext&, std::uint32_t);
    bool keeps_label;
  };
  // Ranges include both ends: {t - 4, t} covers the target, and {t, t} covers one address. In the
  // row that ends before it, the two ranges leave out exactly t.
  const Case cases[] = {
      {"nothing known", [](AnalysisContext&, std::uint32_t) {}, false},
      {"covered range", [](AnalysisContext& a, std::uint32_t t) {
         a.covered_ranges = {{t - 0x40, t - 0x30}, {t - 4, t + 4}};
       }, true},
      {"range ends at the target", [](AnalysisContext& a, std::uint32_t t) {
         a.covered_ranges = {{t - 4, t}};
       }, true},
      {"range ends before", [](AnalysisContext& a, std::uint32_t t) {
         a.covered_ranges = {{t - 8, t - 1}, {t + 1, t + 8}};
       }, false},
      {"extra range", [](AnalysisContext& a, std::uint32_t t) { a.extra_ranges = {{t, t}}; }, true},
      {"code address", [](AnalysisContext& a, std::uint32_t t) { a.code_addresses.insert(t); }, true},
      {"confirmed", [](AnalysisContext& a, std::uint32_t t) { a.confirmed_addresses.insert(t); }, true},
      {"referenced", [](AnalysisContext& a, std::uint32_t t) { a.add_reference(kOperandText, t); }, true},
      {"referenced elsewhere", [](AnalysisContext& a, std::uint32_t t) {
         // The second argument is the address referred to. A reference that starts at the target
         // says nothing in favour of a label there.
         a.add_reference(t, t + 2);
       }, false},
  };
  for (const auto& c : cases) {
    // A fresh listing for each row keeps evidence from one case out of the next.
    Listing l({});
    l.targets.insert(target);
    l.analysis.emplace();
    // Listing the label is a separate condition from the evidence. It is met for each row, so only
    // the prepared evidence decides.
    l.analysis->label_addresses.insert(target);
    c.prepare(*l.analysis, target);
    const Text label = symbol_or_label_for(l.labels, l.targets, target, l.ctx());
    EXPECT_EQ(label, c.keeps_label ? Text("_L0080") : std::nullopt) << c.what;
    // The suppression test must be the exact opposite of getting a label. If the two disagreed, a
    // label could be referred to but not written.
    EXPECT_EQ(label_suppressed_in_context(target, l.labels, l.targets, *l.analysis),
              !c.keeps_label)
        << c.what;
    EXPECT_EQ(symbolic_absolute_value(target, kOperandText + 2, l.values()), label) << c.what;
  }
  // A label the analysis does not list is never written in context.
  Listing l({});
  l.targets.insert(target);
  l.analysis.emplace();
  // Confirmed but missing from label_addresses: evidence alone does not bring the label back.
  l.analysis->confirmed_addresses.insert(target);
  EXPECT_FALSE(symbol_or_label_for(l.labels, l.targets, target, l.ctx()));
  EXPECT_TRUE(label_suppressed_in_context(target, l.labels, l.targets, *l.analysis));
  // Without an analysis the label is written.
  EXPECT_EQ(symbol_or_label_for(l.labels, l.targets, target, nullptr), "_L0080");
}

// Four symbols share one address, so the result shows which ones are passed over and which one
// decides.
TEST(SymbolicValues, SymbolOrLabelTakesTheFirstSectionSymbol) {
  Listing l({sym("EQ", kLoop, SymbolSegment::Abs), sym("D0", kLoop, SymbolSegment::Text),
             sym("Loop", kLoop, SymbolSegment::Text), sym("Other", kLoop, SymbolSegment::Data)});
  l.targets.insert(kLoop);
  // EQ is skipped as an Abs symbol and D0 as a register name, which leaves Loop as the first
  // candidate.
  EXPECT_EQ(symbol_or_label_for(l.labels, l.targets, kLoop, nullptr), "Loop");
  // The first remaining symbol decides: refused, it gives no symbol at all,
  // and the label of the target stands in.
  l.analysis.emplace();
  l.analysis->label_addresses.insert(kLoop);
  // Makes the label acceptable but leaves the pair of address and Loop unconfirmed. Other is a
  // Data symbol, but it is not tried after Loop is refused.
  l.analysis->code_addresses.insert(kLoop);
  EXPECT_EQ(symbol_or_label_for(l.labels, l.targets, kLoop, l.ctx()), "_L0040");
  // A name stored for the label takes the place of the generated _L0040 spelling.
  l.labels.label_names.insert_or_assign(kLoop, "main_loop");
  EXPECT_EQ(symbol_or_label_for(l.labels, l.targets, kLoop, l.ctx()), "main_loop");
}

// A code symbol LOOP and a relocated field whose value lies some bytes past
// it, as in a full-format displacement.
struct NearCase {
  std::uint32_t past;
  bool lower;
  // An empty string stands for a line without a section name, which selects the generated _T form.
  const char* section;
  const char* expected;
};

// A name may serve as a base up to 8 bytes back. At 9 bytes the value becomes _T0049, since 0x40
// plus 9 is 0x49, or section plus offset if a section name is known: 0x40 plus 0x2A gives
// text+$6a.
TEST(SymbolicValues, RelocatedCodeValueNearAName) {
  const NearCase cases[] = {
      {0, false, "", "LOOP"},         {3, false, "", "LOOP+3"},
      {8, false, "", "LOOP+8"},       {9, false, "", "_T0049"},
      {3, true, "", "loop+3"},        {9, true, "", "_t0049"},
      {9, false, "TEXT", "TEXT+$49"}, {0x2A, true, "Text", "text+$6a"},
  };
  // The results must be the same in both modes, provided the analysis confirms LOOP.
  for (const bool with_analysis : {false, true}) {
    for (const auto& c : cases) {
      Listing l({sym("LOOP", kLoop, SymbolSegment::Text)});
      const std::uint32_t value = kLoop + c.past;
      const std::uint32_t field = kOperandText + 4;
      l.lower = c.lower;
      l.line.has_relocation_info = true;
      l.line.relocation_positions.insert(field);
      // The value must be a known code address as well as relocated. Otherwise it would stay a
      // number.
      l.line.code_addresses = {kLoop, value};
      l.line.section_name = c.section;
      if (with_analysis) {
        l.analysis.emplace();
        l.analysis->code_addresses = {kLoop, value};
        // Without this pair the analysis would refuse LOOP as an unconfirmed text name, and the
        // near cases would lose their base.
        l.analysis->address_name_pairs.emplace(kLoop, "LOOP");
      }
      EXPECT_EQ(symbolic_absolute_value(value, field, l.values()), Text(c.expected))
          << c.past << (with_analysis ? " with analysis" : "");
      // Not relocated in an input with relocation information: a number.
      l.line.relocation_positions.clear();
      EXPECT_EQ(symbolic_absolute_value(value, field, l.values()), std::nullopt) << c.past;
    }
  }
}

// A refused name must not hide a usable one farther back, and must not return by way of the object
// form.
TEST(SymbolicValues, RegisterNamesNeverBaseAnOffsetOrNamePcOperands) {
  for (const char* bad : {"D0", "usp", "Sp", "fpcr"}) {
    Listing l({sym("LOOP", kLoop, SymbolSegment::Text), sym(bad, kLoop + 2, SymbolSegment::Text)});
    l.line.relocation_positions.insert(kOperandText + 4);
    l.line.code_addresses = {kLoop, kLoop + 3};
    l.line.has_relocation_info = true;
    // The register-like symbol is nearer, 1 byte back, but the search goes on to LOOP, 3 bytes
    // back.
    EXPECT_EQ(symbolic_absolute_value(kLoop + 3, kOperandText + 4, l.values()), "LOOP+3") << bad;
    EXPECT_EQ(pc_displacement_name(kLoop + 2, l.values()), std::nullopt) << bad;
    // Even as the start of an object.
    l.analysis.emplace();
    // Maps an address to the start of the object that holds it, so without the register rule the
    // result would be the bad name plus 2.
    l.analysis->object_starts[kLoop + 4] = kLoop + 2;
    l.analysis->names_at_address[kLoop + 2].insert(bad);
    EXPECT_EQ(object_offset_label(l.labels, l.targets, kLoop + 4, l.ctx()), std::nullopt) << bad;
  }
  // Generated and string names are no bases either.
  for (const char* generated : {"_L0042", "_l0042", "_D0042", "_b12", "STR_HELLO", "str_x",
                                "_T0042"}) {
    // The generated name is the only symbol here, so once it is passed over nothing is left but
    // the _T form of the value itself.
    Listing l({sym(generated, kLoop + 2, SymbolSegment::Data)});
    l.line.relocation_positions.insert(kOperandText + 4);
    l.line.code_addresses = {kLoop + 3};
    EXPECT_EQ(symbolic_absolute_value(kLoop + 3, kOperandText + 4, l.values()), "_T0043") << generated;
  }
}

// Follows one address through the sources of a name for a PC-relative operand: symbol, then label,
// then object plus offset.
TEST(SymbolicValues, PcDisplacementNames) {
  Listing l({sym("MSG", kLoop, SymbolSegment::Data)});
  EXPECT_EQ(pc_displacement_name(kLoop, l.values()), "MSG");
  l.lower = true;
  EXPECT_EQ(pc_displacement_name(kLoop, l.values()), "msg");
  l.lower = false;
  // With an analysis, a label target among the PC label addresses.
  const std::uint32_t target = kOperandText + 0x90;
  l.targets.insert(target);
  l.analysis.emplace();
  EXPECT_EQ(pc_displacement_name(target, l.values()), std::nullopt);
  // In context, a PC operand takes its label from this set. Being a label target was not enough in
  // the step before.
  l.analysis->pc_label_addresses.insert(target);
  EXPECT_EQ(pc_displacement_name(target, l.values()), "_L0090");
  // A name outside the filter falls back to the object form.
  l.analysis->name_filter.emplace();
  // Lists MSG alone, so _L0090 is now refused.
  l.analysis->name_filter->insert("MSG");
  EXPECT_EQ(pc_displacement_name(target, l.values()), std::nullopt);
  l.analysis->object_starts[target] = kLoop;
  // The offset is written in decimal: 0x90 minus 0x40 is 0x50, which is 80. MSG passes because the
  // filter lists it.
  EXPECT_EQ(pc_displacement_name(target, l.values()), "MSG+80");
}

TEST(SymbolicValues, ObjectOffsetLabels) {
  Listing l({sym("STR_HELLO", kLoop, SymbolSegment::Data), sym("TABLE", kLoop + 0x20, SymbolSegment::Data)});
  // The object starts come from the analysis, so without one there is nothing to measure from.
  EXPECT_EQ(object_offset_label(l.labels, l.targets, kLoop + 5, nullptr), std::nullopt);
  l.analysis.emplace();
  // Maps an address to the start of its object. The four entries cover a string, the inside of a
  // table, the table's own start and an object without a symbol.
  l.analysis->object_starts = {{kLoop + 5, kLoop}, {kLoop + 0x25, kLoop + 0x20},
                               {kLoop + 0x20, kLoop + 0x20}, {kOperandText + 0x104, kOperandText + 0x100}};
  // An address inside a string gets no name-plus-offset form.
  EXPECT_EQ(object_offset_label(l.labels, l.targets, kLoop + 5, l.ctx()), std::nullopt);
  EXPECT_EQ(object_offset_label(l.labels, l.targets, kLoop + 0x25, l.ctx()), "TABLE+5");
  // The form keeps its offset at the object's start as well, giving +0 and not the bare name.
  EXPECT_EQ(object_offset_label(l.labels, l.targets, kLoop + 0x20, l.ctx()), "TABLE+0");
  // Only addresses with an entry count. The look-up does not fall back to the entry for 0x20 just
  // below.
  EXPECT_EQ(object_offset_label(l.labels, l.targets, kLoop + 0x21, l.ctx()), std::nullopt);
  // An unnamed object start lends its label once confirmed.
  l.targets.insert(kOperandText + 0x100);
  EXPECT_EQ(object_offset_label(l.labels, l.targets, kOperandText + 0x104, l.ctx()), std::nullopt);
  // The start, not the address inside the object, is what needs confirming.
  l.analysis->confirmed_addresses.insert(kOperandText + 0x100);
  EXPECT_EQ(object_offset_label(l.labels, l.targets, kOperandText + 0x104, l.ctx()), "_L0100+4");
  l.analysis->name_filter.emplace();
  // The empty filter applies to the base name, so TABLE is refused although the address has an
  // entry.
  EXPECT_EQ(object_offset_label(l.labels, l.targets, kLoop + 0x25, l.ctx()), std::nullopt);
  // Absolute short operands try the object form first.
  l.analysis->name_filter.reset();
  l.lower = true;
  // The lower-case option reaches the short form's result, while object_offset_label returned
  // TABLE as spelled.
  EXPECT_EQ(abs_short_name(kLoop + 0x25, l.values()), "table+5");
  EXPECT_EQ(abs_short_name(kLoop + 0x20, l.values()), "table+0");
  EXPECT_EQ(abs_short_name(kOperandText + 0x200, l.values()), std::nullopt);
}

// Branches are less strict about labels than data operands, because a branch target is code by its
// use.
TEST(SymbolicValues, BranchTargetNames) {
  Listing l({sym("start", kLoop, SymbolSegment::Text)});
  const std::uint32_t target = kOperandText + 0x60;
  l.targets.insert(target);
  EXPECT_EQ(branch_target_name(kLoop, l.values()), "start");
  EXPECT_EQ(branch_target_name(target, l.values()), "_L0060");
  EXPECT_EQ(branch_target_name(kOperandText + 0x62, l.values()), std::nullopt);
  // A suppressed label target still names a branch.
  l.analysis.emplace();
  // The analysis lists neither the label nor any evidence for it. The general look-up would give
  // no name in this state.
  EXPECT_EQ(branch_target_name(target, l.values()), "_L0060");
  l.analysis->name_filter.emplace();
  // The filter is the one thing here that keeps the label from naming the branch.
  EXPECT_EQ(branch_target_name(target, l.values()), std::nullopt);
}

// The in-place form writes after what the line already holds, lowers only
// what it wrote, and leaves the line as it was when the name it found is
// refused and nothing takes its place.
TEST(SymbolicValues, BranchTargetNamesAppendInPlace) {
  const std::uint32_t label = kOperandText + 0x60;
  // Lies at offset 0xC0, so inside is at 0xC4, and its name measured from the table is table+4.
  const std::uint32_t table = kLoop + 0x80;
  const std::uint32_t inside = table + 4;
  struct Case {
    const char* what;
    std::uint32_t target;
    bool with_filter;  // an analysis whose filter admits TABLE alone
    bool lower;
    const char* line;  // empty: no name, the line unchanged
  };
  const Case cases[] = {
      {"symbol, lowered", kLoop, false, true, "BRA.S   Xstart"},
      {"label", label, false, false, "BRA.S   X_L0060"},
      {"label, lowered", label, false, true, "BRA.S   X_l0060"},
      {"no name", kOperandText + 0x62, false, false, ""},
      {"refused label, nothing else", label, true, false, ""},
      {"refused label, object in its place", inside, true, true, "BRA.S   Xtable+4"},
  };
  for (const Case& c : cases) {
    Listing l({sym("Start", kLoop, SymbolSegment::Text), sym("TABLE", table, SymbolSegment::Data)});
    // Making inside a label target forces the look-up to find a label first, have it refused by
    // the filter and then turn to the object.
    l.targets = {label, inside};
    l.lower = c.lower;
    // Set along with l.lower so that the label spelling and the requested case agree.
    l.labels.lowercase = c.lower;
    if (c.with_filter) {
      l.analysis.emplace();
      l.analysis->name_filter.emplace();
      l.analysis->name_filter->insert("TABLE");
      l.analysis->object_starts = {{inside, table}};
    }
    // The capitals in this prefix would show it if the whole line were lowered instead of the
    // added part.
    std::string out = "BRA.S   X";
    const bool named = append_branch_target_name(out, c.target, l.values());
    const std::string expected = *c.line != '\0' ? c.line : "BRA.S   X";
    EXPECT_EQ(named, *c.line != '\0') << c.what;
    EXPECT_EQ(out, expected) << c.what;
    // The prefix is 9 characters long, so the rest of the line must equal what the form that
    // returns a string gives for the same target.
    EXPECT_EQ(branch_target_name(c.target, l.values()),
              named ? Text(expected.substr(9)) : std::nullopt) << c.what;
  }
}

// The look-up takes two values, and a symbol may match either of them. Among the matches the
// position in the table decides.
TEST(SymbolicValues, SymbolForValuePrefersTheLowestTablePosition) {
  Listing l({sym("EXT", 0x40, SymbolSegment::Abs, 0x0800), sym("_T0040", kLoop, SymbolSegment::Abs),
             sym("BUF", kLoop, SymbolSegment::Data), sym("LATE", kLoop, SymbolSegment::Text)});
  const ProgramSymbol* s = symbol_for_value(l.labels, kLoop, 0x40);
  ASSERT_NE(s, nullptr);
  // EXT matches the second value, 0x40, and comes first in the table, ahead of the symbols at
  // kLoop.
  EXPECT_EQ(s->name, "EXT");
  s = symbol_for_value(l.labels, kLoop, 0x44);
  ASSERT_NE(s, nullptr);
  // With 0x44 nothing matches the second value. At kLoop the generated-looking _T0040 is passed
  // over, and BUF stands before LATE.
  EXPECT_EQ(s->name, "BUF");
  EXPECT_EQ(symbol_for_value(l.labels, kLoop + 2, 0x42), nullptr);
  ASSERT_NE(external_symbol_at(l.labels, 0x40), nullptr);
  // There are three symbols at this address, but none has the type word that EXT carries.
  EXPECT_EQ(external_symbol_at(l.labels, kLoop), nullptr);
  ASSERT_NE(symbol_registered_at(l.labels, kLoop), nullptr);
  // Returns the first symbol as registered, including the _T0040 that symbol_for_value skips.
  EXPECT_EQ(symbol_registered_at(l.labels, kLoop)->name, "_T0040");
}

// An absolute long operand may lie up to 256 bytes past its base name, against 8 for
// displacements. Calls and jumps keep the short limit.
TEST(SymbolicValues, AbsoluteLongSearchesFurtherThanDisplacements) {
  struct Case {
    const char* mnemonic;
    std::uint32_t past;
    const char* expected;
  };
  // At 257 the search ends: 0x40 plus 0x101 is 0x141, hence _T0141. For JSR, JMP and BSR, 9 bytes
  // is already too far.
  const Case cases[] = {
      {"LEA", 9, "LOOP+9"},       {"LEA", 200, "LOOP+200"}, {"MOVE.L", 256, "LOOP+256"},
      {"LEA", 257, "_T0141"},     {"JSR", 9, "_T0049"},     {"JMP", 9, "_T0049"},
      {"BSR", 9, "_T0049"},       {"PEA", 0, "LOOP"},
  };
  for (const auto& c : cases) {
    Listing l({sym("LOOP", kLoop, SymbolSegment::Text)});
    const std::uint32_t insn = kOperandText + 0x10;
    const std::uint32_t value = kLoop + c.past;
    l.line.has_relocation_info = true;
    // The address field follows the two-byte opcode word, so its relocation stands at the
    // instruction plus 2.
    l.line.relocation_positions.insert(insn + 2);
    l.line.code_addresses = {kLoop, value};
    EXPECT_EQ(abs_long_name(value, c.mnemonic, insn, 6, l.values()), Text(c.expected))
        << c.mnemonic << " " << c.past;
  }
}

TEST(SymbolicValues, AbsoluteLongFindsItsRelocationInTheSectionBytes) {
  // MOVE.L $00000044.L,$000100C8.L at kOperandText+$10 with the destination field
  // relocated.
  std::vector<std::uint8_t> section(0x20, 0);
  // The source field occupies bytes 2 to 5 and the destination bytes 6 to 9. The destination is
  // therefore not at the usual place right after the opcode, and its relocation has to be found by
  // comparing the stored values.
  const std::uint8_t insn_bytes[] = {0x23, 0xF9, 0x00, 0x00, 0x00, 0x44,
                                     0x00, 0x01, 0x00, 0xC8};
  std::copy(std::begin(insn_bytes), std::end(insn_bytes), section.begin() + 0x10);
  const std::uint32_t insn = kOperandText + 0x10;
  const std::uint32_t dest = kOperandText + 0xC8;

  Listing l({sym("LOOP", kLoop, SymbolSegment::Text)});
  l.line.has_relocation_info = true;
  l.line.relocation_positions.insert(insn + 6);
  // dest + 2 is listed as code on purpose, so that the refusal further down comes from the
  // relocated field's value and not from a missing code address.
  l.line.code_addresses = {kLoop, dest, dest + 2};
  l.analysis.emplace();
  l.analysis->section_bytes = section;
  l.analysis->section_base = kOperandText;
  l.analysis->code_addresses = {kLoop, dest};
  l.analysis->address_name_pairs.emplace(kLoop, "LOOP");
  // The distance is 0xC8 minus 0x40, which is 0x88 or 136 and within the 256-byte limit.
  EXPECT_EQ(abs_long_name(dest, "MOVE.L", insn, 10, l.values()), "LOOP+136");
  // A relocation that holds another value does not make this one address-like.
  EXPECT_EQ(abs_long_name(dest + 2, "MOVE.L", insn, 10, l.values()), std::nullopt);
  // The field must fit inside the instruction.
  EXPECT_EQ(abs_long_name(dest, "MOVE.L", insn, 8, l.values()), std::nullopt);
  // A stored value that is the address plus the section base counts too.
  std::vector<std::uint8_t> shifted = section;
  // Index 0x17 is the second byte of the destination field, which starts at 0x16. The field then
  // holds 0x100C8 plus the base 0x10000.
  shifted[0x17] = 0x02;  // $000200C8
  l.analysis->section_bytes = shifted;
  EXPECT_EQ(abs_long_name(dest, "MOVE.L", insn, 10, l.values()), "LOOP+136");
  // $000300C8 is neither the address nor the address plus one section base, so the relocation no
  // longer speaks for this operand.
  shifted[0x17] = 0x03;
  l.analysis->section_bytes = shifted;
  EXPECT_EQ(abs_long_name(dest, "MOVE.L", insn, 10, l.values()), std::nullopt);
}

// Goes through the sources of a long address name one at a time, with relocation information
// present but at first no relocated field.
TEST(SymbolicValues, AbsoluteLongNameOrder) {
  Listing l({sym("VEC", 0x70, SymbolSegment::Abs), sym("BUF", kOperandText + 0x400, SymbolSegment::Bss)});
  l.line.has_relocation_info = true;
  // JSR and JMP take the pipeline's call-target name first.
  l.labels.jump_target_names[kOperandText + 0x300] = "Handler";
  l.lower = true;
  // The mnemonic is matched in either case, and the stored name is lowered on output.
  EXPECT_EQ(abs_long_name(kOperandText + 0x300, "jsr", kOperandText, 6, l.values()), "handler");
  // The mnemonic must match in full. JSRX begins like JSR but does not get the call-target name.
  EXPECT_EQ(abs_long_name(kOperandText + 0x300, "JSRX", kOperandText, 6, l.values()), std::nullopt);
  l.lower = false;
  // Outside the code, the registered symbol names the address even when the
  // field is not relocated.
  EXPECT_EQ(abs_long_name(0x70, "MOVE.L", kOperandText, 6, l.values()), "VEC");
  EXPECT_EQ(abs_long_name(kOperandText + 0x400, "MOVE.L", kOperandText, 6, l.values()), "BUF");
  l.analysis.emplace();
  // The same Abs symbol is refused once an analysis exists, since nothing in it confirms VEC.
  EXPECT_EQ(abs_long_name(0x70, "MOVE.L", kOperandText, 6, l.values()), std::nullopt);
  l.analysis.reset();
  // A relocated code address that is a label target takes its label; not
  // relocated, it is a number.
  l.targets.insert(kOperandText + 0x500);
  l.line.code_addresses.insert(kOperandText + 0x500);
  EXPECT_EQ(abs_long_name(kOperandText + 0x500, "MOVE.L", kOperandText, 6, l.values()), std::nullopt);
  // The operand's field starts 2 bytes into the instruction. Marking it as relocated is the only
  // change between no name and _L0500.
  l.line.relocation_positions.insert(kOperandText + 2);
  EXPECT_EQ(abs_long_name(kOperandText + 0x500, "MOVE.L", kOperandText, 6, l.values()), "_L0500");
}

// Works first without a relocation, then with the immediate's field relocated, and last with an
// analysis that can withdraw a label.
TEST(SymbolicValues, ImmediateNames) {
  Listing l({sym("NULLSYM", 0, SymbolSegment::Unknown), sym("BUF", kOperandText + 0x12340, SymbolSegment::Data),
             sym("COUNT", 0x30, SymbolSegment::Abs)});
  const std::uint32_t insn = kOperandText + 0x10;
  // Zero stays a number although NULLSYM has that value. Otherwise each plain zero in a listing
  // could turn into a symbol.
  EXPECT_EQ(immediate_name(0, insn, l.values()), std::nullopt);
  EXPECT_EQ(immediate_name(0x30, insn, l.values()), "#COUNT");
  EXPECT_EQ(immediate_name(kOperandText + 0x12340, insn, l.values()), "#BUF");
  l.analysis.emplace();
  EXPECT_EQ(immediate_name(0x30, insn, l.values()), std::nullopt) << "Abs names need confirmation";
  // BUF is a Data symbol, a kind that needs no confirmation, so the empty analysis does not affect
  // it.
  EXPECT_EQ(immediate_name(kOperandText + 0x12340, insn, l.values()), "#BUF");
  l.analysis->name_filter.emplace();
  l.analysis->name_filter->insert("BUF");
  EXPECT_EQ(immediate_name(kOperandText + 0x12340, insn, l.values()), std::nullopt)
      << "listed names are not written for plain immediates";
  // Takes the filter away as well, so the relocated cases start again under the rules without an
  // analysis.
  l.analysis.reset();

  // Relocated immediates.
  l.line.relocation_positions.insert(insn + 2);
  // A relocation alone gives no name: the value matches no symbol, label target or known code
  // address.
  EXPECT_EQ(immediate_name(0x1234, insn, l.values()), std::nullopt);
  EXPECT_EQ(immediate_name(kOperandText + 0x12340, insn, l.values()), "#BUF");
  l.line.code_addresses.insert(kOperandText + 0x20040);
  // The offset is written with at least four digits and grows when needed, here to five.
  EXPECT_EQ(immediate_name(kOperandText + 0x20040, insn, l.values()), "#_T20040");
  l.line.section_name = "CODE";
  EXPECT_EQ(immediate_name(kOperandText + 0x20040, insn, l.values()), "#CODE+$20040");
  l.lower = true;
  EXPECT_EQ(immediate_name(kOperandText + 0x20040, insn, l.values()), "#code+$20040");
  EXPECT_EQ(immediate_name(kOperandText + 0x12340, insn, l.values()), "#buf");
  l.targets.insert(kOperandText + 0x30000);
  // A label target comes before the section form, even though the line has a section name.
  EXPECT_EQ(immediate_name(kOperandText + 0x30000, insn, l.values()), "#_l30000");
  // In context, a label the analysis does not list gives way to the
  // section form.
  l.targets.insert(kOperandText + 0x20040);
  l.analysis.emplace();
  EXPECT_EQ(immediate_name(kOperandText + 0x20040, insn, l.values()), "#code+$20040");
  // This address is not among the line's code addresses, so without its label there is no section
  // form to fall back on.
  EXPECT_EQ(immediate_name(kOperandText + 0x30000, insn, l.values()), std::nullopt);
  l.analysis->label_addresses.insert(kOperandText + 0x30000);
  // Both entries are needed: one lists the label, the other gives the evidence that keeps it.
  l.analysis->confirmed_addresses.insert(kOperandText + 0x30000);
  EXPECT_EQ(immediate_name(kOperandText + 0x30000, insn, l.values()), "#_l30000");
}

// The same value through the full-format writer: a relocated
// base-suppressed displacement 3 and 9 bytes past LOOP.
TEST(OperandValues, FullFormatDisplacementNames) {
  // The encoded displacement is an offset such as 0x43, while the sets hold full addresses, so the
  // text start must be added before a name can be found.
  Listing l({sym("LOOP", kLoop, SymbolSegment::Text)});
  l.line.has_relocation_info = true;
  l.line.relocation_positions.insert(kOperandText + 4);
  l.line.code_addresses = {kLoop + 3, kLoop + 9};
  struct Case {
    std::uint8_t offset;
    const char* text;
  };
  // 0x43 is 3 past LOOP and 0x49 is 9 past, beyond the 8-byte limit. 0x4A is not a listed code
  // address, so it stays an eight-digit number.
  for (const Case c : {Case{0x43, "(D0.L*4,LOOP+3.L)"}, Case{0x49, "(D0.L*4,_T0049.L)"},
                       Case{0x4A, "(D0.L*4,$0000004A.L)"}}) {
    // The extension word 0x0DB0 selects index D0.L scaled by 4, no base register and a long
    // displacement. That displacement fills bytes 4 to 7, where the relocation was placed, and its
    // last byte varies.
    const std::vector<std::uint8_t> bytes = {0x4A, 0xB0, 0x0D, 0xB0, 0x00, 0x00, 0x00, c.offset};
    const auto insn = vq::m68k::decode_instruction(bytes, kOperandText, vq::m68k::CpuModel::M68030,
                                                   vq::m68k::FpuKind::None);
    const EaContext ctx{insn, vq::m68k::CpuModel::M68030, l.values(), false};
    std::optional<std::string> text;
    ASSERT_TRUE(format_effective_address(ctx, text, 2, insn.operands[0]));
    EXPECT_EQ(text, c.text);
  }
}

// The view over the walk's bits answers as the set it stands for, at every
// address the renderer may ask: the window's ends (the window reaches one
// byte past the text, where labels also stand), either side of them,
// between members, and the ends of the address space, which only the side
// set of the bits can hold.
TEST(LabelTargetView, BitsAnswerAsTheSet) {
  // The text size. The window built from it runs from kOperandText to kOperandText + 0x100
  // inclusive.
  constexpr std::uint32_t kSize = 0x100;
  struct Case {
    const char* what;
    LabelTargets members;
  };
  const Case cases[] = {
      {"empty", {}},
      {"one member", {kOperandText + 0x40}},
      {"the window's ends", {kOperandText, kOperandText + kSize}},
      {"just outside the window", {kOperandText - 1, kOperandText + kSize + 1}},
      {"neighbours and gaps", {kOperandText + 2, kOperandText + 3, kOperandText + 4, kOperandText + 0x80, kOperandText + 0xFE}},
      {"the ends of the address space", {0, 0xFFFFFFFFu, kOperandText + 1}},
  };
  // Also asks for addresses next to the members, so that an answer shifted by one would show up.
  const std::uint32_t asked[] = {0,          1,          kOperandText - 2,  kOperandText - 1,          kOperandText,
                                 kOperandText + 1,  kOperandText + 2,  kOperandText + 3,  kOperandText + 4,          kOperandText + 5,
                                 kOperandText + 0x40, kOperandText + 0x41, kOperandText + 0x7F, kOperandText + 0x80, kOperandText + 0xFE,
                                 kOperandText + 0xFF, kOperandText + kSize, kOperandText + kSize + 1, kOperandText + kSize + 2,
                                 0x7FFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu};
  for (const Case& c : cases) {
    // The extra one makes room for a label right at the end of the text. The sum is done in 64
    // bits, so it cannot wrap.
    AddressSet bits(kOperandText, std::uint64_t{kSize} + 1);
    // Each member twice, as a walk that meets an address again inserts it.
    for (int pass = 0; pass < 2; ++pass) bits.insert(c.members.begin(), c.members.end());
    const LabelTargetView view(c.members, bits);
    // The form without bits must give the same answers from the set alone.
    const LabelTargetView set_only(c.members);
    for (const std::uint32_t a : asked) {
      EXPECT_EQ(view.contains(a), c.members.contains(a)) << c.what << " at $" << std::hex << a;
      EXPECT_EQ(set_only.contains(a), c.members.contains(a)) << c.what << " at $" << std::hex << a;
    }
  }
  // A default view holds nothing and must still be usable for a question about any address.
  const LabelTargetView none;
  for (const std::uint32_t a : asked) EXPECT_FALSE(none.contains(a)) << std::hex << a;
}

}  // namespace
}  // namespace zuviz
