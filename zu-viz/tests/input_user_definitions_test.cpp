// The user's labels, equates and regions checked and resolved against a
// small loaded program: synthetic label names, the one-name-one-address
// rules, region bounds and alignment, and label addresses tested on the text
// as it lies in memory (relocations applied, raw images framed).
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dis_options.hpp"
#include "input/tos_loader.hpp"
#include "labels/user_definitions.hpp"
#include "vq/base/bytes.hpp"

namespace zuviz {
namespace {

using ByteVec = std::vector<std::uint8_t>;

// With the default sizes of tiny_program this base puts text at $10000-$10010, data at
// $10010-$10018 and bss at $10018-$10028, the ranges quoted in many expected messages.
constexpr std::uint32_t kDefinedBase = 0x00010000;

// A GEMDOS program of 16 text bytes, `data` data bytes and `bss` bss bytes.
// Text: NOP, NOP, a relocated long that is zero in the file, NOP, NOP, NOP,
// RTS. Data bytes are zero.
ByteVec tiny_program(std::uint32_t data = 8, std::uint32_t bss = 16) {
  ByteVec b;
  // A word, six longs and a word make the 28-byte header that stands before the text.
  vq::put_be16(b, 0x601A);
  vq::put_be32(b, 16);
  vq::put_be32(b, data);
  vq::put_be32(b, bss);
  vq::put_be32(b, 0);  // no symbols
  vq::put_be32(b, 0);
  vq::put_be32(b, 0);
  vq::put_be16(b, 0);  // relocations follow
  // The length of this list must match the text size of 16 written above, or the data and the
  // relocation list would be looked for at the wrong offsets.
  const ByteVec text = {0x4E, 0x71, 0x4E, 0x71, 0, 0, 0, 0, 0x4E, 0x71, 0x4E, 0x71, 0x4E, 0x71, 0x4E, 0x75};
  b.insert(b.end(), text.begin(), text.end());
  // Data adds bytes to the file, while bss exists as a size in the header alone.
  b.resize(b.size() + data, 0);
  // The relocation list is the offset of the first long to adjust, then a zero byte that ends it.
  // With base $10000 the long at offset 4 reads $00010000 in memory.
  vq::put_be32(b, 4);  // the long at text offset 4
  b.push_back(0);
  return b;
}

struct Loaded {
  ByteVec bytes;
  TosProgram program;
};

// Parsing comes before the move, which hands the bytes over to the result. When parsing fails, the
// failure is recorded and an empty program returned, so no absent value is read.
Loaded load(ByteVec bytes, std::uint32_t base = kDefinedBase) {
  auto p = parse_tos_program(bytes, base);
  EXPECT_TRUE(p.has_value());
  return Loaded{std::move(bytes), p.value_or(TosProgram{})};
}

// The line number picks the source: 0 stands for a command-line row, reported as "--label:", and 4
// for a file row, reported as "t.lbl:4:".
UserLabel label(std::string location, std::string name, std::uint64_t line = 0) {
  return UserLabel{std::move(location), std::move(name), line == 0 ? "--label" : "t.lbl", line};
}

UserEquate equate(std::string name, std::string value, std::uint64_t line = 0) {
  return UserEquate{std::move(name), std::move(value), line == 0 ? "--equate" : "t.equ", line};
}

// The end is exclusive: a code range may end at $10010, the first address after the text. The line
// defaults to 1, not 0, so messages begin with "r.rgn:1:".
UserRegion region(UserRegionKind kind, std::uint32_t start, std::uint32_t end, std::uint64_t line = 1) {
  return UserRegion{"r.rgn", line, start, end, kind};
}

// The value is the final address with the base already in it; a label that names the symbol gets
// it unchanged.
ProgramSymbol symbol(std::string name, std::uint32_t value) {
  return ProgramSymbol{std::move(name), value, 0xA200, true, SymbolSegment::Text};
}

// A built-in name is '_', one of L, D or B in either case, at least four hex digits and an
// optional '_' with a decimal number that does not affect the address. The digits are an offset:
// _L12A4 gives $10000 + $12A4 = $112A4. The sum must fit 32 bits, so FFFEFFFF gives $FFFFFFFF and
// FFFF0000 gives nothing.
TEST(UserDefinitionsSynthetic, NamesEncodeAddresses) {
  struct Case {
    const char* location;
    std::optional<std::string_view> prefix;
    // This start is taken off the offset of a code label: with 16, _L0010 is offset 0, while
    // _L000F would fall below zero and is refused. A custom prefix counts as code, so loc0020
    // gives base + $10.
    std::uint32_t label_start;
    std::optional<std::uint32_t> address;
  };
  const Case cases[] = {
      {"_L12A4", std::nullopt, 0, 0x000112A4},
      {"_l12a4", std::nullopt, 0, 0x000112A4},
      {"_b12a4_3", std::nullopt, 0, 0x000112A4},
      {"_D12A4_17", std::nullopt, 0, 0x000112A4},
      {"_L000000000012A4", std::nullopt, 0, 0x000112A4},  // leading zeros beyond eight digits
      {"_L12A", std::nullopt, 0, std::nullopt},           // three digits
      {"_L12A4_", std::nullopt, 0, std::nullopt},
      {"_L12A4_x", std::nullopt, 0, std::nullopt},
      {"_L12A4_2x", std::nullopt, 0, std::nullopt},
      {"_L1_2", std::nullopt, 0, std::nullopt},
      {"_T12A4", std::nullopt, 0, std::nullopt},
      {"L12A4", std::nullopt, 0, std::nullopt},
      {"_", std::nullopt, 0, std::nullopt},
      {"_L100000000", std::nullopt, 0, std::nullopt},  // beyond 32 bits
      {"_LFFFF0000", std::nullopt, 0, std::nullopt},   // beyond 32 bits once the base is added
      {"_LFFFEFFFF", std::nullopt, 0, 0xFFFFFFFF},
      // The label start counts for code labels only.
      {"_L0010", std::nullopt, 16, kDefinedBase},
      {"_L000F", std::nullopt, 16, std::nullopt},
      {"_D000F", std::nullopt, 16, kDefinedBase + 0xF},
      // A prefix matches in either ASCII case; the built-in forms stay valid.
      {"loc12A4", "loc", 0, 0x000112A4},
      {"LOC12a4_2", "loc", 0, 0x000112A4},
      {"loc0020", "LOC", 16, kDefinedBase + 0x10},
      {"_L12A4", "loc", 0, 0x000112A4},
      {"loc12A", "loc", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(synthetic_label_address(c.location, c.prefix, c.label_start, kDefinedBase), c.address)
        << c.location << " prefix " << c.prefix.value_or("-");
  }
}

// A location is tried as a number before it is looked up as a symbol: "1234" is decimal 1234, or
// $4D2. Addresses outside the image, like $FFFFFFFF, pass here because apply_user_definitions is
// what tests the placing of labels.
TEST(UserDefinitionsResolve, LocationsBecomeAddresses) {
  TosProgram program = load(tiny_program()).program;
  program.symbols = {symbol("1234", 0x00010004), symbol("main", 0x00010002), symbol("twice", 0x00010008),
                     symbol("twice", 0x00010008)};
  DisOptions options = default_dis_options();
  options.labels = {label("1234", "num"), label("main", "start", 3), label("twice", "again"),
                    label("_L0008", "synth"), label("$FFFFFFFF", "top")};
  const auto got = resolve_user_names(program, options);
  ASSERT_TRUE(got.has_value()) << got.error();
  // The third field keeps the name that was looked up; a numeric location leaves it empty.
  const std::vector<ResolvedLabel> want = {
      {"num", "--label", std::nullopt, 0x000004D2},  // a number, even with a symbol of that name
      {"start", "t.lbl:3", "main", 0x00010002},
      {"again", "--label", "twice", 0x00010008},  // two symbols, one value
      {"synth", "--label", "_L0008", 0x00010008},
      {"top", "--label", std::nullopt, 0xFFFFFFFF},
  };
  // `again` and `synth` share an address: the later row takes the place.
  ASSERT_EQ(got->labels.size(), 4u);
  EXPECT_EQ(got->labels[0], want[0]);
  EXPECT_EQ(got->labels[1], want[1]);
  // Place 2 holds "synth", and "top" moves up by one, so four labels remain from five rows.
  EXPECT_EQ(got->labels[2], want[3]);
  EXPECT_EQ(got->labels[3], want[4]);
}

TEST(UserDefinitionsResolve, LaterRowForAnAddressKeepsTheFirstPosition) {
  const TosProgram program = load(tiny_program()).program;
  DisOptions options = default_dis_options();
  // 65536 is $10000 in decimal, so the first and third rows meet at one address although they are
  // spelled differently.
  options.labels = {label("$10000", "a"), label("$10002", "b"), label("65536", "c", 9)};
  const auto got = resolve_user_names(program, options);
  ASSERT_TRUE(got.has_value()) << got.error();
  ASSERT_EQ(got->labels.size(), 2u);
  EXPECT_EQ(got->labels[0], (ResolvedLabel{"c", "t.lbl:9", std::nullopt, 0x00010000}));
  EXPECT_EQ(got->labels[1].name, "b");
}

TEST(UserDefinitionsResolve, Equates) {
  const TosProgram program = load(tiny_program()).program;
  DisOptions options = default_dis_options();
  // A value may be hex or decimal, with a leading plus sign, and may use the full 32 bits. The
  // results keep the row order.
  options.equates = {equate("one", "1"), equate("big", "$FFFFFFFF", 2), equate("dec", "+31")};
  const auto got = resolve_user_names(program, options);
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_TRUE(got->labels.empty());
  EXPECT_EQ(got->equates, (std::vector<ResolvedEquate>{{"one", 1}, {"big", 0xFFFFFFFF}, {"dec", 31}}));
}

// Cases with two problems show which check speaks first: label rows, then equate values and
// duplicates, then names shared by a label and an equate.
TEST(UserDefinitionsResolve, RefusalsComeInCheckOrder) {
  TosProgram program = load(tiny_program()).program;
  // Two symbols with one value would still give a single address. These differ in value, so a
  // label keyed on "dup" has no address to take.
  program.symbols = {symbol("dup", 0x00010000), symbol("dup", 0x00010002)};
  struct Case {
    const char* what;
    std::vector<UserLabel> labels;
    std::vector<UserEquate> equates;
    std::string message;
  };
  // Equal values do not excuse a repeated name: "e" defined twice as 1 is refused, and so is
  // "both", which is $10 as a label and as an equate.
  const Case cases[] = {
      {"symbol with two values", {label("dup", "x", 4)}, {},
       "t.lbl:4: 'dup' names more than one address — key on a location instead"},
      {"unknown name", {label("nowhere", "x")}, {},
       "--label: 'nowhere' names no symbol in this image and is not a `_L…`/`_D…`/`_B…` synthetic — key on a "
       "location instead"},
      {"case counts for symbols", {label("DUP", "x")}, {},
       "--label: 'DUP' names no symbol in this image and is not a `_L…`/`_D…`/`_B…` synthetic — key on a "
       "location instead"},
      {"address beyond 32 bits is no number", {label("$100000000", "x")}, {},
       "--label: '$100000000' names no symbol in this image and is not a `_L…`/`_D…`/`_B…` synthetic — key on "
       "a location instead"},
      {"one name, two locations", {label("$1000", "A", 1), label("$2000", "A", 2)}, {},
       "t.lbl:2: 'A' names $00002000, but it already names $00001000 — one name cannot label two locations"},
      {"equate without a value", {}, {equate("e", "12x", 5)},
       "t.equ:5: 'e' has no value — expected $1234, 0x1234 or decimal"},
      {"equate beyond 32 bits", {}, {equate("e", "$100000000")},
       "--equate: 'e' has no value — expected $1234, 0x1234 or decimal"},
      {"equate twice", {}, {equate("e", "1", 3), equate("f", "2"), equate("e", "1", 7)},
       "t.equ:7: 'e' is defined as an equate more than once (first at t.equ:3)"},
      {"label and equate, values agreeing", {label("$10", "both")}, {equate("x", "1"), equate("both", "$10", 2)},
       "t.equ:2: 'both' is used as both a label and an equate"},
      // Label rows are all handled before any equate row; names before clashes.
      {"label rows first", {label("nowhere", "x")}, {equate("e", "bad")},
       "--label: 'nowhere' names no symbol in this image and is not a `_L…`/`_D…`/`_B…` synthetic — key on a "
       "location instead"},
      {"names before equates", {label("$1", "A"), label("$2", "A")}, {equate("e", "bad")},
       "--label: 'A' names $00000002, but it already names $00000001 — one name cannot label two locations"},
      {"duplicate equate before the clash", {label("$1", "e")}, {equate("e", "1"), equate("e", "1", 2)},
       "t.equ:2: 'e' is defined as an equate more than once (first at --equate)"},
  };
  for (const auto& c : cases) {
    DisOptions options = default_dis_options();
    options.labels = c.labels;
    options.equates = c.equates;
    const auto got = resolve_user_names(program, options);
    ASSERT_FALSE(got.has_value()) << c.what;
    EXPECT_EQ(got.error(), c.message) << c.what;
  }
}

// The image bounds are tested before the .text bounds. A code range up to $10011 is still inside
// the image when data follows the text, so the message is about .text; with data and bss empty the
// same range leaves the image and gets the other message.
TEST(UserDefinitionsRegions, BoundsKindsAndAlignment) {
  const auto with_data = load(tiny_program());
  const auto no_data = load(tiny_program(0, 0));
  constexpr std::uint32_t kTextEnd = kDefinedBase + 0x10;
  constexpr std::uint32_t kDataEnd = kDefinedBase + 0x18;
  using K = UserRegionKind;
  struct Case {
    const char* what;
    // Points at one of the two programs loaded above, which must outlive the case table.
    const Loaded* loaded;
    UserRegion row;
    std::optional<std::string> message;  // none: accepted
  };
  // Alignment depends on kind and segment: a data range may start at odd $10011 in the data
  // segment but not at $10001 in the text. A code range at odd $10003 gets the instruction message
  // instead. Ranges reaching into bss are refused, although the message lists bss among the
  // image's parts.
  const Case cases[] = {
      {"code inside text", &with_data, region(K::Code, kDefinedBase, kTextEnd), std::nullopt},
      {"code ending at the text end, data empty", &no_data, region(K::Code, kDefinedBase + 2, kTextEnd), std::nullopt},
      {"code one past the text end", &with_data, region(K::Code, kDefinedBase, kTextEnd + 1, 2),
       "r.rgn:2: $00010000-$00010011 — a code range must lie inside .text ($00010000-$00010010)"},
      {"code one past the text end, data empty", &no_data, region(K::Code, kDefinedBase, kTextEnd + 1, 2),
       "r.rgn:2: $00010000-$00010011 is outside the image (text $00010000-$00010010, data "
       "$00010010-$00010010, bss $00010010-$00010010)"},
      {"below the text", &with_data, region(K::Data, kDefinedBase - 2, kDefinedBase + 2, 3),
       "r.rgn:3: $0000FFFE-$00010002 is outside the image (text $00010000-$00010010, data "
       "$00010010-$00010018, bss $00010018-$00010028)"},
      {"into the bss", &with_data, region(K::Data, kDataEnd - 2, kDataEnd + 2),
       "r.rgn:1: $00010016-$0001001A is outside the image (text $00010000-$00010010, data "
       "$00010010-$00010018, bss $00010018-$00010028)"},
      {"code on zero bytes", &with_data, region(K::Code, kDefinedBase + 4, kDefinedBase + 8),
       "r.rgn:1: $00010004 does not start a valid instruction — a code range must begin on an instruction "
       "boundary"},
      {"code at an odd address", &with_data, region(K::Code, kDefinedBase + 3, kDefinedBase + 8),
       "r.rgn:1: $00010003 does not start a valid instruction — a code range must begin on an instruction "
       "boundary"},
      {"data at text start + 1", &with_data, region(K::Data, kDefinedBase + 1, kDefinedBase + 4),
       "r.rgn:1: $00010001 is not word-aligned — a data range inside .text must start on a word boundary"},
      {"data at data start + 1", &with_data, region(K::Data, kTextEnd + 1, kDataEnd), std::nullopt},
      {"data on zero bytes in the text", &with_data, region(K::Data, kDefinedBase + 4, kDefinedBase + 8), std::nullopt},
  };
  for (const auto& c : cases) {
    DisOptions options = default_dis_options();
    options.regions = {c.row};
    const auto got = check_user_regions(c.loaded->bytes, c.loaded->program, options);
    // The same row also goes through the full run. With regions as the one thing set here, both
    // calls must end alike, down to the error text.
    const auto applied = apply_user_definitions(c.loaded->bytes, c.loaded->program, options);
    if (!c.message) {
      EXPECT_TRUE(got.has_value()) << c.what << ": " << got.error();
      EXPECT_TRUE(applied.has_value()) << c.what;
    } else {
      ASSERT_FALSE(got.has_value()) << c.what;
      EXPECT_EQ(got.error(), *c.message) << c.what;
      EXPECT_EQ(applied, got) << c.what;
    }
  }
}

TEST(UserDefinitionsRegions, FirstFailingRowInListOrder) {
  const auto loaded = load(tiny_program());
  DisOptions options = default_dis_options();
  // Row 3 would be refused on its own as well, since no valid instruction starts at $10004. The
  // report about row 2 shows that rows are checked in list order, whatever their kind.
  options.regions = {region(UserRegionKind::Code, kDefinedBase, kDefinedBase + 2, 1),
                     region(UserRegionKind::Data, kDefinedBase + 1, kDefinedBase + 2, 2),
                     region(UserRegionKind::Code, kDefinedBase + 4, kDefinedBase + 6, 3)};
  const auto got = check_user_regions(loaded.bytes, loaded.program, options);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(),
            "r.rgn:2: $00010001 is not word-aligned — a data range inside .text must start on a word boundary");
}

// Labels have wider bounds than regions: they may lie in bss, up to and including its end at
// $10028. In the text, a valid instruction must start at the address. The text end $10010 passes
// when data begins there, but counts as outside when data and bss are empty.
TEST(UserDefinitionsApply, LabelAddresses) {
  const auto with_data = load(tiny_program());
  const auto bare = load(tiny_program(0, 0));
  struct Case {
    const char* what;
    const Loaded* loaded;
    std::string location;
    std::optional<std::string> message;
  };
  // _L0003 is resolved to $10003 before the address is tested, so the message shows the address
  // and not the name.
  const Case cases[] = {
      {"an instruction", &with_data, "$10002", std::nullopt},
      {"the last instruction", &with_data, "$1000E", std::nullopt},
      {"a data byte", &with_data, "$10011", std::nullopt},
      {"the data end", &with_data, "$10018", std::nullopt},
      {"the bss end", &with_data, "$10028", std::nullopt},
      {"zero bytes in the text", &with_data, "$10004",
       "--label: $00010004 does not start a valid instruction — a text label must sit on an instruction "
       "boundary"},
      {"an odd text address", &with_data, "_L0003",
       "--label: $00010003 does not start a valid instruction — a text label must sit on an instruction "
       "boundary"},
      {"past the bss", &with_data, "$10029",
       "--label: $00010029 is outside the image (text $00010000-$00010010, data $00010010-$00010018, bss "
       "$00010018-$00010028)"},
      {"below the text", &with_data, "$FFFE",
       "--label: $0000FFFE is outside the image (text $00010000-$00010010, data $00010010-$00010018, bss "
       "$00010018-$00010028)"},
      {"the text end without data or bss", &bare, "$10010",
       "--label: $00010010 is outside the image (text $00010000-$00010010, data $00010010-$00010010, bss "
       "$00010010-$00010010)"},
      {"the text end with data", &with_data, "$10010", std::nullopt},
  };
  for (const auto& c : cases) {
    DisOptions options = default_dis_options();
    options.labels = {label(c.location, "here")};
    const auto got = apply_user_definitions(c.loaded->bytes, c.loaded->program, options);
    if (!c.message) {
      EXPECT_TRUE(got.has_value()) << c.what << ": " << got.error();
    } else {
      ASSERT_FALSE(got.has_value()) << c.what;
      EXPECT_EQ(got.error(), *c.message) << c.what;
    }
  }
}

// The instruction test reads the text as it lies in memory: at load base
// $4E750000 the zero long at text offset 4 is relocated to $4E750000, an RTS.
TEST(UserDefinitionsApply, TextIsTestedWithRelocationsApplied) {
  constexpr std::uint32_t kRtsBase = 0x4E750000;
  // The file bytes are those of the other tests and just the base differs. At kDefinedBase the
  // same text offset 4 is refused, as LabelAddresses expects.
  const auto loaded = load(tiny_program(), kRtsBase);
  DisOptions options = default_dis_options();
  options.labels = {label("$4E750004", "relocated")};
  EXPECT_TRUE(apply_user_definitions(loaded.bytes, loaded.program, options).has_value());
  options.labels.clear();
  // A code range must see the same relocated text as a label does, so the address is tried again
  // as a region start.
  options.regions = {region(UserRegionKind::Code, kRtsBase + 4, kRtsBase + 8)};
  const auto regions = check_user_regions(loaded.bytes, loaded.program, options);
  EXPECT_TRUE(regions.has_value()) << regions.error();
}

// A raw image is held without a header: its first byte is the text start.
TEST(UserDefinitionsApply, RawImageTextStartsAtItsFirstByte) {
  // The RTS lands at offset 4 + 28 = 32, or $20. The gap is as long as a program header: reading
  // 28 bytes too far would find the RTS for $FC0004 and zeros for $FC0000, and the expected
  // results would turn around.
  ByteVec image = {0x4E, 0x71, 0x4E, 0x71};
  image.resize(image.size() + 28, 0);
  image.insert(image.end(), {0x4E, 0x75});
  const TosProgram program = raw_image_program(0x00FC0000, static_cast<std::uint32_t>(image.size()));
  struct Case {
    const char* location;
    bool accepted;
  };
  const Case cases[] = {{"$FC0000", true}, {"$FC0002", true}, {"$FC0004", false}, {"$FC0020", true}};
  for (const auto& c : cases) {
    DisOptions options = default_dis_options();
    options.labels = {label(c.location, "x")};
    EXPECT_EQ(apply_user_definitions(image, program, options).has_value(), c.accepted) << c.location;
  }
}

// The prefix is checked first, then regions, then the names of labels and equates, and label
// addresses last. The first refusal is the result, so the "9L" row, which also has a misaligned
// region and an unknown location, reports the prefix alone.
TEST(UserDefinitionsApply, ChecksRunInOrder) {
  const auto loaded = load(tiny_program());
  struct Case {
    const char* what;
    std::optional<std::string> prefix;
    std::vector<UserRegion> regions;
    std::vector<UserLabel> labels;
    std::vector<UserEquate> equates;
    std::optional<std::string> message;
  };
  // With prefix "L.9_", the location L.9_0002 is offset 2, the second NOP, so it passes. A refused
  // character is shown whole, with both of its UTF-8 bytes. The label at $10004 would fail the
  // address test, but its clash with equate "y" is found earlier.
  const Case cases[] = {
      {"nothing to check", std::nullopt, {}, {}, {}, std::nullopt},
      {"prefix first", "9L", {region(UserRegionKind::Data, kDefinedBase + 1, kDefinedBase + 2)}, {label("x", "y")}, {},
       "invalid label prefix '9L': must start with an ASCII letter, '_', or '.'"},
      {"a good prefix", "L.9_", {}, {label("L.9_0002", "y")}, {}, std::nullopt},
      {"a prefix naming a character", "L\xc3\xa9", {}, {}, {},
       "invalid label prefix 'L\xc3\xa9': character '\xc3\xa9' is not valid in an assembler identifier"},
      {"regions before labels", std::nullopt, {region(UserRegionKind::Data, kDefinedBase + 1, kDefinedBase + 2)},
       {label("x", "y")}, {},
       "r.rgn:1: $00010001 is not word-aligned — a data range inside .text must start on a word boundary"},
      {"equates before label addresses", std::nullopt, {}, {label("$10004", "y")}, {equate("y", "1")},
       "--equate: 'y' is used as both a label and an equate"},
      {"equates alone are not placed", std::nullopt, {}, {}, {equate("far", "$FFFFFFFF")}, std::nullopt},
  };
  for (const auto& c : cases) {
    // Starting from the defaults for each row keeps a prefix or region of one row from reaching
    // the next.
    DisOptions options = default_dis_options();
    options.label_prefix = c.prefix;
    options.regions = c.regions;
    options.labels = c.labels;
    options.equates = c.equates;
    const auto got = apply_user_definitions(loaded.bytes, loaded.program, options);
    // A case without a message must be accepted. The error text is read when that expectation
    // fails, which is when an error is there to read.
    if (!c.message) {
      EXPECT_TRUE(got.has_value()) << c.what << ": " << got.error();
    } else {
      ASSERT_FALSE(got.has_value()) << c.what;
      EXPECT_EQ(got.error(), *c.message) << c.what;
    }
  }
}

}  // namespace
}  // namespace zuviz
