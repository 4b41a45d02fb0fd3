// Member headers: reading one, writing one, the name fields, and the error
// texts that users see.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "ar_fixtures.hpp"
#include "vq/ar/member.hpp"
#include "vq/base/text.hpp"

namespace vq::ar {
namespace {

using testing::header;
using testing::to_bytes;

std::string as_string(std::span<const std::uint8_t> b) { return {b.begin(), b.end()}; }

// The order shows in rows with two defects, where the reported kind tells which check ran first. A
// header cut to 59 bytes has also lost half of its end marker, yet must report TruncatedHeader and
// not BadEndMarker.
TEST(ParseMemberHeader, ChecksLengthMarkerNameAndSizeInThatOrder) {
  struct Case {
    std::string_view label;
    std::string text;
    // Holding the whole expected lets rows that succeed and rows that fail share one table and one
    // comparison.
    std::expected<ArMemberHeader, ArError> result;
  };
  // The fixture pads each field with blanks, so "12" arrives as ten bytes and must still read as
  // 12. A blank between digits, as in "1 2", is an error instead. An unreadable date falls back to
  // 0, while an unreadable size fails, and a name that is not UTF-8 is reported as
  // TruncatedHeader.
  const Case cases[] = {
      {"plain", header("foo.o/", "12", "1700000000"), ArMemberHeader{"foo.o/", 12, 1700000000}},
      {"trailing blanks of the name go", header("  sp ace  ", "0"), ArMemberHeader{"  sp ace", 0, 0}},
      {"date that is no number reads as 0", header("a", "1", "soon"), ArMemberHeader{"a", 1, 0}},
      {"plus sign before the size", header("a", "+7"), ArMemberHeader{"a", 7, 0}},
      {"59 bytes", header("a", "1").substr(0, 59), std::unexpected(ArError::at(ArErrorKind::TruncatedHeader, 0))},
      {"bad marker before a bad name", header("\xFF", "1", "0", "``"),
       std::unexpected(ArError::at(ArErrorKind::BadEndMarker, 0))},
      {"bad name before a bad size", header("\xFF", "x"), std::unexpected(ArError::at(ArErrorKind::TruncatedHeader, 0))},
      {"size that is no number", header("a", "1 2"), std::unexpected(ArError::at(ArErrorKind::BadSize, 0))},
      {"size field not UTF-8", header("a", "\xC3"), std::unexpected(ArError::at(ArErrorKind::BadSize, 0))},
      {"blank size", header("a", ""), std::unexpected(ArError::at(ArErrorKind::BadSize, 0))},
  };
  for (const Case& c : cases) {
    const auto bytes = to_bytes(c.text);
    EXPECT_EQ(parse_member_header(bytes, 0), c.result) << c.label;
  }
  // The offset is where the header starts, and is reported as such; an
  // offset past the end is a truncated header, not a read outside the bytes.
  const auto two = to_bytes("xx" + header("b.o/", "3"));
  // The input is 62 bytes long: offset 2 leaves exactly the 60 bytes of a header, offset 3 only
  // 59.
  EXPECT_EQ(parse_member_header(two, 2), (ArMemberHeader{"b.o/", 3, 0}));
  EXPECT_EQ(parse_member_header(two, 3), std::unexpected(ArError::at(ArErrorKind::TruncatedHeader, 3)));
  // Adding 60 to this offset wraps round to 59, which would pass a plain "end <= size" check
  // against 62 bytes.
  EXPECT_EQ(parse_member_header(two, UINT64_MAX), std::unexpected(ArError::at(ArErrorKind::TruncatedHeader, UINT64_MAX)));
}

TEST(WriteMemberHeader, FieldsAndTheLimitOfTheSizeField) {
  const auto name = short_member_name_field("hello.o");
  ASSERT_TRUE(name.has_value());
  const auto written = write_member_header(*name, 1234);
  ASSERT_TRUE(written.has_value());
  // Field widths are 16, 12, 6, 6, 8 and 10 bytes plus the two-byte end marker, 60 in all. Date
  // and both ids are written as 0, so equal input gives equal bytes.
  EXPECT_EQ(as_string(*written), "hello.o/        0           0     0     100644  1234      `\n");

  // Reading the largest size back shows that its digits fit the field without being cut or running
  // into the end marker.
  const auto largest = write_member_header(*name, kArMaxMemberSize);
  ASSERT_TRUE(largest.has_value());
  EXPECT_EQ(parse_member_header(*largest, 0), (ArMemberHeader{"hello.o/", kArMaxMemberSize, 0}));

  // One past the limit and the largest 64-bit value must both be refused, with the error carrying
  // the size asked for.
  for (const std::uint64_t size : {kArMaxMemberSize + 1, UINT64_MAX}) {
    const auto refused = write_member_header(*name, size);
    ASSERT_FALSE(refused.has_value()) << size;
    EXPECT_EQ(refused.error(), ArError::too_large("member size", size));
  }
}

TEST(NameFields, ShortNamesAndLongNameReferences) {
  // The field has 16 bytes and the closing "/" takes one, so 15 bytes of name fit and 16 do not.
  // Bytes count, not characters: the last name has five characters but seven bytes, which leaves
  // eight blanks after its "/".
  const std::pair<std::string_view, std::optional<std::string>> shorts[] = {
      {"a.o", "a.o/            "},
      {"fifteen_bytes.o", "fifteen_bytes.o/"},
      {"sixteen_bytes..o", std::nullopt},
      {"", std::nullopt},       // would be the symbol index "/"
      {"dir/a.o", std::nullopt},  // the name would end at its "/"
      {"trailing ", std::nullopt},
      {"\xC3\xA9t\xC3\xA9.o", "\xC3\xA9t\xC3\xA9.o/        "},
  };
  for (const auto& [name, field] : shorts) {
    // A refused name maps to nullopt, so one comparison covers both the exact field bytes and the
    // refusals.
    const auto got = short_member_name_field(name);
    EXPECT_EQ(got ? std::optional<std::string>(as_string(*got)) : std::nullopt, field) << debug_quote(name);
  }

  // The reference is "/" and the decimal offset, padded with blanks. Fifteen digits fill the field
  // exactly, which makes 999,999,999,999,999 the largest offset that fits.
  const std::pair<std::uint64_t, std::string> refs[] = {
      {0, "/0              "}, {12, "/12             "}, {999'999'999'999'999, "/999999999999999"}};
  for (const auto& [offset, field] : refs) {
    const auto got = long_name_reference_field(offset);
    ASSERT_TRUE(got.has_value()) << offset;
    EXPECT_EQ(as_string(*got), field);
  }
  // The first value has 16 digits and would need 17 bytes with its "/". The explicit type gives
  // both list elements one type, which the loop needs to deduce the list.
  for (const std::uint64_t offset : {std::uint64_t{1'000'000'000'000'000}, UINT64_MAX}) {
    EXPECT_EQ(long_name_reference_field(offset), std::unexpected(ArError::too_large("long-name offset", offset)));
  }
}

TEST(ArErrorText, EveryKind) {
  // The offset 4294967296 is 2^32, so a message that cut offsets to 32 bits would print 0. The
  // 0xFF byte in the file name must come out as the three bytes EF BF BD, the UTF-8 replacement
  // character, which keeps the message valid UTF-8.
  const std::pair<ArError, std::string_view> cases[] = {
      {ArError::plain(ArErrorKind::BadMagic), "not a valid ar archive (bad magic)"},
      {ArError::at(ArErrorKind::TruncatedHeader, 68), "truncated member header at offset 68"},
      {ArError::at(ArErrorKind::BadEndMarker, 8), "bad header end-marker at offset 8"},
      {ArError::at(ArErrorKind::BadSize, 130), "unparseable member size at offset 130"},
      {ArError::at(ArErrorKind::MemberPastEnd, 4294967296), "member data at offset 4294967296 extends past end of file"},
      {ArError::with_text(ArErrorKind::CorruptSymbolIndex, "bad count"), "corrupt symbol index: bad count"},
      {ArError::with_text(ArErrorKind::ResponseFileNotFound, "@dir/args \xFF.rsp"),
       "response file not found: @dir/args \xEF\xBF\xBD.rsp"},
      {ArError::plain(ArErrorKind::RecursionLimit), "response file recursion depth exceeded (limit: 8)"},
      {ArError::with_text(ArErrorKind::Io, "Permission denied"), "I/O error: Permission denied"},
      {ArError::plain(ArErrorKind::WriteFailed), "write failed"},
      {ArError::too_large("member size", 10'000'000'000), "member size 10000000000 is too large for the archive format"},
  };
  for (const auto& [error, text] : cases) {
    // The free function and the method must give the same text, so a wording change has to reach
    // both.
    EXPECT_EQ(fmt_ar_error(error), text);
    EXPECT_EQ(error.message(), text);
  }
}

}  // namespace
}  // namespace vq::ar
