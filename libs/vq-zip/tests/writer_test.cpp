/*
 * Checks the ZIP writer from three sides: raw header fields read straight from the output bytes, a
 * round trip through the library's own reader, and the unzip and zipinfo command-line tools. The
 * tests fill a ZipWriter, turn it into bytes with finish_zip, and compare names, sizes, CRCs,
 * modes and offsets with tables of expected rows. Size limits and DOS date packing are checked by
 * calling their helper functions directly, so no huge archive has to be built.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vq/zip/crc32.hpp"
#include "vq/zip/reader.hpp"
#include "vq/zip/writer.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"
#include "writer_limits.hpp"

namespace vq::zip {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the characters without a terminator. Values above 0x7F keep their bit pattern, so the
// byte 0xC3 in a UTF-8 name or text stays 0xC3.
Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Reads an n-byte little-endian number, starting from its highest byte: 50 4B 05 06 with n = 4
// gives 0x06054B50. The caller must keep at + n within b and n at 4 or less.
std::uint32_t le(const Bytes& b, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
  return v;
}

// Consumes the writer, so a test must not add entries afterwards. It uses EXPECT because gtest's
// ASSERT macros need a function returning void; a failure is recorded and an empty vector comes
// back.
Bytes finish(ZipWriter& w) {
  auto out = finish_zip(std::move(w));
  EXPECT_TRUE(out.has_value()) << out.error().message();
  return out ? *out : Bytes{};
}

// The central header fields a test looks at, found through the end record.
struct Central {
  std::uint32_t made_by, flags, method, crc, compressed, uncompressed, external, offset;
  std::string name;
};

std::vector<Central> central_headers(const Bytes& zip) {
  std::vector<Central> out;
  // The end record takes 22 bytes when the archive has no comment, so it starts exactly that far
  // from the end. Offset 16 in it holds the start of the central directory and offset 10 the total
  // entry count.
  const std::size_t end = zip.size() - 22;
  std::size_t at = le(zip, end + 16, 4);
  for (std::uint32_t i = 0; i < le(zip, end + 10, 2); ++i) {
    EXPECT_EQ(le(zip, at, 4), 0x02014b50u);
    const std::uint32_t n = le(zip, at + 28, 2);
    out.push_back({le(zip, at + 4, 2), le(zip, at + 8, 2), le(zip, at + 10, 2), le(zip, at + 16, 4),
                   le(zip, at + 20, 4), le(zip, at + 24, 4), le(zip, at + 38, 4), le(zip, at + 42, 4),
                   std::string(zip.begin() + static_cast<std::ptrdiff_t>(at + 46),
                               zip.begin() + static_cast<std::ptrdiff_t>(at + 46 + n))});
    // Steps over the 46 fixed bytes and the name, which is right for headers without extra field
    // or comment: "docs/" takes 51 bytes. If either were present, the signature check on the
    // following header would fail.
    at += 46 + n;
  }
  return out;
}

TEST(ZipWriter, EmptyArchiveIsTheEndRecord) {
  ZipWriter w;
  const Bytes out = finish(w);
  Bytes expected{0x50, 0x4B, 0x05, 0x06};
  // Keeps the four signature bytes and appends 18 zeros: no entries, a directory of size 0 at
  // offset 0, and no comment.
  expected.resize(22, 0);
  EXPECT_EQ(out, expected);
}

TEST(ZipWriter, EntryKinds) {
  ZipWriter w;
  ASSERT_TRUE(add_zip_directory(w, "docs"));
  // The name already ends in a slash, so none is added. Both calls yield "docs/", which also shows
  // that duplicate names are accepted.
  ASSERT_TRUE(add_zip_directory(w, "docs/"));
  ASSERT_TRUE(add_zip_file_with_mode(w, "docs/run.sh", bytes_of("echo"), 0100644));
  ASSERT_TRUE(add_zip_symlink(w, "docs/link", "run.sh"));
  ASSERT_TRUE(add_zip_file(w, "plain.txt", bytes_of("hello")));
  const Bytes zip = finish(w);
  const auto c = central_headers(zip);
  ASSERT_EQ(c.size(), 5u);
  // In made_by the high byte is the host system, 3 for Unix, and the low byte 20 means format
  // version 2.0. Unix entries carry their mode in the upper 16 bits of external; 0xA1FF is octal
  // 0120777, a symlink whose data is its target path. 0x10 is the DOS directory attribute.
  const struct {
    std::string name;
    std::uint32_t made_by, external, size, crc;
  } rows[] = {
      {"docs/", 20, 0x10, 0, 0},
      {"docs/", 20, 0x10, 0, 0},
      {"docs/run.sh", 0x0314, 0100644u << 16, 4, crc32(bytes_of("echo"))},
      {"docs/link", 0x0314, 0xA1FFu << 16, 6, crc32(bytes_of("run.sh"))},
      {"plain.txt", 20, 0, 5, crc32(bytes_of("hello"))},
  };
  // Running position of the expected local header: 30 fixed bytes, the name, then the data. The
  // five entries start at 0, 35, 70, 115 and 160.
  std::uint32_t offset = 0;
  for (std::size_t i = 0; i < c.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(c[i].name, rows[i].name);
    EXPECT_EQ(c[i].made_by, rows[i].made_by);
    EXPECT_EQ(c[i].external, rows[i].external);
    EXPECT_EQ(c[i].compressed, rows[i].size);
    EXPECT_EQ(c[i].uncompressed, rows[i].size);
    EXPECT_EQ(c[i].crc, rows[i].crc);
    // 0x0800 marks the name as UTF-8 and is expected for plain ASCII names too. Method 0 means
    // stored, which is why one size column serves both size fields.
    EXPECT_EQ(c[i].flags, 0x0800u);
    EXPECT_EQ(c[i].method, 0u);
    // Each local header sits where its central header says, with the same fields.
    EXPECT_EQ(c[i].offset, offset);
    EXPECT_EQ(le(zip, offset, 4), 0x04034b50u);
    EXPECT_EQ(le(zip, offset + 14, 4), rows[i].crc);
    EXPECT_EQ(le(zip, offset + 22, 4), rows[i].size);
    offset += 30 + static_cast<std::uint32_t>(rows[i].name.size()) + rows[i].size;
  }
}

TEST(ZipWriter, ReadBackThroughTheReader) {
  Bytes noise;
  // Takes the top byte of a 32-bit generator that wraps on overflow, so the 5000 bytes are varied
  // yet identical on each run.
  for (std::uint32_t i = 0, x = 7; i < 5000; ++i) noise.push_back(static_cast<std::uint8_t>((x = x * 69069 + 1) >> 24));
  const struct {
    std::string name;
    Bytes data;
    bool dir;
  } entries[] = {
      {"a.txt", bytes_of("hello"), false},
      {"sub/", {}, true},
      {"sub/noise.bin", noise, false},
      {"empty", {}, false},
      {"\xC3\xA9t\xC3\xA9.txt", bytes_of("utf-8 name"), false},
  };
  ZipWriter w(*dos_datetime(2024, 5, 6, 7, 8, 10));
  for (const auto& e : entries) {
    ASSERT_TRUE(e.dir ? add_zip_directory(w, e.name) : add_zip_file(w, e.name, e.data));
  }
  const Bytes zip = finish(w);
  const auto archive = read_zip_archive(zip);
  ASSERT_TRUE(archive.has_value()) << archive.error().message();
  // Must stop the test on a mismatch, because the loop uses one index for both lists.
  ASSERT_EQ(archive->entries.size(), std::size(entries));
  for (std::size_t i = 0; i < archive->entries.size(); ++i) {
    const ZipEntry& got = archive->entries[i];
    SCOPED_TRACE(entries[i].name);
    EXPECT_EQ(got.name, entries[i].name);
    EXPECT_EQ(got.uncompressed_size, entries[i].data.size());
    EXPECT_EQ(got.crc32, crc32(entries[i].data));
    EXPECT_EQ(zip_entry_is_dir(got), entries[i].dir);
    const auto data = extract_zip_entry_default(*archive, got);
    ASSERT_TRUE(data.has_value()) << data.error().message();
    EXPECT_EQ(*data, entries[i].data);
  }
}

TEST(ZipWriter, LimitsOfThe32BitFormat) {
  using Outcome = std::optional<ZipErrorKind>;
  // The 1 is widened before the shift; shifting a 32-bit int by 32 would be undefined.
  constexpr std::uint64_t k4G = std::uint64_t{1} << 32;
  const std::string name_max(65535, 'n');
  const std::string name_over(65536, 'n');
  // Rows that break several limits at once fix the order of the checks: name before entry size,
  // entry size before archive size, entry count before archive size, local area before central.
  // The value column is the offending number, and is not compared where no error is expected.
  const struct {
    const char* name;
    std::optional<ZipError> got;
    Outcome expected;
    std::uint64_t value;
  } rows[] = {
      {"longest name", detail::entry_limit_error(name_max, 0, 0), std::nullopt, 0},
      {"name too long", detail::entry_limit_error(name_over, k4G, k4G), ZipErrorKind::NameTooLong, 65536},
      {"largest entry", detail::entry_limit_error("a", k4G - 1, k4G - 1), std::nullopt, 0},
      {"entry too large", detail::entry_limit_error("a", k4G, k4G), ZipErrorKind::EntryTooLarge, k4G},
      {"local area full", detail::entry_limit_error("a", 0, k4G), ZipErrorKind::ArchiveTooLarge, k4G},
      {"most entries", detail::archive_limit_error(65535, k4G - 1, k4G - 1), std::nullopt, 0},
      {"too many entries", detail::archive_limit_error(65536, k4G, k4G), ZipErrorKind::TooManyEntries, 65536},
      {"local area first", detail::archive_limit_error(1, k4G + 1, k4G + 2), ZipErrorKind::ArchiveTooLarge, k4G + 1},
      {"central area", detail::archive_limit_error(1, 0, k4G + 2), ZipErrorKind::ArchiveTooLarge, k4G + 2},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Guards the dereference of r.expected below: once both sides agree, r.got being set means
    // r.expected is set too.
    ASSERT_EQ(r.got.has_value(), r.expected.has_value());
    if (r.got) {
      EXPECT_EQ(r.got->kind, *r.expected);
      EXPECT_EQ(r.got->value, r.value);
    }
  }

  // A refused entry leaves the writer as it was.
  ZipWriter w;
  ASSERT_TRUE(add_zip_file(w, "kept", bytes_of("x")));
  const auto refused = add_zip_file(w, name_over, bytes_of("y"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "entry name too long (65536 bytes; max 65535)");
  const auto archive = read_zip_archive(finish(w));
  ASSERT_TRUE(archive.has_value());
  ASSERT_EQ(archive->entries.size(), 1u);
}

TEST(ZipWriter, TooManyEntries) {
  ZipWriter w;
  // All 65536 additions must succeed, even with empty, repeated names; the count is refused when
  // finishing. At 30 + 46 header bytes per entry the archive stays near 5 MB, so no size limit can
  // be hit first.
  for (int i = 0; i < 65536; ++i) ASSERT_TRUE(add_zip_file(w, "", {}));
  const auto out = finish_zip(std::move(w));
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error(), ZipError::with_value(ZipErrorKind::TooManyEntries, 65536));
}

TEST(ZipWriter, DosDateTime) {
  using D = std::optional<DosDateTime>;
  // The date packs years since 1980, month and day as year * 512 + month * 32 + day. The time is
  // hour * 2048 + minute * 32 + second / 2, so 59 seconds become 29.
  const D last{DosDateTime{127 * 512 + 12 * 32 + 31, 23 * 2048 + 59 * 32 + 29}};
  // Out-of-range input gives nullopt instead of being clamped. The day is checked against 1 to 31
  // whatever the month, so 31 February passes. Unix times are read as UTC: 951782400 + 3661 is
  // 2000-02-29 01:01:01, whose odd second rounds down to 0, leaving 2048 + 32.
  const struct {
    const char* name;
    D got;
    D expected;
  } rows[] = {
      {"first moment", dos_datetime(1980, 1, 1, 0, 0, 0), DosDateTime{33, 0}},
      {"last moment", dos_datetime(2107, 12, 31, 23, 59, 59), last},
      {"1979", dos_datetime(1979, 12, 31, 23, 59, 59), std::nullopt},
      {"2108", dos_datetime(2108, 1, 1, 0, 0, 0), std::nullopt},
      {"month 13", dos_datetime(2000, 13, 1, 0, 0, 0), std::nullopt},
      {"day 0", dos_datetime(2000, 1, 0, 0, 0, 0), std::nullopt},
      {"day 31 of any month", dos_datetime(2001, 2, 31, 0, 0, 0), DosDateTime{21 * 512 + 2 * 32 + 31, 0}},
      {"hour 24", dos_datetime(2000, 1, 1, 24, 0, 0), std::nullopt},
      {"second 60", dos_datetime(2000, 1, 1, 0, 0, 60), std::nullopt},
      {"odd seconds round down", dos_datetime(2000, 1, 1, 0, 0, 3), DosDateTime{20 * 512 + 33, 1}},
      {"unix 1980-01-01", dos_datetime_from_unix(315'532'800), DosDateTime{33, 0}},
      {"unix second before", dos_datetime_from_unix(315'532'799), std::nullopt},
      {"unix 2107-12-31 23:59:59", dos_datetime_from_unix(4'354'819'199), last},
      {"unix 2108-01-01", dos_datetime_from_unix(4'354'819'200), std::nullopt},
      {"unix leap day 2000", dos_datetime_from_unix(951'782'400 + 3661), DosDateTime{20 * 512 + 2 * 32 + 29, 2048 + 32}},
      {"unix 2100-03-01 (no leap day)", dos_datetime_from_unix(4'107'542'400), DosDateTime{120 * 512 + 3 * 32 + 1, 0}},
      {"negative", dos_datetime_from_unix(-1), std::nullopt},
      {"system time", dos_datetime_from_system_time(std::chrono::system_clock::time_point{} + std::chrono::seconds(315'532'800)),
       DosDateTime{33, 0}},
      {"system time before 1970",
       dos_datetime_from_system_time(std::chrono::system_clock::time_point{} - std::chrono::seconds(1)), std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.got, r.expected);
  }
}

// unzip tests every CRC and zipinfo shows how the entries are described.
TEST(ZipWriterOracle, UnzipAndZipinfoAccept) {
  VQ_REQUIRE_TOOL("unzip");
  VQ_REQUIRE_TOOL("zipinfo");
  vq::testing::ScratchFolder tmp;
  ASSERT_TRUE(tmp.ok());
  ZipWriter w(*dos_datetime(2024, 5, 6, 7, 8, 10));
  ASSERT_TRUE(add_zip_directory(w, "docs"));
  ASSERT_TRUE(add_zip_file_with_mode(w, "docs/run.sh", bytes_of("echo hi\n"), 0100755));
  ASSERT_TRUE(add_zip_symlink(w, "docs/link", "run.sh"));
  ASSERT_TRUE(add_zip_file(w, "plain.txt", bytes_of("hello\n")));
  ASSERT_TRUE(add_zip_file(w, "empty", {}));
  const Bytes zip = finish(w);
  const auto path = tmp / "out.zip";
  ASSERT_TRUE(vq::testing::write_file(path, zip));
  const std::string quoted = vq::testing::shell_quote(path.string());
  const auto tested = vq::testing::shell_output("unzip -t " + quoted);
  ASSERT_TRUE(tested) << "unzip -t refused the archive";
  EXPECT_NE(std::string(tested->begin(), tested->end()).find("No errors detected"), std::string::npos);
  const auto info = vq::testing::shell_output("zipinfo " + quoted);
  ASSERT_TRUE(info);
  const std::string text(info->begin(), info->end());
  // The lines match column for column, spaces included, but may come in any order. "unx" and "fat"
  // follow from the host byte, and the time is the one given to the writer, shown without seconds.
  // The 20 bytes are 8 + 6 + 6, with the directory and the empty file adding nothing.
  for (const char* line : {"-rwxr-xr-x  2.0 unx        8 b- stor 24-May-06 07:08 docs/run.sh",
                           "lrwxrwxrwx  2.0 unx        6 b- stor 24-May-06 07:08 docs/link",
                           "drwx---     2.0 fat        0 b- stor 24-May-06 07:08 docs/",
                           "-rw----     2.0 fat        6 b- stor 24-May-06 07:08 plain.txt",
                           "5 files, 20 bytes uncompressed, 20 bytes compressed"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
}

}  // namespace
}  // namespace vq::zip
