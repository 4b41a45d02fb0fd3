/*
 * Checks the helpers that decide which addresses of a program get labels, under which names, and
 * which symbols count as seeds for code or strings. The tests build small symbol lists and byte
 * images, call the helpers directly and compare the outcome with addresses worked out by hand.
 * Folds that write into an AddressSet passed by the caller are compared through a sorted copy,
 * while helpers that return vectors are mostly compared in order, so their order is part of the
 * contract. The tests keep their state in locals and depend on no run order. Many inputs sit
 * exactly on a bound or one step past it, which pins whether that bound is inclusive.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "classify/boundary_scans.hpp"
#include "input/tos_loader.hpp"
#include "labels/label_selection.hpp"
#include "labels/symbol_selection.hpp"

namespace zuviz {
namespace {

// The segment comes before the global flag here, but the aggregate below takes the flag first, so
// the two must stay swapped in the initialiser. The defaults give a non-global Text symbol, the
// kind most tests need.
ProgramSymbol sym(std::string name, std::uint32_t value, SymbolSegment seg = SymbolSegment::Text,
                  bool global = false) {
  return ProgramSymbol{std::move(name), value, 0, global, seg};
}

// Callers here pass named vectors that outlive the call, so the result is usable whatever
// SymbolRefs holds of its source.
SymbolRefs refs(const std::vector<ProgramSymbol>& symbols) {
  return SymbolRefs(symbols.begin(), symbols.end());
}

// Copying into a std::set makes the comparisons independent of the order in which an AddressSet
// iterates.
std::set<std::uint32_t> sorted(const AddressSet& set) { return {set.begin(), set.end()}; }

TEST(LabelSelection, TableLabelNames) {
  const std::unordered_set<std::string> none;
  // The name is the offset from the first argument in upper-case hex, while the symbol keeps the
  // full address: 0x10010 - 0x10000 = 0x10 gives "_T0010" with value 0x10010, in the Abs segment.
  const auto a = make_table_label(0x00010000, none, 0x00010010);
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, sym("_T0010", 0x00010010, SymbolSegment::Abs));
  // Four digits are a minimum width, not a cut: offset 0x10000 needs five and yields "_T10000".
  EXPECT_EQ(make_table_label(0x00010000, none, 0x00020000)->name, "_T10000");
  // A name already taken yields no label at all; no variant of it is tried.
  const std::unordered_set<std::string> used{"_T0010"};
  EXPECT_FALSE(make_table_label(0x00010000, used, 0x00010010));
}

TEST(LabelSelection, GeneratedNameRule) {
  // Prefix and digits match in either case, even mixed. Four and six hex digits pass here, while
  // the next list shows three and seven failing, as do a non-hex digit, a missing underscore and
  // another letter after it.
  for (const char* name : {"_T00FF", "_t00ff", "_T1A2B3C", "_T00ff"}) {
    EXPECT_TRUE(is_generated_name(name)) << name;
  }
  for (const char* name : {"_T0FF", "_T00FFGG", "_T1234567", "T00FF", "_L00FF", "_T00FG"}) {
    EXPECT_FALSE(is_generated_name(name)) << name;
  }
}

// Hand-named Text symbols only: table labels and "_L" names are the
// pipeline's own, and each fold decides which of them it passes over.
TEST(LabelSelection, TextSymbolFoldsSkipGeneratedAndLNames) {
  // "Hello\0" at $100 and an ESC sequence at $108, in one image at $100.
  std::vector<std::uint8_t> bytes(0x40, 0);
  const std::string hello = "Hello";
  // The copy brings no terminator along; the zero fill of the vector ends "Hello" at $105.
  std::copy(hello.begin(), hello.end(), bytes.begin());
  bytes[8] = 0x1B;
  bytes[9] = 'E';
  bytes[10] = 'h';
  bytes[11] = 'i';
  bytes[12] = 0;
  bytes[0x20] = 0x4E;  // NOP at $120
  bytes[0x21] = 0x71;
  const CodeImage image{0x100, bytes};
  // Hand-made, "_T" and "_L" names share each of the first two addresses. The results are address
  // sets, so several accepted names at one address would still show as one entry.
  const std::vector<ProgramSymbol> symbols{
      sym("msg", 0x100),     sym("_T1234", 0x100), sym("_Lmain", 0x100), sym("esc", 0x108),
      sym("_T1235", 0x108),  sym("_Lesc", 0x108),  sym("code", 0x120),   sym("_T0020", 0x120),
      sym("data", 0x100, SymbolSegment::Data)};
  const AddressSet all{0x100, 0x108, 0x120};

  AddressSet c_strings;
  // All three addresses are in range and in `all`, so their bytes decide: $108 starts with ESC,
  // and $120 holds just two printable characters, "Nq", before a zero.
  collect_text_symbol_c_strings(symbols, 0x100, 0x140, image, all, {}, c_strings);
  EXPECT_EQ(sorted(c_strings), (std::set<std::uint32_t>{0x100}));
  AddressSet excluded_c;
  // The same call with $100 in the exclusion set loses its one result.
  collect_text_symbol_c_strings(symbols, 0x100, 0x140, image, all, {0x100}, excluded_c);
  EXPECT_TRUE(excluded_c.empty());

  // Only the generated and "_L" names stand at the VT-52 text: nothing.
  const std::vector<ProgramSymbol> only_generated{sym("_T1235", 0x108), sym("_Lesc", 0x108)};
  AddressSet vt52;
  collect_text_symbol_vt52_strings(only_generated, 0x100, 0x140, image, vt52);
  EXPECT_TRUE(vt52.empty());
  // This fold adds to the set it is given. The set is still empty after the first call, so $108
  // comes from this call, where the hand-made "esc" stands at the same text.
  collect_text_symbol_vt52_strings(symbols, 0x100, 0x140, image, vt52);
  EXPECT_EQ(sorted(vt52), (std::set<std::uint32_t>{0x108}));

  // The two folds differ on "_L" names: the first accepts "_Lmain", the plain one refuses it. Both
  // pass over "_T1234", and since `mapped` is empty, no address is ruled out by already having a
  // mapping.
  const std::vector<ProgramSymbol> lmain{sym("_Lmain", 0x100), sym("_T1234", 0x104)};
  const std::unordered_map<std::uint32_t, int> mapped;
  AddressSet unmapped, plain;
  collect_unmapped_text_symbols(refs(lmain), mapped, unmapped);
  collect_unmapped_plain_text_symbols(refs(lmain), mapped, plain);
  EXPECT_EQ(sorted(unmapped), (std::set<std::uint32_t>{0x100}));
  EXPECT_TRUE(plain.empty());

  // Code seeds: a plausible instruction, a reached address or the entry.
  const std::vector<ProgramSymbol> seeds_in{sym("code", 0x120),   sym("_T0020", 0x124),
                                            sym("zeros", 0x130),  sym("reached", 0x132),
                                            sym("entry", 0x134),  sym("D0", 0x120),
                                            sym("data", 0x120, SymbolSegment::Data)};
  AddressSet seeds;
  collect_symbol_code_seeds(seeds_in, {0x132, 0x124}, 0x134, image, vq::m68k::CpuModel::M68000,
                            vq::m68k::FpuKind::None, seeds);
  // $124 is missing although it is in the reached set, because the one symbol there has a
  // generated name.
  EXPECT_EQ(sorted(seeds), (std::set<std::uint32_t>{0x120, 0x132, 0x134}));
}

TEST(LabelSelection, KeepSymbolLabel) {
  const AddressSet x{0x110};
  const std::vector<std::uint32_t> y{0x104, 0x118};
  const AddressSet z{0x11C};
  // The bounds form a half-open range: 0x1FF is kept and 0x200 refused. An address found in x, y
  // or z is refused even when its name and segment would pass.
  const SymbolLabelFilter f{0x100, 0x200, x, y, z};
  struct Case {
    ProgramSymbol symbol;
    // "1abc" fails for starting with a digit, and "SR" because it is a register name that cannot
    // serve as a label. Both stand at 0x120, which no exclusion holds, so the name alone decides.
    bool kept;
  } cases[] = {
      {sym("start", 0x100), true},
      {sym("last", 0x1FF), true},
      {sym("at_hi", 0x200), false},
      {sym("1abc", 0x120), false},
      {sym("in_x", 0x110), false},
      {sym("in_y", 0x118), false},
      {sym("in_z", 0x11C), false},
      {sym("data", 0x120, SymbolSegment::Data), false},
      {sym("SR", 0x120), false},
  };
  for (const auto& c : cases) EXPECT_EQ(keep_symbol_label(c.symbol, f), c.kept) << c.symbol.name;
  std::vector<ProgramSymbol> all;
  for (const auto& c : cases) all.push_back(c.symbol);
  // The collector must agree with the single test and keep input order, so "start" comes first and
  // "last" second.
  const auto kept = collect_symbol_labels(all, f);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[1].name, "last");
}

TEST(LabelSelection, LabelInOwnSection) {
  TosProgram program;
  program.data_start = 0x2000;
  program.bss_start = 0x3000;
  const AddressSet text{0x1000};
  const AddressSet more{0x1008};
  const std::vector<std::uint8_t> code{0x4E, 0x71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Just the first word of the image is a NOP; the rest is zero. A Text symbol past it must
  // therefore be accepted on other evidence: 0x1004 is the entry, 0x1006 satisfies the lambda and
  // 0x1008 is in `more`.
  OwnSectionTest t{text, 0x100, 0x10, 0, 0x1004, [](std::uint32_t a) { return a == 0x1006; },
                   more, CodeImage{0x1000, code}, vq::m68k::CpuModel::M68000,
                   vq::m68k::FpuKind::None, program};
  struct Case {
    ProgramSymbol symbol;
    std::uint32_t bss_size;
    // Data and Bss ends are inclusive, so a label may stand right behind the last byte: 0x2000 +
    // 0x10 = 0x2010 is in and 0x2011 is out. A Bss size of 0 means no upper limit, which is why
    // 0x9999 passes.
    bool in;
  } cases[] = {
      {sym("b", 0x9999, SymbolSegment::Bss), 0, true},
      {sym("b", 0x3004, SymbolSegment::Bss), 4, true},
      {sym("b", 0x3005, SymbolSegment::Bss), 4, false},
      {sym("d", 0x2010, SymbolSegment::Data), 0, true},
      {sym("d", 0x2011, SymbolSegment::Data), 0, false},
      {sym("d", 0x1FFF, SymbolSegment::Data), 0, false},
      {sym("t", 0x1000), 0, true},
      {sym("t", 0x1002), 0, false},  // zero words
      {sym("t", 0x1004), 0, true},   // the entry
      {sym("t", 0x1006), 0, true},   // known code
      {sym("t", 0x1008), 0, true},
      {sym("a", 0x1000, SymbolSegment::Abs), 0, false},
  };
  for (const auto& c : cases) {
    // The one shared test object takes its Bss size from each row, so rows do not inherit the size
    // of the row before.
    t.bss_size = c.bss_size;
    EXPECT_EQ(label_in_own_section(c.symbol, t), c.in) << c.symbol.name << " " << c.symbol.value;
  }
  // No text: the entry address proves nothing.
  t.text_size = 0;
  EXPECT_FALSE(label_in_own_section(sym("t", 0x1004), t));
}

TEST(LabelSelection, NearStringStartLooks63BytesAhead) {
  // The search covers offsets 0 to 63 from the asked address, so text starting at offset 63 is
  // found and at offset 64 it is not.
  for (const std::uint32_t at : {63u, 64u}) {
    std::vector<std::uint8_t> bytes(200, 0);
    const std::string text = "Hello";
    std::copy(text.begin(), text.end(), bytes.begin() + at);
    const CodeImage view{0x1000, bytes};
    const AddressSet known;
    const NearStringTest t{known, 0x2000, view, view};
    EXPECT_EQ(is_near_string_start(t, 0x1000), at == 63) << at;
    // Below the limit only.
    const NearStringTest limited{known, 0x1000 + at, view, view};
    EXPECT_FALSE(is_near_string_start(limited, 0x1000));
  }
  const AddressSet known{0x5000};
  // Both images are empty and the limit is 0, so membership in the known set is enough for a yes
  // without any bytes.
  const NearStringTest t{known, 0, {}, {}};
  EXPECT_TRUE(is_near_string_start(t, 0x5000));
}

// With its memo the near-string test answers as without, at every address of
// images of long printable runs, texts, terminators and odd bytes, asked in
// ascending order and leaping about, below limits inside and past the image.
TEST(LabelSelection, NearStringMemoAnswersAsThePlainTest) {
  std::vector<std::uint8_t> bytes;
  // A fixed seed makes the bytes the same on each run. The unsigned multiplication wraps by
  // definition, so the sequence does not depend on the platform.
  std::uint32_t seed = 77;
  for (int i = 0; i < 900; ++i) {
    seed = seed * 1103515245u + 12345u;
    // Picks 0 to 17 of the 23 give letters 'a' to 'r', which makes long printable runs common; the
    // other five give two zeros, a newline, 0x80 and a space.
    const std::uint32_t pick = (seed >> 16) % 23;
    bytes.push_back(pick < 18 ? static_cast<std::uint8_t>('a' + pick)
                    : pick < 20 ? std::uint8_t{0}
                    : pick < 21 ? std::uint8_t{'\n'}
                    : pick < 22 ? std::uint8_t{0x80}
                                : std::uint8_t{' '});
  }
  bytes.insert(bytes.end(), 300, 'A');  // a long run without a terminator at the end
  const CodeImage view{0x1000, bytes};
  const AddressSet known{0x1010};
  std::size_t yes = 0;
  // The image has 1200 bytes and ends at 0x14B0. The limits are 0x11F4 inside it, its exact end,
  // and 0x3000 well past it.
  for (const std::uint32_t limit : {0x1000u + 500u, 0x1000u + static_cast<std::uint32_t>(bytes.size()), 0x3000u}) {
    const NearStringTest plain{known, limit, view, view};
    // The memo is new for each limit but serves all the queries below it, in both orders, so an
    // answer stored for one address must not spoil a later one.
    NearStringMemo memo(view);
    const NearStringTest fast{known, limit, view, view, &memo};
    // The same with the starts shared through an instruction-start memo
    // that already holds a table of other bytes: that table stays, and these
    // bytes get their own.
    InsnStartMemo insn_memo;
    // This table has the same base and length as the image and differs in its bytes alone, so a
    // lookup matching on base and size would hand out the wrong starts.
    const std::vector<std::uint8_t> other(bytes.size(), 'x');
    (void)shared_text_starts(insn_memo, view.base, other);
    NearStringMemo shared(view, shared_probable_starts(insn_memo, view.base, view.bytes));
    // The stored table still points at the data of `other`, so asking for the starts of the image
    // did not replace it.
    EXPECT_EQ(insn_memo.text_starts->data, other.data());
    const NearStringTest from_memo{known, limit, view, view, &shared};
    for (std::uint32_t step = 0; step < 2 * bytes.size(); ++step) {
      // The first 1200 steps ascend from 16 bytes below the image. The next 1200 jump by 37 modulo
      // 1240, and as 37 and 1240 share no factor no address repeats among them; they can reach
      // 0x14C7, past the end.
      const std::uint32_t a = step < bytes.size() ? 0x0FF0 + step
                                                  : 0x0FF0 + (step * 37) % static_cast<std::uint32_t>(bytes.size() + 40);
      const bool expected = is_near_string_start(plain, a);
      yes += expected ? 1 : 0;
      EXPECT_EQ(is_near_string_start(fast, a), expected) << fmt::format("${:X} below ${:X}", a, limit);
      EXPECT_EQ(is_near_string_start(from_memo, a), expected) << fmt::format("${:X} below ${:X}", a, limit);
    }
  }
  // Agreement would prove little if all answers were no, so a good share of the 7200 queries must
  // be yes.
  EXPECT_GT(yes, 500u);
}

TEST(LabelSelection, ClaimFilter) {
  const std::vector<ProgramSymbol> symbols{sym("main", 0x100), sym("other", 0x100),
                                           sym("free", 0x200)};
  // An inactive filter passes all three symbols, whatever its claims say.
  ClaimFilter filter{false, {0x100}, {{"main", 0x100}}};
  EXPECT_EQ(collect_claimed_symbols(refs(symbols), filter).size(), 3u);
  filter.active = true;
  // With the filter active, a claimed address admits just the name that claims it: "main" stays at
  // 0x100 and "other" goes. Nobody claims 0x200, so "free" passes.
  EXPECT_EQ(collect_claimed_symbols(refs(symbols), filter),
            (std::vector<NamedAddress>{{"main", 0x100}, {"free", 0x200}}));
  struct Label {
    std::string name;
    std::uint32_t address;
  };
  const std::vector<Label> labels{{"other", 0x100}, {"main", 0x100}};
  // The label version works on any record with a name and an address and follows the same rule,
  // here with the losing name first.
  const auto kept = collect_claimed_labels<Label>(labels, filter);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].name, "main");
}

TEST(LabelSelection, TableLabelCandidates) {
  const AddressSet labelled{0x10020};
  const std::set<std::uint32_t> ordered{0x10100, 0x10040};
  const std::unordered_set<std::string> used{"_T0030"};
  // 0x10010 and 0x10104 get labels. 0x0FFF0 lies below the base, 0x10020 is labelled already, the
  // name for 0x10030 is taken, and 0x10040 and 0x10100 are in `ordered`. 0x10104 shows that lying
  // past 0x10100 is no bar.
  const std::vector<std::uint32_t> candidates{0x10010, 0x0FFF0, 0x10020, 0x10030,
                                              0x10100, 0x10040, 0x10104};
  const auto labels =
      collect_table_labels(candidates, 0x10000, labelled, 0x10000, 0x10100, ordered, used);
  std::vector<std::string> names;
  for (const auto& l : labels) names.push_back(l.name);
  EXPECT_EQ(names, (std::vector<std::string>{"_T0010", "_T0104"}));
}

TEST(LabelSelection, SmallMappingsAndRanges) {
  const std::vector<std::uint8_t> bytes{0x00, 0x00, 0x01, 0x00, 0xAA};
  const CodeImage view{0x1000, bytes};
  // The long is big-endian and relative to the image base: 0x100 + 0x1000 = 0x1100. At 0x1002
  // three bytes remain where four are needed, and 0x0FFF lies before the image, so both give
  // nothing.
  EXPECT_EQ(read_relocated_long(view, 0x1000), 0x1100u);
  EXPECT_FALSE(read_relocated_long(view, 0x1002));
  EXPECT_FALSE(read_relocated_long(view, 0x0FFF));
  // Equal ends make an empty range, which is reported as no range.
  EXPECT_FALSE(make_range(4, 4));
  EXPECT_TRUE(bit_set_msb_first(0x80, 8));
  // Swapping the bytes of 0x0100 gives 0x0001, whose bit 0 is set; unswapped, bit 0 is clear.
  EXPECT_TRUE(bit_set_in_word_swapped(0x0100, 0));
  EXPECT_FALSE(bit_set_in_word(0x0100, 0));

  const std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges{{0x10, 0x20}, {0x30, 0x40}};
  struct Case {
    std::uint32_t a;
    bool outside;
  } cases[] = {{0x0F, true}, {0x10, false}, {0x1F, false}, {0x20, true}, {0x35, false},
               {0x40, true}};
  // Each range includes its first address and excludes its end, so 0x10 is inside while 0x20 and
  // 0x40 are outside.
  for (const auto& c : cases) EXPECT_EQ(outside_sorted_ranges(ranges, c.a), c.outside) << c.a;
  // In 32 bits 0xFFFFFFF0 + 0x20 wraps round to 0x10.
  EXPECT_FALSE(in_sized_range(0xFFFFFFF0, 0x20, 0x10));

  // The relocation target fold skips a long that would end past the file.
  std::vector<std::uint8_t> file(28 + 8, 0);
  // The program bytes start behind a 28-byte header, so this makes the long at 0x10000 equal 4.
  file[28 + 3] = 0x04;
  AddressSet targets;
  const std::vector<std::uint32_t> relocs{0x10000, 0x10006, 0x0FFFC};
  collect_relocation_targets(relocs, 0x10000, file, targets);
  // 4 + 0x10000 gives 0x10004. The relocation at 0x10006 would need bytes 6 to 9 of eight, and
  // 0x0FFFC lies before the base, so neither adds a target.
  EXPECT_EQ(sorted(targets), (std::set<std::uint32_t>{0x10004}));
}

TEST(LabelSelection, TextSymbolLabelWalk) {
  const std::vector<ProgramSymbol> symbols{sym("good", 0x100),  sym("_T0100", 0x100),
                                           sym("1bad", 0x100),  sym("noref", 0x104),
                                           sym("inref", 0x108), sym("high", 0x200),
                                           sym("second", 0x100)};
  const AddressSet a{0x100, 0x104, 0x108, 0x200};
  const ReferrerTable referrers{{0x100, {0x50}}, {0x108, {0x60}}, {0x200, {0x50}}};
  const AddressSet excluded{0x60};
  const AddressSet empty;
  // A label needs a valid, not generated name, an address below 0x200 and a referrer that is not
  // excluded. "noref" has no referrer, the one of "inref" is the excluded 0x60, and "high" stands
  // on the end bound.
  const TextSymbolLabelFilter f{0x100, 0x200, a, a, referrers, excluded, empty, empty, empty};
  // Two good names at one address are both kept, in symbol order.
  EXPECT_EQ(collect_text_symbol_labels(symbols, f),
            (std::vector<NamedAddress>{{"good", 0x100}, {"second", 0x100}}));
  const std::vector<ProgramSymbol> mixed{sym("t", 1), sym("u", 2, SymbolSegment::Unknown),
                                         sym("SR", 3, SymbolSegment::Abs),
                                         sym("a", 4, SymbolSegment::Abs)};
  // A cursor over the symbols: each call goes on from where the last stopped, passing over the
  // Text symbol and the register name, and reports the end with an empty result.
  OtherSymbolLabels others(mixed);
  EXPECT_EQ(others.next_other_symbol_label(), (NamedAddress{"u", 2}));
  EXPECT_EQ(others.next_other_symbol_label(), (NamedAddress{"a", 4}));
  EXPECT_FALSE(others.next_other_symbol_label());
}

TEST(SymbolSelection, GeneratedNamesAndMemberSpans) {
  const std::vector<ProgramSymbol> symbols{sym("_T1A2B", 0x104), sym("_T1A2", 0x108),
                                           sym("name", 0x10C), sym("data", 0x10C, SymbolSegment::Data)};
  // "_T1A2" has just three digits and so counts as an ordinary name. The generated symbol comes
  // back in the Abs segment with its value unchanged.
  const auto generated = generated_text_symbols(symbols);
  ASSERT_EQ(generated.size(), 1u);
  EXPECT_EQ(generated[0], sym("_T1A2B", 0x104, SymbolSegment::Abs));
  const std::vector<std::uint32_t> boundaries{0x100, 0x200};
  const AddressSet members{0x100};
  // The boundaries split the range at 0x200, and the member 0x100 stands for the span up to there.
  // 0x104 is left out for its generated name, and the Data symbol does not add 0x10C a second
  // time.
  EXPECT_EQ(text_symbols_in_member_spans(symbols, {}, 0x100, 0x300, boundaries, members),
            (std::vector<std::uint32_t>{0x108, 0x10C}));
  // 0x108 is excluded by the set, and 0x10C equals the end of the range, which is exclusive.
  EXPECT_EQ(text_symbols_in_member_spans(symbols, {0x108}, 0x100, 0x10C, boundaries, members),
            (std::vector<std::uint32_t>{}));
}

TEST(SymbolSelection, SectionRelativeAndWindow) {
  const std::vector<ProgramSymbol> symbols{sym("keep", 0x5000, SymbolSegment::Abs),
                                           sym("shift", 0x5000, SymbolSegment::Abs),
                                           sym("text", 0x5010), sym("SP", 0x5000)};
  const std::unordered_set<std::string> n{"keep", "text"};
  // Being listed in `n` spares an Abs symbol from the shift: "keep" stays 0x5000 while "shift"
  // becomes 0x4000. "text" is listed too but still moves to 0x4010, and "SP" is dropped as a
  // register name.
  const auto rel = section_relative_symbols(refs(symbols), n, 0x1000);
  ASSERT_EQ(rel.size(), 3u);
  EXPECT_EQ(rel[0].value, 0x5000u);
  EXPECT_EQ(rel[1].value, 0x4000u);
  EXPECT_EQ(rel[2].value, 0x4010u);

  const std::vector<ProgramSymbol> data{sym("lo", 0x2000, SymbolSegment::Data),
                                        sym("hi", 0x2100, SymbolSegment::Data),
                                        sym("past", 0x2101, SymbolSegment::Data),
                                        sym("far", 0x2080, SymbolSegment::Data)};
  // Both ends of the window count, so 0x2100 is in and 0x2101 is out. Results are offsets from
  // 0x2000 in symbol order, not sorted by address.
  EXPECT_EQ(data_symbols_in_window(data, 0x2000, 0x2100, 0x2000, 0x100),
            (std::vector<std::pair<std::uint32_t, std::string>>{
                {0, "lo"}, {0x100, "hi"}, {0x80, "far"}}));
  // The last argument is the largest offset allowed: 0xFF drops "hi" at 0x100.
  EXPECT_EQ(data_symbols_in_window(data, 0x2000, 0x2100, 0x2000, 0xFF).size(), 2u);
}

TEST(SymbolSelection, VersionMaskNames) {
  const std::vector<std::uint8_t> all{0, 1, 2, 3, 4};
  // Each listed number is a bit position in the mask: 0x05 has bits 0 and 2 set, 0x10 has bit 4.
  EXPECT_EQ(version_mask_names(all, 0x05), (std::vector<std::string_view>{"3.50", "3.60"}));
  EXPECT_EQ(version_mask_names(all, 0x10), (std::vector<std::string_view>{"3.6TTB"}));
  EXPECT_TRUE(version_mask_names(all, 0).empty());
}

TEST(SymbolSelection, OtherSelections) {
  const std::vector<ProgramSymbol> symbols{
      sym("g", 0x100, SymbolSegment::Text, true), sym("l", 0x104),
      sym("d", 0x2000, SymbolSegment::Data, true), sym("b", 0x3000, SymbolSegment::Bss, true),
      sym("u", 0x10, SymbolSegment::Unknown), sym("a", 0x20, SymbolSegment::Abs),
      sym("d2", 0x2000, SymbolSegment::Data)};
  // "l" is Text but not global, while "d" and "b" are global but not Text, so "g" alone remains.
  EXPECT_EQ(flagged_text_symbols(symbols), (std::vector<FlaggedSymbol>{{"g", 0x100, true}}));
  EXPECT_EQ(data_symbol_names_at(symbols, 0x2000), (std::vector<std::string>{"d", "d2"}));
  EXPECT_EQ(symbols_of_other_kinds(symbols).size(), 2u);
  const auto outside = symbols_outside_set(symbols, {0x100, 0x104, 0x2000, 0x3000});
  ASSERT_EQ(outside.size(), 2u);
  // An Unknown symbol comes out as Abs, with its value kept.
  EXPECT_EQ(outside[0], sym("u", 0x10, SymbolSegment::Abs));
  // The extra seeds are appended after the Text values without sorting, so 0x50 comes last.
  EXPECT_EQ(text_symbol_seeds(symbols, {0x50}), (std::vector<std::uint32_t>{0x100, 0x104, 0x50}));
  struct Rec {
    std::string name;
    bool global;
  };
  const std::vector<Rec> r2{{"x", true}, {"y", false}};
  const std::unordered_set<std::string> n2{"x", "y"};
  // Global Data and Bss symbols come first, then global records whose name is in the set. "d2" and
  // "y" are not global, and "g" is Text.
  EXPECT_EQ(exportable_data_names<Rec>(symbols, r2, n2, std::span<const Rec>{}, n2),
            (std::vector<std::string>{"d", "b", "x"}));

  const std::map<std::uint8_t, std::uint64_t> values{{1, 10}, {2, 20}, {3, 30}, {9, 90}};
  const std::map<std::uint8_t, std::uint32_t> counts{{3, 2}, {2, 1}, {9, 5}};
  // Key 1 has no count and comes out tagged 2; key 3, counted twice, is tagged 1. Key 2, whose
  // count equals the second argument, is left out, and so is key 9.
  EXPECT_EQ(tagged_small_keys(values, 1, counts, [](std::uint32_t c) { return c; }),
            (std::vector<TaggedKey>{{2, 1, 10}, {1, 3, 30}}));
}

}  // namespace
}  // namespace zuviz
