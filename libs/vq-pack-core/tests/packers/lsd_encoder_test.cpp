#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "packers/lsd/encoder.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/container_frames.hpp"
#include "vq/pack/packers/lsd.hpp"
#include "vq/testing/support.hpp"

#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

using testing::from_hex;
using testing::text;

// Matches as "m<length>@<distance>", runs of literals as "L<count>".
std::string lsd_tokens_text(const std::vector<LsdMatch>& tokens) {
  std::string out;
  std::size_t literals = 0;
  const auto flush = [&] {
    if (literals > 0) out += fmt::format("{}L{}", out.empty() ? "" : " ", literals);
    literals = 0;
  };
  for (const LsdMatch& m : tokens) {
    if (m.length < 2) {
      ++literals;
      continue;
    }
    flush();
    out += fmt::format("{}m{}@{}", out.empty() ? "" : " ", m.length, m.distance);
  }
  flush();
  return out;
}

std::string lsd_parse_text(ByteSpan in, std::uint64_t window) {
  const std::string fast = lsd_tokens_text(lsd_parse(in, window, LsdSearch::indexed));
  const std::string slow = lsd_tokens_text(lsd_parse(in, window, LsdSearch::exhaustive));
  return fast == slow ? fast : "indexed " + fast + " / exhaustive " + slow;
}

// Bytes 0..199 in which no two-byte pair occurs twice (a de Bruijn order of
// the pairs), so that nothing in them matches.
ByteVec lsd_distinct_pairs(std::size_t n) {
  ByteVec out;
  for (unsigned a = 0; a < 200 && out.size() < n; ++a) {
    out.push_back(static_cast<std::uint8_t>(a));
    for (unsigned b = a + 1; b < 200; ++b) {
      out.push_back(static_cast<std::uint8_t>(a));
      out.push_back(static_cast<std::uint8_t>(b));
    }
  }
  out.resize(n);
  return out;
}

TEST(LsdEncoder, GreedyTokens) {
  // `len` marker bytes (240, 241, ...), then filler up to distance `d`, the
  // markers again and a byte found nowhere else: one candidate, of exactly
  // `len` bytes at distance `d`, at the first position.
  const auto repeat_at = [](std::size_t len, std::size_t d) {
    ByteVec marks;
    for (std::size_t i = 0; i < len; ++i) marks.push_back(static_cast<std::uint8_t>(240 + i));
    ByteVec out = marks;
    const ByteVec filler = lsd_distinct_pairs(d - len);
    out.insert(out.end(), filler.begin(), filler.end());
    out.insert(out.end(), marks.begin(), marks.end());
    out.push_back(255);
    return out;
  };
  struct Case {
    std::string_view name;
    ByteVec input;
    std::uint64_t window;
    std::string tokens;
  };
  const Case cases[] = {
      // The farthest candidate whose full length still exceeds 256 is at 42
      // (258 bytes before the window of the 300 ends); then the rest.
      {"300 equal bytes", ByteVec(300, 0x55), 4096, "m256@42 m42@1 L2"},
      // The last byte is never a match source: a match that reaches the end
      // is counted one short.
      {"ten pairs", testing::bytes("abababababababababab"), 4096, "m17@2 L3"},
      {"2 bytes at 255", repeat_at(2, 255), 4096, "m2@255 L256"},
      {"2 bytes at 256", repeat_at(2, 256), 4096, "L259"},
      {"3 bytes at 511", repeat_at(3, 511), 4096, "m3@511 L512"},
      {"3 bytes at 512", repeat_at(3, 512), 4096, "L516"},
      {"4 bytes at 1023", repeat_at(4, 1023), 4096, "m4@1023 L1024"},
      {"4 bytes at 1024", repeat_at(4, 1024), 4096, "L1029"},
      // The window's last byte is no source: 5 bytes at 4090 still fit.
      {"5 bytes at 4090", repeat_at(5, 4090), 4096, "m5@4090 L4091"},
      {"5 bytes at 4091", repeat_at(5, 4091), 4096, "L4097"},
      {"window 256, 5 bytes at 250", repeat_at(5, 250), 256, "m5@250 L251"},
      // Cut to 4 by the window's end, and still near enough for 4.
      {"window 256, 5 bytes at 251", repeat_at(5, 251), 256, "m4@251 L253"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lsd_parse_text(c.input, c.window), c.tokens) << c.name;
    auto packed = pack_lsd(c.input, static_cast<std::uint32_t>(c.window), 0);
    ASSERT_TRUE(packed) << c.name;
    EXPECT_EQ(text(depack_lsd(*packed, std::nullopt, 0, LsdChecksum::verified)), text(c.input)) << c.name;
  }
}

TEST(LsdEncoder, WindowOf256CodesNoDistanceAbove255) {
  VQ_LOAD_CORPUS(raw, "packed/test_C1.raw");
  const auto farthest = [&](std::uint64_t window) {
    std::uint32_t most = 0;
    for (const LsdMatch& m : lsd_parse(raw, window, LsdSearch::indexed)) most = std::max(most, m.distance);
    return most;
  };
  // The window's last byte is no source, so k bytes at d need d + k + 1 to
  // stay within the window: 253 (2 bytes) and 4090 (5 bytes) are the
  // farthest a match can be.
  EXPECT_LE(farthest(256), 253u);
  EXPECT_GT(farthest(4096), 255u);
  EXPECT_LE(farthest(4096), 4090u);
}

TEST(LsdEncoder, LiteralRunHeaders) {
  struct Case {
    std::uint32_t count;
    std::string expect;  // the initial bit word after the header alone, or the error
  };
  const Case cases[] = {
      {1, "=00000020"},  // 3 bits of 0, then 0 0
      {8, "=0000003C"},  // 3 bits of 7, then 0 0
      {9, "=00000807"},  // 8 bits of 0, then 1 1 1
      {264, "=00000FFF"},
      {0, "PackFailed { detail: \"internal: literal run is 1..=264 (8-bit 9-based long field, 5-bit short "
          "field); got 0\" }"},
      {265, "PackFailed { detail: \"internal: literal run is 1..=264 (8-bit 9-based long field, 5-bit short "
            "field); got 265\" }"},
  };
  for (const Case& c : cases) {
    LsdBitWriter w;
    auto r = write_lsd_literal_run(w, c.count);
    const ByteVec out = w.finish(0, 0);
    EXPECT_EQ(r ? text(ByteVec(out.begin(), out.begin() + 4)) : r.error().debug(), c.expect) << c.count;
    if (!r) {
      EXPECT_EQ(text(ByteVec(out.begin(), out.begin() + 4)), "=00000001") << "nothing written for " << c.count;
    }
  }
}

// The indexed search against the exhaustive scan, position by position.
void lsd_expect_same_search(ByteSpan d, std::uint64_t window, std::string_view name) {
  const LsdMatchFinder finder(d, window);
  std::size_t differ = 0;
  for (std::uint64_t s = 0; s < d.size(); ++s) {
    const LsdMatch fast = finder.find(s);
    const LsdMatch slow = lsd_scan_match(d, s, window);
    if (fast != slow && ++differ <= 3) {
      ADD_FAILURE() << name << " at " << s << ": indexed " << fast.length << "@" << fast.distance << ", exhaustive "
                    << slow.length << "@" << slow.distance;
    }
  }
  EXPECT_EQ(differ, 0u) << name;
}

TEST(LsdEncoder, IndexedSearchMatchesTheScanOnRandomInputs) {
  std::mt19937 rng(7);
  for (int round = 0; round < 60; ++round) {
    // Few symbols make many candidates and long matches.
    const auto symbols = static_cast<unsigned>(1 + rng() % (round % 3 == 0 ? 256 : 4));
    const std::size_t n = rng() % 1500;
    ByteVec d(n);
    for (auto& b : d) b = static_cast<std::uint8_t>(rng() % symbols);
    const std::uint64_t window = round % 4 == 0 ? 256 : round % 4 == 1 ? 300 : 4096;
    lsd_expect_same_search(d, window, fmt::format("round {} ({} symbols, {} bytes, window {})", round, symbols, n, window));
  }
}

TEST(LsdEncoder, IndexedSearchMatchesTheScanOnRuns) {
  const auto periodic = [](std::size_t n, std::size_t period) {
    ByteVec d(n);
    for (std::size_t i = 0; i < n; ++i) d[i] = static_cast<std::uint8_t>(i % period * 37);
    return d;
  };
  // Runs of many lengths, one byte apart.
  ByteVec runs;
  for (std::size_t len = 1; runs.size() < 1400; len = len * 3 / 2 + 1) runs.insert(runs.end(), len, runs.size() % 2 ? 'x' : 'y');
  // A repeat of 200 bytes broken by a different byte each time: long
  // candidates that all end short of 257.
  ByteVec broken;
  const ByteVec block = lsd_distinct_pairs(200);
  for (int i = 0; i < 6; ++i) {
    broken.insert(broken.end(), block.begin(), block.end());
    broken.push_back(static_cast<std::uint8_t>(220 + i));
  }
  struct Case {
    std::string_view name;
    ByteVec data;
    std::uint64_t window;
  };
  const Case cases[] = {
      {"zeros", ByteVec(900, 0), 4096},     {"zeros, window 300", ByteVec(900, 0), 300},
      {"zeros, window 256", ByteVec(900, 0), 256}, {"period 2", periodic(900, 2), 4096},
      {"period 3, window 400", periodic(900, 3), 400}, {"period 7", periodic(900, 7), 4096},
      {"runs", runs, 4096},                 {"runs, window 256", runs, 256},
      {"broken repeats", broken, 4096},
  };
  for (const Case& c : cases) lsd_expect_same_search(c.data, c.window, c.name);
}

// The packed bytes of whole inputs, where comparing every position would be
// too slow for the scan.
TEST(LsdEncoder, IndexedSearchPacksTheSameBytes) {
  VQ_LOAD_CORPUS(raw, "packed/test_C1.raw");
  ByteVec periodic(20000);
  for (std::size_t i = 0; i < periodic.size(); ++i) periodic[i] = static_cast<std::uint8_t>("abcab"[i % 5]);
  struct Case {
    std::string_view name;
    ByteSpan data;
    std::uint32_t window;
  };
  const ByteVec zeros(20000, 0);
  const Case cases[] = {
      {"corpus text", raw, 4096},
      {"corpus text, window 256", raw, 256},
      {"zeros", zeros, 4096},
      // Wider than any distance can code: the farthest long candidate is
      // taken only inside 4096.
      {"zeros, window 6000", zeros, 6000},
      {"period 5", periodic, 4096},
  };
  for (const Case& c : cases) {
    auto fast = pack_lsd_searched(c.data, c.window, 0, LsdSearch::indexed);
    auto slow = pack_lsd_searched(c.data, c.window, 0, LsdSearch::exhaustive);
    ASSERT_TRUE(fast && slow) << c.name;
    EXPECT_TRUE(*fast == *slow) << c.name << ": " << fast->size() << " against " << slow->size() << " bytes";
    EXPECT_EQ(text(depack_lsd(*fast, std::nullopt, 0, LsdChecksum::verified)), text(ByteVec(c.data.begin(), c.data.end())))
        << c.name;
  }
}

// Each fixed form: its magic, its window, its checksum rule and its limit.
TEST(LsdEntryPoints, Decoders) {
  // A repeat at distance 300 shows the window: inside 4096, outside 256.
  ByteVec data = lsd_distinct_pairs(300);
  data.insert(data.end(), data.begin(), data.begin() + 40);
  const auto item = [&](std::uint32_t magic) { return *pack_lsd(data, 4096, magic); };
  const auto flipped = [&](std::uint32_t magic, std::size_t at) {
    ByteVec out = item(magic);
    out[at] ^= 0x10;
    return out;
  };
  // Valid trailers that declare 4 GiB − 1 bytes and have no stream.
  const auto huge = [](std::string_view magic) {
    ByteVec out = from_hex("00000001 00000001 FFFFFFFF 00000000");
    std::copy(magic.begin(), magic.end(), out.begin() + 12);
    return out;
  };
  const std::string whole = text(data);
  const std::string too_large = "OutputTooLarge { unpacked: 4294967295, limit: 67108864 }";
  const std::string over_limit = "OutputTooLarge { unpacked: 340, limit: 339 }";
  const auto mismatch = [](const ByteVec& i) { return fmt::format("MagicMismatch {{ offset: {} }}", i.size() - 4); };
  const auto bad_sum = [](const ByteVec& i) {
    return fmt::format("CorruptInput {{ offset: {}, detail: \"backward LZ77 checksum mismatch\" }}", i.size() - 12);
  };
  using Depack = std::function<PackResult<ByteVec>(ByteSpan)>;
  struct Case {
    std::string_view name;
    Depack depack;  // a limited form given 340, the exact length, or no limit where it may
    std::string magic;
    bool verifies;
    bool default_limit;  // no limit of the caller's: 64 MiB holds
    Depack short_limit;  // a limited form given 339
  };
  const std::uint32_t lsd15 = magic_word("LSD!");
  const Case cases[] = {
      {"depack_lsd_end", depack_lsd_end, "END!", true, true, {}},
      {"depack_lsd_end_limited", [](ByteSpan i) { return depack_lsd_end_limited(i, 340); }, "END!", true, false,
       [](ByteSpan i) { return depack_lsd_end_limited(i, 339); }},
      {"depack_lsd_with_magic", [&](ByteSpan i) { return depack_lsd_with_magic(i, lsd15, 340); }, "LSD!", true, false,
       [&](ByteSpan i) { return depack_lsd_with_magic(i, lsd15, 339); }},
      {"depack_jek_data", depack_jek_data, "JEK!", true, true, {}},
      {"depack_jek_data_limited", [](ByteSpan i) { return depack_jek_data_limited(i, 340); }, "JEK!", true, false,
       [](ByteSpan i) { return depack_jek_data_limited(i, 339); }},
      {"depack_lsd_zero_magic", depack_lsd_zero_magic, std::string(4, '\0'), true, true, {}},
      {"depack_lsd_zero_magic_limited", [](ByteSpan i) { return depack_lsd_zero_magic_limited(i, std::nullopt); },
       std::string(4, '\0'), true, true, [](ByteSpan i) { return depack_lsd_zero_magic_limited(i, 339); }},
      {"depack_lsd_sp30", depack_lsd_sp30, "SP30", false, true, {}},
      {"depack_lsd_sp30_limited", [](ByteSpan i) { return depack_lsd_sp30_limited(i, std::nullopt); }, "SP30", false,
       true, [](ByteSpan i) { return depack_lsd_sp30_limited(i, 339); }},
  };
  for (const Case& c : cases) {
    std::uint32_t magic = 0;
    for (char ch : c.magic) magic = magic << 8 | static_cast<std::uint8_t>(ch);
    const std::uint32_t other = magic == magic_word("JEK!") ? magic_word("END!") : magic_word("JEK!");
    const ByteVec good = item(magic);
    EXPECT_EQ(text(c.depack(good)), whole) << c.name;
    EXPECT_EQ(text(c.depack(item(other))), mismatch(good)) << c.name;
    // A stream bit flipped, or the check word: only the verifying forms look.
    const ByteVec bad = flipped(magic, 0);
    if (c.verifies) {
      EXPECT_EQ(text(c.depack(bad)), bad_sum(bad)) << c.name;
    }
    if (!c.verifies) {
      EXPECT_NE(text(c.depack(bad)), bad_sum(bad)) << c.name;
    }
    const ByteVec bad_check = flipped(magic, good.size() - 12);
    EXPECT_EQ(text(c.depack(bad_check)), c.verifies ? bad_sum(bad_check) : whole) << c.name;
    if (c.short_limit) {
      EXPECT_EQ(text(c.short_limit(good)), over_limit) << c.name;
    }
    if (c.default_limit) {
      EXPECT_EQ(text(c.depack(huge(c.magic))), too_large) << c.name;
    }
  }
}

TEST(LsdEntryPoints, Encoders) {
  ByteVec data = lsd_distinct_pairs(300);
  data.insert(data.end(), data.begin(), data.begin() + 40);
  const ByteVec wide = *pack_lsd(data, 4096, 0);
  const ByteVec narrow = *pack_lsd(data, 256, 0);
  ASSERT_LT(wide.size(), narrow.size()) << "the window must show in the packed length";
  using Pack = std::function<PackResult<ByteVec>(ByteSpan)>;
  using Depack = std::function<PackResult<ByteVec>(ByteSpan)>;
  struct Case {
    std::string_view name;
    Pack pack;
    std::string magic;
    std::size_t packed_len;
    Depack depack;
  };
  const Case cases[] = {
      {"pack_lsd_end", pack_lsd_end, "END!", wide.size(), depack_lsd_end},
      {"pack_lsd_with_magic", [](ByteSpan i) { return pack_lsd_with_magic(i, magic_word("LSD!")); }, "LSD!", wide.size(),
       [](ByteSpan i) { return depack_lsd_with_magic(i, magic_word("LSD!"), 340); }},
      {"pack_jek_data", pack_jek_data, "JEK!", wide.size(), depack_jek_data},
      {"pack_lsd_zero_magic", pack_lsd_zero_magic, std::string(4, '\0'), narrow.size(), depack_lsd_zero_magic},
      {"pack_lsd_sp30", pack_lsd_sp30, "SP30", wide.size(), depack_lsd_sp30},
  };
  for (const Case& c : cases) {
    auto out = c.pack(data);
    ASSERT_TRUE(out) << c.name;
    EXPECT_EQ(out->size(), c.packed_len) << c.name;
    EXPECT_EQ(std::string(out->end() - 4, out->end()), c.magic) << c.name;
    EXPECT_EQ(text(c.depack(*out)), text(data)) << c.name;
    // Every form but "SP30" writes the checksum; "SP30" puts the first stream
    // longword in its place.
    const std::uint32_t check = *bytes_read_be_u32(*out, out->size() - 12);
    std::uint32_t sum = *bytes_read_be_u32(*out, out->size() - 16);
    for (std::size_t pos = 0; pos + 16 < out->size(); pos += 4) sum ^= *bytes_read_be_u32(*out, pos);
    EXPECT_EQ(check, c.magic == "SP30" ? *bytes_read_be_u32(*out, 0) : sum) << c.name;
    // The empty input: the trailer alone, the "SP30" one included.
    auto empty = c.pack({});
    ASSERT_TRUE(empty) << c.name;
    ByteVec want = from_hex("00000001 00000001 00000000 00000000");
    std::copy(c.magic.begin(), c.magic.end(), want.begin() + 12);
    EXPECT_EQ(text(*empty), text(want)) << c.name;
    EXPECT_EQ(text(c.depack(*empty)), "=") << c.name;
  }
}

}  // namespace
}  // namespace vq::pack
