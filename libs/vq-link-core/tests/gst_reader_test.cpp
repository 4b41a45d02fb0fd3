/*
 * Builds small GST byte streams with a chained builder and checks what the reader makes of them,
 * first as a parsed object and then as the linker's object model. A stream goes through
 * parse_gst_object, which yields either sections, fixups and xdefs or an error with a byte
 * position; gst_to_object_file then turns a successful parse into sections, symbols and
 * relocations. The expected positions and offsets follow from the record lengths the builder
 * emits, so a change to a builder method shifts the numbers in the tables. The tests share the
 * builder but no state.
 */
#include "vq/link/gst_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "vq/base/bytes.hpp"

namespace vq::link {
namespace {

// Returns a view, not a copy, so the bytes must outlive it. The length is passed along because
// section contents may hold zero bytes.
std::string_view text_of(std::span<const std::uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// A GST byte stream built directive by directive.
struct Gst {
  std::vector<std::uint8_t> b;

  // Appends the bytes unchanged: an 0xFB is not doubled, so callers can write escapes and broken
  // records alike. The list holds int so that a variable such as a directive fits without a cast.
  // The returned reference lets calls chain on a temporary, but that temporary dies with the full
  // expression, so the tests copy the builder or its b out of the chain.
  Gst& raw(std::initializer_list<int> bytes) {
    for (const int v : bytes) b.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  Gst& text(std::string_view s) {
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  // The length goes into one byte, so a name over 255 characters would get a length that does not
  // match its text. For example, named(0x01, "first") emits FB 01 05 and then five letters.
  Gst& named(int directive, std::string_view s) {
    raw({0xFB, directive, static_cast<int>(s.size())});
    return text(s);
  }
  // Four bytes: escape, directive and a big-endian id. The reader takes ids as signed 16-bit
  // numbers, so 0xFFFF is -1 and 0xFFFC is -4; the tests expect -1, -2 and -3 to become .text,
  // .data and .bss without a DEFINE.
  Gst& section(std::uint16_t id) {
    raw({0xFB, 0x04});
    put_be16(b, id);
    return *this;
  }
  Gst& org(std::uint32_t v) {
    raw({0xFB, 0x03});
    put_be32(b, v);
    return *this;
  }
  // Six bytes, with the count starting two bytes in. Errors about a reserve point at the count,
  // not at the escape.
  Gst& reserve(std::uint32_t n) {
    raw({0xFB, 0x05});
    put_be32(b, n);
    return *this;
  }
  // The value comes before the id. With a two-letter name the value starts 5 bytes into the record
  // and the id 9 bytes in.
  Gst& xdef(std::string_view name, std::uint32_t v, std::uint16_t id) {
    named(0x06, name);
    put_be32(b, v);
    put_be16(b, id);
    return *this;
  }
  // Eleven bytes. For a record at byte 4, straight after text_section, the value is at 6, the code
  // at 10, the byte after it at 11, the id at 12 and the closing 0xFB at 14. The error table
  // relies on these positions.
  Gst& xref(std::uint32_t v, std::uint8_t code, std::uint16_t id) {
    raw({0xFB, 0x07});
    put_be32(b, v);
    raw({code, 0});
    put_be16(b, id);
    return raw({0xFB});
  }
  // Fourteen bytes: code 0x0A with '-', the id of the current section, '+', the target id and the
  // closing 0xFB. For a record at byte 4, self is at 12, '+' at 14, the target at 15 and the end
  // mark at 17.
  Gst& xref_difference(std::uint32_t v, std::uint16_t self, std::uint16_t id) {
    raw({0xFB, 0x07});
    put_be32(b, v);
    raw({0x0A, '-'});
    put_be16(b, self);
    raw({'+'});
    put_be16(b, id);
    return raw({0xFB});
  }
  // The id stands between the directive and the counted name, so this record cannot be built with
  // named.
  Gst& define(std::uint16_t id, std::string_view name) {
    raw({0xFB, 0x10});
    put_be16(b, id);
    b.push_back(static_cast<std::uint8_t>(name.size()));
    return text(name);
  }
};

// Opens section -1 in exactly four bytes, so the first directive or data byte after it is at byte
// 4.
Gst text_section() { return Gst{}.section(0xFFFF); }

// Errors for a bad or unfinished field give the start of that field, while unknown and repeated
// directives give the position of their escape. A counted string is one field that starts at its
// length byte: FB 01 05 'a' 'b' is reported at byte 2, not at the end of the input.
TEST(GstReader, EveryErrorAtItsByte) {
  using K = GstError::Kind;
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::string message;
  };
  const std::uint32_t v = 0x11223344;
  // The limit cases are sums. Two stored bytes plus 0x0FFFFFFF make 0x10000001, one over the limit
  // of 0x10000000. In the joint case 0x0C000000 and 0x08000000 make 0x14000000, and the second
  // count is at 4 + 6 + 4 + 2 = 16. "difference short" expects byte 18, which is where a full
  // 14-byte record from byte 4 would end, although the input has 15 bytes.
  const Case cases[] = {
      {"lone escape", Gst{}.raw({0xFB}).b, "truncated GST object at byte 0"},
      {"escape at the end", text_section().raw({0x41, 0xFB}).b, "truncated GST object at byte 5"},
      {"literal first", Gst{}.raw({0x41}).b, "literal data byte before any section at byte 0"},
      {"escaped literal first", Gst{}.raw({0xFB, 0xFB}).b, "literal data byte before any section at byte 0"},
      {"directive 08", text_section().raw({0xFB, 0x08}).b, "unknown GST directive $08 at byte 4"},
      {"directive 00", Gst{}.raw({0xFB, 0x00}).b, "unknown GST directive $00 at byte 0"},
      {"directive 11", Gst{}.raw({0xFB, 0x11}).b, "unknown GST directive $11 at byte 0"},
      {"module name length", Gst{}.raw({0xFB, 0x01}).b, "truncated GST object at byte 2"},
      {"module name text", Gst{}.raw({0xFB, 0x01, 5, 'a', 'b'}).b, "truncated GST object at byte 2"},
      {"comment text", Gst{}.raw({0xFB, 0x02, 3, 'a'}).b, "truncated GST object at byte 2"},
      {"org value", Gst{}.raw({0xFB, 0x03, 0, 0}).b, "truncated GST object at byte 2"},
      {"second org", Gst{}.org(1).org(2).b, "duplicate GST ORG record at byte 6"},
      {"section id", Gst{}.raw({0xFB, 0x04, 0xFF}).b, "truncated GST object at byte 2"},
      {"reserve outside a section", Gst{}.reserve(1).b, "literal data byte before any section at byte 2"},
      {"reserve count", text_section().raw({0xFB, 0x05, 0, 0}).b, "truncated GST object at byte 6"},
      {"reserve over the limit", text_section().reserve(0x10000001).b,
       "GST reserve count exceeds 268435456 bytes at byte 6"},
      {"reserve growing a section over the limit", text_section().raw({1, 2}).reserve(0x0FFFFFFF).b,
       "GST reserve count exceeds 268435456 bytes at byte 8"},
      // Each section stays under the limit; together they pass it.
      {"reserves over the limit together", text_section().reserve(0x0C000000).section(0xFFFE).reserve(0x08000000).b,
       "GST reserve count exceeds 268435456 bytes at byte 16"},
      {"xdef length", Gst{}.raw({0xFB, 0x06}).b, "truncated GST object at byte 2"},
      {"xdef name", Gst{}.raw({0xFB, 0x06, 4, 'a'}).b, "truncated GST object at byte 2"},
      {"xdef value", Gst{}.raw({0xFB, 0x06, 2, 'a', 'b', 0, 0}).b, "truncated GST object at byte 5"},
      {"xdef id", Gst{}.raw({0xFB, 0x06, 2, 'a', 'b', 0, 0, 0, 0, 0xFF}).b, "truncated GST object at byte 9"},
      {"xref outside a section", Gst{}.xref(v, 0x54, 0xFFFF).b, "literal data byte before any section at byte 2"},
      {"xref value", text_section().raw({0xFB, 0x07, 0, 0}).b, "truncated GST object at byte 6"},
      {"xref code", text_section().raw({0xFB, 0x07, 0, 0, 0, 0}).b, "truncated GST object at byte 10"},
      {"xref byte after the code", text_section().raw({0xFB, 0x07, 0, 0, 0, 0, 0x54}).b,
       "truncated GST object at byte 11"},
      {"xref size code $55", text_section().xref(v, 0x55, 0xFFFF).b, "unknown GST relocation size-code $55 at byte 10"},
      {"xref size code $0A without '-'", text_section().xref(v, 0x0A, 0xFFFF).b,
       "unknown GST relocation size-code $0A at byte 10"},
      {"xref id", text_section().raw({0xFB, 0x07, 0, 0, 0, 0, 0x54, 0, 0xFF}).b, "truncated GST object at byte 12"},
      {"xref to undeclared id 5", text_section().xref(v, 0x54, 5).b, "reference to undeclared id 5 at byte 12"},
      {"xref to undeclared id $FFF0", text_section().xref(v, 0x54, 0xFFF0).b,
       "reference to undeclared id -16 at byte 12"},
      {"xref end mark", text_section().raw({0xFB, 0x07, 0, 0, 0, 0, 0x54, 0, 0xFF, 0xFF, 0x00}).b,
       "malformed GST relocation record at byte 14"},
      {"xref without end mark", text_section().raw({0xFB, 0x07, 0, 0, 0, 0, 0x54, 0, 0xFF, 0xFF}).b,
       "truncated GST object at byte 14"},
      {"difference short", text_section().raw({0xFB, 0x07, 0, 0, 0, 0, 0x0A, '-', 0xFF, 0xFF, '+'}).b,
       "truncated GST object at byte 18"},
      {"difference from another section", text_section().xref_difference(v, 0xFFFE, 0xFFFE).b,
       "reference to undeclared id -2 at byte 12"},
      {"difference without '+'",
       text_section().raw({0xFB, 0x07, 0, 0, 0, 0, 0x0A, '-', 0xFF, 0xFF, '*', 0xFF, 0xFE, 0xFB}).b,
       "malformed GST relocation record at byte 14"},
      {"difference to undeclared id", text_section().xref_difference(v, 0xFFFF, 7).b,
       "reference to undeclared id 7 at byte 15"},
      {"difference end mark",
       text_section().raw({0xFB, 0x07, 0, 0, 0, 0, 0x0A, '-', 0xFF, 0xFF, '+', 0xFF, 0xFE, 0x00}).b,
       "malformed GST relocation record at byte 17"},
      {"define id", Gst{}.raw({0xFB, 0x10, 0}).b, "truncated GST object at byte 2"},
      {"define length", Gst{}.raw({0xFB, 0x10, 0, 1}).b, "truncated GST object at byte 4"},
      {"define name", Gst{}.raw({0xFB, 0x10, 0, 1, 3, 'a'}).b, "truncated GST object at byte 4"},
  };
  for (const auto& c : cases) {
    // Names the case in a failure message; the ASSERT below leaves the whole test at the first
    // stream that parses, because there is then no error to format.
    SCOPED_TRACE(c.what);
    const auto parsed = parse_gst_object(c.bytes);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(fmt_gst_error(parsed.error()), c.message);
  }
  // The kind and the fields behind the texts.
  EXPECT_EQ(parse_gst_object(text_section().xref(v, 0x54, 0xFFF0).b).error(),
            (GstError{.kind = K::UndeclaredId, .position = 12, .id = -16}));
  // The initializer leaves id at its default, so the comparison also requires that an unknown
  // directive leaves it there.
  EXPECT_EQ(parse_gst_object(Gst{}.raw({0xFB, 0x08}).b).error(),
            (GstError{.kind = K::UnknownDirective, .position = 0, .code = 8}));
}

TEST(GstReader, StreamsThatParse) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    // Views of string literals. Contents with zero bytes need an explicit length, since a view
    // made from a plain literal stops at the first zero.
    std::vector<std::string_view> contents;  // of each section, in order
  };
  // In "escaped escape" the literal is split before C because C is a hex digit and would be read
  // as part of the \xFB escape. In "end mark" the bytes after FB 13 would be errors if they were
  // still parsed. A section that is opened again continues its earlier contents and keeps its
  // place, so 1 and 3 end up together ahead of 2.
  const Case cases[] = {
      {"empty", {}, {}},
      {"escaped escape",
       Gst{}.raw({0xFB, 0x04, 0xFF, 0xFF, 0x41, 0x42, 0xFB, 0xFB, 0x43}).b,
       {"AB\xFB"
        "C"}},
      {"end mark", text_section().raw({0x41, 0xFB, 0x13, 0xFB, 0x99, 0xFB}).b, {"A"}},
      {"end mark first", Gst{}.raw({0xFB, 0x13, 0x41}).b, {}},
      {"sections come back",
       text_section().raw({1}).section(0xFFFE).raw({2}).section(0xFFFF).raw({3}).b,
       {"\x01\x03", "\x02"}},
      {"reserve", text_section().raw({1}).reserve(3).raw({2}).b, {std::string_view("\x01\0\0\0\x02", 5)}},
      {"reserve 0", text_section().reserve(0).b, {""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto parsed = parse_gst_object(c.bytes);
    ASSERT_TRUE(parsed) << fmt_gst_error(parsed.error());
    // The views point into parsed, which lives until the end of this loop pass.
    std::vector<std::string_view> contents;
    for (const auto& s : parsed->sections) contents.push_back(text_of(s.data));
    EXPECT_EQ(contents, c.contents);
  }
}

TEST(GstReader, ReserveLimitIsInclusive) {
  // One byte more is refused in the error table, so the two tests together fix the limit at
  // exactly 0x10000000. The count shows up in zero_tail while data stays empty.
  const auto parsed = parse_gst_object(text_section().reserve(0x10000000).b);
  ASSERT_TRUE(parsed) << fmt_gst_error(parsed.error());
  EXPECT_TRUE(parsed->sections.at(0).data.empty());
  EXPECT_EQ(parsed->sections.at(0).zero_tail, 0x10000000u);
}

// A reserve costs no memory until bytes follow it; then its zeros are stored
// between them. References place their fields after the zeros.
TEST(GstReader, ReservesAtTheEndStayUnstored) {
  // Trailing reserves add up, 3 + 2 giving 5, and a pending one survives a switch to another
  // section: on return its two zeros are stored ahead of the 6. Size code 0x52 has a two-byte
  // field, so the reference case holds two reserved zeros and two field bytes.
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::string_view data;
    std::uint32_t zero_tail;
  } cases[] = {
      {"reserve last", text_section().raw({1}).reserve(3).b, std::string_view("\x01", 1), 3},
      {"two reserves last", text_section().raw({1}).reserve(3).reserve(2).b, std::string_view("\x01", 1), 5},
      {"bytes after", text_section().reserve(2).raw({7}).b, std::string_view("\0\0\x07", 3), 0},
      {"reference after", text_section().reserve(2).xref(0, 0x52, 0xFFFF).b, std::string_view("\0\0\0\0", 4), 0},
      {"back to the section",
       text_section().reserve(2).section(0xFFFE).raw({5}).section(0xFFFF).raw({6}).b,
       std::string_view("\0\0\x06", 3), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto parsed = parse_gst_object(c.bytes);
    ASSERT_TRUE(parsed) << fmt_gst_error(parsed.error());
    EXPECT_EQ(text_of(parsed->sections.at(0).data), c.data);
    EXPECT_EQ(parsed->sections.at(0).zero_tail, c.zero_tail);
  }
  const auto parsed = parse_gst_object(text_section().reserve(2).xref(0, 0x52, 0xFFFF).b);
  ASSERT_TRUE(parsed);
  // The field starts after the two reserved bytes, so the fixup offset has to be taken once the
  // zeros are stored; taken earlier it would be 0.
  EXPECT_EQ(parsed->sections.at(0).fixups.at(0).offset, 2u);
  // The limit counts the unstored zeros too.
  EXPECT_FALSE(parse_gst_object(text_section().reserve(0x10000000).reserve(1).b));
}

// A long reserve with bytes after it is never stored: it stays the zero
// tail of its piece, and the bytes start a new piece of the section after
// it, which later bytes, references, names and symbols of the id reach.
TEST(GstReader, LongReservesBeforeBytesEndAPiece) {
  // The shortest reserve that has to stay unstored; the one of exactly kGstStoredReserve further
  // down is still stored as zeros.
  constexpr std::uint32_t kLong = kGstStoredReserve + 1;
  // The builder is a temporary that is gone after this statement, so the checks below also need
  // the parsed object to hold its own names and bytes.
  const auto parsed = parse_gst_object(Gst{}
                                           .define(0xFFFC, "CUSTOM")
                                           .section(0xFFFC)
                                           .raw({1})
                                           .reserve(0x100000)
                                           .raw({0x4E, 0x75})
                                           .section(0xFFFE)
                                           .raw({9})
                                           .section(0xFFFC)
                                           .reserve(kLong)
                                           .xref(0, 0x52, 0xFFFC)
                                           .xdef("after", 0x100003, 0xFFFC)
                                           .xdef("before", 0, 0xFFFC)
                                           .reserve(kGstStoredReserve)
                                           .raw({7})
                                           .b);
  ASSERT_TRUE(parsed) << fmt_gst_error(parsed.error());
  const auto& s = parsed->sections;
  // Three pieces of CUSTOM, with section -2 third because pieces are listed in the order they
  // begin.
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(text_of(s[0].data), std::string_view("\x01", 1));
  EXPECT_EQ(s[0].zero_tail, 0x100000u);
  EXPECT_EQ(s[0].start, 0u);
  EXPECT_EQ(text_of(s[1].data), std::string_view("\x4E\x75", 2));
  EXPECT_EQ(s[1].zero_tail, kLong);
  // A start counts from the beginning of the whole section: one byte plus a tail of 0x100000 puts
  // this piece at 0x100001. Its two bytes and kLong zeros then put the next piece at 0x100003 +
  // kLong.
  EXPECT_EQ(s[1].start, 0x100001u);
  EXPECT_EQ(s[2].id, -2);
  // The last piece: the reference's field, the short reserve stored as
  // zeros, then the byte.
  EXPECT_EQ(s[3].start, 0x100003u + kLong);
  // Two bytes of reference field, kGstStoredReserve zeros and the final 7.
  EXPECT_EQ(s[3].data.size(), 2u + kGstStoredReserve + 1);
  EXPECT_EQ(s[3].data.back(), 7);
  ASSERT_EQ(s[3].fixups.size(), 1u);
  EXPECT_EQ(s[3].fixups[0].offset, 0u);
  // Index 2 is left out because it belongs to the other id; the name given once by DEFINE must
  // reach each piece of its id.
  for (const std::size_t i : {0u, 1u, 3u}) EXPECT_EQ(s[i].name, "CUSTOM") << i;

  const ObjectFile object = gst_to_object_file(*parsed);
  ASSERT_EQ(object.sections.size(), 4u);
  // The size covers stored bytes and tail together, 1 + 0x100000, although one byte is held in
  // memory.
  EXPECT_EQ(object.sections[0].size, 0x100001u);
  EXPECT_EQ(object.sections[0].zero_tail, 0x100000u);
  EXPECT_EQ(object.sections[1].addr, 0x100001u);
  EXPECT_EQ(object.sections[3].addr, 0x100003u + kLong);
  ASSERT_EQ(object.relocs.size(), 1u);
  // Relocations name the piece and count from its start, not from the start of the whole section.
  EXPECT_EQ(object.relocs[0].section, 3u);
  EXPECT_EQ(object.relocs[0].offset, 0u);
  // Gives the first symbol with that name, or end() when there is none.
  const auto symbol = [&](std::string_view name) {
    return std::ranges::find(object.symbols, name, &ObjectSymbol::name);
  };
  ASSERT_NE(symbol("after"), object.symbols.end());
  // The xdef value counts from the start of the whole section. 0x100003 is two bytes into piece 1,
  // just past its stored bytes and at the first zero of its tail, so it belongs there and not to
  // the piece that was open when the xdef was read.
  EXPECT_EQ(symbol("after")->section, SectionIndex::idx(1));
  EXPECT_EQ(symbol("before")->section, SectionIndex::idx(0));
}

// An object with every directive, through both steps.
TEST(GstReader, ObjectModel) {
  const Gst g = Gst{}
                    .named(0x01, "first")
                    .named(0x01, "module")
                    .named(0x02, "a comment")
                    .org(0x1000)
                    .define(1, "_puts")
                    .define(2, "_exit")
                    .define(0xFFFC, "CUSTOM")
                    .section(0xFFFF)
                    .raw({0x4E, 0x71})
                    .xref(0, 0x54, 1)                    // text+2: long _puts
                    .xref(6, 0x52, 0xFFFE)               // text+6: word data+6
                    .xref(0, 0x51, 2)                    // text+8: byte _exit
                    .xref(0, 0x2C, 1)                    // text+9: PC32 _puts again
                    .xref(2, 0x2A, 0xFFFD)               // text+13: PC16 bss+2
                    .xref(1, 0x29, 0xFFFF)               // text+15: PC8 text+1
                    .xref_difference(4, 0xFFFF, 0xFFFC)  // text+16: difference to CUSTOM+4
                    .xdef("_main", 0, 0xFFFF)
                    .section(0xFFFE)
                    .raw({1, 2, 3, 4, 5, 6, 7, 8})
                    .xdef("_table", 4, 0xFFFE)
                    .xdef("_nowhere", 0, 0xFFF9)
                    .section(0xFFFD)
                    .reserve(16)
                    .section(0xFFFC)
                    .raw({9});
  const auto parsed = parse_gst_object(g.b);
  ASSERT_TRUE(parsed) << fmt_gst_error(parsed.error());
  // Of two module names the later one wins.
  EXPECT_EQ(parsed->module_name, "module");
  EXPECT_EQ(parsed->org, 0x1000u);
  ASSERT_EQ(parsed->sections.size(), 4u);
  EXPECT_EQ(parsed->sections[0].id, -4);  // named by DEFINE before the text appeared
  EXPECT_EQ(parsed->sections[0].name, "CUSTOM");
  // The fixups keep stream order. Field widths of 4, 2, 1, 4, 2, 1 and 2 bytes after the two
  // literal bytes give the offsets 2, 6, 8, 9, 13, 15 and 16 and a section size of 18.
  EXPECT_EQ(parsed->sections[1].fixups.size(), 7u);
  // The positive id has already become its DEFINE name, while the negative id in the next check
  // stays a section reference. After the target come the offset, the addend, the relocation type
  // and the size code as read.
  EXPECT_EQ(parsed->sections[1].fixups[0], (GstFixup{std::string("_puts"), 2, 0, {RelocKind::k32, 0}, 0x54}));
  EXPECT_EQ(parsed->sections[1].fixups[6], (GstFixup{GstSectionRef{-4}, 16, 4, {RelocKind::kPc16, 0}, 0x0A}));

  const ObjectFile obj = gst_to_object_file(*parsed);
  // The model gets a fixed name; the module name in the stream does not reach it.
  EXPECT_EQ(obj.name, "<gst>");
  EXPECT_EQ(obj.e_type, 1);
  struct WantSection {
    std::string_view name;
    SectionKind kind;
    std::uint32_t flags, addr, size, zero_tail;
  };
  // The ORG value becomes the address of .text alone, and the other sections stay at 0. The .bss
  // size lies entirely in its zero tail.
  const WantSection sections[] = {
      {"CUSTOM", SectionKind::Other, 2, 0, 1, 0},
      {".text", SectionKind::Text, 6, 0x1000, 18, 0},
      {".data", SectionKind::Data, 2, 0, 8, 0},
      {".bss", SectionKind::Bss, 2, 0, 16, 16},
  };
  // An ASSERT, because the loop below indexes both lists by the same count.
  ASSERT_EQ(obj.sections.size(), std::size(sections));
  for (std::size_t i = 0; i < std::size(sections); ++i) {
    const ObjectSection& s = obj.sections[i];
    EXPECT_EQ(s.name, sections[i].name);
    EXPECT_EQ(s.kind, sections[i].kind);
    EXPECT_EQ(s.flags, sections[i].flags);
    EXPECT_EQ(s.addr, sections[i].addr);
    EXPECT_EQ(s.size, sections[i].size);
    EXPECT_EQ(s.zero_tail, sections[i].zero_tail);
    // Whoever reads a section has to count both parts: stored bytes plus unstored zeros make up
    // its size.
    EXPECT_EQ(s.data.size() + s.zero_tail, sections[i].size);
    EXPECT_EQ(s.align, 2u);
    EXPECT_EQ(s.offset, 0u);
  }
  // The two literal bytes, then the four-byte field of the first reference, which holds zeros.
  EXPECT_EQ(text_of(obj.sections[1].data).substr(0, 6), std::string_view("\x4E\x71\0\0\0\0", 6));
  EXPECT_TRUE(obj.sections[3].data.empty());

  struct WantSymbol {
    std::string_view name;
    std::uint32_t value;
    SectionIndex section;
    SymbolBinding bind;
  };
  // One local symbol per section comes first, so section i is also symbol i. Next come the xdefs
  // in stream order, then one undefined symbol per name without an xdef. The id of _nowhere,
  // 0xFFF9 or -7, has no section here, so the symbol is undefined although it came from an xdef.
  const WantSymbol symbols[] = {
      {"", 0, SectionIndex::idx(0), SymbolBinding::Local},
      {"", 0, SectionIndex::idx(1), SymbolBinding::Local},
      {"", 0, SectionIndex::idx(2), SymbolBinding::Local},
      {"", 0, SectionIndex::idx(3), SymbolBinding::Local},
      {"_main", 0, SectionIndex::idx(1), SymbolBinding::Global},
      {"_table", 4, SectionIndex::idx(2), SymbolBinding::Global},
      {"_nowhere", 0, SectionIndex::undef(), SymbolBinding::Global},
      {"_puts", 0, SectionIndex::undef(), SymbolBinding::Global},
      {"_exit", 0, SectionIndex::undef(), SymbolBinding::Global},
  };
  ASSERT_EQ(obj.symbols.size(), std::size(symbols));
  for (std::size_t i = 0; i < std::size(symbols); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(obj.symbols[i].name, symbols[i].name);
    EXPECT_EQ(obj.symbols[i].value, symbols[i].value);
    EXPECT_EQ(obj.symbols[i].section, symbols[i].section);
    EXPECT_EQ(obj.symbols[i].bind, symbols[i].bind);
  }
  // References to sections use the section's index as the symbol number; 7 and 8 are _puts and
  // _exit. Both references to _puts share symbol 7. The value in the stream becomes the addend,
  // and the difference form is turned into a PC-relative 16-bit relocation to CUSTOM, symbol 0.
  const std::vector<ObjectReloc> relocs{
      {.offset = 2, .symbol = 7, .addend = 0, .section = 1, .rtype = {RelocKind::k32, 0}},
      {.offset = 6, .symbol = 2, .addend = 6, .section = 1, .rtype = {RelocKind::k16, 0}},
      {.offset = 8, .symbol = 8, .addend = 0, .section = 1, .rtype = {RelocKind::k8, 0}},
      {.offset = 9, .symbol = 7, .addend = 0, .section = 1, .rtype = {RelocKind::kPc32, 0}},
      {.offset = 13, .symbol = 3, .addend = 2, .section = 1, .rtype = {RelocKind::kPc16, 0}},
      {.offset = 15, .symbol = 1, .addend = 1, .section = 1, .rtype = {RelocKind::kPc8, 0}},
      {.offset = 16, .symbol = 0, .addend = 4, .section = 1, .rtype = {RelocKind::kPc16, 0}},
  };
  EXPECT_EQ(obj.relocs, relocs);
}

TEST(GstReader, ReferencesByNameFindTheFirstSymbolOfThatName) {
  // Here _f has both a DEFINE and an xdef, whereas _g has just a DEFINE. A reference to _f must
  // therefore reach the defined symbol rather than add an undefined one.
  const Gst g = Gst{}
                    .define(1, "_f")
                    .define(2, "_g")
                    .section(0xFFFF)
                    .xdef("_f", 8, 0xFFFF)
                    .xref(0, 0x54, 1)
                    .xref(0, 0x54, 2)
                    .xref(4, 0x54, 2);
  const auto parsed = parse_gst_object(g.b);
  ASSERT_TRUE(parsed);
  const ObjectFile obj = gst_to_object_file(*parsed);
  ASSERT_EQ(obj.symbols.size(), 3u);  // section, _f, one undefined _g
  EXPECT_EQ(obj.symbols[2].name, "_g");
  EXPECT_EQ(obj.symbols[2].section, SectionIndex::undef());
  ASSERT_EQ(obj.relocs.size(), 3u);
  EXPECT_EQ(obj.relocs[0].symbol, 1u);
  EXPECT_EQ(obj.relocs[1].symbol, 2u);
  EXPECT_EQ(obj.relocs[2].symbol, 2u);
  // Sharing one undefined symbol does not merge the references: each keeps its own addend.
  EXPECT_EQ(obj.relocs[2].addend, 4);
}

TEST(GstReader, ResolvesIds) {
  // Keys are signed, so a lookup of 0xFFFC has to be converted to -4 first.
  const std::map<std::int16_t, std::string> names{{5, "_five"}, {-4, "CUSTOM"}};
  struct Case {
    std::uint16_t id;
    std::optional<GstTarget> target;
  };
  // The ids -1 to -3 resolve without an entry in names. Other negative ids need one and then give
  // a section reference, not the name; positive ids give the name itself. 0xFFF0 is -16 and 0x8000
  // is -32768, neither of them declared.
  const Case cases[] = {
      {0xFFFF, GstSectionRef{-1}}, {0xFFFE, GstSectionRef{-2}}, {0xFFFD, GstSectionRef{-3}},
      {5, std::string("_five")},   {6, std::nullopt},           {0xFFF0, std::nullopt},
      {0x8000, std::nullopt},      {0xFFFC, GstSectionRef{-4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // The 9 is the stream position of the id; it serves to fill in the error.
    const auto got = resolve_gst_id(c.id, 9, names);
    if (c.target) {
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, *c.target);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(),
                (GstError{.kind = GstError::Kind::UndeclaredId, .position = 9, .id = static_cast<std::int16_t>(c.id)}));
    }
  }
}

// The model keeps its names and contents after the parsed object is gone.
TEST(GstReader, ModelOwnsItsBytes) {
  std::optional<ObjectFile> obj;
  {
    auto parsed = parse_gst_object(text_section().raw({0x4E, 0x75}).xdef("_start", 0, 0xFFFF).b);
    ASSERT_TRUE(parsed);
    obj = gst_to_object_file(*parsed);
    // Clearing the lists after the conversion releases their names and contents, so a model that
    // merely pointed into them would fail below.
    parsed->sections.clear();
    parsed->xdefs.clear();
  }
  // The copy must stand by itself as well: the original is destroyed before anything is read.
  const ObjectFile copy = *obj;
  obj.reset();
  EXPECT_EQ(text_of(copy.sections[0].data), "\x4E\x75");
  EXPECT_EQ(copy.sections[0].name, ".text");
  // Index 1, because symbol 0 is the local symbol of the section.
  EXPECT_EQ(copy.symbols[1].name, "_start");
}

}  // namespace
}  // namespace vq::link
