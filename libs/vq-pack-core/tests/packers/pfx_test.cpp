#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vq/pack/packers/detect_rules.hpp"
#include "vq/pack/packers/pfx.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"

#include "codec_test_support.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;
using testing::bytes;
using testing::hits_text;
using testing::put_be32;
using testing::text;

// A packed program: the loader's header and room, the member behind it,
// and an empty relocation table.
ByteVec program(std::size_t loader_len, ByteVec member, std::string_view method = "-lz5-") {
  std::copy(method.begin(), method.end(), member.begin() + 2);
  ByteVec prg(loader_len, 0);
  prg[0] = 0x60;
  prg[1] = 0x1A;
  put_be32(prg, 2, static_cast<std::uint32_t>(loader_len - 28));
  put_be32(prg, 6, static_cast<std::uint32_t>(member.size()));
  prg.insert(prg.end(), member.begin(), member.end());
  prg.insert(prg.end(), 4, 0);
  return prg;
}

// The member under another method id, its checksum made again.
ByteVec with_method(ByteVec member, std::string_view method) {
  std::copy(method.begin(), method.end(), member.begin() + 2);
  std::uint8_t sum = 0;
  for (std::size_t i = 2; i < member[0] + 2u; ++i) sum = static_cast<std::uint8_t>(sum + member[i]);
  member[1] = sum;
  return member;
}

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(PfxDecode, HandMadeStreams) {
  struct Case {
    std::string_view name;
    ByteVec stream;
    std::uint64_t unpacked;
    std::string expect;
  };
  const Case cases[] = {
      {"one literal", {0x01, 0x41}, 1, "=41"},
      {"bytes after the output are not read", {0x01, 0x41, 0x99, 0x99}, 1, "=41"},
      {"the preset ring holds spaces", {0x00, 0xEE, 0xF0}, 3, "=202020"},
      // The match reads the byte it has just written, over and over.
      {"18 copies of the byte behind", {0x01, 0x41, 0xEE, 0xFF}, 19, "=" + repeat("41", 19)},
      {"a copy cut at the output end", {0x00, 0xEE, 0xFF}, 2, "=2020"},
      {"nothing to decode", {}, 0, "="},
      {"no flag byte", {}, 1, "CorruptInput { offset: 0, detail: \"unexpected end of PFX stream reading control flags\" }"},
      {"no literal", {0x01}, 1, "CorruptInput { offset: 1, detail: \"unexpected end of PFX stream reading literal\" }"},
      {"half a match", {0x00, 0xEE}, 3,
       "CorruptInput { offset: 1, detail: \"unexpected end of PFX stream reading match token\" }"},
      {"a second flag byte due", {0xFF, 1, 2, 3, 4, 5, 6, 7, 8}, 9,
       "CorruptInput { offset: 9, detail: \"unexpected end of PFX stream reading control flags\" }"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(depack_pfx(c.stream, c.stream.size(), c.unpacked)), c.expect) << c.name;
}

TEST(PfxHeader, Checks) {
  const ByteVec member = pack_pfx_data(bytes("PFX"));
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string expect;  // "packed unpacked offset" or the error
  };
  ByteVec lh5 = member;
  std::copy_n("-lh5-", 5, lh5.begin() + 2);
  ByteVec bad_sum = member;
  ++bad_sum[1];
  ByteVec h21 = member;
  h21[0] = 21;
  ByteVec cut = member;
  cut.pop_back();
  const Case cases[] = {
      {"the 2.1 member", member, "4 3 33"},
      {"21 bytes", ByteVec(member.begin(), member.begin() + 21), "HeaderTooShort { need: 22, got: 21 }"},
      {"method -lh5-", lh5, "MagicMismatch { offset: 2 }"},
      {"checksum off by one", bad_sum, "CorruptInput { offset: 1, detail: \"PFX header checksum mismatch\" }"},
      {"header length 21", h21, "CorruptInput { offset: 1, detail: \"PFX header checksum mismatch\" }"},
      {"stream cut short", cut, "HeaderTooShort { need: 37, got: 36 }"},
  };
  for (const Case& c : cases) {
    auto h = parse_pfx_header(c.input);
    EXPECT_EQ(h ? fmt::format("{} {} {}", h->packed_len, h->unpacked_len, h->data_offset) : h.error().debug(), c.expect)
        << c.name;
  }
}

TEST(PfxEncode, StreamsAndMembers) {
  // The preset spaces already hold the three bytes.
  EXPECT_EQ(text(pack_pfx_lz5(bytes("   "))), "=00EDF0");
  EXPECT_EQ(text(pack_pfx_lz5({})), "=");
  const ByteVec empty = pack_pfx_data({});
  ASSERT_EQ(empty.size(), 33u);
  EXPECT_EQ(std::string(empty.begin() + 22, empty.begin() + 31), "PLAIN.DAT");
  EXPECT_EQ(text(unpack_with_format(empty, "pfx@2_1", UnpackSettings{})), "=");

  ByteVec noise;
  std::uint32_t seed = 99;
  for (int i = 0; i < 9000; ++i) {
    seed = seed * 1103515245u + 12345u;
    noise.push_back(static_cast<std::uint8_t>(0x20 + (seed >> 16) % 8));  // few byte values: many short matches
  }
  ByteVec far = noise;
  far.insert(far.end(), noise.begin() + 100, noise.begin() + 160);  // just over 4096 back: out of the ring
  struct Case {
    std::string_view name;
    ByteVec input;
  };
  const Case cases[] = {
      {"one byte", bytes("x")},
      {"two bytes", bytes("xy")},
      {"spaces then text", bytes("        leading spaces, then text")},
      {"a run", ByteVec(1000, 'r')},
      {"eight values", noise},
      {"a repeat beyond the ring", far},
  };
  for (const Case& c : cases) {
    const ByteVec stream = pack_pfx_lz5(c.input);
    EXPECT_EQ(text(depack_pfx(stream, stream.size(), c.input.size())), text(c.input)) << c.name;
  }
}

TEST(PfxFamily, DetectRules) {
  const ByteVec member = pack_pfx_data(bytes("PFX packs"));
  ByteVec longer = member;
  longer.push_back(0);
  ByteVec bad_sum = member;
  --bad_sum[1];
  // "-lz5-" behind both the 584- and the 420-byte loader.
  ByteVec both = program(584, member);
  std::copy_n("-lz5-", 5, both.begin() + 422);
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string hits;
  };
  const Case cases[] = {
      {"data member", member, "pfx@2_1 0 0"},
      {"data member with -lz5-", with_method(member, "-lz5-"), "pfx@2_1 0 0"},
      {"data member with -lz4-", with_method(member, "-lz4-"), ""},
      {"one byte more", longer, ""},
      {"checksum off by one", bad_sum, ""},
      {"1.8e program", program(584, member), "pfx@1_8e 584 0"},
      {"1.6d program", program(562, member), "pfx@1_6d 562 0"},
      {"1.1 program", program(420, member), "pfx@1_1 420 0"},
      {"1.2 program", program(414, member), "pfx@1_2 414 0"},
      {"-lz4- behind the 1.2 loader", program(414, member, "-lz4-"), "pfx@1_2 414 0"},
      {"-lh0- behind the 1.1 loader", program(420, member, "-lh0-"), "pfx@1_1 420 0"},
      {"-afx- behind a loader", program(420, member, "-afx-"), ""},
      {"the longest loader wins", both, "pfx@1_8e 584 0"},
      {"no GEMDOS magic", [&] { ByteVec p = program(420, member); p[1] = 0x1B; return p; }(), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(hits_text(detect_pfx(c.input)), c.hits) << c.name;
}

TEST(PfxVersions, IdentifyAndDepack) {
  const ByteVec original = bytes("PFX packs this text, and this text again.");
  const ByteVec member = pack_pfx_data(original);
  ByteVec longer = member;
  longer.push_back(0);
  ByteVec bad_sum = member;
  ++bad_sum[1];
  ByteVec past_data = program(414, member);
  put_be32(past_data, 6, static_cast<std::uint32_t>(member.size() - 1));
  const std::string packed = std::to_string(member.size() - 33);
  const std::string n = std::to_string(original.size());
  struct Case {
    std::string_view format;
    ByteVec input;
    std::string expect;  // "packed unpacked offset version program metadata" or the error
  };
  const Case cases[] = {
      {"pfx", member, packed + " " + n + " 33 2_1 0 1"},
      {"pfx@1_1", member, packed + " " + n + " 33 1_1 0 1"},
      {"pfx@2.1", longer, packed + " " + n + " 33 2_1 0 1"},
      {"pfx@2_1", bad_sum, "CorruptInput { offset: 1, detail: \"PFX header checksum mismatch\" }"},
      {"pfx@1_2", program(414, member), packed + " " + n + " 447 1_2 1 0"},
      {"pfx@1.8e", program(584, member), packed + " " + n + " 617 1_8e 1 0"},
      {"pfx@2_1", program(414, member), "CorruptInput { offset: 0, detail: \"PFX 2.1 does not support PRG mode\" }"},
      {"pfx@1_2", past_data,
       "CorruptInput { offset: 447, detail: \"declared LArc payload exceeds executable text/data\" }"},
      // The 420 test fails on a 1.2 program: read as a bare member it has the wrong method place.
      {"pfx@1_1", program(414, member), "MagicMismatch { offset: 2 }"},
  };
  for (const Case& c : cases) {
    auto m = identify_with_format(c.format, c.input);
    const std::string got =
        m ? fmt::format("{} {} {} {} {:d} {:d}", *m->packed_len, *m->unpacked_len, *m->header_len, m->version,
                        m->is_program, std::holds_alternative<PfxMetadata>(m->packer_metadata))
          : m.error().debug();
    EXPECT_EQ(got, c.expect) << c.format;
    auto out = unpack_with_format(c.input, c.format, UnpackSettings{});
    EXPECT_EQ(text(out), m ? text(original) : c.expect) << c.format;
  }
  EXPECT_EQ(text(unpack_with_format(member, "pfx@2_1", UnpackSettings{.max_output = 40})),
            fmt::format("OutputTooLarge {{ unpacked: {}, limit: 40 }}", original.size()));
}

TEST(PfxVersions, PackRules) {
  const ByteVec data = bytes("PFX packs this text, and this text packs again.");
  const PfxOptions prg{.mode = PackMode::prg};
  struct Case {
    std::string_view format;
    ByteVec input;
    PackSettings settings;
    std::string expect;  // empty: a member that unpacks to the input
  };
  const Case cases[] = {
      {"pfx@2_1", data, {}, ""},
      {"pfx@2_1", data, {.options = IceOptions{.mode = PackMode::prg}}, ""},
      {"pfx@2_1", data, {.options = prg}, "PackNotSupported { id: \"pfx@2_1\" }"},
      {"pfx@1_8e", data, {}, "PackNotSupported { id: \"pfx@1_8e\" }"},
      {"pfx@1_6d", data, {.options = PfxOptions{}}, "PackNotSupported { id: \"pfx@1_6d\" }"},
      {"pfx@1_1", data, {.options = prg},
       "InvalidOptions { id: \"pfx\", detail: \"PRG pack requires a GEMDOS executable input\" }"},
      {"pfx@1_2", data, {.optimal = true},
       "InvalidOptions { id: \"1_2\", detail: \"optimal parsing is not supported for this codec / mode\" }"},
      {"pfx@2_1", bytes("0123456789"), {.max_output = 99}, "OutputTooLarge { unpacked: 100, limit: 99 }"},
      {"pfx@2_1", bytes("0123456789"), {.max_output = 100}, ""},
  };
  for (const Case& c : cases) {
    const auto r = testing::round_trip(c.format, c.input, c.input, c.settings);
    EXPECT_EQ(r.error, c.expect) << c.format;
    EXPECT_EQ(r.same, c.expect.empty()) << c.format;
  }
}

// The corpus has no PFX file: its text goes through the 2.1 member and back.
TEST(PfxVersions, CorpusTextRoundTrips) {
  VQ_LOAD_CORPUS(raw, "packed/test_C1.raw");
  const auto r = testing::round_trip("pfx@2_1", raw, raw);
  EXPECT_EQ(r.error, "");
  EXPECT_TRUE(r.same);
  EXPECT_LT(r.packed.size(), raw.size() * 3 / 4);
  EXPECT_EQ(hits_text(detect_pfx(r.packed)), "pfx@2_1 0 0");
}

}  // namespace
}  // namespace vq::pack
