#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vq/pack/option_parser.hpp"
#include "vq/pack/packers/dbug.hpp"
#include "vq/pack/packers/detect_rules.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

#include "tests/hatari_run.hpp"
#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;
using testing::be32_at;
using testing::bytes;
using testing::put_be32;
using testing::text;

ByteVec dbug_container(bool v20, const ByteVec& stream, std::uint32_t unpacked,
                       std::optional<std::uint32_t> packed = {}) {
  ByteVec out = v20 ? ByteVec{'D', 'C', '2', 0} : bytes("DBUG");
  out.resize(12);
  put_be32(out, 4, unpacked);
  put_be32(out, 8, packed.value_or(static_cast<std::uint32_t>(stream.size())));
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

// A packed program whose data segment, at `at`, is the container.
ByteVec dbug_program(const ByteVec& box, std::size_t at, std::size_t min_len = 0) {
  ByteVec prg(at, 0);
  prg[0] = 0x60;
  prg[1] = 0x1A;
  put_be32(prg, 2, static_cast<std::uint32_t>(at - 28));
  put_be32(prg, 6, static_cast<std::uint32_t>(box.size()));
  prg.insert(prg.end(), box.begin(), box.end());
  prg.resize(std::max(prg.size() + 4, min_len), 0);
  return prg;
}

DbugToken lit(std::uint8_t b) { return DbugToken{true, b, 0, 0}; }
DbugToken match(std::uint32_t length, std::uint32_t offset) { return DbugToken{false, 0, length, offset}; }

// What a parse produces: literals as they are, matches copied byte by byte.
ByteVec expand(const std::vector<DbugToken>& tokens) {
  ByteVec out;
  for (const DbugToken& t : tokens) {
    if (t.literal) {
      out.push_back(t.byte);
    } else {
      for (std::uint32_t k = 0; k < t.length; ++k) out.push_back(out[out.size() - t.offset]);
    }
  }
  return out;
}

TEST(DbugDecode, HandMadeStreams) {
  struct Case {
    std::string_view name;
    bool v20;
    ByteVec stream;
    std::uint32_t unpacked;
    std::string expect;
  };
  const Case cases[] = {
      // 0 01000001, then 0 and a byte whose last two bits lie past the end.
      {"1.0 bits past the end read 0", false, {0x20, 0x90}, 2, "=4140"},
      {"1.0 empty stream", false, {}, 3, "=000000"},
      {"2.0 empty stream", true, {}, 3, "=000000"},
      // 01, n = 7: ten literals where four complete the output.
      {"2.0 run cut at the end", true, {0x78, 0x08, 0x10, 0x18, 0x20, 0x00}, 4, "=01020304"},
      {"1.0 match before any output", false, {0x80, 0x00}, 5,
       "CorruptInput { offset: 2, detail: \"DBUG v1 lookback offset 1 exceeds output len 0\" }"},
      {"2.0 match before any output", true, {0x80, 0x00}, 5,
       "CorruptInput { offset: 2, detail: \"DC2 lookback offset 1 exceeds output len 0\" }"},
      {"nothing to decode", true, {0xFF}, 0, "="},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(depack_dbug(dbug_container(c.v20, c.stream, c.unpacked))), c.expect) << c.name;
  }
}

TEST(DbugDecode, ContainerChecks) {
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string expect;
  };
  ByteVec padded = dbug_container(false, {0x20, 0x90}, 2);
  padded.insert(padded.end(), 5, 0xEE);
  const Case cases[] = {
      {"bytes after the stream", padded, "=4140"},
      {"eleven bytes", [] { ByteVec b = dbug_container(false, {}, 0); b.pop_back(); return b; }(),
       "HeaderTooShort { need: 12, got: 11 }"},
      {"DC2 without its zero", [] { ByteVec b = dbug_container(true, {}, 0); b[3] = '!'; return b; }(),
       "MagicMismatch { offset: 0 }"},
      {"stream cut short", dbug_container(true, {0x20}, 2, 3),
       "CorruptInput { offset: 13, detail: \"DBUG input truncated: need 15 bytes, got 13\" }"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(depack_dbug(c.input)), c.expect) << c.name;
}

// Parses written in either code come back as the bytes they describe; the
// rows cover each length and distance class and the literal grouping.
TEST(DbugEncode, WrittenParsesDecode) {
  std::vector<DbugToken> prefix;
  std::uint32_t seed = 5;
  for (int i = 0; i < 4200; ++i) {
    seed = seed * 1103515245u + 12345u;
    prefix.push_back(lit(static_cast<std::uint8_t>(seed >> 16)));
  }
  std::vector<DbugToken> classes = prefix;
  for (std::uint32_t length : {2u, 3u, 4u, 7u, 8u, 71u}) {
    for (std::uint32_t offset : {1u, 64u, 65u, 256u, 257u, 1024u, 1025u, 4096u}) classes.push_back(match(length, offset));
  }
  std::vector<DbugToken> long_v1 = {lit('A'), match(256, 1), match(255, 2), lit('B')};
  struct Case {
    std::string_view name;
    bool v20;
    std::vector<DbugToken> tokens;
    std::optional<std::size_t> packed;  // stream bytes, where the row shows a code's length
  };
  const auto lits = [](std::size_t n) {
    std::vector<DbugToken> t;
    for (std::size_t i = 0; i < n; ++i) t.push_back(lit(static_cast<std::uint8_t>('a' + i)));
    return t;
  };
  const Case cases[] = {
      // 254 one bits and no closing zero for 256 bytes: 9 + 1 + 254 + 9 bits.
      {"1.0 match of 256", false, {lit('A'), match(256, 1)}, 35},
      // 253 one bits and the closing zero: the same 264 bits as 256.
      {"1.0 match of 255", false, {lit('A'), match(255, 1)}, 35},
      // Two singles of 10 bits; a run takes 3 or more.
      {"2.0 two literals", true, lits(2), 3},
      {"1.0 long matches", false, long_v1, std::nullopt},
      {"2.0 length and distance classes", true, classes, std::nullopt},
      // Runs of ten while three or more remain: 85 + 10, 85 + 20, 85 + 29 bits.
      {"2.0 eleven literals", true, lits(11), 12},
      {"2.0 twelve literals", true, lits(12), 14},
      {"2.0 thirteen literals", true, lits(13), 15},
      {"1.0 classes", false, classes, std::nullopt},
  };
  for (const Case& c : cases) {
    const ByteVec expected = expand(c.tokens);
    auto box = write_dbug_container(c.tokens, static_cast<std::uint32_t>(expected.size()), c.v20);
    ASSERT_TRUE(box) << c.name << ": " << box.error().debug();
    if (c.packed) {
      EXPECT_EQ(box->size(), 12 + *c.packed) << c.name;
    }
    auto out = depack_dbug(*box);
    ASSERT_TRUE(out) << c.name << ": " << out.error().debug();
    EXPECT_TRUE(*out == expected) << c.name;
  }
}

TEST(DbugEncode, RefusedMatches) {
  struct Case {
    bool v20;
    DbugToken bad;
  };
  const Case cases[] = {
      {false, match(257, 1)}, {false, match(1, 1)},    {false, match(2, 0)},
      {false, match(2, 4097)}, {true, match(72, 1)},   {true, match(2, 4097)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(write_dbug_container({lit('x'), c.bad}, 99, c.v20)),
              c.v20 ? "PackFailed { detail: \"Invalid match in DC2 encoder\" }"
                    : "PackFailed { detail: \"Invalid match in D-Bug v1 encoder\" }")
        << c.bad.length << " " << c.bad.offset;
  }
  EXPECT_EQ(text(pack_dbug_v10({})), "=444255470000000000000000");
  EXPECT_EQ(text(pack_dbug_v20({})), "=444332000000000000000000");
}

// The least number of bits of any 1.0 parse, over every distance and length
// the code can hold: the packer's stream must come to exactly that, since
// the 1.0 code spends on each token what its parse counted.
std::uint64_t least_v10_bits(const ByteVec& in) {
  const std::size_t n = in.size();
  std::vector<std::uint64_t> cost(n + 1, 0);
  for (std::size_t p = n; p-- > 0;) {
    cost[p] = cost[p + 1] + 9;
    for (std::size_t d = 1; d <= std::min<std::size_t>(p, 4096); ++d) {
      for (std::size_t l = 1; l <= std::min<std::size_t>(n - p, 256) && in[p - d + l - 1] == in[p + l - 1]; ++l) {
        if (l >= 2) cost[p] = std::min(cost[p], cost[p + l] + std::min<std::size_t>(l, 255) + (d <= 256 ? 9 : 13));
      }
    }
  }
  return cost[0];
}

TEST(DbugEncode, OneZeroParsesAreTheCheapest) {
  std::uint32_t seed = 11;
  const auto noise = [&](std::size_t n, std::uint32_t alphabet) {
    ByteVec b;
    for (std::size_t i = 0; i < n; ++i) {
      seed = seed * 1103515245u + 12345u;
      b.push_back(static_cast<std::uint8_t>('a' + (seed >> 16) % alphabet));
    }
    return b;
  };
  const ByteVec cases[] = {bytes("abcabcabcabcabd"), ByteVec(60, 'z'), noise(60, 2), noise(60, 3), noise(60, 5),
                           bytes("the cat sat on the mat, the cat sat on the hat")};
  for (const ByteVec& in : cases) {
    auto box = pack_dbug_v10(in);
    ASSERT_TRUE(box) << box.error().debug();
    EXPECT_EQ(box->size() - 12, (least_v10_bits(in) + 7) / 8) << text(in);
    auto out = depack_dbug(*box);
    ASSERT_TRUE(out) << out.error().debug();
    EXPECT_TRUE(*out == in) << text(in);
  }
}

// Both packers through the registry: the container comes back as the input
// from detection alone, and the optimal flag, which never reaches these
// packers, gives the same bytes.
TEST(DbugEncode, RoundTrips) {
  ByteVec noise;
  std::uint32_t seed = 3;
  for (int i = 0; i < 3000; ++i) {
    seed = seed * 1103515245u + 12345u;
    noise.push_back(static_cast<std::uint8_t>(seed >> 16));
  }
  // A pattern that repeats only beyond the 4096-byte window.
  ByteVec far = noise;
  far.resize(4097 + 300);
  std::copy_n(noise.begin(), 300, far.begin() + 4097);
  ByteVec prose;
  while (prose.size() < 20000) {
    const ByteVec line = bytes("D-Bug packs a line of prose, and then the line again with a twist. ");
    prose.insert(prose.end(), line.begin(), line.end());
    prose.push_back(static_cast<std::uint8_t>('0' + prose.size() % 10));
  }
  const struct {
    std::string_view name;
    ByteVec input;
  } cases[] = {{"one byte", bytes("x")}, {"two bytes", bytes("xx")}, {"zeros", ByteVec(5000, 0)},
               {"noise", noise},         {"far repeat", far},        {"prose", prose}};
  for (const auto& c : cases) {
    for (std::string_view format : {"dbug@1_0", "dbug@2_0"}) {
      auto packed = pack_with_format(format, c.input, PackSettings{});
      ASSERT_TRUE(packed) << c.name << " " << format << ": " << packed.error().debug();
      auto hits = detect_dbug(*packed);
      ASSERT_EQ(hits.size(), 1u) << c.name << " " << format;
      EXPECT_EQ(fmt::format("dbug@{}", *hits[0].version), format) << c.name;
      auto back = unpack_with_format(*packed, std::nullopt, UnpackSettings{});
      ASSERT_TRUE(back) << c.name << " " << format << ": " << back.error().debug();
      EXPECT_TRUE(*back == c.input) << c.name << " " << format;
      EXPECT_EQ(text(pack_with_format(format, c.input, PackSettings{std::nullopt, {}, true})), text(*packed))
          << c.name << " " << format;
    }
  }
  // A run costs the 1.0 code 264 bits for each 256 bytes (its length is
  // unary) and the 2.0 code 17 bits for each 71.
  const auto v10 = pack_dbug_v10(ByteVec(5000, 0));
  const auto v20 = pack_dbug_v20(ByteVec(5000, 0));
  ASSERT_TRUE(v10 && v20);
  EXPECT_LT(v10->size(), 12 + 5000 * 264 / 256 / 8 + 8u);
  EXPECT_LT(v20->size(), 12 + 5000 * 17 / 71 / 8 + 8u);
}

TEST(DbugHeader, Readers) {
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string version;  // dbug_version_from_magic
    std::string header;   // parse_dbug_header
  };
  const Case cases[] = {
      {"DBUG", dbug_container(false, {0x20}, 2), "1_0", "44425547 2 1"},
      {"DC2", dbug_container(true, {0x20, 0x40}, 9), "2_0", "44433200 9 2"},
      {"DC2 without its zero byte", bytes("DC2!xxxxxxxx"), "-", "MagicMismatch { offset: 0 }"},
      {"magic alone", bytes("DBUG"), "1_0", "HeaderTooShort { need: 12, got: 4 }"},
      {"three bytes", bytes("DBU"), "-", "HeaderTooShort { need: 12, got: 3 }"},
  };
  for (const Case& c : cases) {
    const auto v = dbug_version_from_magic(c.input);
    EXPECT_EQ(v ? std::string(*v) : "-", c.version) << c.name;
    const auto h = parse_dbug_header(c.input);
    EXPECT_EQ(h ? fmt::format("{:08X} {} {}", h->magic, h->unpacked_len, h->packed_len) : h.error().debug(), c.header)
        << c.name;
  }
  EXPECT_EQ(text(pack_dbug({}, true)), text(pack_dbug_v20({})));
  EXPECT_EQ(text(pack_dbug(bytes("abcabc"), false)), text(pack_dbug_v10(bytes("abcabc"))));
}

TEST(DbugProgram, RecognitionAndDepack) {
  const ByteVec v10 = dbug_container(false, {0x20, 0x90}, 2);
  // 00 and the byte 41, 00 and the byte 40 in the DC2 code.
  const ByteVec v20 = dbug_container(true, {0x10, 0x44, 0x00}, 2);
  ByteVec dc2_at_430 = dbug_program(v20, 430, 600);
  ByteVec cut = dbug_program(dbug_container(false, {0x20, 0x90}, 2, 200), 430);
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string hits;
    std::string depack;
  };
  const Case cases[] = {
      {"1.0 program of 442 bytes",
       [] { ByteVec p = dbug_program(dbug_container(false, {}, 2), 430); p.resize(442); return p; }(),
       "dbug@1_0 430 0", "=0000"},
      {"2.0 program", dbug_program(v20, 526), "dbug@2_0 526 0", "=4140"},
      {"2.0 program of 537 bytes", [&] { ByteVec p = dbug_program(v20, 526); p.resize(537); return p; }(), "", ""},
      {"DC2 at the 1.0 place", dc2_at_430, "", ""},
      {"1.0 container cut short", cut, "dbug@1_0 430 0",
       "CorruptInput { offset: 430, detail: \"DBUG PRG payload truncated\" }"},
      {"2.0 container cut short", dbug_program(dbug_container(true, {0x10, 0x44, 0x00}, 2, 200), 526), "dbug@2_0 526 0",
       "CorruptInput { offset: 526, detail: \"DBUG PRG payload truncated\" }"},
      {"bare 1.0 container", v10, "dbug@1_0 0 0", ""},
      {"bare 2.0 container", v20, "dbug@2_0 0 0", ""},
      {"three bytes", bytes("DBU"), "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(testing::hits_text(detect_dbug(c.input)), c.hits) << c.name;
    EXPECT_EQ(text(depack_dbug_prg(c.input)), c.depack.empty() ? "UnknownFormat" : c.depack) << c.name;
  }
  // A hint reads its own layout: the 2.0 place lies inside a 1.0 stream.
  const ByteVec long_v10 = dbug_program(dbug_container(false, ByteVec(120, 0x11), 9), 430);
  auto wrong = identify_with_format("dbug@2_0", long_v10);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().debug(), "MagicMismatch { offset: 0 }");
  auto m = identify_with_format("dbug@1_0", long_v10);
  ASSERT_TRUE(m);
  EXPECT_EQ(fmt::format("{} {} {} {} {:d}", *m->packed_len, *m->unpacked_len, *m->header_len, m->version, m->is_program),
            "120 9 442 1_0 1");
}

TEST(DbugVersions, IdentifyAndLimits) {
  const ByteVec v20 = dbug_container(true, {0x20, 0x90}, 2);
  ByteVec padded = v20;
  padded.insert(padded.end(), 3, 0);
  struct Case {
    std::string_view format;
    ByteVec input;
    std::string expect;  // "packed unpacked header input version" or the error
  };
  const Case cases[] = {
      {"dbug@1_0", v20, "2 2 12 14 2.0 (DC2)"},
      {"dbug@2_0", dbug_container(false, {0x20, 0x90}, 2), "2 2 12 14 1.0 (DBUG)"},
      {"dbug", padded, "2 2 12 14 2.0 (DC2)"},
      {"dbug", dbug_container(true, {0x20}, 2, 40), "40 2 12 13 2.0 (DC2)"},
      {"dbug", [] { ByteVec b = dbug_container(true, {}, 0); b.pop_back(); return b; }(),
       "HeaderTooShort { need: 12, got: 11 }"},
      {"dbug", bytes("plain text, twelve"), "MagicMismatch { offset: 0 }"},
  };
  for (const Case& c : cases) {
    auto m = identify_with_format(c.format, c.input);
    EXPECT_EQ(m ? fmt::format("{} {} {} {} {}", *m->packed_len, *m->unpacked_len, *m->header_len, m->input_len,
                              m->version)
                : m.error().debug(),
              c.expect)
        << c.format;
  }
  // Missing bits decode as zero literals, so only the limit stops a header
  // that declares gigabytes; each depack slot has one.
  const ByteVec huge = dbug_container(false, {}, 0xFFFFFFFF);
  auto version = lookup_packer_version("dbug@1_0");
  ASSERT_TRUE(version);
  EXPECT_EQ(text(version->version->depack(huge)), "OutputTooLarge { unpacked: 4294967295, limit: 67108864 }");
  EXPECT_EQ(text(version->version->depack_limited(dbug_program(huge, 430), 8)),
            "OutputTooLarge { unpacked: 4294967295, limit: 8 }");
  EXPECT_EQ(text(unpack_with_format(v20, "dbug@1_0", UnpackSettings{.max_output = 1})),
            "OutputTooLarge { unpacked: 2, limit: 1 }");
}

TEST(DbugVersions, PackRules) {
  struct Case {
    std::string_view format;
    ByteVec input;
    PackSettings settings;
    std::string expect;
  };
  const Case cases[] = {
      {"dbug@1_0", {}, {}, "=444255470000000000000000"},
      {"dbug@2_0", {}, {.options = DbugOptions{}}, "=444332000000000000000000"},
      {"dbug@2_0", bytes("not a program"), {.options = DbugOptions{.mode = PackMode::prg}},
       "InvalidOptions { id: \"dbug\", detail: \"PRG pack requires a GEMDOS executable input\" }"},
      {"dbug@1_0", bytes("not a program"), {.options = IceOptions{.mode = PackMode::prg}},
       "InvalidOptions { id: \"dbug\", detail: \"PRG pack requires a GEMDOS executable input\" }"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(pack_with_format(c.format, c.input, c.settings)), c.expect) << c.format;
}

// The corpus has no D-Bug file: its text goes through both codes and back.
TEST(DbugVersions, CorpusTextRoundTrips) {
  VQ_LOAD_CORPUS(raw, "packed/test_C1.raw");
  EXPECT_EQ(testing::greedy_and_optimal_round_trips({"dbug@1_0", "dbug@2_0"}, raw), std::vector<std::string>{});
}


// A header may declare up to 4 GiB that missing bits would fill with zero
// literals: both library depacks refuse what passes the default limit
// before decoding, and the limited form holds it to its own.
TEST(DbugDecode, DeclaredLengthAboveTheLimit) {
  const std::string huge = PackError(OutputTooLarge{0xFFFFFFFF, kDefaultDepackLimit}).debug();
  const ByteVec twelve(12, 0x55);
  const ByteVec small = dbug_container(false, {0x20, 0x90}, 2);
  struct Case {
    std::string_view name;
    PackResult<ByteVec> got;
    std::string expect;
  };
  const Case cases[] = {
      {"1.0 header alone", depack_dbug(dbug_container(false, {}, 0xFFFFFFFF)), huge},
      {"2.0, 12-byte stream", depack_dbug(dbug_container(true, twelve, 0xFFFFFFFF)), huge},
      {"one past the limit", depack_dbug(dbug_container(true, {}, 0x4000001)),
       PackError(OutputTooLarge{0x4000001, kDefaultDepackLimit}).debug()},
      {"1.0 program", depack_dbug_prg(dbug_program(dbug_container(false, twelve, 0xFFFFFFFF), 430)), huge},
      {"2.0 program", depack_dbug_prg(dbug_program(dbug_container(true, twelve, 0xFFFFFFFF), 526)), huge},
      {"limited, at the limit", depack_dbug_limited(small, 2), "=4140"},
      {"limited, one over", depack_dbug_limited(small, 1), PackError(OutputTooLarge{2, 1}).debug()},
      {"limited, short header", depack_dbug_limited(bytes("DBUG"), 9), PackError(HeaderTooShort{12, 4}).debug()},
  };
  for (const Case& c : cases) EXPECT_EQ(text(c.got), c.expect) << c.name;
}

// What differs between the two packed-program layouts.
struct ProgramLayout {
  std::string_view version;
  PackResult<ByteVec> (*pack_prg)(ByteSpan);
  PackResult<ByteVec> (*pack_data)(ByteSpan);
  PackResult<ByteVec> (*loader)();
  std::size_t at;  // the container; the footprint is the longword before it
  std::uint32_t text_len;
  std::string_view source;
  ByteVec magic;
};
const ProgramLayout kLayouts[] = {
    {"1_0", &pack_dbug_prg_v10, &pack_dbug_v10, &dbug_prg_loader_v10, 430, 402, "dbug_v10.s", bytes("DBUG")},
    {"2_0", &pack_dbug_prg_v20, &pack_dbug_v20, &dbug_prg_loader_v20, 526, 498, "dbug_v20.s", {'D', 'C', '2', 0}},
};

// Loader, footprint, the data packer's container, a pad byte after an odd
// one and an empty relocation stream, for containers of both parities.
TEST(DbugProgram, PackedProgramLayout) {
  for (const ProgramLayout& l : kLayouts) {
    const auto loader = l.loader();
    ASSERT_TRUE(loader) << l.version << ": " << loader.error().debug();
    bool seen_odd = false;
    bool seen_even = false;
    for (std::uint32_t len = 32; len < 52; ++len) {
      const ByteVec input = minimal_prg(len);
      const auto c = l.pack_data(input);
      const auto packed = l.pack_prg(input);
      ASSERT_TRUE(c && packed) << l.version << " " << len;
      const std::size_t pad = c->size() % 2;
      (pad ? seen_odd : seen_even) = true;
      ASSERT_EQ(packed->size(), l.at + c->size() + pad + 4) << l.version << " " << len;
      const ByteSpan p = *packed;
      EXPECT_EQ(be32_at(p, 2), l.text_len);
      EXPECT_EQ(be32_at(p, 6), c->size() + pad);
      EXPECT_EQ(ByteVec(p.begin() + 10, p.begin() + 28), ByteVec(18, 0));
      // The loader as stored but for the data length and the footprint.
      EXPECT_TRUE(std::equal(loader->begin(), loader->begin() + 6, p.begin()) &&
                  std::equal(loader->begin() + 10, loader->end() - 4, p.begin() + 10))
          << l.version;
      const auto footprint = prg_load_footprint(input);
      ASSERT_TRUE(footprint);
      EXPECT_EQ(be32_at(p, l.at - 4), *footprint);
      EXPECT_TRUE(std::equal(c->begin(), c->end(), p.begin() + static_cast<std::ptrdiff_t>(l.at)));
      EXPECT_EQ(ByteVec(p.end() - 4 - static_cast<std::ptrdiff_t>(pad), p.end()), ByteVec(4 + pad, 0));
    }
    EXPECT_TRUE(seen_odd && seen_even) << l.version;
  }
}

// Both versions' programs of the corpus's emulator tests: found by
// detection, unpacked by the program depack, by the chain with and without
// their format and by either version unit's depack (the container's magic
// picks the decoder), described by identify; the pack operations reach the builders in program
// mode however it is asked for.
TEST(DbugProgram, PackRecogniseAndUnpack) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  for (const ProgramLayout& l : kLayouts) {
    const std::string format = fmt::format("dbug@{}", l.version);
    for (const ByteVec* input : {&minimal, &gemdos}) {
      const auto packed = l.pack_prg(*input);
      ASSERT_TRUE(packed) << format << ": " << packed.error().debug();
      const std::string want = text(*input);
      EXPECT_EQ(testing::hits_text(detect_dbug(*packed)), fmt::format("{} {} 0", format, l.at));
      EXPECT_EQ(text(depack_dbug_prg(*packed)), want) << format;
      EXPECT_EQ(text(unpack_with_format(*packed, std::nullopt, UnpackSettings{})), want) << format;
      EXPECT_EQ(text(unpack_with_format(*packed, format, UnpackSettings{})), want) << format;
      for (std::string_view unit : {"dbug@1_0", "dbug@2_0"}) {
        const auto version = lookup_packer_version(unit);
        ASSERT_TRUE(version);
        EXPECT_EQ(text(version->version->depack(*packed)), want) << format << " through " << unit;
      }
      EXPECT_EQ(testing::meta_text(identify_with_format(format, *packed)),
                fmt::format("{} packed {} unpacked {} header {} prg", l.version, be32_at(*packed, 6) - 12,
                            input->size(), l.at + 12));
      const std::string built = text(*packed);
      EXPECT_EQ(text(pack_with_format(format, *input, {.options = DbugOptions{.mode = PackMode::prg}})), built);
      EXPECT_EQ(text(pack_with_format(format, *input, {.options = IceOptions{.mode = PackMode::prg}})), built);
      for (std::string_view mode : {"mode=prg", "mode=exe"}) {
        const std::string_view entries[] = {mode};
        const auto settings = parse_options_for_format(format, entries);
        ASSERT_TRUE(settings) << mode << ": " << settings.error().debug();
        EXPECT_EQ(text(pack_with_format(format, *input, *settings)), built) << mode;
      }
      EXPECT_EQ(text(pack_with_format(format, *input, {})), text(l.pack_data(*input))) << format;
    }
  }
  // A relocation stream that never ends: the loader would walk past it, so
  // the footprint's check refuses the program and its error comes back.
  ByteVec unended = minimal_prg(64);
  put_be32(unended, 60, 4);
  const auto footprint = prg_load_footprint(unended);
  ASSERT_FALSE(footprint);
  const std::string refused = PackError(InvalidOptions{"dbug", "PRG pack requires a GEMDOS executable input"}).debug();
  for (const ProgramLayout& l : kLayouts) {
    EXPECT_EQ(text(l.pack_prg(unended)), footprint.error().debug()) << l.version;
    EXPECT_EQ(text(l.pack_prg(bytes("not a program at all, just some text"))), refused) << l.version;
    EXPECT_EQ(text(l.pack_prg(ByteVec(minimal.begin(), minimal.begin() + 27))), refused) << l.version;
  }
}

TEST(DbugLoader, StoredTextsAreTheirSourcesAssembled) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  const auto dir = ::vq::testing::source_dir() / "libs/vq-pack-core/src/packers/dbug/loaders";
  for (const ProgramLayout& l : kLayouts) {
    const auto assembled = hatari_testing::assemble_loader_source(scratch, dir / l.source);
    ASSERT_TRUE(assembled);
    const auto stored = l.loader();
    ASSERT_TRUE(stored) << l.version << ": " << stored.error().debug();
    EXPECT_EQ(text(*assembled), text(*stored)) << l.source << ": run scripts/build-loaders after changing the source";
    // The stub store's own template is the same program.
    const PrgStubRow* row = find_prg_stub("DBUG", l.version == "1_0" ? "1.0" : "2.0");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(text(prg_stub_template(*row)), text(*stored)) << l.version;
    ASSERT_EQ(assembled->size(), l.at) << l.source;
    EXPECT_EQ(be32_at(*assembled, 2), l.text_len) << l.source;
    EXPECT_EQ(ByteVec(assembled->begin() + 272, assembled->begin() + 276), l.magic) << l.source;
    // The operand belongs to a compare with (a0)+, where the loader keeps
    // the container's address.
    EXPECT_EQ(be32_at(*assembled, 268) & 0xFFFF, 0x0C98u) << l.source;
    EXPECT_EQ(be32_at(*assembled, l.at - 4), 0u) << l.source;
  }
}

// MINIMAL.PRG writes "success" to MIDI and copies TEXT to the printer and
// the serial port; GEMDOS.PRG's outputs and files are compared with its own
// run; the check program finds its BSS cleared and, relocated, its DATA
// pointer moved, and one of them comes from a stream whose zero bytes at
// the end were cut (they read as zero bits). A footprint too large for the
// machine, a stream declared longer than the data, the other version's
// magic, an offset reaching before the output and an 11-byte DATA segment
// must not run the program.
TEST(DbugLoaderRun, PackedProgramsRunLikeTheirOriginals) {
  VQ_REQUIRE_HATARI();
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  const ByteVec plain_check = hatari_testing::hatari_check_program(scratch, false);
  const ByteVec relocated_check = hatari_testing::hatari_check_program(scratch, true);
  std::vector<hatari_testing::HatariRun> runs = {{"GEMDOS.PRG", gemdos}};
  for (const ProgramLayout& l : kLayouts) {
    const auto add = [&](std::string_view what, const PackResult<ByteVec>& packed) {
      ASSERT_TRUE(packed) << what << " " << l.version << ": " << packed.error().debug();
      runs.push_back({fmt::format("{} {}", what, l.version), *packed});
    };
    add("MINIMAL.PRG", l.pack_prg(minimal));
    add("GEMDOS.PRG", l.pack_prg(gemdos));
    add("check with relocations", l.pack_prg(relocated_check));

    // Every byte a literal, so the program's zero tail leaves zero bytes
    // at the stream's end, which are then cut from its declared length.
    std::vector<DbugToken> literals;
    for (std::uint8_t b : plain_check) literals.push_back(lit(b));
    auto box = write_dbug_container(literals, static_cast<std::uint32_t>(plain_check.size()), l.version == "2_0");
    ASSERT_TRUE(box);
    std::uint32_t stream = be32_at(*box, 8);
    while (stream > 0 && (*box)[11 + stream] == 0) --stream;
    ASSERT_LE(stream + 2, be32_at(*box, 8)) << "the check program no longer ends in zeros";
    put_be32(*box, 8, stream);
    const auto loader = l.loader();
    ASSERT_TRUE(loader);
    const auto cut = build_prg_from_stub(*loader, *box, PrgPatch{l.at - 4, *prg_load_footprint(plain_check)},
                                         std::nullopt);
    ASSERT_TRUE(cut);
    EXPECT_EQ(text(depack_dbug_prg(*cut)), text(plain_check)) << l.version;
    add("check without relocations, zero tail cut", cut);

    const ByteVec packed = *l.pack_prg(minimal);
    ByteVec huge = packed;
    put_be32(huge, l.at - 4, 16u << 20);
    add("footprint too large", huge);
    ByteVec longer = packed;
    put_be32(longer, l.at + 8, be32_at(longer, 6) - 12 + 1);
    add("stream past the data", longer);
    ByteVec other = packed;
    const ByteVec& other_magic = kLayouts[l.version == "1_0" ? 1 : 0].magic;
    std::copy(other_magic.begin(), other_magic.end(), other.begin() + static_cast<std::ptrdiff_t>(l.at));
    add("the other version's magic", other);
    // A first token that is a match at distance 1: nothing is written yet.
    ByteVec before = packed;
    before[l.at + 12] = 0x80;
    before[l.at + 13] = 0x00;
    EXPECT_EQ(text(depack_dbug(ByteSpan(before).subspan(l.at))).substr(0, 12), "CorruptInput") << l.version;
    add("offset before the output", before);
    ByteVec eleven = packed;
    put_be32(eleven, 6, 11);
    add("an 11-byte DATA segment", eleven);
  }
  hatari_testing::expect_group_outcomes(runs, hatari_testing::hatari_run_all(runs));
}

}  // namespace
}  // namespace vq::pack
