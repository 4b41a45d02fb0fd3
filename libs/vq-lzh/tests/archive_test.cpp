/*
 * Builds small archives in memory, some sound and some with a deliberate flaw, and checks how the
 * reader and the extractors answer. The bytes go through read_lzh_archive, which turns the headers
 * into a member list; extraction then takes that result with a member or a name, and it is there
 * that unknown methods, wrong sizes, exceeded limits and CRC mismatches come out. The case tables
 * name the expected error, so the order of the checks matters as well as their presence. The tests
 * share one constant, kStored, and patch copies of it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lzh_fixtures.hpp"
#include "vq/lzh/archive.hpp"
#include "vq/lzh/crc16.hpp"

namespace vq::lzh {
namespace {

using testing::Bytes;
using testing::bytes_of;
using testing::ExtHeader;
using testing::MemberSpec;

// Size and CRC are left out, so the builder fills in 12 and the CRC of the data. As a level-0
// member this makes 2 lead bytes, 31 header bytes and 12 data bytes, 45 in all. Tests below patch
// it by index: 0 is the header size, 1 the checksum, 2 to 6 the method text and 20 the level.
const MemberSpec kStored = testing::spec("-lh0-", bytes_of("HELLO.TXT"), bytes_of("hello, world"));

TEST(Crc16Arc, CheckValue) {
  // The well-known check value of CRC-16/ARC. The register starts at zero and gets no final XOR,
  // which is why empty input gives 0.
  EXPECT_EQ(crc16_arc(bytes_of("123456789")), 0xBB3D);
  EXPECT_EQ(crc16_arc({}), 0);
}

TEST(LzhError, Messages) {
  // CRCs are padded to four hex digits, so 0x0F reads 0x000f. A control character is shown as a
  // code point, but a lone 0x9B is not valid UTF-8 and is shown as a raw byte. Its literal is
  // split in two because the hex escape would otherwise swallow the 2 that follows.
  const struct {
    LzhError e;
    std::string text;
  } cases[] = {
      {LzhError::of(LzhErrorKind::NotLzh), "not an LHA/LZH archive"},
      {LzhError::method_unsupported("-lh9-"), "unsupported compression method -lh9-"},
      {LzhError::unsupported_level(3), "unsupported header level 3"},
      {LzhError::output_limit(67108864), "output exceeded 67108864 bytes"},
      {LzhError::crc_mismatch("A.PRG", 0x12AB, 0x0F), "CRC mismatch for A.PRG: expected 0x12ab, got 0x000f"},
      {LzhError::size_mismatch("A.PRG", 10, 7), "size mismatch for A.PRG: expected 10, got 7"},
      // A name is outside text: what would drive a terminal is shown escaped.
      {LzhError::crc_mismatch("\x1b]0;PWN\x07\x1b[2J.PRG", 1, 2),
       "CRC mismatch for \\u{1b}]0;PWN\\u{7}\\u{1b}[2J.PRG: expected 0x0001, got 0x0002"},
      {LzhError::named(LzhErrorKind::UnsafePath, "../\x9b" "2J"), "unsafe entry path ../\\x{9b}2J"},
      {LzhError::named(LzhErrorKind::NoEntry, "X"), "no entry named X"},
      {LzhError::named(LzhErrorKind::UnsafePath, "../X"), "unsafe entry path ../X"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.e.message(), c.text);
}

TEST(LzhProbe, RefusesWhatCannotStartAnArchive) {
  const Bytes good = testing::join({testing::level0_member(kStored)});
  EXPECT_TRUE(probe_lzh_header(good));

  Bytes no_dash = good;
  no_dash[6] = 'x';
  Bytes bad_sum = good;
  // Only the stored sum changes; the bytes it covers stay intact.
  bad_sum[1] ^= 1;
  Bytes level3 = good;
  level3[20] = 3;
  // Indexes 0 to 19, one byte short of the level at index 20.
  const Bytes twenty(good.begin(), good.begin() + 20);
  // A zero-length level-0 header sums to zero: the probe passes, but a first
  // byte of 0 is the end mark, so there is no member at all.
  Bytes zero_first(24, 0);
  std::copy_n("-lh0-", 5, zero_first.begin() + 2);

  const struct {
    const char* name;
    Bytes bytes;
    bool probe;
  } cases[] = {
      {"empty", {}, false}, {"twenty bytes", twenty, false}, {"byte 6 not a dash", no_dash, false},
      {"bad checksum", bad_sum, false}, {"level 3", level3, false}, {"first byte zero", zero_first, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(probe_lzh_header(c.bytes), c.probe);
    // The reader answers NotLzh even for the row whose probe passes, since an archive needs at
    // least one member.
    const auto read = read_lzh_archive(c.bytes);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, LzhErrorKind::NotLzh);
  }
}

TEST(LzhRead, ListsEveryHeaderLevel) {
  const MemberSpec dos_path = testing::spec("-lh0-", bytes_of("\\AUTO\\X.PRG"), bytes_of("abc"));
  // The base name must give way to the extended header of type 1, while type 2 supplies the
  // directory.
  const MemberSpec named_in_ext = testing::spec("-lh0-", bytes_of("IGNORED"), bytes_of("defg"));
  const MemberSpec level2 = testing::spec("-lh0-", {}, bytes_of("hi"));
  // 0xFF separates directories and 0xE9 is read as Latin-1, so these four bytes become a five-byte
  // UTF-8 name.
  const MemberSpec latin1 = testing::spec("-lh0-", Bytes{'C', 0xE9, 0xFF, 'Z'}, {});
  const Bytes archive = testing::join({
      testing::level0_member(dos_path),
      testing::level1_member(named_in_ext, {{1, bytes_of("NAME.S")}, {2, Bytes{'S', 'R', 'C', 0xFF}}, {0x54, Bytes(4, 7)}}),
      testing::level2_member(level2, {{0, Bytes{0, 0}}, {2, Bytes{'A', 0xFF, 'B', 0xFF, 0xFF, 0xFF}}, {1, bytes_of("X")}}),
      testing::level2_member(level2, {{2, bytes_of("ONLY\\DIR\\")}}),
      testing::level0_member(latin1),
  });
  const auto read = read_lzh_archive(archive);
  ASSERT_TRUE(read) << read.error().message();
  ASSERT_EQ(read->members.size(), 5u);
  const auto& m = read->members;
  // Backslashes become slashes but the leading one stays. Reading keeps a name that
  // sanitize_lzh_path would refuse, so a caller that writes files has to run that step itself.
  EXPECT_EQ(m[0].name, "/AUTO/X.PRG");
  EXPECT_EQ(m[0].level, 0);
  EXPECT_EQ(m[0].attribute, 0x20);
  EXPECT_EQ(m[0].packed_size, 3u);
  EXPECT_EQ(m[0].crc, crc16_arc(bytes_of("abc")));
  EXPECT_EQ(m[1].name, "SRC/NAME.S");
  // The header field holds 27: 4 bytes of data and 9 + 7 + 7 bytes of extended headers. The reader
  // takes the 23 off again.
  EXPECT_EQ(m[1].packed_size, 4u) << "the extended headers are not member data";
  EXPECT_EQ(m[1].level, 1);
  EXPECT_EQ(m[2].name, "A/B/X");
  // The builder does write 0x20 at this place in a level-2 header, yet the reader must not report
  // it as an attribute.
  EXPECT_EQ(m[2].attribute, std::nullopt);
  EXPECT_EQ(m[3].name, "ONLY/DIR") << "no file name: the directory alone";
  EXPECT_EQ(m[4].name, "C\u00E9/Z");
  for (const auto& member : m) {
    const auto data = extract_lzh_member(*read, member);
    ASSERT_TRUE(data) << member.name << ": " << data.error().message();
    EXPECT_EQ(data->size(), member.unpacked_size);
  }
}

TEST(LzhRead, ArchiveWithoutEndMarkEndsAtTheLastMember) {
  // Without the final 0 byte the input stops exactly at a header boundary, which counts as a
  // normal end.
  const auto read = read_lzh_archive(testing::join({testing::level0_member(kStored)}, false));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->members.size(), 1u);
}

TEST(LzhRead, MalformedHeadersAfterAGoodOne) {
  const Bytes first = testing::level0_member(kStored);
  // With a valid member in front, a flaw can no longer be reported as NotLzh. The whole read
  // fails, and the good first member is not returned.
  const auto after = [&](Bytes tail) {
    Bytes b = first;
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  Bytes level0_past_end = testing::level0_member(kStored);
  // The header now claims 200 bytes after its 2 lead bytes, but only 40 are there. At level 0 this
  // comes out as a checksum error, not as HeaderPastEnd.
  level0_past_end[0] = 200;
  level0_past_end.resize(40);
  Bytes level3 = testing::level0_member(kStored);
  // The checksum is left stale on purpose of the expected result: UnsupportedLevel shows that the
  // level is judged before the sum.
  level3[20] = 3;
  Bytes data_past_end = testing::level0_member(kStored);
  // The header still declares 12 bytes of data, and 11 remain.
  data_past_end.pop_back();
  const MemberSpec ext_member = testing::spec("-lh0-", bytes_of("A"), bytes_of("0123456789"));
  Bytes ext_dangling = testing::level1_member(ext_member, {{1, bytes_of("N")}});
  // The extended header takes 4 bytes and the data 10; dropping 12 leaves the type and the N,
  // without the size of the next header.
  ext_dangling.erase(ext_dangling.end() - 12, ext_dangling.end());  // cut inside the extended header

  // The row with -16 writes a packed size of 10 + 7 - 16 = 1, less than its 7 bytes of extended
  // header. The level-2 row declares 25, one below the fixed part of such a header.
  const struct {
    const char* name;
    Bytes bytes;
    LzhError error;
  } cases[] = {
      {"level-0 header past the end", after(level0_past_end), LzhError::of(LzhErrorKind::HeaderChecksum)},
      {"level-2 size below 26", after(testing::level2_member(kStored, {}, 25)),
       LzhError::of(LzhErrorKind::HeaderPastEnd)},
      {"level 3", after(level3), LzhError::unsupported_level(3)},
      {"data past the end", after(data_past_end), LzhError::of(LzhErrorKind::HeaderPastEnd)},
      {"level-1 extended headers above the packed size",
       after(testing::level1_member(ext_member, {{1, bytes_of("NAME")}}, -16)),
       LzhError::of(LzhErrorKind::HeaderPastEnd)},
      {"level-1 extended header past the end", after(ext_dangling), LzhError::of(LzhErrorKind::HeaderPastEnd)},
      {"header cut before its level byte", after(Bytes{30, 0, '-', 'l', 'h', '0', '-'}),
       LzhError::of(LzhErrorKind::HeaderPastEnd)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = read_lzh_archive(c.bytes);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), c.error) << read.error().message();
  }
}

TEST(LzhExtHeaders, SizesOfOneOrTwoAndShortHeadersFail) {
  // The chain is 01 'F' 04 00 02 'D' 00 00. Each header ends with the size of the next one, and 0
  // closes the chain; the size of the first has to come from the caller, here 4.
  const Bytes chain = testing::ext_chain({{1, bytes_of("F")}, {2, bytes_of("D")}}, 0);
  const auto ok = parse_lzh_ext_headers(chain, 0, 4);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->total_size, 8u);
  EXPECT_EQ(ok->file_name, "F");
  EXPECT_EQ(ok->directory, "D");
  EXPECT_EQ(parse_lzh_ext_headers(chain, 0, 0)->total_size, 0u);
  // A header needs at least 3 bytes, for its type and the next size, and 9 would run past the 8
  // bytes given.
  EXPECT_FALSE(parse_lzh_ext_headers(chain, 0, 2));
  EXPECT_FALSE(parse_lzh_ext_headers(chain, 0, 9));
  Bytes next_is_one = chain;
  // Index 2 is the low byte of the next size, so the second header shrinks from 4 to 1.
  next_is_one[2] = 1;
  EXPECT_FALSE(parse_lzh_ext_headers(next_is_one, 0, 4));
}

TEST(LzhPath, JoinAndSanitize) {
  EXPECT_EQ(join_lzh_path("A/B///", "X"), "A/B/X");
  EXPECT_EQ(join_lzh_path("", "X"), "X");
  EXPECT_EQ(join_lzh_path("A/", ""), "A");

  // A ".." component is refused even where the path would stay inside, as in A/../B, and with
  // either separator. Only a whole component counts, so ..A passes. Components that are empty or
  // "." are dropped, which can leave an empty path as a valid result.
  const struct {
    const char* name;
    std::optional<std::string> safe;
  } cases[] = {
      {"/AUTO/X.PRG", std::nullopt}, {"\\AUTO\\X.PRG", std::nullopt}, {"D:X", std::nullopt},
      {"A/../B", std::nullopt},      {"..", std::nullopt},            {"A\\..\\..\\B", std::nullopt},
      {"./A//B", "A/B"},             {"A\\B\\C.S", "A/B/C.S"},        {"./", ""},
      {"..A/B..", "..A/B.."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = sanitize_lzh_path(c.name);
    if (c.safe) {
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, *c.safe);
    } else {
      ASSERT_FALSE(got);
      // The error carries the name as it was given, with its backslashes.
      EXPECT_EQ(got.error(), LzhError::named(LzhErrorKind::UnsafePath, c.name));
    }
  }
}

TEST(LzhExtract, ChecksAndLookups) {
  MemberSpec short_stored = kStored;
  short_stored.name = bytes_of("SHORT");
  // The CRC still fits the 12 stored bytes, so only the declared size can fail here.
  short_stored.unpacked_size = 20;
  MemberSpec bad_crc = kStored;
  bad_crc.name = bytes_of("BADCRC");
  bad_crc.crc = 0x1234;
  MemberSpec unknown = kStored;
  unknown.name = bytes_of("ODD");
  // Reading accepts any such method text; it is refused when the member is extracted.
  unknown.method = "-abc-";
  const Bytes archive = testing::join({testing::level0_member(kStored), testing::level0_member(short_stored),
                                       testing::level0_member(bad_crc), testing::level0_member(unknown)});
  const auto read = read_lzh_archive(archive);
  ASSERT_TRUE(read);

  const auto hello = extract_lzh_member_named(*read, "HELLO.TXT");
  ASSERT_TRUE(hello);
  EXPECT_EQ(*hello, kStored.data);
  EXPECT_EQ(find_lzh_member(*read, "hello.txt"), nullptr) << "case counts";

  const struct {
    const char* name;
    LzhError error;
  } failures[] = {
      {"SHORT", LzhError::size_mismatch("SHORT", 20, 12)},
      {"BADCRC", LzhError::crc_mismatch("BADCRC", 0x1234, crc16_arc(kStored.data))},
      {"ODD", LzhError::method_unsupported("-abc-")},
      {"MISSING", LzhError::named(LzhErrorKind::NoEntry, "MISSING")},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.name);
    const auto got = extract_lzh_member_named(*read, f.name);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), f.error) << got.error().message();
  }

  // HELLO.TXT comes out well and SHORT, the second member, fails, so the faults of the two members
  // behind it never show.
  const auto all = extract_all_lzh_members(archive);
  ASSERT_FALSE(all) << "the first failing member ends the whole call";
  EXPECT_EQ(all.error().kind, LzhErrorKind::EntrySizeMismatch);
}

TEST(LzhExtract, DirectoryEntriesAreEmptyWhateverTheirSizes) {
  const auto read = read_lzh_archive(testing::join({testing::level0_member(kStored)}));
  ASSERT_TRUE(read);
  LzhMember dir = read->members[0];
  dir.method = "-lhd-";
  // Both sizes are impossible here: 1 GiB of packed data in an archive of 46 bytes, and an
  // unpacked size above the default limit. The method has to be looked at before either is used.
  dir.packed_size = 1u << 30;
  dir.unpacked_size = 0xFFFFFFFF;
  const auto got = extract_lzh_member(*read, dir);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->empty());
}

// A header may declare any size; a 30-byte "-lh1-" member declaring 4 GiB
// would otherwise be padded out with zero bits to that size.
TEST(LzhExtract, DeclaredSizeAboveTheLimitIsRefusedBeforeDecoding) {
  const MemberSpec huge = testing::spec("-lh1-", bytes_of("BOMB"), Bytes(30, 0), 0xFFFFFFFF);
  const MemberSpec small = testing::spec("-lh0-", bytes_of("SMALL"), Bytes(100, 'x'));
  const Bytes archive = testing::join({testing::level0_member(huge), testing::level0_member(small)});
  const auto read = read_lzh_archive(archive);
  ASSERT_TRUE(read);
  const auto bomb = extract_lzh_member(*read, read->members[0]);
  ASSERT_FALSE(bomb);
  EXPECT_EQ(bomb.error(), LzhError::output_limit(kDefaultExtractLimit));
  EXPECT_EQ(bomb.error().message(), "output exceeded 67108864 bytes");

  // The limit is inclusive: 100 bytes pass at 100 and fail at 99.
  const auto tight = extract_lzh_member(*read, read->members[1], 99);
  ASSERT_FALSE(tight);
  EXPECT_EQ(tight.error(), LzhError::output_limit(99));
  EXPECT_TRUE(extract_lzh_member(*read, read->members[1], 100));

  // Each member fits alone, but 100 + 100 is above 150. The error names the limit of the whole
  // call, not the 50 bytes left for the second member.
  const auto all = extract_all_lzh_members(testing::join({testing::level0_member(small), testing::level0_member(small)}), 150);
  ASSERT_FALSE(all) << "the limit bounds the sum of the members";
  EXPECT_EQ(all.error(), LzhError::output_limit(150));
}

}  // namespace
}  // namespace vq::lzh
