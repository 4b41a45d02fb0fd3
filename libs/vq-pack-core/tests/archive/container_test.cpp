/*
 * Opens archives built in memory through open_archive_container and checks which format it picks,
 * how each format's header fields end up in an ArchiveEntry, and how extract_archive_members
 * applies a selection and a size limit. LHA and ARJ input comes from the shared fixtures, ZIP from
 * the library's own writer, and ARC from a small builder here. The hard cases are buffers whose
 * first bytes fit two formats, so some builders shape one format's header to carry another's
 * signature. Opening comes first in each test, and extraction works on the container it returns.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "tests/archive/arj_fixtures.hpp"
#include "tests/archive/lha_fixtures.hpp"
#include "vq/lzh/crc16.hpp"
#include "vq/pack/archive.hpp"
#include "vq/testing/support.hpp"
#include "vq/zip/writer.hpp"

namespace vq::pack {
namespace {

using arj_fixture::Bytes;
using arj_fixture::bytes_of;
using arj_fixture::put_le;
using lha_fixture::header_sum;
using lha_fixture::lha_member;

using vq::testing::concat;

// A one-member LHA archive whose first two bytes are `b0` (the header size,
// so the name is b0 - 22 bytes long) and `b1` (the checksum, met by choosing
// the name's first byte).
Bytes lha_starting_with(std::uint8_t b0, std::uint8_t b1, const Bytes& data) {
  // The name length makes the header's size byte come out as b0: 'P' is 80, which gives 58
  // letters. b0 must be at least 25, so that byte 24, changed next, still lies in the name, which
  // starts at byte 22.
  Bytes a = lha_member(std::string(b0 - 22u, 'N'), data);
  // Raising one summed byte by the difference moves the checksum by the same amount modulo 256. If
  // the sum was 0x40 and b1 is 0x4B, the byte grows by 11 and the header stays valid.
  a[24] = static_cast<std::uint8_t>(a[24] + (b1 - a[1]));
  a[1] = b1;
  // A zero header size ends the LHA archive.
  a.push_back(0);
  return a;
}

// ARC member stored whole (method 2).
Bytes arc_stored(std::string_view name, const Bytes& data) {
  Bytes b{0x1A, 2};
  // The name field is 13 bytes, padded with zeros. The copy has no length check, so `name` must
  // have at most 12 characters to fit and keep a closing zero.
  Bytes n(13, 0);
  std::copy(name.begin(), name.end(), n.begin());
  b.insert(b.end(), n.begin(), n.end());
  put_le(b, data.size(), 4);
  // Date word first, then time; the entry joins them as 0x5A918C20.
  put_le(b, 0x5A91, 2);
  put_le(b, 0x8C20, 2);
  put_le(b, lzh::crc16_arc(data), 2);
  put_le(b, data.size(), 4);
  return concat({b, data});
}

// The marker byte followed by method 0, which ends an ARC archive.
const Bytes kArcEnd{0x1A, 0x00};

// A buffer that is an ARC archive and an LHA archive at once: the 26-byte LHA
// header doubles as the ARC member header, whose stored data and end mark
// lie inside the LHA member's `lha_size` bytes. The ARC member's unpacked
// size is made of LHA bytes and does not match, so ARC extraction fails.
// With `lha_size` 18 the LHA data runs to the end of the buffer; with 16 the
// LHA archive ends at a zero byte two bytes before the end.
Bytes arc_and_lha(std::uint32_t lha_size) {
  const Bytes arc_data = bytes_of("0123456789");
  // The LHA header takes 28 bytes and the ARC header 29, so this first zero is the top byte of the
  // ARC unpacked size. The ARC data then fills bytes 29 to 38, its end mark bytes 39 and 40, and
  // five zeros bring the LHA data to 18 bytes.
  Bytes lha_data = concat({Bytes{0x00}, arc_data, kArcEnd, Bytes(5, 0)});
  lha_data.resize(lha_size);
  // 26 is both the LHA header size for a four-letter name (22 + 4) and 0x1A, the ARC marker.
  Bytes h{26, 0};
  const std::string_view method = "-lh0-";
  h.insert(h.end(), method.begin(), method.end());
  put_le(h, lha_size, 4);
  put_le(h, lha_size, 4);
  put_le(h, arc_data.size(), 4);  // the LHA time stamp is the ARC packed size
  h.push_back(0x20);
  h.push_back(0);
  h.push_back(4);
  const Bytes name = bytes_of("NAME");
  h.insert(h.end(), name.begin(), name.end());
  // Taken after the resize, so the LHA member is valid for either size. These two bytes are also
  // part of the ARC unpacked size.
  put_le(h, lzh::crc16_arc(lha_data), 2);
  // The checksum is the ARC method: 2 (stored), met through the name.
  h[22] = static_cast<std::uint8_t>(h[22] + (2 - header_sum(h)));
  h[1] = 2;
  Bytes out = concat({h, lha_data});
  // The total is 46 bytes for both sizes. With 16, the LHA data stops at byte 44, where a zero
  // reads as the end of the archive and one more byte follows.
  out.resize(28 + 18, 0);
  return out;
}

// The order must follow the alternatives of ArchiveContainer::archive, because kind_of() casts the
// variant index straight to this type.
enum class Kind { Lha, Zip, Arj, Arc };

Kind kind_of(const ArchiveContainer& c) { return static_cast<Kind>(c.archive.index()); }

// A signature only suggests a format. The rows pair each signature with a buffer of that format,
// one that is really LHA, or one that is neither, and check who wins or whose error is reported.
TEST(ArchiveContainer, OpensByTheFirstBytes) {
  using Outcome = std::variant<Kind, std::string>;
  const Bytes lha = concat({lha_member("A.TXT", bytes_of("hello")), Bytes{0}});
  const Bytes arj = arj_fixture::archive({arj_fixture::stored("A.TXT", "hello")});
  const Bytes arc = concat({arc_stored("A.TXT", bytes_of("hello")), kArcEnd});
  const Bytes not_zip = concat({bytes_of("PK\x03\x04"), Bytes(40, 0)});
  const Bytes not_arc = concat({Bytes{0x1A, 0x07}, Bytes(40, 0x55)});
  Bytes lha_cut = lha;
  // Removes the end byte and the last two of the five data bytes. The member header stays whole,
  // so the buffer still looks like LHA until it is read in full.
  lha_cut.resize(lha_cut.size() - 3);
  Bytes arc_cut = arc;
  arc_cut.pop_back();
  // Expected texts are taken from the format's own reader, so these rows check the prefix and the
  // choice of reader, not the wording.
  const auto message = [](const auto& r) { return r.error().message(); };

  // In the last two rows both readers accept the buffer, and what differs is how far the LHA
  // archive reaches: to the end of the buffer it wins, short of it ARC does.
  const struct {
    const char* name;
    Bytes input;
    Outcome expected;
  } rows[] = {
      {"empty", {}, "unsupported archive container"},
      {"plain text", bytes_of("no archive here, only text of some length"), "unsupported archive container"},
      {"LHA", lha, Kind::Lha},
      {"LHA that passes the probe only", lha_cut, "LHA archive: " + message(lzh::read_lzh_archive(lha_cut))},
      {"ZIP signature on an LHA archive", lha_starting_with('P', 'K', bytes_of("hello")), Kind::Lha},
      {"ZIP signature on neither", not_zip, "ZIP archive: " + message(zip::read_zip_archive(not_zip))},
      {"ARJ", arj, Kind::Arj},
      {"ARJ id on an LHA archive", lha_starting_with(0x60, 0xEA, bytes_of("hello")), Kind::Lha},
      {"ARJ id, end mark first", arj_fixture::kEndMark, "ARJ archive: invalid ARJ header at byte 0"},
      {"ARC", arc, Kind::Arc},
      {"ARC without its end mark", arc_cut, "ARC archive: " + message(read_arc_archive(arc_cut))},
      {"26-byte LHA header that is no ARC", lha_starting_with(0x1A, 0x33, bytes_of("hello")), Kind::Lha},
      {"0x1A and neither", not_arc, "ARC archive: " + message(read_arc_archive(not_arc))},
      {"ARC and LHA, ARC member broken, LHA whole", arc_and_lha(18), Kind::Lha},
      {"ARC and LHA, LHA ends early", arc_and_lha(16), Kind::Arc},
  };
  // The tie-break rows hold only when both readers accept those buffers.
  for (const std::uint32_t size : {16u, 18u}) {
    const Bytes both = arc_and_lha(size);
    ASSERT_TRUE(read_arc_archive(both).has_value());
    ASSERT_TRUE(lzh::read_lzh_archive(both).has_value());
    // The ARC member fails to extract for both sizes, yet ARC is still chosen for size 16. A
    // broken ARC member alone must therefore not decide the tie.
    ASSERT_FALSE(extract_arc_member(both, read_arc_archive(both)->members[0]).has_value());
  }
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const auto got = open_archive_container(r.input);
    if (const auto* kind = std::get_if<Kind>(&r.expected)) {
      ASSERT_TRUE(got.has_value()) << got.error().message();
      EXPECT_EQ(kind_of(*got), *kind);
      EXPECT_EQ(got->entries.size(), 1u);
    } else {
      ASSERT_FALSE(got.has_value()) << "opened as kind " << got->archive.index();
      EXPECT_EQ(got.error().message(), std::get<std::string>(r.expected));
    }
  }
}

TEST(ArchiveContainer, EntryFieldsPerKind) {
  arj_fixture::Member unix_member = arj_fixture::stored("U.TXT", "unix");
  unix_member.host_os = 2;
  unix_member.file_mode = 0x81A4;
  unix_member.method = 0;
  unix_member.flags = 0x10;
  arj_fixture::Member dos_member = arj_fixture::stored("D.TXT", "dos");
  // Only the low byte, 0x21, may reach the attribute; the 0x01 above it must be dropped.
  dos_member.file_mode = 0x0121;
  arj_fixture::Member dir = arj_fixture::stored("SUB", "");
  dir.file_type = 3;
  // Host 11 is treated like host 0: the mode gives a DOS attribute, here the fixture's default
  // 0x20.
  dir.host_os = 11;
  const Bytes arj = arj_fixture::archive({unix_member, dos_member, dir});
  const auto a = open_archive_container(arj);
  ASSERT_TRUE(a.has_value()) << a.error().message();
  ASSERT_EQ(a->entries.size(), 3u);
  // The whole entry is compared, so a field not set here must still have its default. For this
  // Unix member that includes the attribute: its mode goes to file_mode instead.
  ArchiveEntry u;
  u.name = "U.TXT";
  u.method = "arj:0";
  u.crc32 = unix_member.crc;
  u.dos_date_time = 0x5A918C20;
  u.index = 0;
  u.packed_size = 4;
  u.unpacked_size = 4;
  u.file_mode = 0x81A4;
  u.flags = 0x10;
  u.host_os = 2;
  EXPECT_EQ(a->entries[0], u);
  EXPECT_EQ(a->entries[1].attribute, 0x21);  // host 0: the low byte of the mode
  EXPECT_EQ(a->entries[1].index, 1u);
  EXPECT_TRUE(a->entries[2].directory);
  EXPECT_EQ(a->entries[2].attribute, 0x20);

  const Bytes lha = concat({lha_member("A.TXT", bytes_of("hello")), lha_member("DIR", {}, "-lhd-"), Bytes{0}});
  const auto l = open_archive_container(lha);
  ASSERT_TRUE(l.has_value()) << l.error().message();
  ASSERT_EQ(l->entries.size(), 2u);
  // LHA fills crc16 and level rather than crc32, and dos_date_time stays unset.
  ArchiveEntry h;
  h.name = "A.TXT";
  h.method = "-lh0-";
  h.index = 0;
  h.packed_size = 5;
  h.unpacked_size = 5;
  h.crc16 = lzh::crc16_arc(bytes_of("hello"));
  h.attribute = 0x20;
  h.level = 0;
  EXPECT_EQ(l->entries[0], h);
  EXPECT_TRUE(l->entries[1].directory);

  zip::ZipWriter writer;
  ASSERT_TRUE(zip::add_zip_directory(writer, "dir"));
  ASSERT_TRUE(zip::add_zip_symlink(writer, "dir/link", "target"));
  ASSERT_TRUE(zip::add_zip_file_with_mode(writer, "dir/file", bytes_of("hi"), 0100644));
  const auto zip_bytes = zip::finish_zip(std::move(writer));
  ASSERT_TRUE(zip_bytes.has_value());
  const auto z = open_archive_container(*zip_bytes);
  ASSERT_TRUE(z.has_value()) << z.error().message();
  ASSERT_EQ(z->entries.size(), 3u);
  // One row per entry, in the order they were added. Unix modes sit in the upper 16 bits of the
  // host attributes, so the link's 0xA1FF is octal 0120777; the low byte is the DOS attribute,
  // 0x10 for the directory.
  const struct {
    const char* method;
    std::uint32_t host;
    std::uint8_t attribute;
    bool directory, symlink;
  } zip_rows[] = {{"zip:0", 0x10, 0x10, true, false},
                  {"zip:0", 0xA1FF0000u, 0, false, true},
                  {"zip:0", 0100644u << 16, 0, false, false}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(z->entries[i].name);
    EXPECT_EQ(z->entries[i].method, zip_rows[i].method);
    EXPECT_EQ(z->entries[i].host_attributes, zip_rows[i].host);
    EXPECT_EQ(z->entries[i].attribute, zip_rows[i].attribute);
    EXPECT_EQ(z->entries[i].directory, zip_rows[i].directory);
    EXPECT_EQ(z->entries[i].symlink, zip_rows[i].symlink);
    EXPECT_FALSE(z->entries[i].dos_date_time.has_value());
  }
  // A link's data is its target path, so the CRC covers that text.
  EXPECT_EQ(z->entries[1].crc32, zip::crc32(bytes_of("target")));

  const Bytes arc = concat({arc_stored("A.TXT", bytes_of("hello")), kArcEnd});
  const auto c = open_archive_container(arc);
  ASSERT_TRUE(c.has_value()) << c.error().message();
  ArchiveEntry r;
  r.name = "A.TXT";
  r.method = "arc:2";
  r.dos_date_time = 0x5A918C20;
  r.index = 0;
  r.packed_size = 5;
  r.unpacked_size = 5;
  r.crc16 = lzh::crc16_arc(bytes_of("hello"));
  EXPECT_EQ(c->entries[0], r);
}

// Order matters here: the indices are checked first, then the sum of the sizes, and only then is a
// member decoded. The broken member shows it, since its CRC error would surface if decoding came
// earlier.
TEST(ArchiveContainer, SelectionIsCheckedBeforeDecoding) {
  using Outcome = std::variant<std::vector<std::string>, std::string>;
  arj_fixture::Member broken = arj_fixture::stored("B", "bad");
  broken.crc ^= 1;
  const Bytes bytes = arj_fixture::archive(
      {arj_fixture::stored("A", "first"), broken, arj_fixture::stored("C", "last")});
  // Opening reads headers only, so the wrong data CRC of the middle member goes unnoticed here.
  const auto container = open_archive_container(bytes);
  ASSERT_TRUE(container.has_value()) << container.error().message();
  const std::uint64_t broken_data = std::get<ArjArchive>(container->archive).members[1].data_offset;
  using Sel = std::optional<std::vector<std::uint64_t>>;
  // The sizes are 5, 3 and 4. Members 0 and 2 need exactly 9, which the limit allows, while all
  // three need 12 and fail at 11 even though the broken one is selected first. Results follow the
  // order of the selection, not of the archive.
  const struct {
    const char* name;
    Sel selection;
    std::uint64_t limit;
    Outcome expected;
  } rows[] = {
      {"two in order", Sel{{0, 2}}, 100, std::vector<std::string>{"first", "last"}},
      {"selection order kept", Sel{{2, 0}}, 100, std::vector<std::string>{"last", "first"}},
      {"sizes up to the limit", Sel{{0, 2}}, 9, std::vector<std::string>{"first", "last"}},
      {"0, 0", Sel{{0, 0}}, 100, "member index 0 is absent or selected twice"},
      {"twice the broken one", Sel{{1, 1}}, 100, "member index 1 is absent or selected twice"},
      {"index equal to the count", Sel{{0, 3}}, 100, "member index 3 is absent or selected twice"},
      {"sizes over the limit", Sel{{1, 0, 2}}, 11, "archive decoded size 12 exceeds limit 11"},
      {"broken member decoded", Sel{{0, 1}}, 100,
       fmt::format("ARJ archive: ARJ CRC32 mismatch at byte {}", broken_data)},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const auto got = extract_archive_members(*container, r.selection, r.limit);
    if (const auto* texts = std::get_if<std::vector<std::string>>(&r.expected)) {
      ASSERT_TRUE(got.has_value()) << got.error().message();
      std::vector<std::string> found;
      for (const ExtractedMember& m : *got) found.emplace_back(m.data.begin(), m.data.end());
      EXPECT_EQ(found, *texts);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().message(), std::get<std::string>(r.expected));
    }
  }
}

TEST(ArchiveContainer, NoSelectionMeansEveryMember) {
  const Bytes lha = concat({lha_member("A", bytes_of("one")), lha_member("D", {}, "-lhd-"),
                         lha_member("B", bytes_of("two")), Bytes{0}});
  const auto container = open_archive_container(lha);
  ASSERT_TRUE(container.has_value()) << container.error().message();
  // An absent selection and an empty one both mean all members; an empty list does not mean
  // "extract nothing".
  for (const auto& selection : {std::optional<std::vector<std::uint64_t>>{}, std::optional(std::vector<std::uint64_t>{})}) {
    // 3 + 0 + 3 bytes, so 6 is the smallest limit that passes; the directory adds nothing. The
    // call with 5 below is the refused neighbour.
    const auto got = extract_archive_members(*container, selection, 6);
    ASSERT_TRUE(got.has_value()) << got.error().message();
    ASSERT_EQ(got->size(), 3u);
    EXPECT_EQ((*got)[0].entry.name, "A");
    EXPECT_TRUE((*got)[1].data.empty());
    EXPECT_EQ((*got)[2].data, bytes_of("two"));
    // The index is the position in the archive, with the directory counted.
    EXPECT_EQ((*got)[2].entry.index, 2u);
  }
  const auto over = extract_archive_members(*container, std::nullopt, 5);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().message(), "archive decoded size 6 exceeds limit 5");
}

}  // namespace
}  // namespace vq::pack
