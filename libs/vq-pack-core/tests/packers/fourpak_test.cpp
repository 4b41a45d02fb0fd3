// 4-Packer: the "4PAK" stream and its decoder's failures and bounds, the two
// encoders against the plain search over every distance that they shortcut,
// programs in the relocating layout (their placement run as the two loader
// parts would run it, the parts' stored texts against their sources, and
// packed programs run under Hatari as their originals do), the GEMDOS header
// operations and the version unit behind the registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "vq/pack/option_parser.hpp"
#include "vq/pack/packers/fourpak.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/registry.hpp"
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
using testing::from_hex;
using testing::text;

std::string err(const PackResult<ByteVec>& r) { return r ? text(r) : r.error().debug(); }
std::string same(const ByteVec& b) { return text(PackResult<ByteVec>(b)); }
std::string failed(std::string_view detail) { return PackError(PackFailed{std::string(detail)}).debug(); }
std::string corrupt_at(std::uint64_t at, std::string_view detail) {
  return PackError(CorruptInput{at, std::string(detail)}).debug();
}

std::uint16_t be16(ByteSpan b, std::size_t at) { return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]); }

ByteVec fourpak_container(std::uint32_t unpacked, const ByteVec& stream) {
  ByteVec c = bytes("4PAK");
  c.resize(8, 0);
  testing::put_be32(c, 4, unpacked);
  c.insert(c.end(), stream.begin(), stream.end());
  return c;
}

// Literal runs of the bytes 0, 1, 2, ... (mod 256), `n` of them in all.
ByteVec counting_literals(std::size_t n) {
  ByteVec s;
  for (std::size_t done = 0; done < n;) {
    const std::size_t run = std::min<std::size_t>(127, n - done);
    s.push_back(static_cast<std::uint8_t>(run));
    for (std::size_t i = 0; i < run; ++i) s.push_back(static_cast<std::uint8_t>(done + i));
    done += run;
  }
  return s;
}
ByteVec counting(std::size_t n) {
  ByteVec v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i);
  return v;
}
ByteVec joined(ByteVec a, const ByteVec& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(FourpakDecode, Tokens) {
  ByteVec far = counting(1024);
  far.insert(far.end(), {0, 1, 2});
  ByteVec long_far = counting(1024);
  for (std::size_t i = 0; i < 34; ++i) long_far.push_back(static_cast<std::uint8_t>(i));
  const struct {
    std::string_view name;
    std::uint32_t unpacked;
    ByteVec stream;
    std::string expected;
  } cases[] = {
      {"nothing declared, whatever follows", 0, from_hex("FF FF 7F"), "="},
      {"a literal run and the end", 3, from_hex("03 61 62 63 00"), "=616263"},
      {"no end token: up to the input's end", 3, from_hex("03 61 62 63"), "=616263"},
      // 80 00: v = 0, the copy starts 1024 back and is 3 long.
      {"80 00: 3 bytes from 1024 back", 1027, joined(counting_literals(1024), from_hex("80 00 00")), same(far)},
      // E0 FF: v = 3 * 256 + 255, one back: the last byte repeats.
      {"E0 FF: 3 bytes from 1 back", 4, from_hex("01 78 E0 FF 00"), "=78787878"},
      {"9F: 34 bytes", 1058, joined(counting_literals(1024), from_hex("9F 00 00")), same(long_far)},
      {"distance 2 over a longer copy repeats a pair", 7, from_hex("02 61 62 E2 FE"), "=61626162616261"},
      {"a copy cut where the output is full", 3, from_hex("01 78 FF FF"), "=787878"},
      {"a literal run cut where the output is full", 2, from_hex("03 61 62 63"), "=6162"},
      {"bytes past the output are not read", 1, from_hex("01 71 FF FF 7F"), "=71"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(err(depack_fourpak(fourpak_container(c.unpacked, c.stream), std::nullopt)), c.expected) << c.name;
    EXPECT_EQ(err(depack_fourpak_unlimited(fourpak_container(c.unpacked, c.stream))), c.expected) << c.name;
  }
}

TEST(FourpakDecode, FailuresAndLimits) {
  ByteVec short_run = from_hex("7F");
  short_run.resize(1 + 126, 0x55);
  ByteVec huge = fourpak_container(0xFFFFFFFF, from_hex("01 41 00"));
  const struct {
    std::string_view name;
    ByteVec input;
    std::optional<std::uint64_t> limit;
    std::string expected;
  } cases[] = {
      {"7 bytes", from_hex("3450414B000000"), std::nullopt, PackError(HeaderTooShort{8, 7}).debug()},
      {"another magic", from_hex("34504143 00000001 0141"), std::nullopt, PackError(MagicMismatch{0}).debug()},
      // The run's bytes start at 9.
      {"run of 7F with 126 left", fourpak_container(200, short_run), std::nullopt,
       corrupt_at(9, "unexpected end of literal run in payload")},
      {"a match tag as the last byte", fourpak_container(5, from_hex("01 41 E0")), std::nullopt,
       corrupt_at(11, "unexpected end of match offset in payload")},
      // Distance 2 with one byte written; the tag is at 10.
      {"a copy from before the output", fourpak_container(5, from_hex("01 41 E3 FE")), std::nullopt,
       corrupt_at(10, "match lookback offset out of bounds")},
      {"a copy first", fourpak_container(3, from_hex("E0 FF")), std::nullopt,
       corrupt_at(8, "match lookback offset out of bounds")},
      {"limit below the declared length", fourpak_container(3, from_hex("03 61 62 63")), 2,
       PackError(OutputTooLarge{3, 2}).debug()},
      {"limit at the declared length", fourpak_container(3, from_hex("03 61 62 63")), 3, "=616263"},
      {"the end token before the declared length", fourpak_container(5, from_hex("03 61 62 63 00 01 64")), std::nullopt,
       corrupt_at(12, "4-Packer stream ended before the declared length")},
      {"the input's end before the declared length", fourpak_container(5, from_hex("03 61 62 63")), std::nullopt,
       corrupt_at(12, "4-Packer stream ended before the declared length")},
      {"no stream at all", fourpak_container(1, {}), std::nullopt,
       corrupt_at(8, "4-Packer stream ended before the declared length")},
      {"0xFFFFFFFF declared, no limit", huge, std::nullopt,
       PackError(OutputTooLarge{0xFFFFFFFF, kDefaultDepackLimit}).debug()},
      {"0xFFFFFFFF declared, a limit", huge, 1000, PackError(OutputTooLarge{0xFFFFFFFF, 1000}).debug()},
  };
  for (const auto& c : cases) EXPECT_EQ(err(depack_fourpak(c.input, c.limit)), c.expected) << c.name;
  EXPECT_EQ(err(depack_fourpak_unlimited(huge)), PackError(OutputTooLarge{0xFFFFFFFF, 0x4000000}).debug());
  EXPECT_EQ(err(depack_fourpak_unlimited(fourpak_container(0x4000001, {}))),
            PackError(OutputTooLarge{0x4000001, 0x4000000}).debug());
}

// The container encoder as its rules are written: every distance from the
// nearest, the first of the longest taken.
ByteVec reference_container(ByteSpan in) {
  ByteVec out = fourpak_container(static_cast<std::uint32_t>(in.size()), {});
  std::size_t pending = 0;
  const auto flush = [&](std::size_t to) {
    while (pending < to) {
      const std::size_t run = std::min<std::size_t>(127, to - pending);
      out.push_back(static_cast<std::uint8_t>(run));
      out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(pending),
                 in.begin() + static_cast<std::ptrdiff_t>(pending + run));
      pending += run;
    }
  };
  for (std::size_t i = 0; i < in.size();) {
    std::size_t best = 0, best_j = 0;
    for (std::size_t j = 1; i > 0 && j <= std::min<std::size_t>(i, 1024); ++j) {
      std::size_t len = 0;
      while (len < 34 && i + len < in.size() && in[i + len] == in[i + len - j]) ++len;
      if (len >= 3 && len > best) {
        best = len;
        best_j = j;
        if (len == 34) break;
      }
    }
    if (best == 0) {
      ++i;
      if (i - pending == 127) flush(i);
      continue;
    }
    flush(i);
    out.push_back(static_cast<std::uint8_t>(0x80 + (((1024 - best_j) >> 3) & 0x60) + (best - 3)));
    out.push_back(static_cast<std::uint8_t>((1024 - best_j) & 0xFF));
    i += best;
    pending = i;
  }
  flush(in.size());
  out.push_back(0);
  return out;
}

// The relocating layout's body encoder as its rules are written, with its
// margin and the stream's length before the end token.
FourpakBody reference_body(ByteSpan b) {
  const std::int64_t s = static_cast<std::int64_t>(b.size());
  FourpakBody r{{}, -10, 0};
  std::int64_t p = 0, q = 0, w = 0;
  const auto run = [&] {
    if (p == q) return;
    r.stream.push_back(static_cast<std::uint8_t>(p - q));
    r.stream.insert(r.stream.end(), b.begin() + q, b.begin() + p);
  };
  while (p < s) {
    std::int64_t best = 2, best_z = 0;
    for (std::int64_t z = 1; z <= std::min<std::int64_t>(p, 1024); ++z) {
      if (b[static_cast<std::size_t>(p - z)] != b[static_cast<std::size_t>(p)]) continue;
      const std::int64_t cap = std::min({z, std::min(w + 2048, s) - p, std::int64_t{34}});
      if (cap <= best) break;
      std::int64_t len = 0;
      while (len < cap && b[static_cast<std::size_t>(p + len)] == b[static_cast<std::size_t>(p + len - z)]) ++len;
      if (len > best) {
        best = len;
        best_z = z;
      }
    }
    if (best >= 3) {
      run();
      r.stream.push_back(static_cast<std::uint8_t>(0x80 + (((1024 - best_z) >> 3) & 0x60) + (best - 3)));
      r.stream.push_back(static_cast<std::uint8_t>((1024 - best_z) & 0xFF));
      p += best;
      q = p;
    } else {
      if (p - q == 127) {
        run();
        q = p;
      }
      ++p;
    }
    if (p >= w + 1024 || p == s) {
      r.margin = std::max(r.margin, std::min(s, w + 1024) - static_cast<std::int64_t>(r.stream.size()) - (p - q) - 1);
      w += 1024;
    }
  }
  run();
  if (s > 0) r.margin = std::max(r.margin, s - static_cast<std::int64_t>(r.stream.size()) - 1);
  r.tokens_len = r.stream.size();
  r.stream.push_back(0);
  if (r.tokens_len % 2 == 0) r.stream.push_back(0);
  return r;
}

std::vector<std::pair<std::string, ByteVec>> search_inputs(const ByteVec& corpus) {
  ByteVec runs;
  for (int i = 0; i < 60; ++i) runs.insert(runs.end(), static_cast<std::size_t>(3 + 29 * (i % 5)),
                                            static_cast<std::uint8_t>('z' - i % 3));
  ByteVec periodic;
  for (std::size_t i = 0; i < 9000; ++i) periodic.push_back(static_cast<std::uint8_t>("abcab"[i % 5]));
  return {
      {"zeros", ByteVec(5000, 0)},
      {"four values", testing::random_bytes(8000, 4, 3)},
      {"random bytes", testing::random_bytes(5000, 256, 4)},
      {"copies with changes", testing::mutated_copies(9000)},
      {"corpus text", ByteVec(corpus.begin(), corpus.begin() + std::min<std::size_t>(corpus.size(), 12000))},
      {"runs", runs},
      {"period 5", periodic},
      {"two bytes", bytes("ab")},
      {"one byte", bytes("a")},
      {"empty", {}},
  };
}

TEST(FourpakPack, FastSearchesGiveTheReferenceTokens) {
  VQ_LOAD_CORPUS(corpus, "packed/test_C1.raw");
  for (const auto& [name, input] : search_inputs(corpus)) {
    EXPECT_EQ(err(pack_fourpak(input)), same(reference_container(input))) << name;
    const FourpakBody fast = encode_fourpak_body(input);
    const FourpakBody ref = reference_body(input);
    EXPECT_EQ(same(fast.stream), same(ref.stream)) << name;
    EXPECT_EQ(fast.margin, ref.margin) << name;
    EXPECT_EQ(fast.tokens_len, ref.tokens_len) << name;
  }
}

TEST(FourpakPack, ContainerTokens) {
  // 300 bytes in which no three bytes repeat.
  const ByteVec distinct = testing::random_bytes(300, 256, 97);
  for (std::size_t i = 0; i + 3 <= distinct.size(); ++i) {
    for (std::size_t k = i + 1; k + 3 <= distinct.size(); ++k) {
      ASSERT_FALSE(std::equal(distinct.begin() + i, distinct.begin() + i + 3, distinct.begin() + k)) << i << " " << k;
    }
  }
  ByteVec runs = {127};
  runs.insert(runs.end(), distinct.begin(), distinct.begin() + 127);
  runs.push_back(127);
  runs.insert(runs.end(), distinct.begin() + 127, distinct.begin() + 254);
  runs.push_back(46);
  runs.insert(runs.end(), distinct.begin() + 254, distinct.end());
  runs.push_back(0);
  const struct {
    std::string_view name;
    ByteVec input;
    std::string expected;
  } cases[] = {
      {"empty", {}, "=3450414B0000000000"},
      {"one byte", bytes("Q"), "=3450414B000000010151" "00"},
      {"300 bytes without repeats", distinct, same(fourpak_container(300, runs))},
      // A literal, then 34 and 5 bytes at distance 1.
      {"40 equal bytes", ByteVec(40, 'x'), "=3450414B00000028" "0178" "FFFF" "E2FF" "00"},
  };
  for (const auto& c : cases) EXPECT_EQ(err(pack_fourpak(c.input)), c.expected) << c.name;
}

TEST(FourpakPack, RoundTrips) {
  VQ_LOAD_CORPUS(corpus, "packed/test_C1.raw");
  const struct {
    std::string_view name;
    ByteVec input;
  } cases[] = {
      {"test_C1.raw", corpus},
      {"zeros", ByteVec(70000, 0)},
      {"random bytes", testing::random_bytes(20000, 256, 5)},
      {"copies with changes", testing::mutated_copies(30000)},
      {"one byte", ByteVec{0x42}},
      {"empty", {}},
  };
  for (const auto& c : cases) {
    const auto packed = pack_fourpak(c.input);
    ASSERT_TRUE(packed) << c.name;
    EXPECT_EQ(be32_at(*packed, 4), c.input.size()) << c.name;
    EXPECT_EQ(err(depack_fourpak(*packed, c.input.size())), same(c.input)) << c.name;
    EXPECT_EQ(err(unpack_with_format(*packed, "fourpak", UnpackSettings{})), same(c.input)) << c.name;
    EXPECT_EQ(err(unpack_with_format(*packed, std::nullopt, UnpackSettings{})), same(c.input)) << c.name;
  }
  EXPECT_LT(pack_fourpak(corpus)->size(), corpus.size() * 3 / 4);
}

TEST(FourpakBody, StreamEnds) {
  // The search at distance 1 ends at once: a run stays literal.
  EXPECT_EQ(same(encode_fourpak_body(ByteVec(40, 'x')).stream), same(joined(joined({40}, ByteVec(40, 'x')), {0})));
  // X = 41 above and X = 3 here are odd: one 0x00; X = 4 is even: two.
  EXPECT_EQ(same(encode_fourpak_body(bytes("ab")).stream), "=02616200");
  EXPECT_EQ(same(encode_fourpak_body(bytes("abc")).stream), "=036162630000");
  EXPECT_EQ(same(encode_fourpak_body(bytes("abcabcabc")).stream), "=03616263" "E0FD" "E0FD" "0000");
  EXPECT_EQ(same(encode_fourpak_body({}).stream), "=0000");
  EXPECT_EQ(encode_fourpak_body({}).margin, -10);
  // A copy never overlaps its source: "ab" repeated offers copies of two
  // bytes at most, too short for a token.
  const FourpakBody pairs = encode_fourpak_body(bytes("abababababab"));
  EXPECT_EQ(same(pairs.stream), "=0C616261626162616261626162" "00");
}

// --- Programs in the relocating layout -----------------------------------

// A program: the header, TEXT and DATA as given, then the relocation stream.
ByteVec fourpak_program(std::uint32_t text_len, std::uint32_t data_len, std::uint32_t bss, const ByteVec& segments,
                        const ByteVec& relocations) {
  ByteVec p(28, 0);
  p[0] = 0x60;
  p[1] = 0x1A;
  testing::put_be32(p, 2, text_len);
  testing::put_be32(p, 6, data_len);
  testing::put_be32(p, 10, bss);
  p.insert(p.end(), segments.begin(), segments.end());
  p.insert(p.end(), relocations.begin(), relocations.end());
  return p;
}

// The packed program run as the two loader parts run it, at TEXT address
// 0 (so the relocated fields read as TEXT offsets): the relocator's move,
// then the unpacker's decode in the same memory, where no byte may be
// written over one not read yet. Returns what the unpacker leaves at TEXT,
// or what went wrong.
struct LayoutRun {
  std::string fault;
  ByteVec body;
};

LayoutRun run_layout(ByteSpan packed, const PrgHeader& inner) {
  LayoutRun r;
  const auto relocator = fourpak_relocator();
  const auto unpacker = fourpak_unpacker();
  if (!relocator || !unpacker) return {"no loader parts", {}};
  const std::uint32_t text_len = be32_at(packed, 2);
  const std::uint32_t bss = be32_at(packed, 10);
  if (packed.size() != 28 + std::uint64_t{text_len} + 7) return {"file length", {}};
  if (ByteVec(packed.end() - 7, packed.end()) != from_hex("00000002 06 1A 00")) return {"relocation table", {}};
  for (std::size_t i = 6; i < 28; ++i) {
    if (packed[i] != 0 && (i < 10 || i >= 14)) return {"header field", {}};
  }
  ByteVec mem(std::uint64_t{text_len} + bss, 0);
  std::copy(packed.begin() + 28, packed.begin() + 28 + text_len, mem.begin());
  // The relocator's code, but for its fields.
  for (std::size_t i = 0; i < 38; ++i) {
    const bool field = (i >= 2 && i < 6) || (i >= 8 && i < 12) || (i >= 14 && i < 16) || (i >= 18 && i < 20) ||
                       (i >= 30 && i < 32) || (i >= 34);
    if (!field && mem[i] != (*relocator)[i]) return {fmt::format("relocator byte {}", i), {}};
  }
  std::uint64_t a0 = be32_at(mem, 2);
  std::uint64_t a1 = be32_at(mem, 8);
  if (a0 != text_len) return {"source end", {}};
  if (a1 > mem.size() || a1 % 2 != 0) return {"destination end", {}};
  const std::uint64_t longs = std::uint64_t{be16(mem, 14)} * 65536 + be16(mem, 18) + 1;
  const std::uint16_t last = be16(mem, 30);
  if (last != 0x3320 && last != 0x4E71) return {"last word", {}};
  const std::uint64_t moved = longs * 4 + (last == 0x3320 ? 2 : 0);
  if (moved != text_len - 38) return {fmt::format("moves {} bytes of {}", moved, text_len - 38), {}};
  if (a1 < a0) return {"moves down", {}};
  for (std::uint64_t i = 0; i < longs; ++i) {
    a0 -= 4;
    a1 -= 4;
    std::copy_n(mem.begin() + static_cast<std::ptrdiff_t>(a0), 4, mem.begin() + static_cast<std::ptrdiff_t>(a1));
  }
  if (last == 0x3320) {
    a0 -= 2;
    a1 -= 2;
    std::copy_n(mem.begin() + static_cast<std::ptrdiff_t>(a0), 2, mem.begin() + static_cast<std::ptrdiff_t>(a1));
  }
  const std::uint64_t u = be32_at(mem, 34);
  if (u + 170 != be32_at(mem, 8)) return {"jump target", {}};
  for (std::size_t i = 0; i < 170; ++i) {
    const bool field = (i >= 64 && i < 68) || (i >= 78 && i < 82) || (i >= 92 && i < 96) || (i >= 144 && i < 146) ||
                       (i >= 148 && i < 150);
    if (!field && mem[u + i] != (*unpacker)[i]) return {fmt::format("unpacker byte {}", i), {}};
  }
  if (be32_at(mem, u + 64) != inner.text_len || be32_at(mem, u + 78) != inner.data_len ||
      be32_at(mem, u + 92) != inner.bss_len) {
    return {"lengths", {}};
  }
  // The decode, a1 at the moved stream, the output from TEXT's start.
  std::uint64_t in = a1;
  std::uint64_t out = 0;
  for (;;) {
    if (in >= u) return {"stream runs into the unpacker", {}};
    const std::uint8_t t = mem[in++];
    if (t == 0) break;
    if (t < 0x80) {
      for (unsigned k = 0; k < t; ++k) {
        const std::uint8_t b = mem[in++];
        if (out >= in) return {fmt::format("literal written at {} over the unread {}", out, in), {}};
        mem[out++] = b;
      }
      continue;
    }
    const std::uint64_t distance = 1024 - ((t >> 5 & 3u) * 256 + mem[in++]);
    if (distance > out) return {"copy from before TEXT", {}};
    for (unsigned k = 0; k < (t & 0x1Fu) + 3; ++k, ++out) {
      if (out >= in) return {fmt::format("copy written at {} over the unread {}", out, in), {}};
      mem[out] = mem[out - distance];
    }
  }
  r.body.assign(mem.begin(), mem.begin() + static_cast<std::ptrdiff_t>(out));
  // The end of DATA through the displacement at 144, the clearing from
  // there to the end of the moved block, and room for the program's BSS.
  const std::uint64_t data_end = std::uint64_t{inner.text_len} + inner.data_len;
  const auto disp = static_cast<std::int16_t>(be16(mem, u + 144));
  if (static_cast<std::int64_t>(u) + 144 + disp != static_cast<std::int64_t>(data_end)) return {"DATA's end", {}};
  const std::uint64_t cleared_to = data_end + 2 * (std::uint64_t{be16(mem, u + 148)} + 1);
  if (cleared_to < u + 170 || cleared_to > mem.size()) return {fmt::format("clears to {}", cleared_to), {}};
  if (mem.size() < data_end + inner.bss_len) return {"BSS room", {}};
  return r;
}

TEST(FourpakProgram, LayoutRunsOnCorpusPrograms) {
  VQ_LOAD_CORPUS(corpus, "packed/test_C1.raw");
  struct Input {
    std::string name;
    ByteVec program;
    bool real = false;  // an emulator test's program, which the layout may refuse
  };
  std::vector<Input> inputs;
  for (auto& [name, bytes] : search_inputs(corpus)) {
    if (bytes.size() % 2 != 0) bytes.push_back(0);
    inputs.push_back({name, fourpak_program(static_cast<std::uint32_t>(bytes.size()), 0, 100, bytes, ByteVec(4, 0))});
  }
  inputs.push_back({"no relocation stream", fourpak_program(4, 0, 0, bytes("\x4e\x75\x4e\x71"), {})});
  inputs.push_back({"relocated", fourpak_program(12, 4, 8, ByteVec(16, 0x11), from_hex("00000004 08 01 00"))});
  inputs.push_back({"big zeros", fourpak_program(120000, 0, 0, ByteVec(120000, 0), ByteVec(4, 0))});
  // The emulator tests' programs, their program flags cleared as the layout
  // wants them.
  for (auto& prog : testing::hatari_test_programs()) {
    std::fill(prog.bytes.begin() + 22, prog.bytes.begin() + 26, 0);
    inputs.push_back({prog.name, prog.bytes, true});
  }
  std::vector<std::string> refused;  // sorted below: the folder walk has no order
  std::size_t real = 0;
  bool seen_word = false;
  bool seen_no_word = false;
  for (const auto& [name, input, is_real] : inputs) {
    const auto packed = pack_fourpak_original_prg(input);
    real += is_real ? 1 : 0;
    if (!packed && is_real) {
      refused.push_back(fmt::format("{}: {}", name, packed.error().debug()));
      continue;
    }
    ASSERT_TRUE(packed) << name << ": " << packed.error().debug();
    const auto header = parse_prg_header(input);
    ASSERT_TRUE(header);
    const LayoutRun run = run_layout(*packed, *header);
    EXPECT_EQ(run.fault, "") << name;
    EXPECT_EQ(same(run.body), same(ByteVec(input.begin() + 28, input.end()))) << name;
    EXPECT_EQ(err(depack_fourpak_original_prg(*packed, std::nullopt)), same(input)) << name;
    // The relocator's last word moves only when P is a multiple of 4.
    const std::uint64_t p = be32_at(*packed, 2) - 208;
    EXPECT_EQ(be16(*packed, 28 + 30), p % 4 == 0 ? 0x3320 : 0x4E71) << name;
    (p % 4 == 0 ? seen_word : seen_no_word) = true;
  }
  EXPECT_TRUE(seen_word && seen_no_word);
  // The two with symbol tables are refused; the other 16 run.
  EXPECT_EQ(real, 18u);
  const std::string fields = failed("original Fourpak requires zero symbols/reserved/flags/absolute fields");
  std::sort(refused.begin(), refused.end());
  EXPECT_EQ(fmt::format("{}", fmt::join(refused, "; ")),
            fmt::format("blitemu.ttp: {}; int_test.tos: {}", fields, fields));
}

TEST(FourpakProgram, Refusals) {
  const ByteVec segments(8, 0x4E);
  const auto with = [&](std::size_t at, std::uint8_t value) {
    ByteVec p = fourpak_program(8, 0, 0, segments, ByteVec(4, 0));
    p[at] = value;
    return p;
  };
  ByteVec symbols = fourpak_program(8, 0, 0, segments, {});
  testing::put_be32(symbols, 14, 2);
  symbols.insert(symbols.end(), {'V', 'Q', 0, 0, 0, 0});
  const std::string fields = failed("original Fourpak requires zero symbols/reserved/flags/absolute fields");
  const std::string marker = failed("original Fourpak relocation table requires a 0x00 end marker");
  const struct {
    std::string_view name;
    ByteVec input;
    std::string expected;  // empty: packed
  } cases[] = {
      {"a symbol table", symbols, fields},
      {"reserved set", with(21, 1), fields},
      {"program flags set", with(25, 1), fields},
      {"absflag set", with(27, 1), fields},
      {"00000010 without an end byte", fourpak_program(8, 0, 0, segments, from_hex("00000010")), marker},
      {"an offset and bytes, none of them 0", fourpak_program(8, 0, 0, segments, from_hex("00000004 02")), marker},
      {"three bytes of stream", fourpak_program(8, 0, 0, segments, from_hex("000000")), marker},
      {"00000000", fourpak_program(8, 0, 0, segments, from_hex("00000000")), ""},
      {"no relocation stream", fourpak_program(8, 0, 0, segments, {}), ""},
      {"an offset and its end byte", fourpak_program(8, 0, 0, segments, from_hex("00000004 00")), ""},
      {"an offset past TEXT + DATA", fourpak_program(8, 0, 0, segments, from_hex("00000006 00")),
       failed("initial relocation offset out of bounds")},
      {"odd TEXT + DATA", fourpak_program(7, 0, 0, ByteVec(7, 0x4E), ByteVec(4, 0)),
       failed("original Fourpak requires an even TEXT + DATA length")},
      {"a text, no program", bytes("not a program, but long enough to be one"),
       parse_prg(bytes("not a program, but long enough to be one")).error().debug()},
      {"27 bytes", ByteVec(27, 0), parse_prg(ByteVec(27, 0)).error().debug()},
      {"TEXT past the file", fourpak_program(100, 0, 0, segments, {}),
       parse_prg(fourpak_program(100, 0, 0, segments, {})).error().debug()},
  };
  for (const auto& c : cases) {
    const auto packed = pack_fourpak_original_prg(c.input);
    if (c.expected.empty()) {
      ASSERT_TRUE(packed) << c.name << ": " << packed.error().debug();
      EXPECT_EQ(run_layout(*packed, *parse_prg_header(c.input)).fault, "") << c.name;
    } else {
      EXPECT_EQ(err(packed), c.expected) << c.name;
    }
  }
  // The unpacker reaches the end of DATA through a 16-bit displacement
  // from its own place, above the stream, which lies above the relocation
  // table: a table of 40,000 bytes puts DATA's end out of its reach.
  ByteVec table = from_hex("00000002");
  table.insert(table.end(), 39997, 2);
  table.push_back(0);
  const auto far = pack_fourpak_original_prg(fourpak_program(80000, 0, 0, ByteVec(80000, 0), table));
  EXPECT_EQ(far ? "packed" : far.error().debug(), failed("original Fourpak placement exceeds supported bounds"));
  // Large bodies that pack well and badly: zeros stay literal in this
  // layout (the search at distance 1 ends it), a repeated block packs to a
  // few bytes in a hundred.
  ByteVec repeated;
  const ByteVec block = testing::random_bytes(100, 256, 8);
  while (repeated.size() < 120000) repeated.insert(repeated.end(), block.begin(), block.end());
  ByteVec zeros(120000, 0);
  for (const ByteVec* body : {&repeated, &zeros}) {
    const ByteVec input = fourpak_program(static_cast<std::uint32_t>(body->size()), 0, 0, *body, from_hex("00000000"));
    const auto packed = pack_fourpak_original_prg(input);
    ASSERT_TRUE(packed) << packed.error().debug();
    EXPECT_EQ(run_layout(*packed, *parse_prg_header(input)).fault, "");
  }
}

// The emulator tests' programs that the layout takes (program flags 0, no
// symbols) and the two it refuses; the placement of each: A and B2, the
// unpacker at TEXT + A + B2 (field 34), the moved block's end E (field 8)
// and the BSS length J (header).
TEST(FourpakProgram, PlacementOfRealPrograms) {
  const struct {
    std::string_view path;
    std::uint32_t a, b2, e, j;  // all 0: refused
  } cases[] = {
      {"hatari-tests/buserror/buserr_b.prg", 1024, 650, 1844, 1496},
      {"hatari-tests/cycles/cyccheck.prg", 1024, 1334, 2528, 1416},
      {"hatari-tests/mem_end/scr_end.prg", 1024, 142, 1336, 1288},
      {"hatari-tests/screen/flixfull.prg", 1024, 2600, 3794, 64896},
      {"hatari-tests/xbios/xbiostst.prg", 1024, 268, 1462, 1334},
      {"hatari-tests/blitter/blitemu.ttp", 0, 0, 0, 0},
      {"hatari-tests/autostart/4s_sleep.prg", 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    VQ_LOAD_CORPUS(input, std::string(c.path));
    const auto packed = pack_fourpak_original_prg(input);
    if (c.b2 == 0) {
      EXPECT_EQ(err(packed), failed("original Fourpak requires zero symbols/reserved/flags/absolute fields")) << c.path;
      continue;
    }
    ASSERT_TRUE(packed) << c.path << ": " << packed.error().debug();
    const std::uint32_t unpacker_at = be32_at(*packed, 28 + 34);
    EXPECT_EQ(fmt::format("A {} B2 {} E {} J {}", unpacker_at - c.b2, c.b2, be32_at(*packed, 28 + 8),
                          be32_at(*packed, 10)),
              fmt::format("A {} B2 {} E {} J {}", c.a, c.b2, c.e, c.j))
        << c.path;
    EXPECT_EQ(c.b2, (input.size() - 27) & ~std::size_t{1}) << c.path;
    EXPECT_EQ(run_layout(*packed, *parse_prg_header(input)).fault, "") << c.path;
  }
}

TEST(FourpakLoader, StoredTextsAreTheirSourcesAssembled) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  const auto dir = ::vq::testing::source_dir() / "libs/vq-pack-core/src/packers/fourpak/loaders";
  const struct {
    std::string name;
    std::size_t size;
    PackResult<ByteVec> stored;
  } parts[] = {{"relocator", 38, fourpak_relocator()},
               {"unpacker", 170, fourpak_unpacker()},
               {"loader", 296, fourpak_prg_stub()}};
  EXPECT_EQ(hatari_testing::loader_source_count(dir), std::size(parts)) << "a loader source without its row here";
  for (const auto& part : parts) {
    const auto assembled = hatari_testing::assemble_loader_source(scratch, dir / (part.name + ".s"));
    ASSERT_TRUE(assembled);
    EXPECT_EQ(assembled->size(), part.size) << part.name;
    ASSERT_TRUE(part.stored) << part.stored.error().debug();
    EXPECT_EQ(same(*assembled), same(*part.stored)) << part.name << ": run scripts/build-loaders after changing it";
  }
  // What the 4-Packer's own programs are recognised by: the relocator's
  // moves of a0 and a1, its copy loop and its jump; the unpacker's entry.
  const ByteVec r = *fourpak_relocator();
  EXPECT_EQ(same(ByteVec(r.begin(), r.begin() + 2)), "=207C");
  EXPECT_EQ(same(ByteVec(r.begin() + 6, r.begin() + 8)), "=227C");
  EXPECT_EQ(same(ByteVec(r.begin() + 20, r.begin() + 30)), "=232051C9FFFC51C8FFF8");
  EXPECT_EQ(same(ByteVec(r.begin() + 32, r.begin() + 34)), "=4EF9");
  const ByteVec u = *fourpak_unpacker();
  EXPECT_EQ(same(ByteVec(u.begin(), u.begin() + 12)), "=266F000447EB0100204B6020");
  for (const std::size_t at : {62u, 76u, 90u}) EXPECT_EQ(same(ByteVec(u.begin() + at, u.begin() + at + 2)), "=203C");
}

TEST(FourpakHeader, BytesAndFileSpan) {
  PrgHeader h;
  h.text_len = 0x01020304;
  h.data_len = 0x05060708;
  h.bss_len = 0x090A0B0C;
  h.sym_len = 0x0D0E0F10;
  h.reserved = 0x11121314;
  h.prgflags = 0x15161718;
  h.absflag = 0x191A;
  const ByteVec b = prg_header_to_vec(prg_header_bytes(h));
  EXPECT_EQ(same(b), "=601A0102030405060708090A0B0C0D0E0F101112131415161718191A");
  EXPECT_EQ(parse_prg_header(b).value(), h);
  const std::string overflow = failed("PRG segment lengths exceed the address space");
  const struct {
    std::uint32_t text, data, sym;
    std::string expected;
  } cases[] = {
      {1, 2, 3, "34"},
      {0, 0, 0, "28"},
      {0xFFFFFFFF, 1, 0, overflow},
      {0xFFFFFFF0, 0, 0x10, overflow},
      {0xFFFFFFE0, 3, 0, "4294967295"},
      {0xFFFFFFE0, 0, 4, overflow},
  };
  for (const auto& c : cases) {
    PrgHeader k;
    k.text_len = c.text;
    k.data_len = c.data;
    k.sym_len = c.sym;
    const auto span = prg_file_span(k);
    EXPECT_EQ(span ? std::to_string(*span) : span.error().debug(), c.expected) << c.text << " " << c.data;
  }
}

TEST(FourpakVersion, IdentifyDetectAndDepack) {
  const auto& version = *find_version(*find_packer_family("fourpak"), "1_0");
  const ByteVec data = bytes("four packer four packer four packer");
  const ByteVec c = *pack_fourpak(data);
  const auto meta = version.identify(c);
  EXPECT_EQ(testing::meta_text(meta), fmt::format("1_0 packed {} unpacked {} header 8", c.size() - 8, data.size()));
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->packer_metadata, PackerMetadata(FourpakMetadata{static_cast<std::uint32_t>(data.size())}));
  EXPECT_EQ(meta->family, "fourpak");
  EXPECT_EQ(meta->codec, "fourpak");
  EXPECT_EQ(meta->input_len, c.size());
  EXPECT_EQ(testing::meta_text(identify_fourpak(ByteSpan(c).first(5))), PackError(HeaderTooShort{8, 5}).debug());
  EXPECT_EQ(testing::meta_text(identify_fourpak(data)), PackError(MagicMismatch{0}).debug());
  EXPECT_TRUE(has_fourpak_magic(bytes("4PAK")));
  EXPECT_FALSE(has_fourpak_magic(bytes("4PA")));
  EXPECT_FALSE(has_fourpak_magic(bytes("4pak1234")));
  EXPECT_EQ(testing::hits_text(detect_fourpak(c)), "fourpak@1_0 0 0");
  EXPECT_EQ(testing::hits_text(detect_fourpak(data)), "");
  EXPECT_EQ(err(version.depack(c)), same(data));
  EXPECT_EQ(err(version.depack_limited(c, data.size())), same(data));
  EXPECT_EQ(err(version.depack_limited(c, data.size() - 1)),
            PackError(OutputTooLarge{data.size(), data.size() - 1}).debug());
  ByteVec huge = c;
  testing::put_be32(huge, 4, 0xFFFFFFFF);
  EXPECT_EQ(err(version.depack(huge)), PackError(OutputTooLarge{0xFFFFFFFF, kDefaultDepackLimit}).debug());
  EXPECT_EQ(err(unpack_with_format(huge, "fourpak", UnpackSettings{})),
            PackError(OutputTooLarge{0xFFFFFFFF, kDefaultDepackLimit}).debug());
  EXPECT_EQ(err(unpack_with_format(huge, std::nullopt, UnpackSettings{})),
            PackError(OutputTooLarge{0xFFFFFFFF, kDefaultDepackLimit}).debug());
  // A stream that ends before the declared length: the entry does not
  // return the part it got.
  ByteVec longer = c;
  testing::put_be32(longer, 4, static_cast<std::uint32_t>(data.size() + 1));
  for (const auto& format : {std::optional<std::string_view>("fourpak"), std::optional<std::string_view>()}) {
    EXPECT_EQ(err(unpack_with_format(longer, format, UnpackSettings{})),
              corrupt_at(c.size() - 1, "4-Packer stream ended before the declared length"));
  }
}

TEST(FourpakVersion, PackSettings) {
  const ByteVec data = testing::mutated_copies(3000);
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  ByteVec prog = minimal;
  std::fill(prog.begin() + 22, prog.begin() + 26, 0);
  const auto with = [](PackOptions o, bool optimal = false) { return PackSettings{std::nullopt, o, optimal}; };
  const std::string container = text(pack_fourpak(data));
  const std::string original = text(pack_fourpak_original_prg(prog));
  ASSERT_EQ(original.front(), '=');
  const std::string stub_based = text(pack_fourpak_prg(prog));
  ASSERT_EQ(stub_based.front(), '=');
  const std::string no_program =
      PackError(InvalidOptions{"fourpak", "PRG pack requires a GEMDOS executable input"}).debug();
  const struct {
    std::string_view name;
    ByteVec input;
    PackSettings settings;
    std::string result;
  } cases[] = {
      {"defaults", data, {}, container},
      {"own data", data, with(FourpakOptions{PackMode::data, false}), container},
      {"own prg, original", prog, with(FourpakOptions{PackMode::prg, true}), original},
      {"own data, original", prog, with(FourpakOptions{PackMode::data, true}),
       PackError(InvalidOptions{"fourpak", "original packaging requires mode=prg"}).debug()},
      {"own prg", prog, with(FourpakOptions{PackMode::prg, false}), stub_based},
      {"other family's prg", prog, with(RncOptions{PackMode::prg}), stub_based},
      {"own prg of no program", data, with(FourpakOptions{PackMode::prg, false}), no_program},
      {"optimal", data, with(PackOptions{}, true),
       PackError(InvalidOptions{"1_0", "optimal parsing is not supported for this codec / mode"}).debug()},
  };
  for (const auto& c : cases) EXPECT_EQ(err(pack_with_format("fourpak", c.input, c.settings)), c.result) << c.name;
  EXPECT_EQ(err(pack_with_format("fourpak", data, PackSettings{5999, PackOptions{}, false})),
            PackError(OutputTooLarge{6000, 5999}).debug());
  // Options as the parser gives them reach the encoders.
  const struct {
    std::vector<std::string_view> entries;
    std::string result;
  } parsed[] = {
      {{"mode=exe", "original=1"}, original},
      {{"mode=prg", "original=true"}, original},
      {{"mode=dat"}, text(pack_fourpak(prog))},
      {{"mode=data", "original=0"}, text(pack_fourpak(prog))},
      {{"original=true"}, PackError(InvalidOptions{"fourpak", "original packaging requires mode=prg"}).debug()},
      {{"original=yes"}, PackError(InvalidOptions{"fourpak", "original must be true or false"}).debug()},
  };
  for (const auto& p : parsed) {
    const auto settings = parse_options_for_format("fourpak", p.entries);
    const std::string got = settings ? err(pack_with_format("fourpak", prog, *settings)) : settings.error().debug();
    EXPECT_EQ(got, p.result) << p.entries.back();
  }
  const auto r = testing::round_trip("fourpak", data, data);
  EXPECT_TRUE(r.error.empty() && r.same) << r.error;
}

// Programs in the relocating layout are recognised by the loader parts'
// fixed bytes, and every road unpacks them: the decoder needs no declared
// length, so only the limit bounds it.
TEST(FourpakVersion, RelocatingLayoutPrograms) {
  VQ_LOAD_CORPUS(scr_end, "hatari-tests/mem_end/scr_end.prg");
  const auto packed = pack_fourpak_original_prg(scr_end);
  ASSERT_TRUE(packed) << packed.error().debug();
  EXPECT_TRUE(is_fourpak_original_prg(*packed));
  EXPECT_EQ(testing::hits_text(detect_fourpak(*packed)), "fourpak@1_0 0 0");
  const auto& version = *find_version(*find_packer_family("fourpak"), "1_0");
  const std::uint64_t decoder_at = packed->size() - 7 - 170;
  const auto meta = version.identify(*packed);
  EXPECT_EQ(testing::meta_text(meta), fmt::format("1_0 packed {} unpacked 0 header 66 prg", decoder_at - 66));
  ASSERT_TRUE(meta);
  EXPECT_FALSE(meta->unpacked_len.has_value());
  EXPECT_EQ(meta->packer_metadata, PackerMetadata{});
  EXPECT_EQ(meta->input_len, packed->size());
  EXPECT_EQ(testing::meta_text(identify_fourpak_original(*packed)), testing::meta_text(meta));
  const std::string whole = same(scr_end);
  EXPECT_EQ(err(version.depack(*packed)), whole);
  EXPECT_EQ(err(version.depack_limited(*packed, scr_end.size())), whole);
  EXPECT_EQ(err(version.depack_limited(*packed, scr_end.size() - 1)),
            PackError(OutputTooLarge{scr_end.size(), scr_end.size() - 1}).debug());
  EXPECT_EQ(err(unpack_with_format(*packed, "fourpak", UnpackSettings{})), whole);
  EXPECT_EQ(err(unpack_with_format(*packed, std::nullopt, UnpackSettings{})), whole);
  ByteVec loop = *packed;
  loop[28 + 22] ^= 1;
  ByteVec entry = *packed;
  entry[decoder_at + 11] ^= 1;
  ByteVec short_text = *packed;
  testing::put_be32(short_text, 2, 208);
  ByteVec past = *packed;
  testing::put_be32(past, 2, be32_at(past, 2) + 8);
  const struct {
    std::string_view name;
    ByteVec input;
    bool decoder;  // the unpacker's entry is still found
  } others[] = {{"the unpacked program", scr_end, false},
                {"a container", *pack_fourpak(scr_end), false},
                {"the copy loop changed", loop, true},
                {"the unpacker's entry changed", entry, false},
                {"TEXT of 208 bytes", short_text, false},
                {"TEXT past the file", past, false}};
  for (const auto& o : others) {
    EXPECT_FALSE(is_fourpak_original_prg(o.input)) << o.name;
    const auto parsed = parse_fourpak_original(o.input);
    EXPECT_EQ(parsed ? "parsed" : parsed.error().debug(), PackError(UnknownFormat{}).debug()) << o.name;
    const auto [found, at] = has_fourpak_original_decoder(o.input);
    EXPECT_EQ(found, o.decoder) << o.name;
    EXPECT_EQ(at, o.decoder ? decoder_at : 0) << o.name;
  }
  EXPECT_EQ(has_fourpak_original_decoder(*packed), std::make_pair(true, decoder_at));
}

// A program in the relocating layout around a hand-made body: the loader
// parts as stored, with only the unpacker's three lengths filled in.
ByteVec original_prg(const ByteVec& body, std::uint32_t text_len, std::uint32_t data_len = 0, std::uint32_t bss = 0) {
  ByteVec p = fourpak_program(static_cast<std::uint32_t>(208 + body.size()), 0, 0, {}, {});
  const ByteVec relocator = *fourpak_relocator();
  ByteVec unpacker = *fourpak_unpacker();
  testing::put_be32(unpacker, 64, text_len);
  testing::put_be32(unpacker, 78, data_len);
  testing::put_be32(unpacker, 92, bss);
  for (const ByteVec* part : {&relocator, &body, static_cast<const ByteVec*>(&unpacker)}) {
    p.insert(p.end(), part->begin(), part->end());
  }
  return p;
}

TEST(FourpakOriginal, BodyItems) {
  const std::string terminator = "missing terminator or unexpected original Fourpak padding";
  const std::string precedes = "original Fourpak match precedes body";
  const std::string reloc_end = "original Fourpak relocation table missing 0x00 end marker";
  const ByteVec far = joined(counting_literals(1024), from_hex("80 00 00"));
  const ByteVec text8 = bytes("ABCDEFGH");
  const struct {
    std::string_view name;
    ByteVec body;
    std::uint32_t text_len;
    std::string result;
  } cases[] = {
      {"ends at the decoder", from_hex("01 41"), 1, corrupt_at(68, terminator)},
      {"end byte", from_hex("02 41 42 00"), 2, same(fourpak_program(2, 0, 0, bytes("AB"), {}))},
      {"end byte and a zero pad", from_hex("02 41 42 00 00"), 2, same(fourpak_program(2, 0, 0, bytes("AB"), {}))},
      {"end byte and a nonzero pad", from_hex("02 41 42 00 01"), 2, corrupt_at(70, terminator)},
      {"end byte and two pads", from_hex("02 41 42 00 00 00"), 2, corrupt_at(70, terminator)},
      {"end byte alone", from_hex("00"), 0, same(fourpak_program(0, 0, 0, {}, {}))},
      {"match first, farthest", from_hex("80 00 00"), 3, corrupt_at(66, precedes)},
      {"match first, nearest", from_hex("FF FF 00"), 34, corrupt_at(66, precedes)},
      {"run of the last byte", from_hex("01 41 FF FF 00"), 35, same(fourpak_program(35, 0, 0, ByteVec(35, 'A'), {}))},
      {"overlapping pair", from_hex("02 41 42 E0 FE 00"), 5, same(fourpak_program(5, 0, 0, bytes("ABABA"), {}))},
      {"distance past the body", from_hex("02 41 42 E0 FD 00"), 5, corrupt_at(69, precedes)},
      {"distance 1024", far, 1027, same(fourpak_program(1027, 0, 0, joined(counting(1024), from_hex("00 01 02")), {}))},
      {"truncated literal", from_hex("05 41 42"), 5, corrupt_at(67, "truncated original Fourpak literal")},
      {"match without offset", from_hex("01 41 80"), 4, corrupt_at(69, "missing original Fourpak match offset")},
      {"relocated", joined(joined(from_hex("0D"), text8), from_hex("00 00 00 02 00 00")), 8,
       same(fourpak_program(8, 0, 0, text8, from_hex("00 00 00 02 00")))},
      {"relocations without their end", joined(joined(from_hex("0C"), text8), from_hex("00 00 00 02 00")), 8,
       corrupt_at(80, reloc_end)},
      {"relocation past DATA", joined(joined(from_hex("0D"), text8), from_hex("00 00 00 06 00 00")), 8,
       failed("initial relocation offset out of bounds")},
  };
  for (const auto& c : cases) {
    const ByteVec input = original_prg(c.body, c.text_len);
    ASSERT_TRUE(is_fourpak_original_prg(input)) << c.name;
    EXPECT_EQ(err(depack_fourpak_original_prg(input, std::nullopt)), c.result) << c.name;
  }
}

TEST(FourpakOriginal, HeadersAndLimits) {
  const ByteVec body = from_hex("02 41 42 00");
  const ByteVec base = original_prg(body, 2);
  const std::uint64_t d = 70;
  const std::string ab = same(fourpak_program(2, 0, 0, bytes("AB"), {}));
  const std::string outer = corrupt_at(6, "unsupported original Fourpak outer header");
  const std::string instruction = "unsupported original decoder length instruction";
  const std::string address_space = failed("PRG segment lengths exceed the address space");
  const auto changed = [&base](auto&& change) {
    ByteVec v = base;
    change(v);
    return v;
  };
  const auto grown = [&base](std::size_t field) {
    ByteVec v = base;
    testing::put_be32(v, field, 2);
    v.insert(v.end(), 2, 0);
    return v;
  };
  const struct {
    std::string_view name;
    ByteVec input;
    std::optional<std::uint64_t> limit;
    std::string result;
  } cases[] = {
      {"as made", base, std::nullopt, ab},
      {"limit at the output", base, 30, ab},
      {"limit below the header's segments", base, 29, PackError(OutputTooLarge{30, 29}).debug()},
      {"limit met while decoding", original_prg(from_hex("03 41 42 43 00"), 2), 30,
       PackError(OutputTooLarge{31, 30}).debug()},
      {"past the header's segments", original_prg(from_hex("03 41 42 43 00"), 2), 31,
       corrupt_at(71, "original Fourpak relocation table missing 0x00 end marker")},
      {"outer DATA", grown(6), std::nullopt, outer},
      {"outer symbols", grown(14), std::nullopt, outer},
      {"outer absflag", changed([](ByteVec& v) { v[27] = 1; }), std::nullopt, outer},
      {"text instruction", changed([d](ByteVec& v) { v[d + 62] = 0x22; }), std::nullopt, corrupt_at(d + 62, instruction)},
      {"data instruction", changed([d](ByteVec& v) { v[d + 77] = 0x3D; }), std::nullopt, corrupt_at(d + 76, instruction)},
      {"bss instruction", changed([d](ByteVec& v) { v[d + 90] = 0x4E; }), std::nullopt, corrupt_at(d + 90, instruction)},
      // A body that would fail shows that these fail before decoding.
      {"segments at $FFFFFFE4", original_prg(from_hex("80 00 00"), 0xFFFFFFE4), std::nullopt, address_space},
      {"segments past 32 bits", original_prg(from_hex("80 00 00"), 0x80000000, 0x80000000), std::nullopt,
       address_space},
      {"segments at $FFFFFFE3", original_prg(from_hex("80 00 00"), 0xFFFFFFE3), std::nullopt,
       PackError(OutputTooLarge{0xFFFFFFFF, kDefaultDepackLimit}).debug()},
      {"BSS past 32 bits", original_prg(from_hex("80 00 00"), 2, 0, 0xFFFFFFFE), std::nullopt,
       corrupt_at(69 + 64, "original Fourpak loaded length overflow")},
      {"64 MiB of TEXT", original_prg(from_hex("80 00 00"), 0x4000000), std::nullopt,
       PackError(OutputTooLarge{0x400001C, kDefaultDepackLimit}).debug()},
      {"64 MiB of TEXT, limit above", original_prg(from_hex("80 00 00"), 0x4000000), 0x4000100,
       corrupt_at(66, "original Fourpak match precedes body")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(err(depack_fourpak_original_prg(c.input, c.limit)), c.result) << c.name;
  }
  const auto layout = parse_fourpak_original(original_prg(body, 2, 4, 6));
  ASSERT_TRUE(layout) << layout.error().debug();
  PrgHeader inner;
  inner.text_len = 2;
  inner.data_len = 4;
  inner.bss_len = 6;
  EXPECT_EQ(*layout, (FourpakOriginalLayout{d, inner}));
}

// The stub-based program: "4PAK" at file offset 296, behind a 268-byte
// loader whose bytes are not looked at.
TEST(FourpakVersion, StubPrograms) {
  const auto& version = *find_version(*find_packer_family("fourpak"), "1_0");
  const ByteVec data = bytes("stub program stub program stub program");
  const ByteVec c = *pack_fourpak(data);
  ByteVec prg = fourpak_program(268, static_cast<std::uint32_t>(c.size()), 0, ByteVec(268, 0x4E), c);
  EXPECT_EQ(testing::hits_text(detect_fourpak(prg)), "fourpak@1_0 296 0");
  EXPECT_EQ(testing::meta_text(version.identify(prg)),
            fmt::format("1_0 packed {} unpacked {} header 304 prg", c.size() - 8, data.size()));
  EXPECT_EQ(err(version.depack(prg)), same(data));
  EXPECT_EQ(err(version.depack_limited(prg, data.size() - 1)),
            PackError(OutputTooLarge{data.size(), data.size() - 1}).debug());
  EXPECT_EQ(err(unpack_with_format(prg, std::nullopt, UnpackSettings{})), same(data));
  testing::put_be32(prg, 6, 7);
  EXPECT_EQ(testing::meta_text(version.identify(prg)), fmt::format("1_0 packed 0 unpacked {} header 304 prg", data.size()));
  const ByteVec short_prg(prg.begin(), prg.begin() + 303);
  EXPECT_EQ(testing::hits_text(detect_fourpak(short_prg)), "");
  EXPECT_EQ(testing::meta_text(version.identify(short_prg)), PackError(MagicMismatch{0}).debug());
  EXPECT_EQ(testing::meta_text(version.identify(ByteSpan(prg).first(5))), PackError(HeaderTooShort{8, 5}).debug());
}

// The loader image: a whole program whose TEXT ends in the two parameter
// slots, which stay zero until a program is packed.
TEST(FourpakStubProgram, LoaderImage) {
  const auto stub = fourpak_prg_stub();
  ASSERT_TRUE(stub) << stub.error().debug();
  ASSERT_EQ(stub->size(), 296u);
  const auto h = parse_prg_header(*stub);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->text_len, 268u);
  EXPECT_EQ(h->data_len + h->bss_len + h->sym_len + h->prgflags + h->absflag, 0u);
  EXPECT_EQ(be32_at(*stub, 288), 0u);
  EXPECT_EQ(be32_at(*stub, 292), 0u);
  EXPECT_EQ(same(ByteVec(stub->begin() + 28, stub->begin() + 32)), "=266F0004");
  const struct {
    std::string_view text;
    std::string result;
  } hex[] = {
      {"601", failed("4-Packer PRG stub hex has odd length")},
      {"601G", failed("invalid 4-Packer PRG stub hex")},
      {"601a4E", "=601A4E"},
  };
  for (const auto& c : hex) EXPECT_EQ(err(decode_fourpak_stub_hex(c.text)), c.result) << c.text;
}

// A program packed behind the loader: the aligned BSS and the file length
// in the slots, the container as DATA, and every road back to the input.
TEST(FourpakStubProgram, LayoutProbeAndDepack) {
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  const auto& version = *find_version(*find_packer_family("fourpak"), "1_0");
  for (const std::uint32_t bss : {0x100u, 0x101u}) {
    ByteVec input = gemdos;
    testing::put_be32(input, 10, bss);
    const auto packed = pack_fourpak_prg(input);
    ASSERT_TRUE(packed) << packed.error().debug();
    const auto container = pack_fourpak(input);
    ASSERT_TRUE(container);
    const std::uint32_t data_len = be32_at(*packed, 6);
    EXPECT_EQ(be32_at(*packed, 2), 268u);
    EXPECT_EQ(data_len, (container->size() + 1) & ~std::size_t{1});
    EXPECT_EQ(be32_at(*packed, 288), bss + (bss & 1));
    EXPECT_EQ(be32_at(*packed, 292), input.size());
    EXPECT_EQ(same(ByteVec(packed->begin() + 296, packed->begin() + 296 + static_cast<std::ptrdiff_t>(container->size()))),
              same(*container));
    EXPECT_EQ(packed->size(), 296 + data_len + 4u);
    EXPECT_TRUE(identify_fourpak_prg(*packed));
    const auto meta = probe_fourpak_prg(*packed, "any");
    EXPECT_EQ(testing::meta_text(meta), fmt::format("any packed {} unpacked {} header 304 prg", data_len - 8, input.size()));
    EXPECT_EQ(testing::meta_text(version.identify(*packed)),
              fmt::format("1_0 packed {} unpacked {} header 304 prg", data_len - 8, input.size()));
    EXPECT_EQ(testing::hits_text(detect_fourpak(*packed)), "fourpak@1_0 296 0");
    const std::string whole = same(input);
    EXPECT_EQ(err(depack_fourpak_prg(*packed)), whole);
    EXPECT_EQ(err(depack_fourpak_prg_limited(*packed, input.size())), whole);
    EXPECT_EQ(err(depack_fourpak_prg_limited(*packed, input.size() - 1)),
              PackError(OutputTooLarge{input.size(), input.size() - 1}).debug());
    EXPECT_EQ(err(version.depack_limited(*packed, input.size() - 1)),
              PackError(OutputTooLarge{input.size(), input.size() - 1}).debug());
    EXPECT_EQ(err(unpack_with_format(*packed, "fourpak", UnpackSettings{})), whole);
    EXPECT_EQ(err(unpack_with_format(*packed, std::nullopt, UnpackSettings{})), whole);
  }
  // A declared length no limit allows fails before anything is reserved;
  // a file one byte short of the container's tag is not this program.
  auto packed = *pack_fourpak_prg(gemdos);
  ByteVec huge = packed;
  testing::put_be32(huge, 300, 0xFFFFFFFF);
  EXPECT_EQ(err(depack_fourpak_prg(huge)), PackError(OutputTooLarge{0xFFFFFFFF, kDefaultDepackLimit}).debug());
  const std::string unknown = PackError(UnknownFormat{}).debug();
  const ByteVec short_prg(packed.begin(), packed.begin() + 303);
  ByteVec no_tag = packed;
  no_tag[299] = 'k';
  ByteVec no_magic = packed;
  no_magic[1] = 0x1B;
  const ByteVec original = gemdos;
  for (const ByteVec* other : {&short_prg, static_cast<const ByteVec*>(&no_tag), static_cast<const ByteVec*>(&no_magic),
                               &original}) {
    EXPECT_FALSE(identify_fourpak_prg(*other));
    EXPECT_EQ(testing::meta_text(probe_fourpak_prg(*other, "1_0")), unknown);
    EXPECT_EQ(err(depack_fourpak_prg(*other)), unknown);
  }
  ByteVec tiny_data = packed;
  testing::put_be32(tiny_data, 6, 7);
  EXPECT_EQ(testing::meta_text(probe_fourpak_prg(tiny_data, "1_0")),
            fmt::format("1_0 packed 0 unpacked {} header 304 prg", gemdos.size()));
}

TEST(FourpakStubProgram, Refusals) {
  const std::string no_program =
      PackError(InvalidOptions{"fourpak", "PRG pack requires a GEMDOS executable input"}).debug();
  ByteVec short_prg = fourpak_program(0, 0, 0, {}, {});
  short_prg.pop_back();
  ByteVec open_relocations = fourpak_program(8, 0, 0, ByteVec(8, 0x4E), from_hex("00 00 00 02 02"));
  ByteVec bss = fourpak_program(4, 0, 0, ByteVec(4, 0x4E), ByteVec(4, 0));
  testing::put_be32(bss, 10, 0xFFFFFFFF);
  const struct {
    std::string_view name;
    ByteVec input;
    std::string result;
  } cases[] = {
      {"27 bytes", short_prg, no_program},
      {"no magic", bytes("not a program, but long enough for one"), no_program},
      {"relocations without their end", open_relocations,
       failed("PRG self-extractor requires a 0x00-terminated relocation table")},
      {"BSS of 4 GiB", bss, failed("PRG loaded segments exceed the address space")},
  };
  for (const auto& c : cases) EXPECT_EQ(err(pack_fourpak_prg(c.input)), c.result) << c.name;
}

// MINIMAL.PRG writes "success" to MIDI and copies TEXT to the printer and
// the serial port; GEMDOS.PRG's outputs and files are compared with its own
// run; the check program (its symbols left out) finds its BSS cleared and
// its DATA pointer relocated; CYCCHECK.PRG's results file is compared with
// its own run. All are packed with their program flags cleared, which the
// layout asks for.
TEST(FourpakLoaderRun, PackedProgramsRunLikeTheirOriginals) {
  VQ_REQUIRE_HATARI();
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  VQ_LOAD_CORPUS(cyccheck, "hatari-tests/cycles/cyccheck.prg");
  const auto flags_cleared = [](ByteVec p) {
    std::fill(p.begin() + 22, p.begin() + 26, 0);
    return p;
  };
  const auto without_symbols = [](ByteVec p) {
    const std::uint32_t text_data = be32_at(p, 2) + be32_at(p, 6);
    const std::uint32_t sym = be32_at(p, 14);
    p.erase(p.begin() + 28 + text_data, p.begin() + 28 + text_data + sym);
    testing::put_be32(p, 14, 0);
    return p;
  };
  std::vector<hatari_testing::HatariRun> runs = {{"GEMDOS.PRG", gemdos}};
  const auto add = [&runs](const std::string& what, const PackResult<ByteVec>& packed) {
    ASSERT_TRUE(packed) << what << ": " << packed.error().debug();
    runs.push_back({what, *packed});
  };
  add("MINIMAL.PRG", pack_fourpak_original_prg(flags_cleared(minimal)));
  add("GEMDOS.PRG", pack_fourpak_original_prg(flags_cleared(gemdos)));
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  add("check without relocations",
      pack_fourpak_original_prg(without_symbols(hatari_testing::hatari_check_program(scratch, false))));
  add("check with relocations",
      pack_fourpak_original_prg(without_symbols(hatari_testing::hatari_check_program(scratch, true))));
  // The stub-based programs keep their flags and symbols.
  add("GEMDOS.PRG behind the loader", pack_fourpak_prg(gemdos));
  add("MINIMAL.PRG behind the loader", pack_fourpak_prg(minimal));
  add("check with an odd relocation stream behind the loader",
      pack_fourpak_prg(hatari_testing::hatari_check_program(scratch, true)));
  const std::size_t group = runs.size();
  runs.push_back({"CYCCHECK.PRG unpacked", cyccheck});
  add("CYCCHECK.PRG packed", pack_fourpak_original_prg(cyccheck));
  const auto outcomes = hatari_testing::hatari_run_all(runs);
  ASSERT_EQ(outcomes.size(), runs.size());
  hatari_testing::expect_group_outcomes({runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(group)},
                                        {outcomes.begin(), outcomes.begin() + static_cast<std::ptrdiff_t>(group)});
  const auto& plain = outcomes[group];
  ASSERT_FALSE(plain.files.empty()) << hatari_testing::hatari_outcome_text(plain);
  EXPECT_EQ(hatari_testing::hatari_outcome_text(outcomes[group + 1]), hatari_testing::hatari_outcome_text(plain));
}

// No file of the corpus holds 4-Packer data or programs: the detect takes none of them.
TEST(FourpakVersion, NoFalseHitOnTheCorpus) {
  VQ_REQUIRE_CORPUS();
  std::size_t files = 0;
  const auto root = ::vq::testing::corpus_dir();
  ASSERT_TRUE(std::filesystem::is_directory(root));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const auto input = ::vq::testing::read_file(entry.path());
    ASSERT_TRUE(input) << entry.path();
    ++files;
    EXPECT_EQ(testing::hits_text(detect_fourpak(*input)), "") << entry.path();
  }
  EXPECT_GE(files, 70u);
}

}  // namespace
}  // namespace vq::pack
