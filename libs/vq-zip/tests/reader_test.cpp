/*
 * Checks the ZIP reader on archives assembled in memory, and the CRC-32 code against a slow
 * bitwise version and fixed values. The tests describe entries and an end record, change single
 * fields, let build_zip turn them into bytes, and pass those to read_zip_archive. Errors in the
 * directory must show up there, while errors in one entry's data must show up only when that entry
 * is extracted. An opened archive refers to the bytes it was read from, so each test keeps its
 * buffer alive while it extracts.
 */
#include "vq/zip/reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vq/zip/crc32.hpp"
#include "zip_fixtures.hpp"

namespace vq::zip {
namespace {

using testing::build_zip;
using testing::FixtureEnd;
using testing::FixtureEntry;
using testing::text_bytes;
using Bytes = std::vector<std::uint8_t>;

// Sixteen bytes; the sizes 15 and 17 and the budgets further down are chosen around this length.
const Bytes kSixteen = text_bytes("0123456789abcdef");

// Sets the name and payload only. Tests that need a wrong size, CRC, method or flag overwrite that
// one field afterwards.
FixtureEntry stored(std::string name, Bytes data) {
  FixtureEntry e;
  e.name = std::move(name);
  e.payload = std::move(data);
  return e;
}

// A deflated entry whose stream is one stored block of `data`.
FixtureEntry deflated(std::string name, const Bytes& data) {
  FixtureEntry e;
  e.name = std::move(name);
  // A stored block puts five bytes in front of the data: one for the block header, two for LEN and
  // two for NLEN. Sixteen bytes of data therefore become a payload of 21.
  e.payload = testing::stored_stream(data);
  e.method = 8;
  // CRC and uncompressed size describe the plain data, not the payload, so they have to be set
  // here from `data`.
  e.crc = crc32(data);
  e.uncompressed_size = static_cast<std::uint32_t>(data.size());
  return e;
}

std::string as_text(const Bytes& b) { return {b.begin(), b.end()}; }

TEST(ZipCrc32, KnownValues) {
  EXPECT_EQ(crc32(Bytes{}), 0U);
  EXPECT_EQ(crc32(text_bytes("123456789")), 0xCBF43926U);
  // A finished CRC can be passed straight back in to continue it; the caller does not undo the
  // final inversion.
  EXPECT_EQ(crc32_update(crc32(text_bytes("1234")), text_bytes("56789")), 0xCBF43926U);
}

// The CRC read one bit at a time, as the polynomial defines it.
std::uint32_t crc32_bitwise(std::span<const std::uint8_t> d) {
  // The register starts as all ones and is inverted at the end, so empty input gives 0.
  std::uint32_t c = 0xFFFFFFFFU;
  for (const std::uint8_t b : d) {
    c ^= b;
    // The polynomial is in its reflected form, which is why bits leave at the low end and the
    // register shifts right.
    for (int k = 0; k < 8; ++k) c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

// The register folds eight bytes at a time and the tail one by one: every
// length around the eight-byte steps, and every split of a running CRC, must
// give the same value as a bit-at-a-time reading of the polynomial.
TEST(ZipCrc32, WordStepsAgreeWithBitwiseReading) {
  // 1031 is 128 steps of eight bytes and a tail of seven, so the full buffer uses both the word
  // loop and the byte loop.
  Bytes data(1031);
  // 131 is odd, so the pattern runs through all 256 byte values before it repeats.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 131 + 7);
  const auto bitwise = crc32_bitwise;
  const std::span<const std::uint8_t> all(data);
  // Lengths 0 to 40 pair every tail of 0 to 7 bytes with zero to four full steps, and end on a
  // fifth.
  for (std::size_t n = 0; n <= 40; ++n) EXPECT_EQ(crc32(all.first(n)), bitwise(all.first(n))) << n;
  for (std::size_t cut = 0; cut <= 24; ++cut)
    EXPECT_EQ(crc32_update(crc32(all.first(cut)), all.subspan(cut)), 0x8BD478D1U) << cut;
  // The fixed values do not depend on crc32_bitwise, so a mistake shared by both implementations
  // would still show.
  EXPECT_EQ(crc32(all), 0x8BD478D1U);
  EXPECT_EQ(crc32(all.first(13)), 0xE7BE5425U);
  EXPECT_EQ(crc32(Bytes(64, 0xFF)), 0x0F6187BAU);
}

// From 64 bytes on, blocks of 16 are folded by carry-less multiplication
// where the processor has it: every length from below the first fold to past
// several 64-byte steps, at every alignment, with a running CRC carried in
// and split anywhere, must still read as the bitwise CRC.
TEST(ZipCrc32, FoldedBlocksAgreeWithBitwiseReading) {
  // The longest slice taken below ends at 15 + 300, well inside the buffer; the larger size serves
  // the whole-buffer checks.
  Bytes data(4096 + 300);
  std::uint32_t state = 12345;
  // The unsigned state wraps modulo 2^32, so the bytes are the same on every run. The top byte is
  // used because the low bits of such a generator repeat after short periods.
  for (auto& b : data) b = static_cast<std::uint8_t>((state = state * 1103515245U + 12345U) >> 24);
  const std::span<const std::uint8_t> all(data);
  // Sixteen consecutive starting offsets cover each position relative to a 16-byte boundary,
  // wherever the vector's storage begins.
  for (std::size_t align = 0; align < 16; ++align) {
    for (std::size_t n = 48; n <= 300; ++n) {
      // An ASSERT ends the test at the first mismatch, where EXPECT could report up to 16 * 253 =
      // 4048 of them.
      ASSERT_EQ(crc32(all.subspan(align, n)), crc32_bitwise(all.subspan(align, n))) << align << " " << n;
    }
  }
  const std::uint32_t whole = crc32_bitwise(all);
  EXPECT_EQ(crc32(all), whole);
  // The cuts lie on and next to 16 and 64, so either part may be too short to fold, or may start
  // with a carried CRC and still be long enough.
  for (const std::size_t cut : {1u, 3u, 15u, 16u, 63u, 64u, 65u, 100u, 1000u, 4095u}) {
    EXPECT_EQ(crc32_update(crc32(all.first(cut)), all.subspan(cut)), whole) << cut;
  }
  // Zero bytes still change the CRC, because the register does not start at zero.
  EXPECT_EQ(crc32(Bytes(4096, 0)), crc32_bitwise(Bytes(4096, 0)));
  EXPECT_EQ(crc32(Bytes(4096, 0xFF)), crc32_bitwise(Bytes(4096, 0xFF)));
}

TEST(ReadZipArchive, RefusedArchives) {
  // The intact archive that the last case copies and then damages.
  const Bytes one = build_zip({stored("a", text_bytes("x"))});
  struct Case {
    const char* name;
    Bytes bytes;
    ZipErrorKind kind;
    // Null where comparing the error kind is enough.
    const char* message;
  };
  // 21 bytes is one less than the smallest end record. The case with 0xFFFF entries and wrong disk
  // fields fixes the order of the checks: ZIP64 is reported before multi-disk. With a directory
  // offset of 0 or too high a count, the reader finds a local header or the end record where a
  // central header should be, hence BadSignature.
  const std::vector<Case> cases = {
      {"21 bytes", Bytes(21, 0), ZipErrorKind::NotZip, "not a ZIP archive (no end-of-central-directory record)"},
      {"no end record", Bytes(4096, 'P'), ZipErrorKind::NotZip, nullptr},
      {"end record hidden behind more than 65535 bytes",
       [] {
         // An archive comment has a 16-bit length, so at most 65535 bytes can follow the end
         // record. One more puts it out of reach, even though the record itself is intact.
         Bytes b = build_zip({});
         b.resize(b.size() + 65536, 0);
         return b;
       }(),
       ZipErrorKind::NotZip, nullptr},
      {"total entries 0xFFFF with wrong disk fields too",
       build_zip({}, FixtureEnd().disk(1).dir_disk(2).on_disk(3).total(0xFFFF)),
       ZipErrorKind::Zip64Unsupported, "ZIP64 archives are not supported"},
      {"directory offset 0xFFFFFFFF", build_zip({}, FixtureEnd().dir_offset(0xFFFFFFFF)),
       ZipErrorKind::Zip64Unsupported, nullptr},
      {"3 on this disk, 4 in total", build_zip({}, FixtureEnd().on_disk(3).total(4)),
       ZipErrorKind::MultiDiskUnsupported, "multi-disk/spanned archives are not supported"},
      {"second disk", build_zip({}, FixtureEnd().disk(1)), ZipErrorKind::MultiDiskUnsupported, nullptr},
      {"directory on another disk", build_zip({}, FixtureEnd().dir_disk(1)), ZipErrorKind::MultiDiskUnsupported,
       nullptr},
      {"directory offset past the end", build_zip({}, FixtureEnd().dir_offset(1000)), ZipErrorKind::Truncated,
       "truncated ZIP data"},
      {"directory offset at a local header", build_zip({stored("a", text_bytes("x"))}, FixtureEnd().dir_offset(0)),
       ZipErrorKind::BadSignature, "bad ZIP header signature"},
      {"more entries counted than present", build_zip({stored("a", text_bytes("x"))}, FixtureEnd().on_disk(2).total(2)),
       ZipErrorKind::BadSignature, nullptr},
      {"central header cut short",
       [&] {
         // The directory starts 10 bytes before the end record's own signature.
         return build_zip({}, FixtureEnd().on_disk(1).total(1).dir_offset(0));
       }(),
       ZipErrorKind::BadSignature, nullptr},
      {"central header shorter than 46 bytes",
       [] {
         // The signature is that of a central header, but 8 bytes plus the 22 of the end record
         // make 30, fewer than the 46 the header needs. The failure is therefore Truncated and not
         // BadSignature.
         Bytes b = {0x50, 0x4b, 0x01, 0x02, 0, 0, 0, 0};
         const Bytes end = build_zip({}, FixtureEnd().on_disk(1).total(1).dir_offset(0));
         b.insert(b.end(), end.begin(), end.end());
         return b;
       }(),
       ZipErrorKind::Truncated, nullptr},
      {"compressed size 0xFFFFFFFF",
       [] {
         FixtureEntry e = stored("a", text_bytes("x"));
         // All ones in a 32-bit size field is the ZIP64 marker for a value kept elsewhere, so it
         // must not be taken as a length.
         e.compressed_size = 0xFFFFFFFF;
         return build_zip({e});
       }(),
       ZipErrorKind::Zip64Unsupported, nullptr},
      {"local header offset 0xFFFFFFFF",
       [] {
         FixtureEntry e = stored("a", text_bytes("x"));
         // The same marker in the offset field; it is refused while the directory is read, before
         // anything is extracted.
         e.local_offset = 0xFFFFFFFF;
         return build_zip({e});
       }(),
       ZipErrorKind::Zip64Unsupported, nullptr},
      {"name running past the end",
       [&] {
         Bytes b = one;
         // central name length (offset 28 of the central header) made huge
         const std::size_t central = 30 + 1 + 1;
         // The field is little-endian, so the two bytes make 0x7FFF, a name of 32767 bytes in an
         // archive of about a hundred.
         b[central + 28] = 0xFF;
         b[central + 29] = 0x7F;
         return b;
       }(),
       ZipErrorKind::Truncated, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read_zip_archive(c.bytes);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, c.kind) << r.error().message();
    if (c.message != nullptr) {
      EXPECT_EQ(r.error().message(), c.message);
    }
  }
}

TEST(ReadZipArchive, ListsEntriesFromTheCentralDirectory) {
  FixtureEntry dir = stored("sub/", {});
  FixtureEntry deflate = deflated("sub/b.prg", kSixteen);
  // The high byte, 3, names Unix as the host, and the low byte, 0x14, is version 2.0. The high
  // half of the attributes below, 0x81A4, is then mode 0100644, a regular file.
  deflate.made_by = 0x0314;
  deflate.external_attributes = 0x81A40000;
  const Bytes zip = build_zip({stored("a.txt", text_bytes("hello")), dir, deflate});
  auto r = read_zip_archive(zip);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  ASSERT_EQ(r->entries.size(), 3U);
  // The archive points into the caller's buffer and does not copy it, so the buffer has to outlive
  // the archive.
  EXPECT_EQ(r->data.data(), zip.data());
  EXPECT_EQ(r->entries[0].name, "a.txt");
  EXPECT_EQ(r->entries[1].name, "sub/");
  const ZipEntry& e = r->entries[2];
  EXPECT_EQ(e.name, "sub/b.prg");
  EXPECT_EQ(e.method, 8);
  EXPECT_EQ(e.crc32, crc32(kSixteen));
  // Five bytes of stored-block framing and sixteen of data.
  EXPECT_EQ(e.compressed_size, 21U);
  EXPECT_EQ(e.uncompressed_size, 16U);
  EXPECT_EQ(e.version_made_by, 0x0314);
  EXPECT_EQ(e.external_attributes, 0x81A40000U);
  // Two local headers of 30 bytes come first, with "a.txt" (5) and its data (5), then "sub/" (4)
  // without data: 74 in all.
  EXPECT_EQ(e.local_header_offset, 2 * 30U + 5 + 5 + 4);
  EXPECT_FALSE(e.encrypted);
}

TEST(ReadZipArchive, FindsTheEndRecordBehindTheLongestComment) {
  // 65535 is the longest comment the format can express, the counterpart of the 65536 extra bytes
  // that must be refused above.
  const Bytes zip = build_zip({stored("a", text_bytes("x"))}, FixtureEnd().comment(std::string(65535, 'c')));
  auto r = read_zip_archive(zip);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  ASSERT_EQ(r->entries.size(), 1U);
  EXPECT_EQ(as_text(*extract_zip_entry_default(*r, r->entries[0])), "x");
}

TEST(ReadZipArchive, EmptyArchive) {
  // The input is a temporary that is gone after this statement, so r->data must not be read; the
  // entry list is all that is checked.
  auto r = read_zip_archive(build_zip({}));
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_TRUE(r->entries.empty());
}

TEST(DecodeZipName, Utf8OrCodePage437) {
  struct Case {
    Bytes raw;
    std::string decoded;
  };
  // The choice is made for the name as a whole. In {0xC3, 0xBC, 0x81} the first two bytes alone
  // would be valid UTF-8, yet the stray third makes all three read as CP437 characters.
  const std::vector<Case> cases = {
      {text_bytes("PLAIN.PRG"), "PLAIN.PRG"},
      {{'M', 0x81, 'L', 'L'}, "M\u00FCLL"},                    // not UTF-8: 0x81 is u with diaeresis
      {{'M', 0xC3, 0xBC, 'L', 'L'}, "M\u00FCLL"},              // valid UTF-8 stays
      {{0xC3, 0xBC, 0x81}, "\u251C\u255D\u00FC"},               // one bad byte: every high byte is CP437
      {{0xE1, 0xFF, 0xB0}, "\u00DF\u00A0\u2591"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_zip_name(c.raw), c.decoded);
  }
  // The escape ends at 'L', which is not a hex digit, so the name is the four bytes M, 0x81, L, L.
  // This repeats the second case through the whole reader.
  auto r = read_zip_archive(build_zip({stored(std::string("M\x81LL"), text_bytes("x"))}));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->entries[0].name, "M\u00FCLL");
}

TEST(ZipEntryIsDir, NameOrUnixMode) {
  struct Case {
    const char* name;
    std::uint16_t made_by;
    std::uint32_t attributes;
    bool dir;
  };
  // Mode 040755 shifted by 16 is 0x41ED0000. The high byte of `made_by` decides whether that half
  // is read as a Unix mode at all; a trailing slash is enough under either kind of host.
  const std::vector<Case> cases = {
      {"docs/", 0x0014, 0x10, true},
      {"docs/", 0x0314, 0, true},
      {"docs", 0x0314, 040755U << 16, true},     // Unix, no trailing slash
      {"docs", 0x1314, 040755U << 16, true},     // OS X host
      {"docs", 0x0014, 040755U << 16, false},    // MS-DOS host: the high half is not a mode
      {"docs", 0x0B14, 040755U << 16, false},    // NTFS host
      {"file", 0x0314, 0100644U << 16, false},   // regular file
      {"docs", 0x0314, 0x4000, false},           // no mode in the high half
      {"docs", 0x0014, 0x10, false},             // the DOS directory bit alone does not count
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ZipEntry e;
    e.name = c.name;
    e.version_made_by = c.made_by;
    e.external_attributes = c.attributes;
    EXPECT_EQ(zip_entry_is_dir(e), c.dir) << std::hex << c.made_by << " " << c.attributes;
  }
}

TEST(ExtractZipEntry, Cases) {
  struct Case {
    const char* name;
    FixtureEntry entry;
    std::variant<std::string, ZipErrorKind> expected;
    std::string message = {};
  };
  // Works on its own copy of the entry, so each row can state the single thing that differs from a
  // valid one.
  auto with = [](FixtureEntry e, auto&& change) {
    change(e);
    return e;
  };
  // A deflated entry's declared size is also its output limit: 16 bytes against 15 exceed the
  // limit, while against 17 they end early as a size mismatch. In the broken stream, payload byte
  // 3 is the low byte of NLEN. Offset 32 is 30 + 1 + 1, where the central directory starts, so the
  // signature found there is the wrong one.
  const std::vector<Case> cases = {
      {"stored", stored("a", text_bytes("hello")), std::string("hello")},
      {"deflated", deflated("a", kSixteen), std::string("0123456789abcdef")},
      {"empty stored entry with CRC 0", stored("e", {}), std::string()},
      {"stored sizes differ",
       with(stored("a", text_bytes("hello")), [](FixtureEntry& e) { e.uncompressed_size = 4; }),
       ZipErrorKind::SizeMismatch, "size mismatch for 'a': expected 4, got 5"},
      {"deflate stream one byte longer than declared",
       with(deflated("d", kSixteen), [](FixtureEntry& e) { e.uncompressed_size = 15; }),
       ZipErrorKind::OutputLimitExceeded, "decompressed output exceeded limit of 15 bytes"},
      {"deflate stream shorter than declared",
       with(deflated("d", kSixteen), [](FixtureEntry& e) { e.uncompressed_size = 17; }),
       ZipErrorKind::SizeMismatch, "size mismatch for 'd': expected 17, got 16"},
      {"broken deflate stream",
       with(deflated("d", kSixteen), [](FixtureEntry& e) { e.payload[3] ^= 1; }),
       ZipErrorKind::DeflateStoredLengthMismatch},
      {"CRC differs",
       with(stored("c", text_bytes("hello")), [](FixtureEntry& e) { e.crc = 0x12345678; }),
       ZipErrorKind::CrcMismatch, "CRC mismatch for 'c': expected 0x12345678, got 0x3610a686"},
      {"encrypted",
       with(stored("secret.prg", text_bytes("x")), [](FixtureEntry& e) { e.flags = 1; }),
       ZipErrorKind::EncryptedEntry, "entry 'secret.prg' is encrypted (unsupported)"},
      {"method 12",
       with(stored("b", text_bytes("x")), [](FixtureEntry& e) { e.method = 12; }),
       ZipErrorKind::UnsupportedMethod, "unsupported compression method 12 (only stored and deflate)"},
      {"local header offset at the central directory",
       with(stored("a", text_bytes("x")), [](FixtureEntry& e) { e.local_offset = 32; }),
       ZipErrorKind::BadSignature},
      {"local header offset past the end",
       with(stored("a", text_bytes("x")), [](FixtureEntry& e) { e.local_offset = 100000; }),
       ZipErrorKind::Truncated},
      {"data running past the end",
       with(stored("a", text_bytes("x")), [](FixtureEntry& e) {
         // Both sizes are raised together, so that the stored entry does not fail as a size
         // mismatch instead.
         e.compressed_size = 5000;
         e.uncompressed_size = 5000;
       }),
       ZipErrorKind::Truncated},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes zip = build_zip({c.entry});
    auto archive = read_zip_archive(zip);
    // Opening must succeed even for the faulty entries; their errors belong to extraction.
    ASSERT_TRUE(archive.has_value()) << archive.error().message();
    auto r = extract_zip_entry_default(*archive, archive->entries.at(0));
    if (const auto* want = std::get_if<std::string>(&c.expected)) {
      ASSERT_TRUE(r.has_value()) << r.error().message();
      EXPECT_EQ(as_text(*r), *want);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().kind, std::get<ZipErrorKind>(c.expected)) << r.error().message();
      if (!c.message.empty()) {
        EXPECT_EQ(r.error().message(), c.message);
      }
    }
  }
}

// Sizes, method and CRC of the local header are never read: a header that
// lies about them changes nothing.
TEST(ExtractZipEntry, IgnoresTheLocalHeaderFields) {
  Bytes zip = build_zip({deflated("a", kSixteen)});
  // The range stops before offset 26, where the name and extra lengths are. Those are needed to
  // find where the data begins, so they have to stay intact.
  for (std::size_t off = 8; off < 26; ++off) zip[off] = 0xEE;  // method, time, CRC, both sizes
  auto archive = read_zip_archive(zip);
  ASSERT_TRUE(archive.has_value());
  auto r = extract_zip_entry_default(*archive, archive->entries[0]);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(*r, kSixteen);
}

TEST(ExtractZipEntry, BudgetIsSpentOnlyOnConfirmedSizes) {
  // Runs the same arithmetic for both methods, since each entry extracts to 16 bytes.
  for (const auto& entry : {stored("s", kSixteen), deflated("d", kSixteen)}) {
    SCOPED_TRACE(entry.name);
    const Bytes zip = build_zip({entry});
    auto archive = read_zip_archive(zip);
    ASSERT_TRUE(archive.has_value());
    const ZipEntry& e = archive->entries[0];

    ExtractBudget small{.enabled = true, .remaining = 10};
    auto refused = extract_zip_entry(*archive, e, small);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "decompressed output exceeded limit of 10 bytes");
    // A refused extraction leaves the budget as it was, so a smaller entry could still use it.
    EXPECT_EQ(small.remaining, 10U);

    // Each success takes 16: 40 becomes 24, then 8. The third attempt needs 16 again and is
    // refused, and the error reports the 8 that were left.
    ExtractBudget shared{.enabled = true, .remaining = 40};
    ASSERT_TRUE(extract_zip_entry(*archive, e, shared).has_value());
    EXPECT_EQ(shared.remaining, 24U);
    ASSERT_TRUE(extract_zip_entry(*archive, e, shared).has_value());
    EXPECT_EQ(shared.remaining, 8U);
    auto third = extract_zip_entry(*archive, e, shared);
    ASSERT_FALSE(third.has_value());
    EXPECT_EQ(third.error(), ZipError::output_limit(8));

    // When disabled, the remaining amount is ignored, even at zero.
    ExtractBudget off{.enabled = false, .remaining = 0};
    EXPECT_TRUE(extract_zip_entry(*archive, e, off).has_value());
    // The boundary is inclusive: a budget equal to the entry's size is enough, and one byte less
    // is not.
    EXPECT_TRUE(extract_zip_entry_with_budget(*archive, e, true, 16).has_value());
    EXPECT_FALSE(extract_zip_entry_with_budget(*archive, e, true, 15).has_value());
  }
}

// A CRC failure comes after the size is confirmed: the entry's size is spent.
TEST(ExtractZipEntry, CrcFailureSpendsTheBudget) {
  FixtureEntry e = stored("c", kSixteen);
  // Not the CRC of these bytes, so the size check passes and the CRC check fails.
  e.crc = 0;
  const Bytes zip = build_zip({e});
  auto archive = read_zip_archive(zip);
  ASSERT_TRUE(archive.has_value());
  ExtractBudget budget{.enabled = true, .remaining = 100};
  auto r = extract_zip_entry(*archive, archive->entries[0], budget);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, ZipErrorKind::CrcMismatch);
  // 100 - 16 = 84, although the caller received no data.
  EXPECT_EQ(budget.remaining, 84U);
}

// A small member that declares 100 MiB is refused by the default budget
// before any decoding: its stream is not even valid DEFLATE.
TEST(ExtractZipEntry, DefaultBudgetRefusesAHundredMebibytesBeforeInflating) {
  FixtureEntry e;
  e.name = "bomb.prg";
  e.method = 8;
  e.payload = {0x07, 0x00};  // block type 3 if it were ever read
  // 104857600 bytes, more than the default budget of 67108864.
  e.uncompressed_size = 100U << 20;
  const Bytes zip = build_zip({e});
  auto archive = read_zip_archive(zip);
  ASSERT_TRUE(archive.has_value());
  auto r = extract_zip_entry_default(*archive, archive->entries[0]);
  ASSERT_FALSE(r.has_value());
  // The error carries the budget, not the size the entry declared.
  EXPECT_EQ(r.error(), ZipError::output_limit(kDefaultExtractBudget));
  EXPECT_EQ(r.error().message(), "decompressed output exceeded limit of 67108864 bytes");

  // With the budget switched off the stream itself is what fails.
  auto unbounded = extract_zip_entry_with_budget(*archive, archive->entries[0], false, 0);
  // Getting as far as the block type shows that the budget alone stopped the first call.
  ASSERT_FALSE(unbounded.has_value());
  EXPECT_EQ(unbounded.error().kind, ZipErrorKind::DeflateBadBlockType);
}

TEST(ExtractZipEntry, ByName) {
  // Two entries share a name and a third differs only in case. The first match in directory order
  // wins, and case counts.
  const Bytes zip = build_zip({stored("A.PRG", text_bytes("first")), stored("a.prg", text_bytes("lower")),
                               stored("A.PRG", text_bytes("second"))});
  auto archive = read_zip_archive(zip);
  ASSERT_TRUE(archive.has_value());
  EXPECT_EQ(as_text(*extract_zip_entry_by_name_default(*archive, "A.PRG")), "first");
  EXPECT_EQ(as_text(*extract_zip_entry_by_name_default(*archive, "a.prg")), "lower");
  ASSERT_NE(find_zip_entry(*archive, "A.PRG"), nullptr);
  // The pointer refers to an element of the archive's own vector, so it is valid only as long as
  // that vector is not changed or destroyed.
  EXPECT_EQ(find_zip_entry(*archive, "A.PRG"), &archive->entries[0]);
  // A prefix of a name is not a match.
  EXPECT_EQ(find_zip_entry(*archive, "A.PR"), nullptr);

  auto missing = extract_zip_entry_by_name_default(*archive, "B.PRG");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "no entry named 'B.PRG' in archive");

  ExtractBudget budget{.enabled = true, .remaining = 7};
  ASSERT_TRUE(extract_zip_entry_by_name(*archive, "a.prg", budget).has_value());
  // "lower" has five bytes: 7 - 5 = 2.
  EXPECT_EQ(budget.remaining, 2U);
}

TEST(ZipError, DisplayTextsOfTheWriterAndHostVariants) {
  struct Case {
    ZipError error;
    std::string text;
  };
  ZipError too_large = ZipError::with_name(ZipErrorKind::EntryTooLarge, "big.bin");
  // with_name fills in the name only, and this message also prints the size. 4294967296 is 2^32,
  // the first size that no longer fits a 32-bit field.
  too_large.value = 4294967296ULL;
  ZipError io = ZipError::plain(ZipErrorKind::Io);
  io.text = "disk full";
  ZipError fs = ZipError::plain(ZipErrorKind::FileSystemFailure);
  fs.fs = vq::fs::FsError{.kind = vq::fs::FsErrorKind::NotFound, .detail = std::nullopt, .context = std::nullopt};
  // The filesystem row takes its tail from the nested error's own message(), so only the prefix is
  // fixed here and the other library may change its wording.
  const std::vector<Case> cases = {
      {ZipError::with_name(ZipErrorKind::UnsafeEntryPath, "../x"), "unsafe entry path '../x'"},
      {ZipError::with_value(ZipErrorKind::TooManyEntries, 65536),
       "too many entries to write (65536); max is 65535 without ZIP64"},
      {too_large, "entry 'big.bin' is 4294967296 bytes; exceeds the 4 GiB non-ZIP64 limit"},
      {ZipError::with_value(ZipErrorKind::ArchiveTooLarge, 4294967300ULL),
       "archive offset/size 4294967300 exceeds 4 GiB; ZIP64 would be required"},
      {ZipError::with_value(ZipErrorKind::NameTooLong, 65536), "entry name too long (65536 bytes; max 65535)"},
      {io, "I/O error: disk full"},
      {fs, "filesystem error: " + fs.fs->message()},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt_zip_error(c.error), c.text);
}

}  // namespace
}  // namespace vq::zip
