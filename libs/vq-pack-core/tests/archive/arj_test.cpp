/*
 * Builds small ARJ archives in memory, many of them damaged in one chosen place, and checks the
 * exact fields, bytes or error that come back. Data passes through two stages: read_arj_archive
 * walks the header blocks and reports damage by byte position, then extract_arj_member decodes one
 * member of that result by index, under an output limit. Expected positions are computed from the
 * block layout: two id bytes, two size bytes, the basic header, its four CRC bytes, the extended
 * header list and then the member data. The tests share no state, since each one builds its own
 * buffers.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "tests/archive/arj_fixtures.hpp"
#include "vq/pack/archive/arj.hpp"
#include "vq/testing/support.hpp"

namespace vq::pack {
namespace {

using namespace arj_fixture;

constexpr std::uint64_t kFirstMember = 50;  // the main header block of main_header() is 50 bytes

using vq::testing::concat;

// A block whose basic header is `size` bytes of a valid member header
// padded with its comment, so that only the size decides.
Bytes block_of_size(std::size_t size) {
  Member m = stored("A.TXT", "");
  // The header is measured before the comment is padded, then gets one 'c' for each missing byte,
  // so it comes out at exactly `size` bytes. A `size` below the bare header's length would wrap
  // round in the unsigned subtraction.
  m.comment.assign(size - basic_header(m).size(), 'c');
  return block(basic_header(m));
}

// Pins the full text of each message. Flags print in hex without a leading zero (0x0D gives 0xd),
// while method, file type and positions are decimal. The stream row takes its tail from the LZH
// error itself, so only the prefix is fixed here.
TEST(ArjError, Messages) {
  const struct {
    ArjError error;
    std::string text;
  } rows[] = {
      {ArjError::at(ArjErrorKind::TruncatedAt, 7), "truncated ARJ data at byte 7"},
      {ArjError::at(ArjErrorKind::InvalidHeaderAt, 0), "invalid ARJ header at byte 0"},
      {ArjError::at(ArjErrorKind::CrcMismatchAt, 50), "ARJ CRC32 mismatch at byte 50"},
      {ArjError::contract(4, 0x0D, 1), "unsupported ARJ contract: method 4, flags 0xd, file type 1"},
      {ArjError::contract(1, 0x01, 0), "unsupported ARJ contract: method 1, flags 0x1, file type 0"},
      {ArjError::of(ArjErrorKind::LengthMismatch), "ARJ member length disagrees with its header"},
      {ArjError::at(ArjErrorKind::OutputExceeds, 100), "ARJ output exceeds 100 bytes"},
      {ArjError::stream(lzh::LzhError::of(lzh::LzhErrorKind::BadHuffmanTable)),
       "ARJ compressed stream: " + lzh::LzhError::of(lzh::LzhErrorKind::BadHuffmanTable).message()},
      {ArjError::at(ArjErrorKind::NoMember, 3), "ARJ member index 3 is absent"},
  };
  for (const auto& r : rows) EXPECT_EQ(r.error.message(), r.text);
}

// Each row breaks one rule of the format, and the expected position tells which check must fire
// and in what order the checks run.
TEST(ArjRead, RefusedArchives) {
  const Bytes good = archive({stored("A.TXT", "hello")});
  const std::size_t member_header = basic_header(stored("A.TXT", "hello")).size();
  // After the id and size (4) and the basic header come the header CRC (4) and the zero size word
  // that ends an empty extended header list (2).
  const std::uint64_t data_start = kFirstMember + 4 + member_header + 4 + 2;

  Bytes bad_crc = good;
  // The CRC is not recomputed, and a changed date leaves the header well formed, so the CRC check
  // alone can notice it.
  bad_crc[kFirstMember + 4 + 8] ^= 1;  // the member's date
  Bytes cut_data = concat({main_header(), member_block(stored("A.TXT", "hello"))});
  // Four of the five data bytes remain. The error points at the start of the data, not at the
  // place where the buffer ends.
  cut_data.resize(cut_data.size() - 1);
  Bytes bad_crc_30 = concat({main_header(), block(Bytes(30, 0)), kEndMark});
  // The first CRC byte, right after the 30 header bytes.
  bad_crc_30[kFirstMember + 4 + 30] ^= 1;
  Bytes bad_crc_29 = bad_crc_30;
  // Lowers the size word, which follows the two id bytes, from 30 to 29. The CRC is wrong too, yet
  // the size error must win because it is checked first.
  bad_crc_29[kFirstMember + 2] = 29;
  Bytes no_name_end = basic_header(stored("A.TXT", ""));
  // The header ends with the name, a zero, the empty comment and another zero. Dropping two bytes
  // leaves the name without its end; dropping one, as below, leaves only the comment without it.
  // The CRC is made over the shortened header, so it still matches and the string check is what
  // fails.
  no_name_end.resize(no_name_end.size() - 2);
  Bytes no_comment_end = basic_header(stored("A.TXT", ""));
  no_comment_end.pop_back();
  Bytes bad_ext = concat({main_header(), block(basic_header(stored("A.TXT", "")), {Bytes{1, 2, 3}}), kEndMark});
  // Position of the extended header's size word. Its data starts two bytes later, and that start
  // is what a CRC error in it reports.
  const std::uint64_t ext_at = kFirstMember + 4 + basic_header(stored("A.TXT", "")).size() + 4;
  bad_ext[ext_at + 2] ^= 0xFF;
  Bytes cut_ext = concat({main_header(), block(basic_header(stored("A.TXT", "")))});
  // Removes the zero size word that ends the list, so the buffer stops right after the basic
  // header's CRC and the error lies at the buffer's end.
  cut_ext.resize(cut_ext.size() - 2);

  // A truncation is reported where the unfinished piece starts. A header that promises 40 bytes
  // but has 10 fails at 50 + 4 = 54; with 42 bytes the header is whole but its CRC has only two of
  // four bytes, so the position is 54 + 40 = 94. A malformed header is reported at the start of
  // its block.
  const struct {
    const char* name;
    Bytes input;
    ArjErrorKind kind;
    std::uint64_t position;
  } rows[] = {
      {"empty buffer", {}, ArjErrorKind::TruncatedAt, 0},
      {"no header id", concat({Bytes{'P', 'K', 3, 4}, Bytes(60, 0)}), ArjErrorKind::InvalidHeaderAt, 0},
      {"end mark first", kEndMark, ArjErrorKind::InvalidHeaderAt, 0},
      {"main header with a member's file type", concat({main_header(0, 0), kEndMark}), ArjErrorKind::InvalidHeaderAt, 0},
      {"basic header of 29 bytes", concat({main_header(), block(Bytes(29, 0)), kEndMark}),
       ArjErrorKind::InvalidHeaderAt, kFirstMember},
      {"basic header of 2601 bytes", concat({main_header(), block_of_size(2601), kEndMark}),
       ArjErrorKind::InvalidHeaderAt, kFirstMember},
      // 30 passes the size test, so the CRC is what fails; 29 never gets there.
      {"30 bytes, CRC off", bad_crc_30, ArjErrorKind::CrcMismatchAt, kFirstMember},
      {"29 bytes, CRC off", bad_crc_29, ArjErrorKind::InvalidHeaderAt, kFirstMember},
      {"member header CRC off", bad_crc, ArjErrorKind::CrcMismatchAt, kFirstMember},
      {"byte after the end mark", concat({good, Bytes{0}}), ArjErrorKind::InvalidHeaderAt, good.size()},
      {"no end mark", concat({main_header(), member_block(stored("A.TXT", "hello"))}), ArjErrorKind::TruncatedAt,
       data_start + 5},
      {"member data cut", cut_data, ArjErrorKind::TruncatedAt, data_start},
      {"basic header cut", concat({main_header(), Bytes{0x60, 0xEA, 40, 0}, Bytes(10, 0)}), ArjErrorKind::TruncatedAt,
       kFirstMember + 4},
      {"header CRC missing", concat({main_header(), Bytes{0x60, 0xEA, 40, 0}, Bytes(42, 0)}), ArjErrorKind::TruncatedAt,
       kFirstMember + 4 + 40},
      {"first-header size 29", concat({main_header(), block(basic_header(stored("A.TXT", ""), 29)), kEndMark}),
       ArjErrorKind::InvalidHeaderAt, kFirstMember},
      {"name not ended", concat({main_header(), block(no_name_end), kEndMark}), ArjErrorKind::InvalidHeaderAt,
       kFirstMember},
      {"comment not ended", concat({main_header(), block(no_comment_end), kEndMark}), ArjErrorKind::InvalidHeaderAt,
       kFirstMember},
      {"extended header CRC off", bad_ext, ArjErrorKind::CrcMismatchAt, ext_at + 2},
      {"extended header list cut", cut_ext, ArjErrorKind::TruncatedAt, cut_ext.size()},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const auto got = read_arj_archive(r.input);
    ASSERT_FALSE(got.has_value());
    // The whole error is compared, so a right kind with a wrong position fails as well.
    EXPECT_EQ(got.error(), ArjError::at(r.kind, r.position)) << got.error().message();
  }
}

TEST(ArjRead, AcceptsTheLargestHeaderAndExtendedHeaders) {
  // 2600 bytes is the largest basic header the reader takes; the 2601-byte row above is its
  // refused neighbour.
  const Bytes big = concat({main_header(), block_of_size(2600), kEndMark});
  const auto a = read_arj_archive(big);
  ASSERT_TRUE(a.has_value()) << a.error().message();
  ASSERT_EQ(a->members.size(), 1u);
  // The member has no data, so its offset lands on the four-byte end mark.
  EXPECT_EQ(a->members[0].data_offset, big.size() - 4);

  const Member m = stored("B.TXT", "xyz");
  // Two extended headers of different lengths stand between the basic header and the data. The
  // reader has to step over both, or the data offset and so the extracted bytes would be wrong.
  const Bytes ext = concat({main_header(), block(basic_header(m), {Bytes{9, 9}, Bytes(5, 1)}), m.data, kEndMark});
  const auto b = read_arj_archive(ext);
  ASSERT_TRUE(b.has_value()) << b.error().message();
  const auto out = extract_arj_member(*b, 0, 100);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(*out, bytes_of("xyz"));
}

TEST(ArjRead, MemberFields) {
  Member a = stored("DIR/A.TXT", "hello");
  // The data is not really packed with method 1. That does no harm here, because reading parses
  // headers and never decodes the data.
  a.method = 1;
  a.flags = 0x10;
  a.host_os = 2;
  a.file_mode = 0x81A4;
  a.comment = "a comment";
  Member b = stored("", "");
  // Neither 0xFF nor 0xC3 followed by '(' is valid UTF-8. Each bad byte becomes one U+FFFD (EF BF
  // BD), and the '(' after 0xC3 must survive.
  b.name = "B\xFF\xC3(.TXT";
  b.file_type = 3;
  const Bytes bytes = archive({a, b}, 0x20);
  const auto got = read_arj_archive(bytes);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(got->flags, 0x20);
  ASSERT_EQ(got->members.size(), 2u);
  const std::uint64_t a_data = kFirstMember + 4 + basic_header(a).size() + 6;
  // Packed and original size are both 5, and the date and time are the fixture's default. The
  // closing values are method 1, flags 0x10, file type 0 and host 2.
  EXPECT_EQ(got->members[0], (ArjMember{"DIR/A.TXT", 5, 5, a_data, a.crc, 0x5A918C20, 0x81A4, 1, 0x10, 0, 2}));
  EXPECT_EQ(got->members[1].name, "B\xEF\xBF\xBD\xEF\xBF\xBD(.TXT");
  EXPECT_EQ(got->members[1].file_type, 3);
  EXPECT_EQ(got->members[1].data_offset, bytes.size() - 4);
}

// Most members below are a valid stored member with one field changed, so the outcome of a row can
// be traced to that field.
TEST(ArjExtract, ContractSizesAndChecks) {
  using Outcome = std::variant<Bytes, ArjError>;
  Member encrypted = stored("A", "abc");
  encrypted.flags = 0x01;
  Member method4 = stored("A", "abc");
  method4.method = 4;
  Member volume = stored("A", "abc");
  volume.flags = 0x04;
  Member continued = stored("A", "abc");
  continued.flags = 0x08;
  Member backup = stored("A", "abc");  // flag 0x20 is harmless
  backup.flags = 0x20;
  Member label = stored("A", "abc");
  label.file_type = 4;
  Member chapter = stored("A", "abc");
  chapter.file_type = 2;
  Member text = stored("A", "abc");
  text.file_type = 1;
  Member dir = stored("D", "");
  dir.file_type = 3;
  Member dir_crc = dir;
  // The CRC-32 of no data is 0, so a directory that claims 1 is a mismatch.
  dir_crc.crc = 1;
  Member dir_sized = stored("D", "abc");
  dir_sized.file_type = 3;
  Member short_stored = stored("A", "abc");
  // Stored data must have equal packed and original sizes; here they are 3 and 4.
  short_stored.original = 4;
  Member bad_crc = stored("A", "abc");
  bad_crc.crc ^= 1;
  Member garbage = stored("A", "\xFF\xFF\xFF\xFF");
  garbage.method = 1;
  // Equal to the limit of 100 used below, so the size check passes and the decoder gets to see the
  // bad data.
  garbage.original = 100;
  // Valid for the rows named "D" as well, since both names are one byte long and the headers have
  // the same length.
  const std::uint64_t data_at = kFirstMember + 4 + basic_header(stored("A", "abc")).size() + 6;

  // The limit is inclusive: three bytes pass with limit 3 and fail with 2. Archive and member
  // flags are joined before the check, so 0x24 and 0x01 are reported as 0x25, and an archive flag
  // alone is enough to refuse a member.
  const struct {
    const char* name;
    Member member;
    std::uint8_t archive_flags;
    std::uint64_t limit;
    Outcome expected;
  } rows[] = {
      {"stored", stored("A", "abc"), 0, 3, bytes_of("abc")},
      {"size above the limit", stored("A", "abc"), 0, 2, ArjError::at(ArjErrorKind::OutputExceeds, 2)},
      {"encrypted", encrypted, 0, 100, ArjError::contract(0, 0x01, 0)},
      {"encrypted archive", stored("A", "abc"), 0x01, 100, ArjError::contract(0, 0x01, 0)},
      {"archive and member flags", encrypted, 0x24, 100, ArjError::contract(0, 0x25, 0)},
      {"method 4", method4, 0, 100, ArjError::contract(4, 0, 0)},
      {"multi-volume", volume, 0, 100, ArjError::contract(0, 0x04, 0)},
      {"continued", continued, 0, 100, ArjError::contract(0, 0x08, 0)},
      {"backup flag", backup, 0, 100, bytes_of("abc")},
      {"text file", text, 0, 100, bytes_of("abc")},
      {"volume label", label, 0, 100, ArjError::contract(0, 0, 4)},
      {"main-header type", chapter, 0, 100, ArjError::contract(0, 0, 2)},
      {"directory", dir, 0, 0, Bytes{}},
      {"directory with a CRC", dir_crc, 0, 0, ArjError::at(ArjErrorKind::CrcMismatchAt, data_at)},
      {"directory with data", dir_sized, 0, 100, ArjError::of(ArjErrorKind::LengthMismatch)},
      {"stored sizes differ", short_stored, 0, 100, ArjError::of(ArjErrorKind::LengthMismatch)},
      {"CRC off", bad_crc, 0, 100, ArjError::at(ArjErrorKind::CrcMismatchAt, data_at)},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const Bytes bytes = archive({r.member}, r.archive_flags);
    const auto a = read_arj_archive(bytes);
    // Reading succeeds for each row; unsupported methods, flags and types are refused only when
    // the member is extracted.
    ASSERT_TRUE(a.has_value()) << a.error().message();
    const auto got = extract_arj_member(*a, 0, r.limit);
    if (std::holds_alternative<Bytes>(r.expected)) {
      ASSERT_TRUE(got.has_value()) << got.error().message();
      EXPECT_EQ(*got, std::get<Bytes>(r.expected));
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), std::get<ArjError>(r.expected)) << got.error().message();
    }
  }

  // Checked outside the table because only the error kind is fixed, not which fault the LZH
  // decoder meets first.
  const Bytes bytes = archive({garbage});
  const auto a = read_arj_archive(bytes);
  ASSERT_TRUE(a.has_value());
  const auto broken = extract_arj_member(*a, 0, 100);
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().kind, ArjErrorKind::CompressedStream);
  // Index 1 equals the member count, the first index that is out of range.
  EXPECT_EQ(extract_arj_member(*a, 1, 100).error(), ArjError::at(ArjErrorKind::NoMember, 1));
}

}  // namespace
}  // namespace vq::pack
