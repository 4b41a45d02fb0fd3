#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "vq/pack/prg.hpp"
#include "vq/testing/support.hpp"

#include "tests/prg/prg_test_support.hpp"

namespace vq::pack {
namespace {

using prg_testing::failure_text;
using prg_testing::offsets_text;
using prg_testing::outcome;
using prg_testing::prg_file;
using prg_testing::PrgFields;
using testing::from_hex;

TEST(PrgReaderHeader, ShortInputAndMagic) {
  const std::vector<std::uint8_t> short_file(27, 0);
  EXPECT_EQ(outcome(parse_prg_header(short_file)), "file too short for GEMDOS PRG header");
  EXPECT_EQ(outcome(parse_prg(short_file)), "file too short for GEMDOS PRG header");
  EXPECT_EQ(outcome(check_prg_relocations(short_file)), "file too short for GEMDOS PRG header");

  auto wrong = prg_file({});
  wrong[1] = 0x1B;
  ASSERT_FALSE(parse_prg_header(wrong));
  EXPECT_TRUE(parse_prg_header(wrong).error().is<pack_errors::UnknownFormat>());
  EXPECT_TRUE(parse_prg(wrong).error().is<pack_errors::UnknownFormat>());
}

TEST(PrgReaderHeader, FieldsAreReadBigEndian) {
  const auto file = prg_file({0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10, 0x11121314, 0x15161718, 0x191A});
  const auto h = parse_prg_header(file);
  ASSERT_TRUE(h) << failure_text(h.error());
  EXPECT_EQ(h->magic[0], 0x60);
  EXPECT_EQ(h->magic[1], 0x1A);
  EXPECT_EQ(h->text_len, 0x01020304u);
  EXPECT_EQ(h->data_len, 0x05060708u);
  EXPECT_EQ(h->bss_len, 0x090A0B0Cu);
  EXPECT_EQ(h->sym_len, 0x0D0E0F10u);
  EXPECT_EQ(h->reserved, 0x11121314u);
  EXPECT_EQ(h->prgflags, 0x15161718u);
  EXPECT_EQ(h->absflag, 0x191A);
}

// The slices of a small program, each with bytes of its own.
TEST(PrgReaderImage, SlicesFollowTheHeader) {
  const auto file = prg_file({2, 3, 0x40, 1}, from_hex("A1A2 D1D2D3 55 00000000AA"));
  const auto img = parse_prg(file);
  ASSERT_TRUE(img) << failure_text(img.error());
  EXPECT_EQ(prg_testing::hex_text(img->text), "A1A2");
  EXPECT_EQ(prg_testing::hex_text(img->data), "D1D2D3");
  EXPECT_EQ(prg_testing::hex_text(img->symbols), "55");
  EXPECT_EQ(prg_testing::hex_text(img->relocations), "00000000AA");
  EXPECT_EQ(img->header.bss_len, 0x40u);

  const auto empty = prg_file({});
  const auto e = parse_prg(empty);
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->text.empty() && e->data.empty() && e->symbols.empty() && e->relocations.empty());
  const auto list = prg_relocation_offsets(*e);
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->empty());
}

// The sums of the segment lengths, each checked for its own carry.
TEST(PrgReaderImage, SegmentLengthsAgainstTheAddressSpace) {
  struct Case {
    const char* name;
    PrgFields fields;
    std::size_t body;  // bytes after the header
    const char* expected;
  };
  const Case cases[] = {
      {"text+data carries", {0xFFFFFFFF, 1}, 0, "PRG segment lengths exceed the address space"},
      {"adding sym carries", {0x80000000, 0x7FFFFFFF, 0, 1}, 0, "PRG segment lengths exceed the address space"},
      {"sum one past the file limit", {0xFFFFFFE0, 4}, 0, "PRG segment lengths exceed the address space"},
      {"sum at the file limit", {0xFFFFFFE0, 3}, 0, "PRG truncated: payload shorter than header declared"},
      {"bss carries", {4, 0, 0xFFFFFFFD}, 4, "PRG loaded segments exceed the address space"},
      {"bss just fits", {4, 0, 0xFFFFFFFB}, 4, "ok"},
      {"one byte short", {4, 2, 0, 1}, 6, "PRG truncated: payload shorter than header declared"},
      {"complete", {4, 2, 0, 1}, 7, "ok"},
  };
  for (const Case& c : cases) {
    const auto file = prg_file(c.fields, std::vector<std::uint8_t>(c.body, 0x4E));
    EXPECT_EQ(outcome(parse_prg(file)), c.expected) << c.name;
  }
}

TEST(PrgReaderRelocations, StreamsAndBounds) {
  struct Case {
    const char* stream;
    std::uint32_t bound;
    const char* expected;  // the list, or the failure
  };
  const Case cases[] = {
      {"", 0, "[]"},
      {"00", 100, "truncated relocation table (less than 4 bytes)"},
      {"000000", 100, "truncated relocation table (less than 4 bytes)"},
      {"00000000 0505", 0, "[]"},
      {"00000008 00", 12, "[8]"},
      {"00000008 00", 11, "initial relocation offset out of bounds"},
      {"00000008 01 02 00", 300, "[8, 264]"},
      {"00000008 03 00", 300, "[8, 11]"},
      {"00000008 0202", 300, "[8, 10, 12]"},
      {"00000008 0200 0202", 300, "[8, 10]"},
      {"00000008 01 00", 12, "[8]"},
      {"00000008 04 00", 15, "relocation offset out of text+data bounds"},
      {"00000008 04 00", 16, "[8, 12]"},
      {"FFFFFFFC", 0xFFFFFFFF, "initial relocation offset out of bounds"},
      {"FFFFFFFB", 0xFFFFFFFF, "[4294967291]"},
      {"FFFFFFF0 0C", 0xFFFFFFFF, "relocation offset out of text+data bounds"},
      {"FFFFFFF0 10", 0xFFFFFFFF, "relocation offset overflow on delta"},
      {"FFFFFF00 01 01", 0xFFFFFFFF, "relocation offset overflow on 254 stride"},
      {"FFFFFF01 01", 0xFFFFFFFF, "[4294967041]"},
      {"FFFFFF02 01", 0xFFFFFFFF, "relocation offset overflow on 254 stride"},
  };
  for (const Case& c : cases) {
    const auto stream = from_hex(c.stream);
    const auto r = parse_prg_relocations(stream, c.bound);
    EXPECT_EQ(r ? offsets_text(*r) : failure_text(r.error()), c.expected) << c.stream << " bound " << c.bound;
  }
}

// The gate refuses what a loader cannot walk to its 0 byte, although the
// reader alone tolerates it.
TEST(PrgReaderRelocations, GateWantsATerminatedStream) {
  struct Case {
    const char* name;
    PrgFields fields;
    const char* body;
    bool terminated;
    const char* list;
    const char* gate;
  };
  const char* kUnterminated = "PRG self-extractor requires a 0x00-terminated relocation table";
  const Case cases[] = {
      {"no stream", {}, "", false, "[]", kUnterminated},
      {"no stream, absolute", {.absflag = 1}, "", false, "[]", "ok"},
      {"three bytes", {}, "000000", false, "truncated relocation table (less than 4 bytes)", kUnterminated},
      {"empty stream", {}, "00000000", true, "[]", "ok"},
      {"unterminated", {8}, "0000000000000000 00000002 02", false, "[2, 4]", kUnterminated},
      {"unterminated, absolute", {.text_len = 8, .absflag = 0xFFFF}, "0000000000000000 00000002 02", false, "[]", "ok"},
      {"terminated", {8}, "0000000000000000 00000002 02 00", true, "[2, 4]", "ok"},
      {"terminated, then junk", {8}, "0000000000000000 00000002 00 FFFF", true, "[2]", "ok"},
      {"out of bounds", {8}, "0000000000000000 00000006 00", true, "initial relocation offset out of bounds",
       "initial relocation offset out of bounds"},
      {"absolute ignores a bad stream", {.text_len = 8, .absflag = 1}, "0000000000000000 00000006 00", true, "[]", "ok"},
  };
  for (const Case& c : cases) {
    const auto file = prg_file(c.fields, from_hex(c.body));
    const auto img = parse_prg(file);
    ASSERT_TRUE(img) << c.name;
    EXPECT_EQ(prg_reloc_stream_terminated(*img), c.terminated) << c.name;
    const auto list = prg_relocation_offsets(*img);
    EXPECT_EQ(list ? offsets_text(*list) : failure_text(list.error()), c.list) << c.name;
    EXPECT_EQ(outcome(check_prg_relocations(file)), c.gate) << c.name;
  }
}

TEST(PrgReaderRelocations, EncodeAndReadBack) {
  EXPECT_EQ(prg_testing::hex_text(encode_prg_relocations({}).value()), "00000000");
  const std::vector<std::uint32_t> list = {0x10, 0x20, 0x200};
  const auto stream = encode_prg_relocations(list).value();
  EXPECT_EQ(prg_testing::hex_text(stream), "000000101001E200");
  const auto back = parse_prg_relocations(stream, 0x1000);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, list);

  // Distances around the 254 stride.
  const std::vector<std::uint32_t> strides = {2, 2 + 254, 2 + 254 + 256, 2 + 254 + 256 + 508, 2 + 254 + 256 + 508 + 2};
  const auto s2 = encode_prg_relocations(strides).value();
  EXPECT_EQ(prg_testing::hex_text(s2), "00000002FE010201FE0200");
  const auto back2 = parse_prg_relocations(s2, 0x10000);
  ASSERT_TRUE(back2);
  EXPECT_EQ(*back2, strides);
}

TEST(PrgReaderRelocations, ApplyAddsTheDeltaModulo32Bits) {
  auto buf = from_hex("FFFFFFF8 00000100 12345678");
  const std::vector<std::uint32_t> offsets = {0, 4, 8};
  ASSERT_TRUE(apply_prg_relocations(buf, offsets, 0x10));
  EXPECT_EQ(prg_testing::hex_text(buf), "000000080000011012345688");

  // A failing offset leaves the longwords before it changed.
  auto buf2 = from_hex("00000001 00000002 0003");
  const std::vector<std::uint32_t> past = {0, 4, 7};
  EXPECT_EQ(outcome(apply_prg_relocations(buf2, past, 1)), "relocation target out of buffer bounds");
  EXPECT_EQ(prg_testing::hex_text(buf2), "00000002000000030003");
  const std::vector<std::uint32_t> huge = {0xFFFFFFFE};
  EXPECT_EQ(outcome(apply_prg_relocations(buf2, huge, 1)), "relocation target out of buffer bounds");
}

TEST(PrgReaderImage, DataSegment) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    const char* expected;  // hex, or "none"
  };
  auto bad_magic = prg_file({1, 2}, from_hex("AA BBCC"));
  bad_magic[0] = 0x61;
  const Case cases[] = {
      {"short", std::vector<std::uint8_t>(27, 0x60), "none"},
      {"no magic", bad_magic, "none"},
      {"data cut", prg_file({1, 2}, from_hex("AA BB")), "none"},
      {"whole", prg_file({1, 2}, from_hex("AA BBCC")), "BBCC"},
      {"symbols missing do not matter", prg_file({1, 2, 0, 9}, from_hex("AA BBCC")), "BBCC"},
      {"empty data", prg_file({1}, from_hex("AA")), ""},
  };
  for (const Case& c : cases) {
    const auto d = prg_data_segment(c.file);
    EXPECT_EQ(d ? prg_testing::hex_text(*d) : std::string("none"), c.expected) << c.name;
  }
}

TEST(PrgReaderMinimal, SmallestWellFormedPrograms) {
  EXPECT_EQ(prg_testing::hex_text(minimal_prg(32)), "601A" + std::string(52, '0') + "00000000");
  const auto p = minimal_prg(40);
  ASSERT_EQ(p.size(), 40u);
  const auto img = parse_prg(p);
  ASSERT_TRUE(img) << failure_text(img.error());
  EXPECT_EQ(img->header.text_len, 8u);
  EXPECT_EQ(prg_testing::hex_text(img->text), "1C1D1E1F20212223");
  EXPECT_EQ(prg_testing::hex_text(img->relocations), "00000000");
  EXPECT_TRUE(check_prg_relocations(p));
  EXPECT_EQ(minimal_prg(300)[295], 295 % 256);
}

TEST(PrgReaderMinimalDeathTest, TooShortIsACallersFault) {
  EXPECT_DEATH(minimal_prg(31), "assertion failed: total_len >= GEMDOS_HEADER_LEN \\+ 4");
}

// Real programs: every one parses, and its relocation stream read and
// written again gives the same bytes.
TEST(PrgReaderCorpus, RelocationStreamsRoundTrip) {
  const auto root = ::vq::testing::corpus_dir() / "hatari-tests";
  if (!std::filesystem::is_directory(root)) {
    if (::vq::testing::in_ci()) FAIL() << "corpus folder missing: " << root;
    GTEST_SKIP() << "corpus folder missing: " << root;
  }
  std::size_t programs = 0;
  std::size_t max_fixups = 0;
  std::size_t with_symbols = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const auto file = ::vq::testing::read_file(entry.path());
    ASSERT_TRUE(file);
    if (file->size() < 2 || (*file)[0] != 0x60 || (*file)[1] != 0x1A) continue;
    ++programs;
    const std::string name = entry.path().filename().string();
    const auto img = parse_prg(*file);
    ASSERT_TRUE(img) << name << ": " << failure_text(img.error());
    EXPECT_EQ(std::size_t{GEMDOS_HEADER_LEN} + img->text.size() + img->data.size() + img->symbols.size() +
                  img->relocations.size(),
              file->size())
        << name;
    const auto list = prg_relocation_offsets(*img);
    ASSERT_TRUE(list) << name << ": " << failure_text(list.error());
    const auto encoded = encode_prg_relocations(*list);
    ASSERT_TRUE(encoded) << name;
    EXPECT_EQ(prg_testing::hex_text(*encoded), prg_testing::hex_text(img->relocations)) << name;
    EXPECT_TRUE(check_prg_relocations(*file)) << name;
    max_fixups = std::max(max_fixups, list->size());
    if (!img->symbols.empty()) ++with_symbols;
  }
  EXPECT_EQ(programs, 18u);
  EXPECT_EQ(max_fixups, 135u);
  EXPECT_EQ(with_symbols, 2u);
}

}  // namespace
}  // namespace vq::pack
