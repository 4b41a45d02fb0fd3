// The address-set filters, builders and resumable searches of the pipeline.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "classify/data_items.hpp"
#include "core/address_set.hpp"
#include "classify/address_sets.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {
namespace {

namespace m = vq::m68k;
using Bytes = std::vector<std::uint8_t>;
using Addresses = std::vector<std::uint32_t>;

// The parameter is a copy, so a list built on the spot from a set can be passed in and compares in
// ascending order, whatever order the set yields.
Addresses sorted(Addresses a) {
  std::sort(a.begin(), a.end());
  return a;
}

// Copies the whole view, so NUL bytes inside it are kept as long as the view was made with an
// explicit length.
Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(AddressSetFilters, NotInSetAbsOrRel) {
  // The set mixes an address above the base with a small value below it. 0x10 is rejected through
  // 0x1000 + 0x10 = 0x1010. 0x1020 is kept although 0x1020 - 0x1000 = 0x20 is a member, which
  // shows that the base is added to small values but not subtracted from large ones.
  const AddressSet set = {0x1010, 0x20};
  struct Case {
    std::uint32_t v;
    bool kept;
  };
  for (const auto& c : std::vector<Case>{
           {0x20, false},    // in the set itself
           {0x10, false},    // below the base, and base + v is in the set
           {0x30, true},     // below the base, neither form is in the set
           {0x1010, false},  // an address in the set
           {0x1020, true},   // at or above the base only the value itself counts
       }) {
    EXPECT_EQ(not_in_set_abs_or_rel(0x1000, set, c.v), c.kept) << std::hex << c.v;
  }
}

TEST(AddressSetFilters, InMemberSpan) {
  // The boundaries cut the range up to 0x380 into pieces, and an address belongs to the piece of
  // the nearest boundary at or below it. 0x2FF falls to 0x200, which is no member, while 0x1FF
  // falls to 0x100, which is.
  const Addresses boundaries = {0x100, 0x200, 0x300};
  const AddressSet members = {0x100, 0x300};
  struct Case {
    std::uint32_t a;
    bool inside;
  };
  for (const auto& c : std::vector<Case>{
           {0x0FF, false},  // below every boundary
           {0x100, true},
           {0x1FF, true},
           {0x200, false},  // the piece of a boundary that is no member
           {0x2FF, false},
           {0x300, true},
           {0x37F, true},
           {0x380, false},  // the last piece ends at the end value
       }) {
    EXPECT_EQ(in_member_span(boundaries, members, 0x380, c.a), c.inside) << std::hex << c.a;
  }
  // Without boundaries there are no pieces, so even an address that is itself a member lies in
  // none.
  EXPECT_FALSE(in_member_span({}, members, 0x380, 0x100));
}

TEST(AddressSetFilters, RecordFilters) {
  struct Ref {
    std::uint32_t address;
  };
  const std::vector<Ref> records = {{0x10}, {0x20}, {0x30}, {0x40}};
  // 0x20 shares the referrer 0x100 with 0x10 and is lost only through its second one, so a single
  // excluded referrer is enough. 0x30 has an entry with an empty list, which counts as no
  // referrer. The referrer of 0x40 is not excluded, so only the set of taken addresses can drop
  // it.
  const ReferrerMap referrers = {{0x10, {0x100}}, {0x20, {0x100, 0x200}}, {0x30, {}},
                                 {0x40, {0x300}}};
  const auto kept = records_referred_only_from_outside<Ref>(
      records, [](const Ref& r) { return r.address; }, AddressSet{0x40}, referrers,
      AddressSet{0x200});
  // 0x20 has a referrer in the excluded set, 0x30 has none, 0x40 is taken.
  ASSERT_EQ(kept.size(), 1u);
  // The size is asserted first because reading element 0 of an empty list would be undefined.
  EXPECT_EQ(kept[0].address, 0x10u);
}

// Items with a fixed end, so that the spans show only the merge rule.
struct FixedItems {
  // Maps the start of each item to its end.
  std::map<std::uint32_t, std::uint32_t> ends;
  // The context points into this object, so the object must outlive every use of the context that
  // is returned.
  DataItemContext context() const {
    DataItemContext c;
    c.fixed_ends = &ends;
    c.base = 0;
    c.end = 0x10000;
    return c;
  }
};

TEST(CollectDataItemExtents, MergesOverlappingAndTouchingSpans) {
  struct Case {
    std::string_view what;
    std::map<std::uint32_t, std::uint32_t> ends;
    std::vector<AddressSpan> spans;
  };
  // Spans merge when they touch or overlap: an end of 0x102 meets a start of 0x102, but a start of
  // 0x104 leaves a gap. An end that is not above its start is replaced by start + 2, so 0x200 with
  // end 0x1F0 gives 0x200 to 0x202.
  const std::vector<Case> cases = {
      {"the first item ends where the second starts", {{0x100, 0x102}, {0x102, 0x108}},
       {{0x100, 0x108}}},
      {"two word items apart", {{0x100, 0x102}, {0x104, 0x106}}, {{0x100, 0x102}, {0x104, 0x106}}},
      {"an end at or below the start still covers a word", {{0x100, 0x100}, {0x200, 0x1F0}},
       {{0x100, 0x102}, {0x200, 0x202}}},
      {"an item inside another", {{0x100, 0x140}, {0x110, 0x120}}, {{0x100, 0x140}}},
  };
  for (const auto& c : cases) {
    const FixedItems items{c.ends};
    AddressSet starts;
    // The starts are the keys of the same map, so each item looked up has a fixed end.
    for (const auto& entry : c.ends) starts.insert(entry.first);
    EXPECT_EQ(collect_data_item_extents(starts, items.context()), c.spans) << c.what;
  }
}

TEST(BraSuccessorMap, MapsTheAddressAfterEachBra) {
  // $1000 BRA.S, $1002 NOP, $1004 BRA.W, $1008 a lone $60 in the last byte.
  const Bytes bytes = {0x60, 0x02, 0x4E, 0x71, 0x60, 0x00, 0x00, 0x10, 0x60};
  const CodeImage section{0x1000, bytes};
  // The result is keyed by branch address plus branch length and keeps the entry's value: 0x1000 +
  // 2 gives 0x1002 with 1, and 0x1004 + 4 gives 0x1008 with 3. The NOP, the lone byte that is no
  // whole instruction and the address below the section add nothing.
  const std::unordered_map<std::uint32_t, std::uint32_t> entries = {
      {0x1000, 1}, {0x1002, 2}, {0x1004, 3}, {0x1008, 4}, {0x0FFE, 5}};
  const auto map = bra_successor_map(entries, section, m::CpuModel::M68000, m::FpuKind::None);
  const std::unordered_map<std::uint32_t, std::uint32_t> expected = {{0x1002, 1}, {0x1008, 3}};
  EXPECT_EQ(map, expected);
}

TEST(BraSuccessorMap, LaterEntryWinsASharedSuccessor) {
  // $1000 BRA.W (4 bytes) and $1002 BRA.S (2 bytes) both end at $1004.
  const Bytes bytes = {0x60, 0x00, 0x60, 0x02};
  const CodeImage section{0x1000, bytes};
  // The entry at the higher address is written first in the list and still wins, so "later" goes
  // by address and not by the order of insertion.
  const auto map = bra_successor_map({{0x1002, 7}, {0x1000, 6}}, section, m::CpuModel::M68000,
                                     m::FpuKind::None);
  EXPECT_EQ(map, (std::unordered_map<std::uint32_t, std::uint32_t>{{0x1004, 7}}));
}

// Stand-in detectors: the first text byte picks the answer.
StosCompiledIdentity compiled_when_marked(std::span<const std::uint8_t> file) {
  StosCompiledIdentity identity;
  // Offset 28 is the first byte after the program header. The size test comes first so that a bare
  // header is not read past its end.
  if (file.size() > 28 && file[28] == 'C') identity.identity = "compiled";
  return identity;
}
std::optional<StosCompilerExtension> extension_when_marked(std::span<const std::uint8_t> file) {
  if (file.size() <= 28 || file[28] != 'E') return std::nullopt;
  StosCompilerExtension extension;
  // This offset and those of the routines count from the start of the text, so the entry point is
  // text start + 4.
  extension.init_offset = 4;
  // The second and fourth numbers are a routine's start and length: 10 + 8 = 18 ends the first,
  // and 18 + 4 = 22 ends the second exactly where its code would begin.
  extension.routines = {{0, 10, 14, 8, std::nullopt},   // code from 14 to 18
                        {1, 18, 22, 4, std::nullopt}};  // no code: its code offset is its end
  return extension;
}
// Names the first and the one-past-last offset of the text it was given.
std::vector<std::uint32_t> text_bounds(std::span<const std::uint8_t> text) {
  // Returning the length as an offset makes the size of the text that was handed over visible in
  // the addresses the test compares.
  return {0, static_cast<std::uint32_t>(text.size())};
}

// The size written in the header and the number of text bytes present are separate arguments, so a
// file can claim more text than it holds.
Bytes program_file(std::uint32_t text_size, std::uint8_t marker, std::size_t text_present) {
  Bytes file(28 + text_present, 0);
  file[0] = 0x60;
  file[1] = 0x1A;
  // The text size is stored big-endian in bytes 2 to 5.
  file[2] = static_cast<std::uint8_t>(text_size >> 24);
  file[3] = static_cast<std::uint8_t>(text_size >> 16);
  file[4] = static_cast<std::uint8_t>(text_size >> 8);
  file[5] = static_cast<std::uint8_t>(text_size);
  // Without text there is no byte 28 to write the marker to.
  if (text_present > 0) file[28] = marker;
  return file;
}

TEST(CompiledStosAddresses, LineStartsOrExtensionEntries) {
  StosRecognisers stos;
  stos.detect_compiled = &compiled_when_marked;
  stos.detect_extension = &extension_when_marked;
  stos.line_offsets = &text_bounds;
  const std::uint32_t text_start = 0x10000;

  // The text is the header's text size, cut to what the file holds.
  EXPECT_EQ(compiled_stos_addresses(program_file(6, 'C', 10), text_start, stos),
            (Addresses{0x10002, 0x10008}));
  // The header claims 100 bytes but only 10 exist, so the second offset is 10 and its address
  // 0x10000 + 10 + 2 = 0x1000C.
  EXPECT_EQ(compiled_stos_addresses(program_file(100, 'C', 10), text_start, stos),
            (Addresses{0x10002, 0x1000C}));
  // Offsets wrap in 32 bits.
  EXPECT_EQ(compiled_stos_addresses(program_file(6, 'C', 10), 0xFFFFFFFE, stos),
            (Addresses{0, 6}));

  // Extension entries are used without the two bytes added to line offsets: 4 gives 0x10004 and
  // the code at 14 gives 0x1000E. The routine without code adds no address.
  EXPECT_EQ(compiled_stos_addresses(program_file(40, 'E', 40), text_start, stos),
            (Addresses{0x10004, 0x1000E}));
  // Neither detector accepts this marker, so the result is empty although the file is long enough.
  EXPECT_TRUE(compiled_stos_addresses(program_file(40, 'X', 40), text_start, stos).empty());

  // A compiled program too short for its header names nothing.
  StosRecognisers always_compiled = stos;
  // This detector accepts a file of any length, so the empty answer below cannot come from a
  // failed detection.
  always_compiled.detect_compiled = [](std::span<const std::uint8_t>) {
    StosCompiledIdentity identity;
    identity.identity = "compiled";
    return identity;
  };
  // 27 bytes is one short of the 28-byte header.
  EXPECT_TRUE(compiled_stos_addresses(Bytes(27, 0), text_start, always_compiled).empty());
}

TEST(StosLineLabels, NamesEachLineTwoBytesAfterItsOffset) {
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> lines = {{0x10, 5}, {0x20, 120}};
  const auto labels = stos_line_labels(lines, 0x10000);
  EXPECT_EQ(labels, (std::vector<LabelRecord>{{"LINE_5", 0x10012, 30, false},
                                              {"LINE_120", 0x10022, 30, false}}));
}

TEST(CollectBeWords, WholeChunksOnly) {
  const Bytes bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
  struct Case {
    std::size_t step;
    std::size_t count;
    std::vector<std::uint16_t> words;
  };
  // Each whole chunk of step bytes gives its first two bytes as one word, up to the count. With
  // step 3 the chunks start at 0 and 3 and the seventh byte is left over. With step 4 the second
  // chunk has only three bytes, so it is dropped although a word would fit in it.
  for (const auto& c : std::vector<Case>{
           {2, 10, {0x0102, 0x0304, 0x0506}},
           {2, 2, {0x0102, 0x0304}},
           {3, 10, {0x0102, 0x0405}},
           {4, 10, {0x0102}},
           {8, 10, {}},
           {1, 10, {}},  // a step below a word reads nothing
           {0, 10, {}},
       }) {
    EXPECT_EQ(collect_be_words(bytes, c.step, c.count), c.words) << c.step << " " << c.count;
  }
}

TEST(CollectCStringStarts, TerminatedTextOrTheStringTest) {
  // The length is given because a view made from the bare literal would end at the first NUL. The
  // strings start at offsets 0, 5, 12 and 16, which are the four candidates.
  Bytes bytes = text_bytes(std::string_view("ABCD\0ABCD\r\n\0ABC\0ABCDE\r\0", 23));
  const CodeImage section{0x2000, bytes};
  const Addresses candidates = {0x2000, 0x2005, 0x200C, 0x2010};

  AddressSet starts;
  collect_c_string_starts(candidates, 0x2000, 0x3000, section, section, starts);
  // "ABC" is too short, and CR NUL ends no C string.
  EXPECT_EQ(sorted({starts.begin(), starts.end()}), (Addresses{0x2000, 0x2005}));

  // Only the addresses in [lo, hi) are looked at.
  starts.clear();
  // Raising the lower bound by one byte drops the string at 0x2000, although its text runs on into
  // the range.
  collect_c_string_starts(candidates, 0x2001, 0x3000, section, section, starts);
  EXPECT_EQ(sorted({starts.begin(), starts.end()}), (Addresses{0x2005}));

  // The string test of the second view can still accept a start.
  Bytes other(0x40, 0);
  const std::string_view prose = "Press any key to continue";
  // The prose lies at offset 0x0C, so it is at 0x200C in the second view. In the first view that
  // address holds "ABC", which was refused above, so only the second view can bring this start in.
  std::copy(prose.begin(), prose.end(), other.begin() + 0x0C);
  starts.clear();
  collect_c_string_starts(Addresses{0x200C}, 0x2000, 0x3000, section, CodeImage{0x2000, other},
                          starts);
  EXPECT_TRUE(starts.contains(0x200C));
}

TEST(ResumableSearches, NextKnownAddress) {
  const Addresses list = {1, 3, 5, 7, 9};
  const OrderedAddressSet known = {3};
  // Only the keys matter; an address counts as known when it is in the set or is a key of this
  // map.
  const std::map<std::uint32_t, int> map = {{7, 0}, {9, 0}};

  // The cursor keeps its place between calls. With limit 8 it answers 3 and 7, then meets 9 above
  // the limit and stops for good, so the later call with limit 100 finds nothing more.
  AddressCursor beyond{list};
  EXPECT_EQ(next_known_address(beyond, 8, known, map), 3u);
  EXPECT_EQ(next_known_address(beyond, 8, known, map), 7u);
  EXPECT_EQ(next_known_address(beyond, 8, known, map), std::nullopt);
  EXPECT_TRUE(beyond.stopped);
  EXPECT_EQ(next_known_address(beyond, 100, known, map), std::nullopt);

  AddressCursor to_end{list};
  EXPECT_EQ(next_known_address(to_end, 100, known, map), 3u);
  EXPECT_EQ(next_known_address(to_end, 100, known, map), 7u);
  EXPECT_EQ(next_known_address(to_end, 100, known, map), 9u);
  EXPECT_EQ(next_known_address(to_end, 100, known, map), std::nullopt);
  // Running off the end of the list is not a stop: the flag is set only when an address beyond the
  // limit ends the search.
  EXPECT_FALSE(to_end.stopped);
}

TEST(ResumableSearches, FirstBoundaryInsideInsn) {
  // The instruction covers 0x1000 to 0x1006, end excluded, so 0x1004 is the last boundary here
  // that lies inside it and 0x1006 ends the search.
  const Addresses boundaries = {0x0FFE, 0x1001, 0x1002, 0x1003, 0x1004, 0x1006, 0x1008};
  const AddressSet item_starts = {0x1000};
  AddressCursor cursor{boundaries};
  // A boundary at or before the start is answered as it is.
  EXPECT_EQ(first_boundary_inside_insn(cursor, 0x1000, 6, item_starts), 0x0FFEu);
  // $1001 to $1003 lie in the first four bytes of the item at $1000.
  EXPECT_EQ(first_boundary_inside_insn(cursor, 0x1000, 6, item_starts), 0x1004u);
  EXPECT_EQ(first_boundary_inside_insn(cursor, 0x1000, 6, item_starts), std::nullopt);
  EXPECT_TRUE(cursor.stopped);
  // The boundary that ended the search, 0x1006 at index 5, has been consumed.
  EXPECT_EQ(cursor.next, 6u);  // $1008 was never looked at

  // Without an item start there, a boundary inside is answered at once.
  AddressCursor plain{boundaries};
  // Skips 0x0FFE, which would be answered first because it lies before the start.
  plain.next = 1;
  EXPECT_EQ(first_boundary_inside_insn(plain, 0x1000, 6, {}), 0x1001u);
  // Near address 0 the look-back does not wrap.
  const Addresses low = {1, 2};
  AddressCursor low_cursor{low};
  // Looking back two bytes from boundary 1 would give 0xFFFFFFFF in 32 bits, the very address in
  // the item set. With wrapping, 1 would be passed over.
  EXPECT_EQ(first_boundary_inside_insn(low_cursor, 0, 4, AddressSet{0xFFFFFFFF}), 1u);
}

TEST(ResumableSearches, FindA6JumpTarget) {
  // $1000 JMP 0(A6), $1004 JMP -16(A6), $1008 JMP 16(A6), $100C JMP 16(A5).
  const Bytes bytes = {0x4E, 0xEE, 0x00, 0x00, 0x4E, 0xEE, 0xFF, 0xF0,
                       0x4E, 0xEE, 0x00, 0x10, 0x4E, 0xED, 0x00, 0x10};
  // The set also holds what the displacements 0 and -16 would reach, 0x10000 and 0xFFF0, so only
  // the rule on the displacement can refuse those jumps.
  const AddressSet targets = {0x10000, 0xFFF0, 0x10010};
  A6JumpSearch search;
  search.limit = 0x1100;
  search.section = CodeImage{0x1000, bytes};
  search.cpu = m::CpuModel::M68000;
  search.fpu = m::FpuKind::None;
  search.a6_mode = true;
  search.a6_base = 0x100;
  search.text_start = 0x10000;
  // This equals the A6 base set above, and the expected target is simply the text start plus the
  // displacement: 0x10000 + 16 = 0x10010.
  search.basepage_adjustment = 256;
  search.targets = &targets;
  const Addresses sites = {0x1000, 0x1004, 0x1008, 0x100C};

  AddressCursor cursor{sites};
  // Displacements of 0 and below never count, whatever the target set holds.
  EXPECT_EQ(find_a6_jump_target(cursor, search), 0x10010u);
  // The remaining site has a fitting displacement but jumps through A5, so it does not count. The
  // list then runs out, which leaves the stop flag clear.
  EXPECT_EQ(find_a6_jump_target(cursor, search), std::nullopt);
  EXPECT_FALSE(cursor.stopped);

  A6JumpSearch bounded = search;
  // One byte above the only matching site, so that site is refused by its own address, not by its
  // target.
  bounded.lower_bound = 0x1009;
  AddressCursor bounded_cursor{sites};
  EXPECT_EQ(find_a6_jump_target(bounded_cursor, bounded), std::nullopt);

  A6JumpSearch off = search;
  off.a6_mode = false;
  AddressCursor off_cursor{sites};
  EXPECT_EQ(find_a6_jump_target(off_cursor, off), std::nullopt);

  // The search ends at the limit plus 512.
  A6JumpSearch near = search;
  // The limit plus 512 is exactly 0x1008, and the site there is no longer searched: the end is
  // exclusive.
  near.limit = 0x1008 - 512;
  AddressCursor near_cursor{sites};
  EXPECT_EQ(find_a6_jump_target(near_cursor, near), std::nullopt);
  EXPECT_TRUE(near_cursor.stopped);
  // The site at index 2 ended the search and was consumed.
  EXPECT_EQ(near_cursor.next, 3u);
}

TEST(UnbackedLabels, RealBranchReading) {
  struct Case {
    std::string_view what;
    Bytes bytes;
    bool real;
  };
  // A branch is doubted only when its displacement looks like text or like one of the instruction
  // words $4E75, $4E71 or $4E73. $7F lies just above the printable range and passes. A missing
  // displacement, another opcode or a single byte gives no ground for doubt, so the answer is
  // true.
  const std::vector<Case> cases = {
      {"short branch, printable displacement", {0x60, 0x41}, false},
      {"short branch, space as displacement", {0x66, 0x20}, false},
      {"short branch, displacement $02", {0x60, 0x02}, true},
      {"short branch, displacement $7F", {0x67, 0x7F}, true},
      {"word branch over RTS", {0x60, 0x00, 0x4E, 0x75}, false},
      {"word branch over NOP", {0x60, 0x00, 0x4E, 0x71}, false},
      {"word branch over RTE", {0x60, 0x00, 0x4E, 0x73}, false},
      {"word branch, printable displacement", {0x60, 0x00, 0x41, 0x42}, false},
      {"word branch, displacement $0010", {0x60, 0x00, 0x00, 0x10}, true},
      {"word branch without its displacement", {0x60, 0x00}, true},
      {"not a branch opcode", {0x4E, 0x75}, true},
      {"one byte", {0x60}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reads_as_real_branch(CodeImage{0x2000, c.bytes}, 0x2000), c.real) << c.what;
  }
  // The same bytes are refused at 0x2000. One byte below the image there is nothing to read, so
  // the answer falls back to true.
  EXPECT_TRUE(reads_as_real_branch(CodeImage{0x2000, Bytes{0x60, 0x41}}, 0x1FFF));
}

TEST(UnbackedLabels, ExtractsUnbackedLabelsInOrder) {
  // Branch sites: $2000 60 41 (text), $2002 60 02, $2004 60 00 4E 75 (text),
  // $2008 60 00 00 10, $200C 60 02.
  const Bytes bytes = {0x60, 0x41, 0x60, 0x02, 0x60, 0x00, 0x4E, 0x75,
                       0x60, 0x00, 0x00, 0x10, 0x60, 0x02};
  const AddressSet keep1 = {0x3010};
  // The value 0x3012 protects a label; the key 0x9999 is no label here.
  const std::unordered_map<std::uint32_t, std::uint32_t> keep_map = {{0x9999, 0x3012}};
  // Holds both branch sites and labels, since a reference backs a label only when both of its ends
  // were walked.
  const AddressSet walked = {0x2000, 0x2002, 0x2004, 0x2008, 0x3000, 0x3002,
                             0x3004, 0x3008, 0x3016, 0x301A};
  const std::unordered_set<ReferencePair, ReferencePairHash> refs = {
      {0x2000, 0x3000}, {0x2002, 0x3002}, {0x2004, 0x3004}, {0x2008, 0x3008},
      {0, 0x3016},       // a seed without a site backs nothing
      {0x2002, 0x3018},  // the label itself was not walked
      {0x200C, 0x301A},  // the site was not walked
  };
  OrderedAddressSet labels = {0x3000, 0x3002, 0x3004, 0x3008, 0x3010, 0x3012,
                              0x3014, 0x3016, 0x3018, 0x301A};
  const AddressSet none;
  // The sweep object is handed to every call below, while each call takes one label out of the set
  // and returns it.
  UnbackedLabelSweep sweep(keep1, none, none, keep_map, walked, refs, CodeImage{0x2000, bytes});

  Addresses removed;
  while (const auto label = extract_unbacked_label(labels, sweep)) removed.push_back(*label);
  // 0x3000 and 0x3004 go because their branches read as text, and 0x3014 because nothing refers to
  // it. The last three go for the reasons given beside their references. 0x3002 and 0x3008 stay
  // through real branches, 0x3010 and 0x3012 through the keep set and map.
  EXPECT_EQ(removed, (Addresses{0x3000, 0x3004, 0x3014, 0x3016, 0x3018, 0x301A}));
  EXPECT_EQ(labels, (OrderedAddressSet{0x3002, 0x3008, 0x3010, 0x3012}));
  // A finished sweep leaves nothing to remove from the labels that were kept.
  EXPECT_EQ(extract_unbacked_label(labels, sweep), std::nullopt);
}

TEST(FirstLabelInsideItem, OneToThreeBytesAfterAStart) {
  const Addresses starts = {0, 0x100, 0x200};
  // 0x203 is three bytes after 0x200. 0x104 is four bytes after its start and 0x301 is far beyond
  // the last one, so neither counts.
  EXPECT_EQ(first_label_inside_item({0x100, 0x104, 0x203, 0x301}, starts), 0x203u);
  EXPECT_EQ(first_label_inside_item({0x100, 0x104, 0x204}, starts), std::nullopt);
  // Start 0 must be found from label 2, where looking back three bytes would pass below zero.
  EXPECT_EQ(first_label_inside_item({2}, starts), 2u);
  EXPECT_EQ(first_label_inside_item({0x101}, {}), std::nullopt);
}

TEST(MapSweeps, RemoveOneEntryPerCall) {
  std::map<std::uint32_t, char> map = {{1, 'a'}, {2, 'b'}, {3, 'c'}, {4, 'd'}};
  // The sweep carries the position from one call to the next, so each pass over a map takes a
  // fresh one.
  MapSweep sweep;
  // The set names the keys to keep, and the answer is the key that was removed.
  EXPECT_EQ(retain_keys_in_set(map, AddressSet{2, 4}, sweep), 1u);
  EXPECT_EQ(retain_keys_in_set(map, AddressSet{2, 4}, sweep), 3u);
  EXPECT_EQ(retain_keys_in_set(map, AddressSet{2, 4}, sweep), std::nullopt);
  EXPECT_EQ(map, (std::map<std::uint32_t, char>{{2, 'b'}, {4, 'd'}}));

  std::map<std::uint32_t, std::uint32_t> ends = {
      {0x10, 1}, {0x20, 2}, {0x30, 3}, {0x40, 4}, {0xFFFFFFFF, 5}};
  MapSweep range;
  // The range is half-open: 0x20 goes and 0x40 stays.
  EXPECT_EQ(remove_keys_in_range(ends, 0x20, 0x40, range), 0x20u);
  EXPECT_EQ(remove_keys_in_range(ends, 0x20, 0x40, range), 0x30u);
  EXPECT_EQ(remove_keys_in_range(ends, 0x20, 0x40, range), std::nullopt);
  EXPECT_EQ(ends.size(), 3u);
  MapSweep top;
  // The removed key is the largest possible one, after which key + 1 would wrap to 0. The next
  // call must still report the end.
  EXPECT_EQ(retain_keys_in_set(ends, AddressSet{0x10, 0x40}, top), 0xFFFFFFFFu);
  EXPECT_EQ(retain_keys_in_set(ends, AddressSet{0x10, 0x40}, top), std::nullopt);
}

TEST(OperandEquals, SameVariantAndEveryField) {
  m::AddrIdx idx{6, m::IndexReg{0, 2, 1, 4, false}, 8, std::nullopt, false};
  m::AddrIdx idx_outer = idx;
  // An outer displacement of zero is not the same as having none, so the two operands must differ.
  idx_outer.outer = 0;
  struct Case {
    std::string_view what;
    m::Operand a;
    m::Operand b;
    bool equal;
  };
  // Equal numbers do not make equal operands when the kinds differ: D3 is not A3, and $400 as a
  // short address is not $400 as a long one. Names compare with case, and the order within a
  // register pair counts.
  const std::vector<Case> cases = {
      {"same data register", m::DataReg{3}, m::DataReg{3}, true},
      {"data and address register", m::DataReg{3}, m::AddrReg{3}, false},
      {"displacements differ", m::AddrDisp{6, -4}, m::AddrDisp{6, 4}, false},
      {"indexed, equal", idx, idx, true},
      {"indexed, outer displacement differs", idx, idx_outer, false},
      {"absolute short and long", m::AbsShort{0x400}, m::AbsLong{0x400}, false},
      {"symbol names differ", m::Sym{"main", 0}, m::Sym{"Main", 0}, false},
      {"symbol base registers differ", m::SymBase{"x", 2, 5}, m::SymBase{"x", 2, 6}, false},
      {"register pairs", m::RegPair{1, 2}, m::RegPair{2, 1}, false},
      {"status register", m::Sr{}, m::Sr{}, true},
      {"MAC register halves", m::MacRegHalf{1, true, false}, m::MacRegHalf{1, true, true}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(operand_equals(c.a, c.b), c.equal) << c.what;
}

TEST(SmallFunctions, HasValueJustBefore) {
  const Addresses list = {10, 20};
  // A value counts when it lies one to three below the argument: 13 - 10 = 3 is accepted, 14 - 10
  // = 4 is not, nor is the value itself.
  EXPECT_TRUE(has_value_just_before(list, 13));
  EXPECT_TRUE(has_value_just_before(list, 11));
  EXPECT_FALSE(has_value_just_before(list, 14));
  EXPECT_FALSE(has_value_just_before(list, 10));
  // Looking back from 2 must reach 0 without wrapping below it.
  EXPECT_TRUE(has_value_just_before(Addresses{0}, 2));
  EXPECT_FALSE(has_value_just_before(Addresses{}, 2));
}

TEST(SmallFunctions, SetHelpers) {
  // Two is added besides the base, modulo 2^32: 0 + 0x100 + 2 = 0x102, and 0xFFFFFFFE + 0x102
  // wraps to 0x100.
  EXPECT_EQ(values_plus_base(Addresses{0, 0xFFFFFFFE}, 0x100), (Addresses{0x102, 0x100}));
  EXPECT_TRUE(any_in_set(Addresses{1, 5}, std::set<std::uint32_t>{5}));
  EXPECT_FALSE(any_in_set(Addresses{1, 5}, std::set<std::uint32_t>{2}));
  AddressSet set = {1};
  insert_all(Addresses{1, 2, 3}, set);
  EXPECT_EQ(set, (AddressSet{1, 2, 3}));
}

}  // namespace
}  // namespace zuviz
