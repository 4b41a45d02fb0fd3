#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "vq/lzh/crc16.hpp"
#include "vq/pack/families/pampuk.hpp"
#include "vq/pack/families/rnc.hpp"
#include "vq/pack/packers/detect_rules.hpp"
#include "vq/pack/packers/rnc.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"

#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;
using testing::bytes;
using testing::from_hex;
using testing::hits_text;
using testing::meta_text;
using testing::put_be32;
using testing::text;

// One stream: the header with these fields, then the payload. The packed
// length is the payload's unless given.
struct RncFields {
  std::uint8_t method = 1;
  std::uint32_t unpacked_len = 0;
  std::uint16_t unpacked_crc = 0;
  std::uint16_t packed_crc = 0;
  std::optional<std::uint32_t> packed_len{};
};

ByteVec rnc_stream_of(const RncFields& f, const ByteVec& payload) {
  ByteVec out = {'R', 'N', 'C', f.method};
  out.resize(18, 0);
  put_be32(out, 4, f.unpacked_len);
  put_be32(out, 8, f.packed_len.value_or(static_cast<std::uint32_t>(payload.size())));
  out[12] = static_cast<std::uint8_t>(f.unpacked_crc >> 8);
  out[13] = static_cast<std::uint8_t>(f.unpacked_crc);
  out[14] = static_cast<std::uint8_t>(f.packed_crc >> 8);
  out[15] = static_cast<std::uint8_t>(f.packed_crc);
  out[16] = 0xAA;  // leeway and chunk count: never read when depacking
  out[17] = 0x55;
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// A GEMDOS program with `text_len` bytes of text and the data segment
// `data`, whose header may declare another data length.
ByteVec rnc_program_of(std::uint32_t text_len, const ByteVec& data, std::optional<std::uint32_t> data_len = {}) {
  ByteVec out(28 + text_len, 0x4E);
  out[0] = 0x60;
  out[1] = 0x1A;
  put_be32(out, 2, text_len);
  put_be32(out, 6, data_len.value_or(static_cast<std::uint32_t>(data.size())));
  put_be32(out, 10, 0);
  put_be32(out, 14, 0);
  out.insert(out.end(), data.begin(), data.end());
  out.insert(out.end(), 4, 0);
  return out;
}

// The check value of CRC-16/ARC: the CRC of "123456789" is 0xBB3D.
const ByteVec kCheckText = bytes("123456789");

TEST(RncFlow, HeaderAndCrcChecks) {
  const ByteVec kEmptyStream = rnc_stream_of({}, {});
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string expect;
  };
  const Case cases[] = {
      {"17 bytes", ByteVec(kEmptyStream.begin(), kEmptyStream.begin() + 17), "HeaderTooShort { need: 18, got: 17 }"},
      {"nothing at all", rnc_stream_of({}, {}), "="},
      {"the CRC of nothing is 0", rnc_stream_of({.unpacked_crc = 0x1234}, {}),
       R"(CorruptInput { offset: 12, detail: "RNC unpacked CRC mismatch: expected 0x1234, computed 0x0000" })"},
      {"method 3", rnc_stream_of({.method = 3}, {}), "MagicMismatch { offset: 0 }"},
      {"method 0", rnc_stream_of({.method = 0}, {}), "MagicMismatch { offset: 0 }"},
      {"another magic", [] {
         ByteVec v = rnc_stream_of({}, {});
         v[2] = 'D';
         return v;
       }(), "MagicMismatch { offset: 0 }"},
      {"payload CRC that verifies", rnc_stream_of({.packed_crc = 0xBB3D}, kCheckText), "="},
      {"payload CRC that differs", rnc_stream_of({.packed_crc = 0xBB3E}, kCheckText),
       R"(CorruptInput { offset: 14, detail: "RNC packed CRC mismatch: expected 0xbb3e, computed 0xbb3d" })"},
      // A stored 0 is no CRC at all, although the payload's CRC is not 0.
      {"stored payload CRC 0", rnc_stream_of({}, kCheckText), "="},
      {"payload shorter than declared", rnc_stream_of({.packed_len = 12}, kCheckText),
       R"(CorruptInput { offset: 27, detail: "RNC input truncated: need 30 bytes, got 27" })"},
      // Only the declared payload is read, and only it is in the CRC.
      {"bytes after the payload", vq::testing::concat({rnc_stream_of({.packed_crc = 0xBB3D}, kCheckText), {1, 2, 3}}),
       "="},
      {"a header declaring 4 GiB", rnc_stream_of({.unpacked_len = 0xFFFFFFFF}, kCheckText),
       "OutputTooLarge { unpacked: 4294967295, limit: 67108864 }"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(depack_rnc(c.input)), c.expect) << c.name;
  // The header's own reading of bytes 16 and 17, which the flow never uses.
  auto h = parse_rnc_header(rnc_stream_of({.method = 2, .unpacked_len = 7, .unpacked_crc = 0xC3AD, .packed_crc = 9},
                                          kCheckText));
  ASSERT_TRUE(h) << h.error().debug();
  EXPECT_EQ(*h, (RncHeader{7, 9, 0xC3AD, 9, 0xAA, 0x55, 2}));
}

TEST(RncFlow, LimitIsHeldBeforeDecoding) {
  const ByteVec eleven = rnc_stream_of({.unpacked_len = 11}, kCheckText);
  EXPECT_EQ(text(depack_rnc_with_limit(eleven, 10)), "OutputTooLarge { unpacked: 11, limit: 10 }");
  EXPECT_EQ(text(depack_rnc(eleven, 10)), "OutputTooLarge { unpacked: 11, limit: 10 }");
  // Both the limit and the truncation fail: the limit is asked first.
  EXPECT_EQ(text(depack_rnc_with_limit(rnc_stream_of({.unpacked_len = 11, .packed_len = 99}, {}), 10)),
            "OutputTooLarge { unpacked: 11, limit: 10 }");
  EXPECT_EQ(text(depack_rnc_with_limit(rnc_stream_of({}, {}), 0)), "=");
}

TEST(RncIdentify, DataStreamsAndPrograms) {
  const ByteVec m1 = rnc_stream_of({.method = 1, .unpacked_len = 300}, kCheckText);
  const ByteVec m2 = rnc_stream_of({.method = 2, .unpacked_len = 400}, kCheckText);
  const ByteVec m1_prg = rnc_program_of(10, vq::testing::concat({m1, {0}}));
  const ByteVec m2_prg = rnc_program_of(10, m2);
  struct Case {
    std::string_view name;
    std::string_view format;
    ByteVec input;
    std::string expect;
  };
  const Case cases[] = {
      {"method 1 as 1_0", "rnc@1_0", m1, "1.0 (Method 1) packed 9 unpacked 300 header 18"},
      // A data stream is read by its header's method, whichever version.
      {"method 2 as 1_0", "rnc@1_0", m2, "2.0 (Method 2) packed 9 unpacked 400 header 18"},
      {"method 1 as 2_0", "rnc@2_0", m1, "1.0 (Method 1) packed 9 unpacked 300 header 18"},
      // The data segment's pad byte counts in the packed length.
      {"method 1 program", "rnc@1_0", m1_prg, "1_0 packed 10 unpacked 300 header 56 prg"},
      {"method 2 program as 2_0", "rnc@2_0", m2_prg, "2_0 packed 9 unpacked 400 header 56 prg"},
      {"method 2 program as 1_0", "rnc@1_0", m2_prg, "UnknownFormat"},
      {"method 1 program as 2_0", "rnc@2_0", m1_prg, "UnknownFormat"},
      // With a data length of 17 the file is no packed program, and the
      // file itself does not start with the magic.
      {"data segment of 17 bytes", "rnc@1_0", rnc_program_of(10, m1, 17), "MagicMismatch { offset: 0 }"},
      {"three bytes", "rnc", bytes("RNC"), "HeaderTooShort { need: 18, got: 3 }"},
  };
  for (const Case& c : cases) EXPECT_EQ(meta_text(identify_with_format(c.format, c.input)), c.expect) << c.name;

  // The input length counts the header and the declared payload only.
  auto longer = identify_rnc_data(vq::testing::concat({m2, ByteVec(100, 0)}));
  ASSERT_TRUE(longer);
  EXPECT_EQ(longer->input_len, 27u);
  EXPECT_EQ(identify_rnc_data(rnc_stream_of({.packed_len = 50}, kCheckText))->input_len, 27u);
  EXPECT_EQ(longer->family, "rnc");
  EXPECT_EQ(longer->codec, "rnc");
  EXPECT_FALSE(longer->is_program);
  auto prg = identify_rnc_prg(m2_prg, "2_0");
  ASSERT_TRUE(prg);
  EXPECT_EQ(prg->input_len, m2_prg.size());
  EXPECT_EQ(prg->codec, "rnc");
}

TEST(RncIdentify, ProgramTests) {
  const ByteVec m1 = rnc_stream_of({.method = 1, .unpacked_len = 300}, kCheckText);
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string_view version;
    bool is_program;
    std::string expect;
  };
  const Case cases[] = {
      {"a packed program", rnc_program_of(0, m1), "1_0", true, "1_0 packed 9 unpacked 300 header 46 prg"},
      // Another version id takes the method the stream has.
      {"an id of no version", rnc_program_of(0, m1), "x", true, "x packed 9 unpacked 300 header 46 prg"},
      {"an id of no version, no program", m1, "x", false, "UnknownFormat"},
      // For the version ids the header parse over the data segment decides.
      {"data segment of 17 bytes", rnc_program_of(2, m1, 17), "1_0", false, "HeaderTooShort { need: 18, got: 17 }"},
      {"data segment of 17 bytes, other id", rnc_program_of(2, m1, 17), "x", false,
       "UnknownFormat"},
      {"foreign data segment", rnc_program_of(2, ByteVec(20, 0)), "2_0", false, "MagicMismatch { offset: 0 }"},
      {"data past the end", rnc_program_of(2, m1, 40), "1_0", false, "UnknownFormat"},
      {"data length past any input", rnc_program_of(0, m1, 0xFFFFFFF0), "1_0", false, "UnknownFormat"},
      {"shorter than a program header", ByteVec{0x60, 0x1A, 0}, "1_0", false, "UnknownFormat"},
      {"not a program", m1, "1_0", false, "UnknownFormat"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_rnc_prg(c.input), c.is_program) << c.name;
    EXPECT_EQ(meta_text(identify_rnc_prg(c.input, c.version)), c.expect) << c.name;
  }
}

TEST(RncFlow, ProgramDepack) {
  const ByteVec empty = rnc_stream_of({.packed_crc = 0xBB3D}, kCheckText);
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string expect;
  };
  const Case cases[] = {
      {"an empty program stream", rnc_program_of(6, vq::testing::concat({empty, {0}})), "="},
      {"not a program", empty, "UnknownFormat"},
      // The header is in the segment, its payload is not.
      {"data shorter than its stream", rnc_program_of(6, ByteVec(empty.begin(), empty.end() - 1)),
       R"(CorruptInput { offset: 28, detail: "RNC PRG payload truncated" })"},
      {"a stream that declares 4 GiB", rnc_program_of(6, rnc_stream_of({.unpacked_len = 0xFFFFFFFF}, kCheckText)),
       "OutputTooLarge { unpacked: 4294967295, limit: 67108864 }"},
      // The stream is cut at its declared end: what follows in the data
      // segment is not in the payload CRC.
      {"bytes after the stream", rnc_program_of(6, vq::testing::concat({empty, {9, 9, 9}})), "="},
  };
  for (const Case& c : cases) EXPECT_EQ(text(depack_rnc_prg(c.input)), c.expect) << c.name;
  EXPECT_EQ(text(depack_rnc_prg(rnc_program_of(6, rnc_stream_of({.unpacked_len = 11}, {})), 10)),
            "OutputTooLarge { unpacked: 11, limit: 10 }");
}

// The version slots and the depack entries, on both forms: the default
// limit without a limit of the caller's, the caller's limit with one.
TEST(RncVersions, EveryPathHoldsTheLimit) {
  const std::string at_default = "OutputTooLarge { unpacked: 4294967295, limit: 67108864 }";
  const std::string at_100 = "OutputTooLarge { unpacked: 4294967295, limit: 100 }";
  for (const std::uint8_t method : {std::uint8_t{1}, std::uint8_t{2}}) {
    const std::string format = fmt::format("rnc@{}_0", method);
    auto v = lookup_packer_version(format);
    ASSERT_TRUE(v) << format;
    const ByteVec huge = rnc_stream_of({.method = method, .unpacked_len = 0xFFFFFFFF}, kCheckText);
    const ByteVec huge_prg = rnc_program_of(4, huge);
    for (const ByteVec* input : {&huge, &huge_prg}) {
      EXPECT_EQ(text(v->version->depack(*input)), at_default) << format;
      EXPECT_EQ(text(v->version->depack_limited(*input, 100)), at_100) << format;
      EXPECT_EQ(text(v->version->depack_detected(*input, UnpackSettings{})), at_default) << format;
      EXPECT_EQ(text(v->version->depack_explicit(*input, UnpackSettings{.max_output = 100})), at_100) << format;
    }
  }
  const ByteVec h2 = rnc_program_of(4, rnc_stream_of({.method = 2, .unpacked_len = 0xFFFFFFFF}, {}));
  EXPECT_EQ(text(depack_entry_rnc_v10(h2, UnpackSettings{})), "UnknownFormat");
  EXPECT_EQ(text(depack_entry_rnc_v20(h2, UnpackSettings{})), at_default);
}

TEST(RncVersions, PackSettingsAndOptions) {
  for (std::string_view id : {"1_0", "2_0"}) {
    auto v = lookup_packer_version(fmt::format("rnc@{}", id));
    ASSERT_TRUE(v);
    PackSettings optimal;
    optimal.optimal = true;
    EXPECT_EQ(text(v->version->pack_with_settings(kCheckText, optimal)),
              PackError(InvalidOptions{std::string(id),
                                       "optimal parsing is not supported for this codec / mode"})
                  .debug());
  }
  EXPECT_EQ(lookup_packer_version("rnc")->version->version_id(), "2_0");
  EXPECT_TRUE(find_packer_family("rnc")->display_name().ends_with("Compression (RNC)"));

  // The family's own mode, else the mode of another family's options.
  EXPECT_FALSE(rnc_options_prg_mode(PackSettings{}));
  EXPECT_TRUE(rnc_options_prg_mode(PackSettings{std::nullopt, RncOptions{PackMode::prg}, false}));
  EXPECT_FALSE(rnc_options_prg_mode(PackSettings{std::nullopt, RncOptions{PackMode::data}, false}));
  EXPECT_TRUE(rnc_options_prg_mode(PackSettings{std::nullopt, PampukOptions{PackMode::prg, 5}, false}));

  struct Case {
    std::vector<OptionEntry> entries;
    std::string expect;
  };
  const auto mode_text = [](const PackResult<RncOptions>& r) {
    return r ? std::string(pack_mode_text(r->mode)) : r.error().debug();
  };
  const Case cases[] = {
      {{}, "data"},
      {{{"mode", "prg"}}, "prg"},
      {{{"mode", "exe"}}, "prg"},
      {{{"mode", "prg"}, {"mode", "data"}}, "data"},
      {{{"mode", "PRG"}}, R"(InvalidOptions { id: "rnc", detail: "expected mode 'data' or 'prg', got 'PRG'" })"},
      {{{"mode", "executable"}},
       R"(InvalidOptions { id: "rnc", detail: "expected mode 'data' or 'prg', got 'executable'" })"},
      {{{"Mode", "data"}}, R"(InvalidOptions { id: "rnc", detail: "unknown option key 'Mode'" })"},
  };
  for (const Case& c : cases) EXPECT_EQ(mode_text(parse_rnc_options(c.entries)), c.expect);
}

TEST(RncDetect, MagicAndProgramForm) {
  const ByteVec m1 = rnc_stream_of({.method = 1}, {});
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string expect;
  };
  const Case cases[] = {
      {"method 1", m1, "rnc@1_0 0 0"},
      {"four bytes are enough", bytes("RNC\x02"), "rnc@2_0 0 0"},
      {"method 3", bytes("RNC\x03"), ""},
      // The method is the stream's fourth byte, after "RNC", in a program as
      // in a bare stream.
      {"a method 1 program", rnc_program_of(6, m1), "rnc@1_0 34 0"},
      {"a method 2 program", rnc_program_of(6, rnc_stream_of({.method = 2}, {})), "rnc@2_0 34 0"},
      {"data segment of 17 bytes", rnc_program_of(6, m1, 17), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(hits_text(detect_rnc(c.input)), c.expect) << c.name;
}

// A real method-1 stream as the data segment of a program: the program is
// found as method 1 and unpacks, by the family's entry and by the unpack
// that finds the format itself, to the file the stream was packed from.
TEST(RncCorpus, AMethod1ProgramIsFoundAndUnpacked) {
  const auto folder = vq::testing::corpus_dir() / "packed";
  const auto raw = vq::testing::read_file(folder / "test_C1.raw");
  const auto stream = vq::testing::read_file(folder / "test_C1.rnc1");
  if ((!raw || !stream) && !vq::testing::in_ci()) GTEST_SKIP() << "corpus folder missing";
  ASSERT_TRUE(raw && stream);
  ASSERT_EQ((*stream)[3], 1);
  const ByteVec program = rnc_program_of(6, *stream);
  EXPECT_EQ(hits_text(detect_rnc(program)), "rnc@1_0 34 0");
  const auto direct = depack_rnc_prg(program, kDefaultDepackLimit);
  ASSERT_TRUE(direct) << direct.error().debug();
  EXPECT_TRUE(*direct == *raw);
  const auto found = unpack_with_format(program, std::nullopt, UnpackSettings{});
  ASSERT_TRUE(found) << found.error().debug();
  EXPECT_TRUE(*found == *raw);
}

// The real files: the current layout's headers and contents, by the
// family's entry and by the unpack that finds the format itself; and the
// older 12-byte layout, whose header then declares six bytes more than the
// file holds.
TEST(RncCorpus, HeadersOfTheRealFiles) {
  const auto folder = vq::testing::corpus_dir() / "packed";
  const auto raw = vq::testing::read_file(folder / "test_C1.raw");
  if (!raw && !vq::testing::in_ci()) GTEST_SKIP() << "corpus folder missing";
  ASSERT_TRUE(raw);
  std::size_t found = 0;
  for (std::string_view name : {"test_C1.rnc1", "test_C1.rnc2"}) {
    auto packed = vq::testing::read_file(folder / name);
    ASSERT_TRUE(packed) << name;
    ++found;
    auto h = parse_rnc_header(*packed);
    ASSERT_TRUE(h) << name;
    EXPECT_EQ(h->unpacked_len, raw->size()) << name;
    EXPECT_EQ(h->unpacked_crc, 0xC3AD) << name;
    EXPECT_EQ(vq::lzh::crc16_arc(*raw), 0xC3AD);
    EXPECT_EQ(18 + std::uint64_t{h->packed_len}, packed->size()) << name;
    EXPECT_EQ(vq::lzh::crc16_arc(ByteSpan(*packed).subspan(18)), h->packed_crc) << name;
    auto direct = depack_rnc(*packed);
    ASSERT_TRUE(direct) << name << ": " << direct.error().debug();
    EXPECT_TRUE(*direct == *raw) << name;
    auto found_format = unpack_with_format(*packed, std::nullopt, UnpackSettings{});
    ASSERT_TRUE(found_format) << name << ": " << found_format.error().debug();
    EXPECT_TRUE(*found_format == *raw) << name;
  }
  // The older 12-byte layout, both methods; one byte short of it, a file is
  // truncated as before.
  for (std::string_view name : {"test_C1.rnc1old", "test_C1.rnc2old"}) {
    auto packed = vq::testing::read_file(folder / name);
    ASSERT_TRUE(packed) << name;
    ++found;
    auto out = depack_rnc(*packed);
    ASSERT_TRUE(out) << name << ": " << out.error().debug();
    EXPECT_TRUE(*out == *raw) << name;
    auto found_format = unpack_with_format(*packed, std::nullopt, UnpackSettings{});
    ASSERT_TRUE(found_format) << name << ": " << found_format.error().debug();
    EXPECT_TRUE(*found_format == *raw) << name;
  }
  for (std::string_view name : {"test_C1.rnc1old", "test_C1.rnc2old"}) {
    auto packed = vq::testing::read_file(folder / name);
    ASSERT_TRUE(packed);
    packed->pop_back();
    EXPECT_NE(depack_rnc(*packed).error().message().find("RNC input truncated"), std::string::npos) << name;
  }
  EXPECT_EQ(found, 4u);
}

// The older method 1 stream damaged: read from its end, a stream whose first
// bytes are gone runs out before the declared length, and one whose last
// byte holds no end marker is refused; the declared length is held to the
// limit before anything is decoded.
TEST(RncCorpus, TheOlderMethod1StreamDamaged) {
  const auto folder = vq::testing::corpus_dir() / "packed";
  auto packed = vq::testing::read_file(folder / "test_C1.rnc1old");
  if (!packed && !vq::testing::in_ci()) GTEST_SKIP() << "corpus folder missing";
  ASSERT_TRUE(packed);
  const auto with_payload = [&](ByteSpan payload) {
    ByteVec out(packed->begin(), packed->begin() + 12);
    testing::put_be32(out, 8, static_cast<std::uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
  };
  const ByteSpan payload = ByteSpan(*packed).subspan(12);
  ByteVec no_marker = *packed;
  no_marker.back() = 0;
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string expect;
  };
  const Case cases[] = {
      {"its first 1000 bytes gone", with_payload(payload.subspan(1000)),
       R"(CorruptInput { offset: 0, detail: "RNC old stream ended before the declared length" })"},
      {"no end marker", no_marker,
       R"(CorruptInput { offset: 79254, detail: "RNC old stream has no end marker" })"},
  };
  for (const Case& c : cases) EXPECT_EQ(testing::text(depack_rnc(c.input)), c.expect) << c.name;
  EXPECT_EQ(testing::text(depack_rnc_with_limit(*packed, 1000)), "OutputTooLarge { unpacked: 152089, limit: 1000 }");
}

// Method 2 of the older layout by hand: "xyxyxyxyxyxyxy" is the count 2
// (1 1 0), the set bit that follows the first count, the literals "xy", and
// six 2-byte matches 2 back (the first without a count before it); the
// stream's last byte holds no code. Each fault of such a stream is refused
// rather than given out: without CRCs, the start mark and the exact end are
// what tells a stream read with the right codes.
TEST(RncOldMethod2, HandMadeStreams) {
  const auto file = [](ByteVec payload) {
    ByteVec out = testing::bytes("RNC");
    out.push_back(2);
    out.resize(12);
    testing::put_be32(out, 4, 14);
    testing::put_be32(out, 8, static_cast<std::uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
  };
  const ByteVec whole = {0x80, 0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 'x', 'y', 0xD0, 0xAC};
  const auto changed = [&](std::size_t at, std::uint8_t to) {
    ByteVec out = whole;
    out[at] = to;
    return out;
  };
  ByteVec before = whole;
  before.insert(before.begin(), 0x00);
  struct Case {
    std::string_view name;
    ByteVec payload;
    std::string expect;
  };
  const Case cases[] = {
      {"whole", whole, "xyxyxyxyxyxyxy"},
      {"start mark clear", changed(9, 0xC0),
       R"(CorruptInput { offset: 9, detail: "RNC old method 2 stream does not start with its mark" })"},
      {"a byte before its start", before,
       R"(CorruptInput { offset: 1, detail: "RNC old method 2 stream does not end at its start" })"},
      {"set bits after its end", changed(0, 0xC0),
       R"(CorruptInput { offset: 0, detail: "RNC old method 2 stream does not end at its start" })"},
      {"a 2-byte match from far", changed(9, 0xD4),
       R"(NotAvailableYet { name: "the RNC old method 2 code of a 2-byte match from past 64 bytes back" })"},
  };
  for (const Case& c : cases) {
    const auto out = depack_rnc(file(c.payload));
    EXPECT_EQ(out ? std::string(out->begin(), out->end()) : testing::text(out), c.expect) << c.name;
  }
}

// The pack wrappers answer what the method's packer answers: a flag picks
// method 2, else method 1.
TEST(RncPackWrappers, PickTheMethod) {
  const ByteVec data = testing::bytes("wrapped data, wrapped data, wrapped data");
  struct Case {
    std::string_view name;
    PackResult<ByteVec> wrapped;
    PackResult<ByteVec> direct;
  };
  const Case cases[] = {
      {"flag clear", pack_rnc_method(data, false), pack_rnc_m1(data)},
      {"flag set", pack_rnc_method(data, true), pack_rnc_m2(data)},
      {"method 1 by name", pack_rnc_m1_data(data), pack_rnc_m1(data)},
      {"method 2 by name", pack_rnc_m2_data(data), pack_rnc_m2(data)},
  };
  for (const Case& c : cases) EXPECT_EQ(testing::text(c.wrapped), testing::text(c.direct)) << c.name;
  EXPECT_NE(testing::text(pack_rnc_method(data, false)), testing::text(pack_rnc_method(data, true)));
}

}  // namespace
}  // namespace vq::pack
