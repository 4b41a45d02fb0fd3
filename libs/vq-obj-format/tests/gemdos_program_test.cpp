/*
 * Tests the GEMDOS header codec and the relocation stream. Streams are compared as hex text
 * against hand-written bytes and then decoded again, so an error made alike in encoder and decoder
 * still shows. Other cases feed in refused lists, damaged streams and single reader steps.
 */
#include "vq/objfmt/gemdos_program.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace vq::objfmt {
namespace {

// Two upper-case digits a byte and no separators, so the expected strings can be split at field
// borders for reading.
std::string hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (const std::uint8_t b : bytes) out += fmt::format("{:02X}", b);
  return out;
}

TEST(GemdosHeader, RoundTripsEveryFieldAtItsOffset) {
  // The defaults, every bit set, and small mixed values; the all-ones case shows a field stored or
  // read too narrow.
  const GemdosHeader cases[] = {
      {},
      {.magic = 0xFFFF, .text_size = 0xFFFFFFFF, .data_size = 0xFFFFFFFF, .bss_size = 0xFFFFFFFF,
       .symbol_size = 0xFFFFFFFF, .reserved = 0xFFFFFFFF, .prgflags = 0xFFFFFFFF, .absflag = 0xFFFF},
      {.text_size = 3, .data_size = 1, .bss_size = 7, .symbol_size = 13, .reserved = kMintMarker, .prgflags = 0x37,
       .absflag = kAbsflagNoRelocation},
  };
  for (const GemdosHeader& h : cases) {
    const auto bytes = encode_gemdos_header(h);
    EXPECT_EQ(decode_gemdos_header(bytes), h) << hex(bytes);
  }
  // Each field in its place: a swapped pair or a wrong width shows here.
  const auto bytes = encode_gemdos_header({.text_size = 0x11121314, .data_size = 0x21222324, .bss_size = 0x31323334,
                                           .symbol_size = 0x41424344, .reserved = 0x51525354,
                                           .prgflags = 0x61626364, .absflag = 0x7172});
  // The leading 601A is the struct's default magic, as the header above does not set one.
  EXPECT_EQ(hex(bytes), "601A" "11121314" "21222324" "31323334" "41424344" "51525354" "61626364" "7172");
}

TEST(GemdosHeader, DecodesOnlyAWholeHeaderAndLeavesTheMagicToTheReader) {
  // One byte short of a header, then exactly one, to pin the border of the size check.
  std::vector<std::uint8_t> file(kGemdosHeaderSize - 1, 0);
  EXPECT_FALSE(decode_gemdos_header(file));
  file.push_back(0);
  const auto h = decode_gemdos_header(file);
  ASSERT_TRUE(h);
  // An all-zero header still decodes; has_magic() is the reader's means to reject it. Its zero
  // absflag counts as having relocations, and the value 1 below as having none.
  EXPECT_FALSE(h->has_magic());
  EXPECT_TRUE(h->has_relocations());
  std::vector<std::uint8_t> out;
  append_gemdos_header(out, {.absflag = 1});
  EXPECT_EQ(out.size(), kGemdosHeaderSize);
  EXPECT_FALSE(decode_gemdos_header(out)->has_relocations());
}

TEST(RelocationStream, DecodeOfEncodeIsTheList) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> offsets;
    const char* stream;
  };
  // The gaps sit on both sides of the skip limit: 254 is still a single distance byte, 256 needs a
  // skip, and 508 and 510 do the same one skip further on.
  const Case cases[] = {
      {"empty", {}, "00000000"},
      {"one", {0x1A}, "0000001A" "00"},
      {"smallest gap", {2, 4}, "00000002" "02" "00"},
      {"a gap of exactly 254", {2, 256}, "00000002" "FE" "00"},
      {"a gap of 256 takes one skip", {2, 258}, "00000002" "01" "02" "00"},
      {"a gap of 508 is a skip and 254", {2, 510}, "00000002" "01" "FE" "00"},
      {"a gap of 510 takes two skips", {2, 512}, "00000002" "01" "01" "02" "00"},
      {"mixed", {2, 6, 518}, "00000002" "04" "01" "01" "04" "00"},
      {"at the top of the address space", {0xFFFFFF00, 0xFFFFFFFE}, "FFFFFF00" "FE" "00"},
  };
  for (const Case& c : cases) {
    const auto stream = encode_relocation_stream(c.offsets);
    ASSERT_TRUE(stream) << c.name;
    EXPECT_EQ(hex(*stream), c.stream) << c.name;
    const auto back = decode_relocation_stream(*stream);
    ASSERT_TRUE(back) << c.name;
    EXPECT_EQ(back->offsets, c.offsets) << c.name;
    EXPECT_TRUE(back->terminated) << c.name;
    // The decoder must consume the end byte too, except for the empty list, whose four bytes are
    // the whole stream.
    EXPECT_EQ(back->length, stream->size()) << c.name;
  }
}

TEST(RelocationStream, LongGapsRoundTripWhateverTheirRemainder) {
  for (std::uint32_t gap = 2; gap <= 2000; gap += 2) {
    const std::vector<std::uint32_t> offsets = {0x100, 0x100 + gap};
    const auto stream = encode_relocation_stream(offsets);
    ASSERT_TRUE(stream) << gap;
    // Four bytes of first offset, the skips, one distance and the end byte: a gap of 508 has 507 /
    // 254 = 1 skip and takes 7 bytes.
    EXPECT_EQ(stream->size(), 4 + (gap - 1) / 254 + 1 + 1) << gap;
    EXPECT_EQ(decode_relocation_stream(*stream)->offsets, offsets) << gap;
  }
}

TEST(RelocationStream, RefusesListsItCannotWrite) {
  using Kind = RelocationListFault::Kind;
  struct Case {
    std::vector<std::uint32_t> offsets;
    RelocationListFault fault;
  };
  // Each fault is given as kind, prev and next; an odd offset has no partner, so its prev stays 0.
  const Case cases[] = {
      {{4, 7}, {Kind::OddOffset, 0, 7}},
      {{4, 4}, {Kind::NotStrictlyAscending, 4, 4}},
      {{8, 4}, {Kind::NotStrictlyAscending, 8, 4}},
      // The odd offset is named even when an earlier pair is out of order.
      {{8, 4, 9}, {Kind::OddOffset, 0, 9}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_relocation_list_fault(c.offsets), c.fault);
    // The encoder must pass on the very fault the finder reports, and no partial stream.
    const auto stream = encode_relocation_stream(c.offsets);
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error(), c.fault);
  }
  EXPECT_EQ(find_relocation_list_fault(std::vector<std::uint32_t>{2, 4}), std::nullopt);
}

TEST(RelocationStream, AListFromOffsetZeroIsWrittenButReadsAsNone) {
  // The first long 0 means "nothing to relocate": the format cannot list a
  // longword at the very start of the text.
  const auto stream = encode_relocation_stream(std::vector<std::uint32_t>{0});
  ASSERT_TRUE(stream);
  // Four zero bytes for the offset and one for the end. The decoder stops after the first long, so
  // it reports a length of 4 for these 5 bytes.
  EXPECT_EQ(hex(*stream), "0000000000");
  const auto back = decode_relocation_stream(*stream);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->offsets.empty());
  EXPECT_EQ(back->length, 4u);
}

TEST(RelocationStream, DecodeOfDamagedStreams) {
  // Three bytes cannot hold the first offset, so there is no result at all, unlike a stream that
  // merely lacks its end.
  EXPECT_FALSE(decode_relocation_stream(std::vector<std::uint8_t>{0, 0, 0}));
  // No end byte: what was listed, not terminated.
  const auto open = decode_relocation_stream(std::vector<std::uint8_t>{0, 0, 0, 2, 4, 1});
  ASSERT_TRUE(open);
  // 2 is the first offset and the distance 4 leads to 6; the final skip moves on but lists
  // nothing.
  EXPECT_EQ(open->offsets, (std::vector<std::uint32_t>{2, 6}));
  EXPECT_FALSE(open->terminated);
  EXPECT_EQ(open->length, 6u);
  // Bytes after the end byte are not the stream's.
  const auto ended = decode_relocation_stream(std::vector<std::uint8_t>{0, 0, 0, 2, 0, 4});
  ASSERT_TRUE(ended);
  // Four bytes of offset and the end byte; the trailing 4 is neither counted nor listed.
  EXPECT_EQ(ended->length, 5u);
  // Past 4 GiB, by a skip or by a step.
  EXPECT_FALSE(decode_relocation_stream(std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0x10, 1, 0}));
  // 0xFFFFFFF0 + 0x10 is 0x100000000, the first value that no longer fits. The line before gets
  // past the limit by a skip of 254 from 0xFFFFFF10.
  EXPECT_FALSE(decode_relocation_stream(std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xF0, 0x10, 0}));
}

TEST(RelocationStream, ReaderStepsThroughEachCode) {
  using Step = RelocationStreamReader::Step;
  // A first offset of 0x100, a skip, a distance of 6, the end code, and one byte behind the end.
  const std::vector<std::uint8_t> bytes = {0, 0, 1, 0, 1, 6, 0, 9};
  RelocationStreamReader reader(bytes);
  EXPECT_EQ(reader.first(), 0x100u);
  std::uint32_t distance = 0;
  EXPECT_EQ(reader.next(distance), Step::Skip);
  EXPECT_EQ(reader.next(distance), Step::Fix);
  EXPECT_EQ(distance, 6u);
  EXPECT_EQ(reader.next(distance), Step::End);
  // Four bytes for the first offset and one for each of the three codes read so far.
  EXPECT_EQ(reader.position(), 7u);
  // The reader does not stop by itself at the end code: the 9 behind it comes back as a fix, so a
  // caller has to stop at End.
  EXPECT_EQ(reader.next(distance), Step::Fix);
  EXPECT_EQ(reader.next(distance), Step::Exhausted);
  const std::vector<std::uint8_t> two = {0, 0};
  RelocationStreamReader short_stream(two);
  EXPECT_FALSE(short_stream.first());
  // A failed first() consumes nothing.
  EXPECT_EQ(short_stream.position(), 0u);
}

}  // namespace
}  // namespace vq::objfmt
