// The exact tests the analysis steps apply to address lists, symbols,
// relocations, catalogue names and library signatures.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "crt/lib_signatures.hpp"
#include "input/pipeline_predicates.hpp"
#include "input/sniff.hpp"

namespace zuviz {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kCandidate = 0x1000;

// Copies in the set's own iteration order, so comparing with the ascending lists below checks that
// order as well as the contents.
std::vector<std::uint32_t> members(const AddressSet& set) { return {set.begin(), set.end()}; }

ProgramSymbol sym(std::string name, std::uint32_t value, SymbolSegment segment = SymbolSegment::Text) {
  return ProgramSymbol{.name = std::move(name), .value = value, .segment = segment};
}

// The candidate at the base, asked about the section's bytes, as a plain
// candidate, a key of the map, guarded or excluded as each case says.
TEST(FindZeroImmediateRuns, RunShapesAndTheGuard) {
  // The guarded cases show the order of the rules. A guarded address passes only as a key of the
  // map, with a zero first word, and when absent from the second exclusion set. Without the guard
  // neither exclusion set matters, as the last case shows.
  struct Case {
    const char* what;
    Bytes bytes;
    std::uint64_t min_run;
    bool from_map;
    bool guarded;
    bool excluded_too;
    bool added;
  };
  // Three entries of different length: ORI.L in six bytes, ANDI.W in four and EORI.B in four. The
  // byte form ignores its third byte, so the 0x7F does no harm, and the run reaches exactly the
  // minimum of 3.
  const Bytes long_run = {0x00, 0x80, 0, 0, 0, 0, 0x02, 0x41, 0, 0, 0x0A, 0x03, 0x7F, 0x00};
  const Case cases[] = {
      {"byte entry then word entry", {0, 0, 0, 0, 0x00, 0x40, 0, 0}, 2, false, false, false, true},
      {"first entry's fourth byte set", {0, 0, 0, 1, 0x00, 0x40, 0, 0}, 2, false, false, false, false},
      {"one entry short of the minimum", {0, 0, 0, 0, 0x4E, 0x75}, 2, false, false, false, false},
      {"ORI.L #0 in six bytes", {0x00, 0x80, 0, 0, 0, 0}, 1, false, false, false, true},
      {"ORI.L cut by the section end", {0x00, 0x80, 0, 0}, 1, false, false, false, false},
      {"ORI, ANDI and EORI of each size", long_run, 3, false, false, false, true},
      {"address register is no entry", {0x00, 0x08, 0, 0}, 1, false, false, false, false},
      {"word form needs its third byte zero", {0x02, 0x40, 0x01, 0}, 1, false, false, false, false},
      {"a minimum of 0 adds nothing", {0, 0, 0, 0}, 0, false, false, false, false},
      {"guarded, not a key of the map", long_run, 1, false, true, false, false},
      {"guarded key, zero word", {0, 0, 0, 0, 0, 0, 0, 0}, 2, true, true, false, true},
      {"guarded key, first word not zero", long_run, 1, true, true, false, false},
      {"guarded key in the second exclusion set", {0, 0, 0, 0}, 1, true, true, true, false},
      {"unguarded key of the map", {0x0A, 0x40, 0, 0}, 1, true, false, true, true},
  };
  for (const Case& c : cases) {
    AddressSet candidates, guarded, excluded, excluded_too, out;
    std::set<std::uint32_t> map_keys;
    (c.from_map ? static_cast<void>(map_keys.insert(kCandidate)) : static_cast<void>(candidates.insert(kCandidate)));
    if (c.guarded) guarded.insert(kCandidate);
    if (c.excluded_too) excluded_too.insert(kCandidate);
    // The candidates double as the first exclusion set, so a guarded address that is only a
    // candidate is refused. The designated members must stay in the order in which the struct
    // declares them.
    find_zero_immediate_runs({.candidates = candidates, .map_keys = map_keys, .guarded = guarded,
                              .excluded = candidates, .excluded_too = excluded_too,
                              .section = c.bytes, .base = kCandidate, .min_run = c.min_run},
                             out);
    EXPECT_EQ(out.contains(kCandidate), c.added) << c.what;
    // The size check catches addresses added besides the candidate, which the lookup above would
    // miss.
    EXPECT_EQ(out.size(), c.added ? 1U : 0U) << c.what;
  }
}

// A guarded candidate that is also a plain candidate is in the first
// exclusion set, so only the map lets it through; addresses outside the
// section have no bytes.
TEST(FindZeroImmediateRuns, GuardedPlainCandidateAndOutsideAddresses) {
  const Bytes bytes = {0, 0, 0, 0, 0, 0, 0, 0};
  // The section covers eight bytes, so kCandidate + 8 is the first address past it and kCandidate
  // - 4 lies before it.
  AddressSet candidates{kCandidate, kCandidate - 4, kCandidate + 8}, guarded{kCandidate}, none, out;
  const std::set<std::uint32_t> map_keys = {kCandidate + 4, 0x10};
  find_zero_immediate_runs({.candidates = candidates, .map_keys = map_keys, .guarded = guarded,
                            .excluded = candidates, .excluded_too = none, .section = bytes,
                            .base = kCandidate, .min_run = 1},
                           out);
  // At +4 four zero bytes remain, exactly one entry, which meets min_run 1. That address is
  // unguarded, so being a key of the map is enough.
  EXPECT_EQ(members(out), (std::vector<std::uint32_t>{kCandidate + 4}));
}

TEST(CollectRelocationTargets, LongsInsideTheImage) {
  constexpr std::uint32_t kText = 0x10000;
  // Header, then 8 bytes of text and 4 of data: longs at text +0, +4, +8.
  Bytes file(28 + 12, 0);
  // Writes big-endian, highest byte first, behind the 28-byte header: 0x20 becomes 00 00 00 20.
  const auto put_long = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) file[28 + at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  };
  put_long(0, 0x20);
  // Adding the text start in 32 bits gives 0xFFF0, below the program. The target is still
  // collected, since only the place of the long has to lie inside the image, not the address it
  // yields.
  put_long(4, 0xFFFFFFF0);
  put_long(8, 0x40);
  // The image has 12 bytes, so a long at +10 would need two more than there are.
  const std::vector<std::uint32_t> relocs = {kText, kText + 4, kText + 8, kText + 10, kText - 2};
  AddressSet out;
  collect_relocation_targets(relocs, kText, file, out);
  // +4 wraps; +8 lies past the text but in the image; +10 ends past the
  // image; one below the text start wraps to a huge offset.
  EXPECT_EQ(members(out), (std::vector<std::uint32_t>{kText - 0x10, kText + 0x20, kText + 0x40}));
}

// Folding drops _L0010 and loop.1 but keeps _T00A4, so a leading underscore alone does not make a
// name reserved. Data and BSS symbols stay in the first set, while the second takes nothing from
// buf.
TEST(SymbolAddressFolds, ReservedNamesAndTextSegment) {
  const std::vector<ProgramSymbol> a = {sym("main", 0x100), sym("_L0010", 0x110), sym("buf", 0x200, SymbolSegment::Data)};
  const std::vector<ProgramSymbol> b = {sym("_T00A4", 0x120), sym("loop.1", 0x130)};
  const std::vector<ProgramSymbol> c = {sym("end", 0x300, SymbolSegment::Bss)};
  AddressSet unreserved;
  collect_unreserved_symbol_addresses(a, b, c, unreserved);
  EXPECT_EQ(members(unreserved), (std::vector<std::uint32_t>{0x100, 0x120, 0x200, 0x300}));

  AddressSet text;
  // The extra addresses join the symbols' own: 0x50 comes from the list alone, and 0x100 comes
  // from both and appears once.
  collect_text_symbol_addresses(a, {0x50, 0x100}, text);
  EXPECT_EQ(members(text), (std::vector<std::uint32_t>{0x50, 0x100}));
}

TEST(LongestNamedPrefix, WholeNameOrNameThenSpaceParenthesis) {
  struct Entry {
    std::optional<std::string> name;
  };
  // The entry without a name must be skipped. SPR is a prefix of the SPRITE texts but is not
  // followed by a blank and parenthesis, so it must not be picked.
  const std::vector<Entry> first = {{"SPRITE"}, {std::nullopt}, {"SPR"}};
  const std::vector<Entry> second = {{"SPRITE OFF"}, {"SPRITE ON"}};
  // The explicit reference return matters: a deduced return type would copy the string, and the
  // name handed back could then not point into the entry.
  const auto name_of = [](const Entry& e) -> const std::optional<std::string>& { return e.name; };
  struct Case {
    const char* text;
    std::optional<std::string> picked;
  };
  const Case cases[] = {
      {"SPRITE OFF (1,2)", "SPRITE OFF"},
      {"SPRITE OFF", "SPRITE OFF"},
      {"SPRITE (3)", "SPRITE"},
      {"SPRITEX", std::nullopt},
      {"SPRITE(", std::nullopt},
      {"SPRITE ", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<NamedPrefix> got = longest_named_prefix(first, second, name_of, c.text);
    ASSERT_EQ(got.has_value(), c.picked.has_value()) << c.text;
    if (got) {
      EXPECT_EQ(got->name, *c.picked) << c.text;
      EXPECT_EQ(got->length, c.picked->size()) << c.text;
    }
  }
  // Equal lengths: the later entry wins; a longer best so far stays.
  const std::vector<Entry> twins = {{"AB"}, {"AB"}};
  const auto got = longest_named_prefix(twins, std::vector<Entry>{}, name_of, "AB");
  ASSERT_TRUE(got);
  // The twins have equal text, so only the address of the characters tells which entry won.
  EXPECT_EQ(got->name.data(), twins[1].name->data());
  // The last argument is the best match of an earlier search. Its length 6 beats the 2 of AB, so
  // it is returned unchanged even though AB fits the text.
  const auto kept = longest_named_prefix(twins, twins, name_of, "AB (1)", NamedPrefix{"ABCDEF", 6});
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->name, "ABCDEF");
}

LibrarySignature signature(std::string name, SignatureFamily family, Bytes pattern, Bytes mask,
                           std::size_t min_length = 0, std::string category = "routine") {
  LibrarySignature s;
  s.name = std::move(name);
  s.family = family;
  s.pattern = std::move(pattern);
  s.mask = std::move(mask);
  s.min_length = min_length;
  s.category = std::move(category);
  return s;
}

// The candidates object remembers how far the walk has come, so repeated calls give successive
// matches until null ends the loop. A fresh object is built here so that each call starts at the
// beginning.
std::vector<std::string> all_matches(std::span<const LibrarySignature* const> indexed,
                                     std::span<const LibrarySignature* const> unindexed, const Bytes& code,
                                     bool c_libraries, bool gfa) {
  SignatureCandidates candidates{.indexed = indexed, .unindexed = unindexed};
  std::vector<std::string> out;
  while (const LibrarySignature* s = find_matching_signature(candidates, code, c_libraries, gfa)) {
    out.push_back(s->name);
  }
  return out;
}

TEST(FindMatchingSignature, IndexedThenUnindexedAndNeverData) {
  // The zero mask byte makes the third position free, which is why 0x55 in the code still matches.
  const LibrarySignature strlen_sig = signature("strlen", SignatureFamily::CLibrary, {0x20, 0x6F, 0x00, 0x04}, {0xFF, 0xFF, 0x00, 0xFF});
  // The bytes match the code, so only the data category keeps this one out of the results.
  const LibrarySignature table = signature("ctype", SignatureFamily::CLibrary, {0x20, 0x6F}, {0xFF, 0xFF}, 0, "data");
  const LibrarySignature gfa = signature("gfa_hidem", SignatureFamily::GfaBasic, {0x20, 0x6F}, {0xFF, 0xFF});
  // The single pattern byte fits both inputs; min_length 8 rejects the five-byte one and admits
  // the eight-byte one.
  const LibrarySignature long_min = signature("needs_eight", SignatureFamily::CLibrary, {0x20}, {0xFF}, 8);
  // A mask shorter than the pattern compares the rest whole.
  const LibrarySignature short_mask = signature("short_mask", SignatureFamily::CLibrary, {0x20, 0x6F, 0x12}, {0x00});
  const LibrarySignature long_pattern = signature("too_long", SignatureFamily::CLibrary, {0x20, 0x6F, 0, 0, 0, 0}, {0xFF});
  const LibrarySignature* indexed[] = {&strlen_sig, &table, &gfa, &long_min};
  // The null entry checks that the walk steps over it instead of reading through it.
  const LibrarySignature* unindexed[] = {&short_mask, &long_pattern, nullptr};

  const Bytes code = {0x20, 0x6F, 0x55, 0x04, 0x4E};
  EXPECT_EQ(all_matches(indexed, unindexed, code, true, true), (std::vector<std::string>{"strlen", "gfa_hidem"}));
  EXPECT_EQ(all_matches(indexed, unindexed, code, false, true), (std::vector<std::string>{"gfa_hidem"}));
  EXPECT_EQ(all_matches(indexed, unindexed, code, true, false), (std::vector<std::string>{"strlen"}));
  const Bytes eight = {0x20, 0x6F, 0x12, 0x04, 0, 0, 0, 0};
  EXPECT_EQ(all_matches(indexed, unindexed, eight, true, false),
            (std::vector<std::string>{"strlen", "needs_eight", "short_mask"}));
  // Three bytes cover the two-byte GFA pattern, yet nothing is returned, so code this short is
  // refused whatever the pattern length.
  EXPECT_TRUE(all_matches(indexed, unindexed, {0x20, 0x6F, 0x00}, true, true).empty());

  // The walk resumes after the last answer and stays exhausted.
  SignatureCandidates walk{.indexed = indexed, .unindexed = unindexed};
  // Comparing addresses shows that the caller gets the stored signature itself. table lies between
  // these two answers and is passed over.
  EXPECT_EQ(find_matching_signature(walk, code, true, true), &strlen_sig);
  EXPECT_EQ(find_matching_signature(walk, code, true, true), &gfa);
  EXPECT_EQ(find_matching_signature(walk, code, true, true), nullptr);
  EXPECT_EQ(find_matching_signature(walk, code, true, true), nullptr);
}

TEST(LooksLikeCpxImage, LengthHeaderAndIdentifier) {
  // Builds an image whose first word and four bytes from offset 4 vary by case. It needs at least
  // eight bytes, since those writes are unchecked.
  const auto image = [](std::size_t n, std::uint16_t word0, std::uint8_t id) {
    Bytes b(n, 0);
    b[0] = static_cast<std::uint8_t>(word0 >> 8);
    b[1] = static_cast<std::uint8_t>(word0);
    for (std::size_t i = 4; i < 8; ++i) b[i] = id;
    // Places the program header word 0x601A behind the first 512 bytes, and only when both of its
    // bytes fit.
    if (n >= 514) {
      b[512] = 0x60;
      b[513] = 0x1A;
    }
    return b;
  };
  // A first word of 0x0100 passes with an unprintable identifier, whereas 0x1234 passes with
  // letters and fails with 0x7F.
  EXPECT_TRUE(looks_like_cpx_image(image(540, 0x0100, 0x01)));
  EXPECT_TRUE(looks_like_cpx_image(image(540, 0x1234, 'A')));
  EXPECT_FALSE(looks_like_cpx_image(image(540, 0x0101, 0x01)));
  EXPECT_FALSE(looks_like_cpx_image(image(540, 0x1234, 0x7F)));
  // The smallest length is 512 plus a 28-byte program header, so 539 is one byte short.
  EXPECT_FALSE(looks_like_cpx_image(image(539, 0x0000, 0x00)));
  Bytes no_header = image(540, 0x0000, 0x00);
  no_header[513] = 0x1B;
  EXPECT_FALSE(looks_like_cpx_image(no_header));
}

}  // namespace
}  // namespace zuviz
