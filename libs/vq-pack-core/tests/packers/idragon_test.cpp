#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include <sys/mman.h>

#include <fmt/format.h>

#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/detect_rules.hpp"
#include "vq/pack/packers/idragon.hpp"
#include "vq/pack/packers/program_services.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

#include "tests/hatari_run.hpp"
#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;
using testing::bytes;
using testing::from_hex;
using testing::hits_text;
using testing::put_be32;
using testing::text;

ByteVec id1(const ByteVec& stream, std::uint32_t unpacked, std::optional<std::uint32_t> stream_len = {}) {
  ByteVec out = bytes("ID1!");
  out.resize(16);
  put_be32(out, 4, unpacked);
  put_be32(out, 8, stream_len.value_or(static_cast<std::uint32_t>(stream.size())));
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

ByteVec words(std::initializer_list<std::uint32_t> ws) {
  ByteVec out(ws.size() * 4);
  std::size_t at = 0;
  for (std::uint32_t w : ws) {
    put_be32(out, at, w);
    at += 4;
  }
  return out;
}

ByteVec pawn(const ByteVec& stream, std::uint32_t unpacked) {
  ByteVec out = stream;
  out.resize(stream.size() + 4);
  put_be32(out, stream.size(), unpacked);
  out.insert(out.end(), {'P', 'A', 'W', 'N'});
  return out;
}

// A GEMDOS program whose data segment is the given bytes.
ByteVec idragon_program(const ByteVec& data, std::uint32_t text_len = 20) {
  ByteVec prg(28 + text_len, 0x4E);
  prg[0] = 0x60;
  prg[1] = 0x1A;
  put_be32(prg, 2, text_len);
  put_be32(prg, 6, static_cast<std::uint32_t>(data.size()));
  std::fill(prg.begin() + 10, prg.begin() + 28, 0);
  prg.insert(prg.end(), data.begin(), data.end());
  prg.insert(prg.end(), 4, 0);
  return prg;
}

ByteVec noise(std::size_t n, std::uint32_t seed, int values = 256) {
  ByteVec out;
  for (std::size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    out.push_back(static_cast<std::uint8_t>((seed >> 16) % static_cast<std::uint32_t>(values)));
  }
  return out;
}

// A stream, the length it declares, and the decoded bytes or the error.
struct StreamCase {
  std::string_view name;
  ByteVec stream;
  std::uint64_t unpacked;
  std::string expect;
};

TEST(IdragonV10Codec, HandMadeStreams) {
  const StreamCase cases[] = {
      {"nothing to decode", {}, 0, "="},
      // A literal, then offset 1 with length 7 (gamma 00110).
      {"literal and near match", {0x20, 0xC0, 0x18}, 8, "=4141414141414141"},
      {"a match cut at the end", {0x20, 0xC0, 0x18}, 5, "=4141414141"},
      // Thirty zeros, the one bit and thirty value bits: a length past 2^30.
      {"longest gamma", {0x20, 0xC0, 0, 0, 0, 0x01, 0, 0, 0, 0}, 3, "=414141"},
      {"31 zeros", {0x20, 0xC0, 0, 0, 0, 0}, 3, "CorruptInput { offset: 6, detail: \"elias gamma overflow\" }"},
      {"offset 2 before any byte", {0x81}, 1,
       "CorruptInput { offset: 1, detail: \"invalid match offset 2 (out len 0)\" }"},
      {"ends inside a literal", {0x20}, 1, "CorruptInput { offset: 1, detail: \"unexpected EOF in bitstream\" }"},
  };
  for (const StreamCase& c : cases) EXPECT_EQ(text(depack_idragon_codec(c.stream, c.unpacked)), c.expect) << c.name;
}

TEST(IdragonV10Codec, Packs) {
  EXPECT_EQ(text(pack_idragon_stream(bytes("A"), 5)), "=2080");
  EXPECT_EQ(text(pack_idragon_stream(ByteVec(8, 'A'), 5)), "=20C018");
  EXPECT_EQ(text(pack_idragon_stream({}, 5)), "=");
  // Three byte values give every position many candidates and many ties of
  // cost; the zeros after them a match as long as the input allows. The
  // tie rules leave one stream.
  ByteVec ties = noise(160, 9, 3);
  ties.resize(230);
  const std::string ties_stream =
      "=0000003008040082C06160200C4609C228E7138072988CFA88C69639409609512B3770E19C73A02D59E654D2BC746EB14728F70AEC9C8BBE5"
      "0EEB1C81306269F70F8002280";
  EXPECT_EQ(text(pack_idragon_stream(ties, 5)), ties_stream);
  EXPECT_EQ(text(pack_idragon_stream(ties, 9)), ties_stream);

  // A block repeated behind thirty nearer copies, each with every eighth
  // byte changed: sixteen candidates see only the copies and their short
  // matches, sixty-four reach the block itself.
  const ByteVec block = noise(100, 3);
  ByteVec deep = block;
  for (std::size_t d = 0; d < 30; ++d) {
    ByteVec decoy = block;
    for (std::size_t j = d % 8; j < decoy.size(); j += 8) decoy[j] = static_cast<std::uint8_t>(decoy[j] ^ (0x55 + d));
    deep.insert(deep.end(), decoy.begin(), decoy.end());
  }
  deep.insert(deep.end(), block.begin(), block.end());
  const ByteVec shallow_pack = pack_idragon_stream(deep, 6);
  const ByteVec deep_pack = pack_idragon_stream(deep, 7);
  EXPECT_LT(deep_pack.size() + 15, shallow_pack.size());

  const ByteVec far = [] {
    ByteVec b = noise(9500, 11);
    b.insert(b.end(), b.begin() + 100, b.begin() + 200);  // 9400 back: beyond the farthest offset
    b.insert(b.end(), b.begin() + 300, b.begin() + 400);  // 9200 back: within it
    return b;
  }();
  struct Case {
    std::string_view name;
    ByteVec input;
  };
  const Case cases[] = {
      {"one byte", bytes("Z")},
      {"a long run", ByteVec(1200, 'r')},
      {"few values", noise(5000, 7, 5)},
      {"far repeats", far},
      {"deep repeat", deep},
  };
  for (const Case& c : cases) {
    for (std::uint8_t level : {std::uint8_t{1}, std::uint8_t{9}}) {
      const ByteVec box = pack_idragon(c.input, level);
      EXPECT_EQ(text(depack_idragon_id1(box)), text(c.input)) << c.name << " " << int{level};
    }
  }
}

// The parse as plainly as it can be written: every length of every
// candidate lowers the cost of its end, one at a time, the first of equal
// costs kept. Answers the (start, offset, length) step of every position
// from 1 to n; the packer's stream is written from these.
struct PlainStep {
  std::uint32_t start = 0, offset = 0, length = 1;
  friend bool operator==(const PlainStep&, const PlainStep&) = default;
};

std::vector<PlainStep> plain_idragon_parse(const ByteVec& input, std::uint8_t level) {
  const std::size_t n = input.size();
  std::vector<std::uint64_t> cost(n + 1, ~std::uint64_t{0});
  std::vector<PlainStep> step(n + 1);
  cost[0] = 0;
  const auto lower = [&](std::size_t i, std::size_t k, std::uint64_t c, std::size_t d) {
    if (c < cost[i + k]) {
      cost[i + k] = c;
      step[i + k] = {static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(d), static_cast<std::uint32_t>(k)};
    }
  };
  for (std::size_t i = 0; i < n; ++i) {
    lower(i, 1, cost[i] + 9, 0);
    // Candidates: earlier positions with the same pair under the packer's
    // hash, nearest first, at most 16 (levels below 7) or 64 of them.
    const std::size_t cap = std::min<std::size_t>(n - i, 1024);
    const auto hash = [&](std::size_t at) { return ((input[at] + 256u * input[at + 1]) * 40503u >> 8) & 0xFFFF; };
    if (i + 2 > n) continue;
    std::size_t longest = 1;
    int visited = 0;
    for (std::size_t cand = i; cand-- > 0 && visited < (level < 7 ? 16 : 64) && longest < cap;) {
      if (hash(cand) != hash(i)) continue;
      ++visited;
      const std::size_t d = i - cand;
      if (d > 9280) break;
      std::size_t l = 0;
      while (l < cap && input[cand + l] == input[i + l]) ++l;
      if (l <= longest) continue;
      const std::uint64_t offset_bits = d <= 64 ? 8 : d <= 1088 ? 13 : 16;
      for (std::size_t k = longest + 1; k <= l; ++k) {
        const std::uint64_t gamma_bits = 2 * static_cast<std::uint64_t>(std::bit_width(k - 1)) - 1;
        lower(i, k, cost[i] + offset_bits + gamma_bits, d);
      }
      longest = l;
    }
  }
  return step;
}

// The steps a stream decodes into, read back from its bits.
std::vector<PlainStep> idragon_stream_steps(const ByteVec& stream, std::size_t n) {
  std::vector<PlainStep> path;
  std::size_t bit = 0;
  const auto read = [&](int width) {
    std::uint32_t v = 0;
    for (int k = 0; k < width; ++k, ++bit) v = v << 1 | ((stream.at(bit / 8) >> (7 - bit % 8)) & 1u);
    return v;
  };
  for (std::size_t at = 0; at < n;) {
    if (read(1) == 0) {
      read(8);
      path.push_back({static_cast<std::uint32_t>(at), 0, 1});
      ++at;
      continue;
    }
    std::uint32_t offset = 0;
    if (read(1) == 0) {
      offset = read(6) + 1;
    } else {
      offset = read(1) == 0 ? read(10) + 65 : read(13) + 1089;
    }
    int zeros = 0;
    while (read(1) == 0) ++zeros;
    const std::uint32_t length = (1u << zeros) + read(zeros) + 1;
    path.push_back({static_cast<std::uint32_t>(at), offset, length});
    at += length;
  }
  return path;
}

// Long matches cover every gamma size at once; the inputs put match ends
// on both sides of each size's edges (runs of 513, 1,024 and 1,025 bytes,
// blocks repeated at lengths that end inside a size) and near the end of
// the input, where lengths are cut short.
TEST(IdragonV10Codec, ParseEqualsEveryLengthOneByOne) {
  const auto run_then_noise = [](std::size_t run, std::uint8_t byte) {
    ByteVec b(run, byte);
    const ByteVec tail = noise(40, static_cast<std::uint32_t>(run), 4);
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  const auto repeats = [](std::size_t block, std::size_t copies, std::uint32_t seed) {
    const ByteVec one = noise(block, seed, 3);
    ByteVec b;
    for (std::size_t c = 0; c < copies; ++c) {
      b.insert(b.end(), one.begin(), one.end());
      b.push_back(static_cast<std::uint8_t>(c));
    }
    return b;
  };
  const auto runs_between_noise = [] {
    ByteVec b;
    for (std::size_t run : {2u, 3u, 5u, 9u, 17u, 33u, 65u, 129u, 257u, 511u, 512u, 513u, 700u}) {
      const ByteVec gap = noise(20, static_cast<std::uint32_t>(run), 6);
      b.insert(b.end(), gap.begin(), gap.end());
      b.insert(b.end(), run, static_cast<std::uint8_t>(run));
    }
    return b;
  };
  struct Case {
    std::string_view name;
    ByteVec input;
  };
  const Case cases[] = {
      {"run of 513", run_then_noise(513, 0)},
      {"run of 1024", run_then_noise(1024, 0)},
      {"run of 1025", run_then_noise(1025, 0x41)},
      {"run of 3000", ByteVec(3000, 0)},
      {"period 3", repeats(2, 1200, 5)},
      {"blocks of 600", repeats(599, 5, 7)},
      {"blocks of 300", repeats(299, 9, 8)},
      {"runs of every size", runs_between_noise()},
      {"few values", noise(6000, 21, 3)},
  };
  for (const Case& c : cases) {
    for (const std::uint8_t level : {std::uint8_t{5}, std::uint8_t{9}}) {
      const std::vector<PlainStep> plain = plain_idragon_parse(c.input, level);
      std::vector<PlainStep> expected;
      for (std::size_t p = c.input.size(); p > 0; p = plain[p].start) expected.push_back(plain[p]);
      std::reverse(expected.begin(), expected.end());
      EXPECT_EQ(idragon_stream_steps(pack_idragon_stream(c.input, level), c.input.size()), expected)
          << c.name << " level " << int{level};
    }
  }
}

TEST(IdragonV10Container, Checks) {
  ByteVec padded = id1({0x20, 0x80}, 1);
  padded.insert(padded.end(), 6, 0xEE);
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string expect;
  };
  const Case cases[] = {
      {"an empty input packed", pack_idragon({}, 5), "="},
      {"unpacked length 0 over any stream", id1({0xFF, 0xFF}, 0), "="},
      {"bytes after the stream", padded, "=41"},
      {"fifteen bytes", ByteVec(15, 0), "HeaderTooShort { need: 16, got: 15 }"},
      {"another magic", bytes("ID2!............"), "MagicMismatch { offset: 0 }"},
      {"stream longer than the input", id1({0x20, 0x80}, 1, 9),
       "CorruptInput { offset: 18, detail: \"input truncated (need 25 bytes, got 18)\" }"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(depack_idragon_id1(c.input)), c.expect) << c.name;
  EXPECT_EQ(text(pack_idragon({}, 5)), "=49443121000000000000000000000000");
}

// The 1.0 program: the stored loader with the input's BSS rounded up to
// even at 418 and its length at 422, the container padded to even as DATA,
// and an empty relocation stream; it unpacks to the input through the
// registry's version.
TEST(IdragonV10Program, Layout) {
  const auto loader = idragon_v10_loader_stub();
  ASSERT_TRUE(loader) << loader.error().debug();
  ASSERT_EQ(loader->size(), 426u);
  bool odd_seen = false;
  bool even_seen = false;
  for (std::uint32_t len = 600; !(odd_seen && even_seen); ++len) {
    ASSERT_LT(len, 700u);
    SCOPED_TRACE(len);
    ByteVec input = minimal_prg(len);
    for (std::size_t i = 28; i + 4 < input.size(); ++i) input[i] = static_cast<std::uint8_t>(i * i >> 3);
    put_be32(input, 10, 101);
    const ByteVec container = pack_idragon(input, 5);
    const std::size_t odd = container.size() & 1;
    (odd ? odd_seen : even_seen) = true;
    const auto built = pack_idragon_prg(input, 5);
    ASSERT_TRUE(built) << built.error().debug();
    ASSERT_EQ(built->size(), 426 + container.size() + odd + 4);
    EXPECT_EQ(*bytes_read_be_u32(*built, 2), 398u);
    EXPECT_EQ(*bytes_read_be_u32(*built, 6), container.size() + odd);
    for (const std::size_t at : {10u, 14u, 18u, 22u}) EXPECT_EQ(*bytes_read_be_u32(*built, at), 0u) << at;
    EXPECT_EQ(*bytes_read_be_u32(*built, 418), 102u);
    EXPECT_EQ(*bytes_read_be_u32(*built, 422), len);
    EXPECT_TRUE(std::equal(loader->begin() + 10, loader->begin() + 418, built->begin() + 10));
    EXPECT_TRUE(std::equal(container.begin(), container.end(), built->begin() + 426));
    EXPECT_TRUE(std::all_of(built->end() - 4 - static_cast<std::ptrdiff_t>(odd), built->end(),
                            [](std::uint8_t b) { return b == 0; }));
    const auto back = unpack_with_format(*built, "idragon@1_0", UnpackSettings{});
    ASSERT_TRUE(back) << back.error().debug();
    EXPECT_TRUE(*back == input);
  }
}

TEST(IdragonV10Program, Refusals) {
  const ByteVec good = minimal_prg(200);
  ByteVec huge_bss = good;
  put_be32(huge_bss, 10, 0xFFFFFFFF);
  ByteVec bare_bss = minimal_prg(32);
  put_be32(bare_bss, 10, 0xFFFFFFFF);
  ByteVec bad_relocation = good;
  put_be32(bad_relocation, bad_relocation.size() - 4, 0x00010000);
  const auto gate = check_prg_relocations(bad_relocation);
  ASSERT_FALSE(gate);
  const std::string not_program =
      "InvalidOptions { id: \"idragon\", detail: \"PRG pack requires a GEMDOS executable input\" }";
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string expect;
  };
  const Case cases[] = {
      {"27 bytes", ByteVec(good.begin(), good.begin() + 27), not_program},
      {"no program magic", bytes(std::string(40, 'x')), not_program},
      // The relocation gate already finds the segments past the 32-bit
      // address space.
      {"BSS of 0xFFFFFFFF", huge_bss, "PackFailed { detail: \"PRG loaded segments exceed the address space\" }"},
      // With no text or data the segments fit, and the rounding up does not.
      {"header alone with BSS 0xFFFFFFFF", bare_bss,
       "PackFailed { detail: \"PRG BSS word alignment exceeds the address space\" }"},
      {"relocation outside the program", bad_relocation, gate.error().debug()},
  };
  for (const Case& c : cases) EXPECT_EQ(text(pack_idragon_prg(c.input, 5)), c.expect) << c.name;
}

TEST(IdragonV30Decode, HandMadeStreams) {
  const StreamCase cases[] = {
      {"nothing to decode", {}, 0, "="},
      // The words before the stream's start are missing, not zeros: a cut
      // file must not decode.
      {"a marker and no data bits", words({1}), 5,
       "CorruptInput { offset: 0, detail: \"Ivory Dragon stream ended before the declared length\" }"},
      {"a literal cut after three bits", words({0x10}), 1,
       "CorruptInput { offset: 0, detail: \"Ivory Dragon stream ended before the declared length\" }"},
      {"a copy's distance cut", words({0x11}), 2,
       "CorruptInput { offset: 0, detail: \"Ivory Dragon stream ended before the declared length\" }"},
      {"a run's bytes past the start", words({0x8007}), 9,
       "CorruptInput { offset: 0, detail: \"Ivory Dragon stream ended before the declared length\" }"},
      // The literal 41 and the 1-byte copy split after four bits.
      {"a token across two words", words({0x30, 0x14}), 2, "=4141"},
      {"bytes before the first word", ByteVec{0xAA, 0xBB, 0xCC, 0, 1, 3, 4}, 2, "=4141"},
      // 101, z = 0, nine bits 0: two bytes copied from themselves.
      {"distance 0", words({0x8005}), 2, "=0000"},
      // A literal 41, then 100 and v = 0: one copy of the byte above.
      {"literal and 1-byte copy", words({0x10304}), 2, "=4141"},
      {"source above the output", words({0x18304}), 2,
       "CorruptInput { offset: 0, detail: \"match source outside the plaintext\" }"},
      // A literal 41 and fourteen 1-byte copies of distance 1, then one of
      // distance 16 at P = U - 15, one past the first byte made; 15 reaches it.
      {"distance 16 at U - 15", from_hex("F2040810 20408102 04081020 00050304"), 16,
       "CorruptInput { offset: 0, detail: \"match source outside the plaintext\" }"},
      {"distance 15 at U - 15", from_hex("72040810 20408102 04081020 00050304"), 16,
       "=41414141414141414141414141414141"},
      // A literal, then 101 z = 1 and distance 1: three bytes where one is left.
      {"copy past the start", words({0x3004B04}), 2,
       "CorruptInput { offset: 0, detail: \"match overran the plaintext start\" }"},
      // 111 and length 0: a run of eight where one byte is left.
      {"run past the start", words({0x8007}), 1,
       "CorruptInput { offset: 0, detail: \"literal run overran the plaintext start\" }"},
      {"three bytes", ByteVec{0, 0, 1}, 1, "HeaderTooShort { need: 4, got: 3 }"},
  };
  for (const StreamCase& c : cases) EXPECT_EQ(text(depack_idragon_stream(c.stream, c.unpacked)), c.expect) << c.name;

  EXPECT_EQ(text(depack_idragon(pawn({}, 0))), "=");
  EXPECT_EQ(text(depack_idragon(ByteVec(7, 0))), "HeaderTooShort { need: 8, got: 7 }");
  EXPECT_EQ(text(depack_idragon(bytes("12345678PAWM"))), "MagicMismatch { offset: 8 }");
}

TEST(IdragonV30Encode, Originals) {
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string expect;
  };
  const Case cases[] = {
      {"one byte", bytes("A"),
       "InvalidOptions { id: \"idragon\", detail: \"original Data producer does not write a non-shrinking stream\" }"},
      // The zero standing for the byte past the end matches, and the cut
      // 1-byte match keeps the distance one too far.
      {"41 00 41", ByteVec{0x41, 0x00, 0x41},
       "InvalidOptions { id: \"idragon\", detail: \"original match would read beyond the plaintext end\" }"},
      {"empty", {},
       "InvalidOptions { id: \"idragon\", detail: \"original Data encoding requires 1..=65536 input bytes\" }"},
      {"64 KiB and one", ByteVec(65537, 0),
       "InvalidOptions { id: \"idragon\", detail: \"original Data encoding requires 1..=65536 input bytes\" }"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(pack_idragon_original(c.input)), c.expect) << c.name;

  // Seven literals before a copy of distance 1 and length 39 and a last
  // literal: seven literal tokens; eight: one run token of length value 0.
  ByteVec seven = bytes("ABCDEFG");
  seven.resize(47);
  ByteVec eight = bytes("ABCDEFGH");
  eight.resize(48);
  EXPECT_EQ(text(pack_idragon_original(seven)), "=822130844A231389200D16000000002F5041574E");
  EXPECT_EQ(text(pack_idragon_original(eight)), "=8242C222A262E2120F0068B000000020000000305041574E");
  // 336 and 337 bytes without a match (steps of 13, then of 17: no pair
  // repeats, no byte within 11 of itself), then the same 40 zeros. The run
  // of 336 goes out as the 336th byte arrives; the 337th is a literal token
  // of its own before the copy. The last words written hold the tokens
  // after the run's bytes: its length code and tag, the literal, the copy
  // and the last zero.
  const auto unmatched = [](std::size_t k) {
    ByteVec b;
    for (std::size_t i = 0; i < k; ++i) b.push_back(static_cast<std::uint8_t>(i < 256 ? 13 * i : b.back() + 17));
    b.resize(k + 40);
    return b;
  };
  const struct {
    std::size_t literals;
    std::string tail;
  } runs[] = {{336, "EFFC01A200000E00000001785041574E"}, {337, "EFF95200001D1600000001795041574E"}};
  for (const auto& r : runs) {
    const ByteVec input = unmatched(r.literals);
    const auto packed = pack_idragon_original(input);
    ASSERT_TRUE(packed) << r.literals << ": " << packed.error().debug();
    EXPECT_EQ(packed->size(), 352u) << r.literals;
    EXPECT_EQ(fmt::format("{:02X}", fmt::join(ByteSpan(*packed).last(16), "")), r.tail) << r.literals;
    EXPECT_EQ(text(depack_idragon(*packed)), text(input)) << r.literals;
  }

  // Literal blocks of every size around the 336 limit, short and long
  // copies near and far, at each speed.
  ByteVec mixed = noise(700, 21);
  mixed.insert(mixed.end(), 400, 'x');
  const ByteVec words_text = bytes("the quick brown fox jumps over the lazy dog; ");
  for (int i = 0; i < 30; ++i) mixed.insert(mixed.end(), words_text.begin(), words_text.begin() + 10 + i);
  const ByteVec n2 = noise(6000, 2);
  mixed.insert(mixed.end(), n2.begin(), n2.end());
  mixed.insert(mixed.end(), mixed.begin() + 50, mixed.begin() + 400);
  mixed.insert(mixed.end(), 65536 - mixed.size(), 'e');
  struct Trip {
    std::string_view name;
    ByteVec input;
  };
  const Trip trips[] = {{"zeros", ByteVec(64, 0)}, {"65536 mixed bytes", mixed}, {"few values", noise(20000, 4, 6)}};
  for (const Trip& t : trips) {
    for (IdragonSpeed speed : {IdragonSpeed::slow, IdragonSpeed::mid, IdragonSpeed::fast}) {
      auto packed = pack_idragon_original(t.input, speed);
      ASSERT_TRUE(packed) << t.name << ": " << packed.error().debug();
      EXPECT_EQ(text(depack_idragon(*packed)), text(t.input)) << t.name << " " << int(speed);
      // The first word written holds the first bytes' tokens: without it the
      // file is cut, not shorter zeros (a stream of one word leaves none).
      if (packed->size() >= 16) {
        EXPECT_EQ(text(depack_idragon(ByteSpan(*packed).subspan(4))),
                  "CorruptInput { offset: 0, detail: \"Ivory Dragon stream ended before the declared length\" }")
            << t.name << " " << int(speed);
      }
    }
  }
  // A repeat 5000 bytes back is out of reach at "fast" only.
  ByteVec far = noise(5000, 8, 4);
  far.insert(far.end(), far.begin(), far.begin() + 2000);
  const auto slow = pack_idragon_original(far, IdragonSpeed::slow);
  const auto fast = pack_idragon_original(far, IdragonSpeed::fast);
  ASSERT_TRUE(slow && fast);
  EXPECT_LT(slow->size() + 300, fast->size());
}

// The search visits the eleven nearest sources and then only those whose
// two bytes match (the last byte pairing with the zero read past the end);
// these streams were recorded when it visited every position of the
// window, and must not change.
TEST(IdragonV30Encode, SearchKeepsItsChoices) {
  ByteVec spaced(50, 0);
  for (std::size_t i = 0; i < spaced.size(); i += 13) spaced[i] = 9;
  struct Case {
    std::string_view name;
    ByteVec input;
    std::size_t size;
    std::uint64_t digest;
  };
  const Case cases[] = {
      {"mix 1", testing::candidate_mix(1, 65536), 7408, 0xeeed4fd31034bb6aULL},
      {"mix 2", testing::candidate_mix(2, 65536), 6668, 0xc66cfd94fb90eedaULL},
      {"zeros every 13th byte 9", spaced, 20, 0x49aac484e3bcecd7ULL},
  };
  for (const Case& c : cases) {
    const auto packed = pack_idragon_original(c.input);
    ASSERT_TRUE(packed) << c.name;
    EXPECT_EQ(packed->size(), c.size) << c.name;
    EXPECT_EQ(testing::fnv1a64(*packed), c.digest) << c.name;
    EXPECT_EQ(depack_idragon(*packed), c.input) << c.name;
  }
}

TEST(IdragonFamily, DetectRules) {
  const ByteVec box = id1({0x20, 0x80}, 1);
  ByteVec short_segment = box;
  short_segment.resize(15);
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string hits;
  };
  const Case cases[] = {
      {"PAWN trailer", pawn(words({1}), 3), "idragon@3_0 8 0"},
      {"PAWN alone", bytes("PAWN"), ""},
      {"ID1! container", box, "idragon@1_0 0 0"},
      {"ID1! program", idragon_program(box), "idragon@1_0 48 0"},
      {"a data segment of 15 bytes", idragon_program(short_segment), ""},
      {"a data segment past the end", [&] { ByteVec p = idragon_program(box); p.resize(60); return p; }(), ""},
      {"three bytes", bytes("ID1"), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(hits_text(detect_idragon(c.input)), c.hits) << c.name;
}

TEST(IdragonVersions, IdentifyAndDepack) {
  const ByteVec box = id1({0x20, 0x80}, 1);
  ByteVec longer_segment = box;
  longer_segment.insert(longer_segment.end(), 3, 0);
  struct Case {
    std::string_view format;
    ByteVec input;
    std::string expect;  // "packed unpacked header version program" or the error
  };
  const Case cases[] = {
      {"idragon", box, "2 1 16 1_0 0"},
      {"idragon@1_0", idragon_program(longer_segment), "5 1 64 1_0 1"},
      {"idragon@1_0", ByteVec(15, 0), "HeaderTooShort { need: 16, got: 15 }"},
      // Not a 1.0 program: the whole file is read as a container.
      {"idragon@1_0", idragon_program(ByteVec(box.begin(), box.begin() + 15)), "MagicMismatch { offset: 0 }"},
      {"idragon@3_0", pawn(words({0x8005}), 2), "4 2 8 3_0 0"},
      {"idragon@pawn", bytes("1234567"), "HeaderTooShort { need: 8, got: 7 }"},
      {"idragon@3_0", bytes("123456789"), "MagicMismatch { offset: 5 }"},
  };
  for (const Case& c : cases) {
    auto m = identify_with_format(c.format, c.input);
    EXPECT_EQ(m ? fmt::format("{} {} {} {} {:d}", *m->packed_len, *m->unpacked_len, *m->header_len, m->version,
                              m->is_program)
                : m.error().debug(),
              c.expect)
        << c.format;
    if (m) {
      EXPECT_EQ(text(unpack_with_format(c.input, c.format, UnpackSettings{})),
                m->version == "1_0" ? "=41" : "=0000")
          << c.format;
    }
  }
  // A gamma length can declare gigabytes from a few bytes: every depack
  // slot measures the declared length first.
  auto v10 = lookup_packer_version("idragon@1_0");
  ASSERT_TRUE(v10);
  const ByteVec huge = id1({0x20, 0xC0, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}, 0xFFFFFFFF);
  EXPECT_EQ(text(v10->version->depack(huge)), "OutputTooLarge { unpacked: 4294967295, limit: 67108864 }");
  EXPECT_EQ(text(v10->version->depack_limited(idragon_program(huge), 100)),
            "OutputTooLarge { unpacked: 4294967295, limit: 100 }");
  auto v30 = lookup_packer_version("idragon@3_0");
  ASSERT_TRUE(v30);
  EXPECT_EQ(text(v30->version->depack(pawn(words({1}), 0xFFFFFFFF))),
            "OutputTooLarge { unpacked: 4294967295, limit: 67108864 }");
}

TEST(IdragonVersions, PackRules) {
  VQ_LOAD_CORPUS(raw, "packed/test_C1.raw");
  const ByteVec text_part(raw.begin(), raw.begin() + 30000);
  IdragonV3Options message;
  message.message_lines[0] = "HELLO";
  struct Case {
    std::string_view format;
    PackSettings settings;
    std::string expect;  // empty: a container that unpacks to the input
  };
  const Case cases[] = {
      {"idragon@1_0", {}, ""},
      {"idragon@1_0", {.options = IdragonOptions{.level = 9}}, ""},
      {"idragon@3_0", {}, ""},
      {"idragon@3_0", {.options = IdragonV3Options{.speed = IdragonSpeed::fast}}, ""},
      {"idragon@3_0", {.options = message},
       "InvalidOptions { id: \"idragon\", detail: \"multipart, flash and message require mode=prg\" }"},
      {"idragon@3_0", {.options = IdragonV3Options{.multipart = true}},
       "InvalidOptions { id: \"idragon\", detail: \"multipart, flash and message require mode=prg\" }"},
      {"idragon@3_0", {.options = IdragonOptions{.level = 7}},
       "InvalidOptions { id: \"idragon\", detail: \"original speed controls are separate from optimal parsing and "
       "synthetic levels\" }"},
      {"idragon@3_0", {.optimal = true},
       "InvalidOptions { id: \"3_0\", detail: \"optimal parsing is not supported for this codec / mode\" }"},
      {"idragon@1_0", {.options = IdragonOptions{.mode = PackMode::prg}},
       "InvalidOptions { id: \"idragon\", detail: \"PRG pack requires a GEMDOS executable input\" }"},
  };
  for (const Case& c : cases) {
    const auto r = testing::round_trip(c.format, text_part, text_part, c.settings);
    EXPECT_EQ(r.error, c.expect) << c.format;
    EXPECT_EQ(r.same, c.expect.empty()) << c.format;
    if (c.expect.empty()) {
      EXPECT_LT(r.packed.size(), text_part.size() * 3 / 4) << c.format;
    }
  }
  // The 3.0 rule refuses the optimal flag itself too, when asked directly.
  auto v30 = lookup_packer_version("idragon@3_0");
  ASSERT_TRUE(v30);
  EXPECT_EQ(text(v30->version->pack(text_part, PackSettings{.optimal = true})),
            "InvalidOptions { id: \"idragon\", detail: \"original speed controls are separate from optimal parsing "
            "and synthetic levels\" }");
}

// A stand-in loader of either length: a header, filler code and NOPs in
// the areas the presentation writes (the message block area holds the
// block of four empty lines).
ByteVec stand_in_loader(bool multipart) {
  ByteVec l(multipart ? kIdragonMultipartLoaderLen : kIdragonLoaderLen, 0x5A);
  std::fill_n(l.begin(), 28, 0);
  l[0] = 0x60;
  l[1] = 0x1A;
  const auto nops = [&l](std::size_t at, std::size_t n) {
    for (std::size_t i = 0; i < n; i += 2) {
      l[at + i] = 0x4E;
      l[at + i + 1] = 0x71;
    }
  };
  nops(multipart ? 88 : 50, 12);
  nops(multipart ? 566 : 284, 14);
  if (!multipart) nops(86, 6);
  const auto block = build_idragon_message_block(IdragonV3Options{});
  std::copy_n(block.begin(), multipart ? 179 : 184, l.begin() + (multipart ? 894 : 610));
  return l;
}

// 1.0 holds lengths and positions in 32 bits, as data and as a program.
TEST(IdragonVersions, InputBeyondTheLengthField) {
  const std::size_t len = 0xFFFFFFFFull;
  void* region = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (region == MAP_FAILED) GTEST_SKIP() << "cannot map 4 GiB of address space";
  const ByteSpan huge(static_cast<const std::uint8_t*>(region), len);
  auto v10 = lookup_packer_version("idragon@1_0");
  ASSERT_TRUE(v10);
  for (const PackMode mode : {PackMode::data, PackMode::prg}) {
    EXPECT_EQ(text(v10->version->pack(huge, PackSettings{.options = IdragonOptions{.mode = mode}})),
              "PackFailed { detail: \"Ivory Dragon input exceeds its 32-bit length field\" }");
  }
  ::munmap(region, len);
}

TEST(IdragonPresentation, MessageBlock) {
  IdragonV3Options o;
  o.message = true;
  o.message_lines = {"A", std::string(36, 'x'), "", ""};
  const auto b = build_idragon_message_block(o);
  EXPECT_EQ(fmt::format("{:02X}", fmt::join(ByteSpan(b).first(5), " ")), "1B 62 01 1B 48");
  EXPECT_EQ(b[5 + 20], 'A');  // one character at 20 of its field
  EXPECT_EQ(std::count(b.begin() + 5, b.begin() + 45, ' '), 39);
  EXPECT_EQ(b[49 + 1], ' ');  // 36 characters from 2
  EXPECT_EQ(b[49 + 2], 'x');
  EXPECT_EQ(b[49 + 37], 'x');
  EXPECT_EQ(b[49 + 38], ' ');
  EXPECT_EQ(fmt::format("{:02X}", fmt::join(ByteSpan(b).subspan(175), " ")), "0A 0D 1B 62 03 00 00 00 00");
  o.message_lines[3] = "END";
  const auto ended = build_idragon_message_block(o);
  EXPECT_EQ(fmt::format("{:02X}", fmt::join(ByteSpan(ended).subspan(175), " ")), "0A 0D 00 00 03 00 00 00 00");
  for (std::size_t at : {45u, 89u}) EXPECT_EQ(fmt::format("{:02X}", fmt::join(ByteSpan(b).subspan(at, 4), "")), "0A0D0A0D");
}

TEST(IdragonPresentation, AppliedAndRecognised) {
  IdragonV3Options flash;
  flash.flash = IdragonFlash::eor;
  flash.flash_colour = 0x707;
  flash.flash_target = IdragonFlashTarget::text;
  IdragonV3Options no_colour = flash;
  no_colour.flash_colour.reset();
  no_colour.flash = IdragonFlash::not_;
  IdragonV3Options message;
  message.message = true;
  message.message_lines = {"PACKED", "BY", "", "ME"};
  IdragonV3Options multipart = message;
  multipart.multipart = true;
  multipart.flash = IdragonFlash::move;
  struct Case {
    std::string_view name;
    IdragonV3Options options;
    std::string flash;  // the 14 bytes of the flash area afterwards
  };
  const Case cases[] = {
      {"nothing", {}, "4E714E714E714E714E714E714E71"},
      {"flash with a colour", flash, "33FC070700FF8242B17900FF8242"},
      {"flash without a colour", no_colour, "4E714E714E714E71467900FF8242"},
      {"message", message, "4E714E714E714E714E714E714E71"},
      {"multipart with message and flash", multipart, "33FC044400FF824033C000FF8240"},
  };
  for (const Case& c : cases) {
    const ByteVec plain = stand_in_loader(c.options.multipart);
    ByteVec l = plain;
    ASSERT_TRUE(apply_idragon_presentation(l, c.options)) << c.name;
    const std::size_t flash_at = c.options.multipart ? 566 : 284;
    EXPECT_EQ(fmt::format("{:02X}", fmt::join(ByteSpan(l).subspan(flash_at, 14), "")), c.flash) << c.name;
    if (!c.options.multipart) {
      EXPECT_EQ(fmt::format("{:02X}", fmt::join(ByteSpan(l).subspan(86, 6), "")),
                c.options.flash == IdragonFlash::off ? "4E714E714E71" : "427900FF8240")
          << c.name;
    }
    const std::size_t call_at = c.options.multipart ? 88 : 50;
    EXPECT_EQ(fmt::format("{:02X}", fmt::join(ByteSpan(l).subspan(call_at, 4), "")),
              !c.options.message ? "4E714E71" : c.options.multipart ? "487A0324" : "487A022E")
        << c.name;
    // The program after the loader does not matter.
    ByteVec exe = l;
    exe.insert(exe.end(), 40, 0x99);
    EXPECT_TRUE(match_idragon_presentation(exe, plain, c.options.multipart)) << c.name;
    EXPECT_FALSE(match_idragon_presentation(exe, plain, !c.options.multipart)) << c.name;
    // One changed byte of the loader's own code.
    exe[400] ^= 1;
    EXPECT_FALSE(match_idragon_presentation(exe, plain, c.options.multipart)) << c.name;
  }
}

TEST(IdragonPresentation, Refusals) {
  const ByteVec plain = stand_in_loader(false);
  IdragonV3Options bad_colour;
  bad_colour.flash = IdragonFlash::or_;
  bad_colour.flash_colour = 0x708;
  ByteVec l = plain;
  auto r = apply_idragon_presentation(l, bad_colour);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().debug(), "InvalidOptions { id: \"idragon\", detail: \"ST flash colour digits must be 0..7\" }");
  EXPECT_TRUE(l == plain);
  IdragonV3Options long_line;
  long_line.message = true;
  long_line.message_lines[1] = std::string(37, 'y');
  r = apply_idragon_presentation(l, long_line);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().debug(),
            "InvalidOptions { id: \"idragon\", detail: \"message lines require at most 36 printable ASCII bytes\" }");
  long_line.message_lines[1] = "tab\there";
  EXPECT_FALSE(apply_idragon_presentation(l, long_line));
  EXPECT_TRUE(l == plain);

  // What a presentation could not have written.
  IdragonV3Options message;
  message.message = true;
  message.message_lines[0] = "HI";
  ByteVec shown = plain;
  ASSERT_TRUE(apply_idragon_presentation(shown, message));
  struct Case {
    std::string_view name;
    std::size_t at;
    std::uint8_t value;
  };
  const Case cases[] = {
      {"a control byte in a line field", 610 + 5 + 3, 0x07},
      {"another escape code", 610 + 2, 0x02},
      {"a flash with an unknown operation", 284 + 8, 0x12},
  };
  for (const Case& c : cases) {
    ByteVec exe = shown;
    exe[c.at] = c.value;
    EXPECT_FALSE(match_idragon_presentation(exe, plain, false)) << c.name;
  }
  // A flash needs the background clear beside it, and colour digits 0..7.
  IdragonV3Options move;
  move.flash = IdragonFlash::move;
  ByteVec flashed = plain;
  ASSERT_TRUE(apply_idragon_presentation(flashed, move));
  EXPECT_TRUE(match_idragon_presentation(flashed, plain, false));
  ByteVec uncleared = flashed;
  std::copy_n(plain.begin() + 86, 6, uncleared.begin() + 86);
  EXPECT_FALSE(match_idragon_presentation(uncleared, plain, false));
  ByteVec eight = flashed;
  eight[284 + 3] = 0x48;
  EXPECT_FALSE(match_idragon_presentation(eight, plain, false));
  // A line field edited to other printable text still reads as a message.
  ByteVec edited = shown;
  edited[610 + 5 + 1] = 'Q';
  EXPECT_TRUE(match_idragon_presentation(edited, plain, false));
  EXPECT_FALSE(match_idragon_presentation(ByteSpan(shown).first(700), plain, false));
}

// An executable as the 3.0 packer lays it out: the loader, the stream and
// the unpacked length as the last longword of the text.
ByteVec v30_executable(const ByteVec& loader, std::size_t stream_len, std::uint32_t unpacked) {
  ByteVec exe = loader;
  exe.resize(loader.size() + stream_len, 0x33);
  exe.resize(exe.size() + 4);
  put_be32(exe, exe.size() - 4, unpacked);
  put_be32(exe, 2, static_cast<std::uint32_t>(exe.size() - 28));
  exe[26] = exe[27] = 0xFF;
  return exe;
}

TEST(IdragonV30Program, StreamLocator) {
  const ByteVec plain = stand_in_loader(false);
  const ByteVec multipart = stand_in_loader(true);
  IdragonV3Options shown;
  shown.flash = IdragonFlash::and_;
  shown.message = true;
  shown.message_lines[2] = "PRESENTED";
  ByteVec presented = plain;
  ASSERT_TRUE(apply_idragon_presentation(presented, shown));
  const ByteVec good = v30_executable(plain, 20, 5000);
  const auto with = [](ByteVec b, std::size_t at, std::uint8_t v) {
    b[at] = v;
    return b;
  };
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string expect;  // "loader stream unpacked" or the error
  };
  const Case cases[] = {
      {"plain loader", good, "794 20 5000"},
      {"multipart loader", v30_executable(multipart, 9, 28), "1158 9 28"},
      {"loader with a presentation", v30_executable(presented, 4, 100), "794 4 100"},
      // Bytes after the text are not part of the executable.
      {"bytes after the text", [&] { ByteVec b = good; b.insert(b.end(), 7, 0); return b; }(), "794 20 5000"},
      {"data length 2", with(good, 9, 2),
       "CorruptInput { offset: 0, detail: \"unmeasured Ivory Dragon executable header\" }"},
      {"absflag 0", with(with(good, 26, 0), 27, 0),
       "CorruptInput { offset: 0, detail: \"unmeasured Ivory Dragon executable header\" }"},
      {"another loader", with(good, 500, 0),
       "CorruptInput { offset: 0, detail: \"unmeasured Ivory Dragon executable loader\" }"},
      {"text past the end", with(good, 5, static_cast<std::uint8_t>(good[5] + 1)),
       "CorruptInput { offset: 0, detail: \"truncated Ivory Dragon executable stream\" }"},
      {"seven bytes after the loader", v30_executable(plain, 3, 5000),
       "CorruptInput { offset: 0, detail: \"short Ivory Dragon executable stream\" }"},
      {"unpacked length 27", v30_executable(plain, 20, 27),
       "CorruptInput { offset: 0, detail: \"Ivory Dragon executable cannot restore a GEMDOS header\" }"},
      {"no program", with(good, 0, 0x61), "UnknownFormat"},
      {"27 bytes", ByteVec(good.begin(), good.begin() + 27),
       "PackFailed { detail: \"file too short for GEMDOS PRG header\" }"},
  };
  for (const Case& c : cases) {
    const auto s = idragon_prg_find_stream_with(c.input, plain, multipart);
    EXPECT_EQ(s ? fmt::format("{} {} {}", s->loader_len, s->stream.size(), s->unpacked_len) : s.error().debug(), c.expect)
        << c.name;
  }
}


std::string hex_of(ByteSpan b) { return fmt::format("{:02X}", fmt::join(b, "")); }

// Each template is its source assembled, a whole program as stored, with
// the presentation areas where the presentation code writes them.
TEST(IdragonV30Loader, TemplatesAreTheirSourcesAssembled) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-nm");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  const auto dir = ::vq::testing::source_dir() / "libs/vq-pack-core/src/packers/idragon/loaders";
  struct Case {
    std::string_view source;
    bool multipart;
    std::size_t len;
    std::string text_len;  // the stored header's, in hex
    std::string code;      // the first instruction
    std::vector<std::pair<std::uint32_t, std::size_t>> nops;  // areas of NOPs: offset, bytes
    std::size_t block_at;
    std::size_t block_len;
  };
  const Case cases[] = {
      {"idragon_v30", false, kIdragonLoaderLen, "00000416", "203C0000021C", {{50, 12}, {86, 6}, {284, 14}}, 610, 184},
      {"idragon_v30_multipart", true, kIdragonMultipartLoaderLen, "00000582", "203C000003C0", {{88, 12}, {566, 14}},
       894, 179},
  };
  const auto block = build_idragon_message_block(IdragonV3Options{});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const auto assembled = hatari_testing::assemble_loader_source(scratch, dir / (std::string(c.source) + ".s"));
    ASSERT_TRUE(assembled);
    const auto stored = idragon_v30_loader_template(c.multipart);
    ASSERT_TRUE(stored) << stored.error().debug();
    EXPECT_EQ(hex_of(*assembled), hex_of(*stored)) << "run scripts/build-loaders after changing the source";
    ASSERT_EQ(stored->size(), c.len);
    EXPECT_EQ(hex_of(ByteSpan(*stored).first(28)), "601A" + c.text_len + std::string(40, '0') + "FFFF");
    EXPECT_EQ(hex_of(ByteSpan(*stored).subspan(28, 6)), c.code);
    // Each area's name in the object holds its file offset.
    const auto listing = ::vq::testing::shell_output(
        "m68k-linux-gnu-nm " + ::vq::testing::shell_quote((scratch / (std::string(c.source) + ".o")).string()));
    ASSERT_TRUE(listing);
    const std::string names(listing->begin(), listing->end());
    std::vector<std::uint32_t> areas;
    for (const auto& [at, n] : c.nops) {
      areas.push_back(at);
      std::string nops;
      for (std::size_t i = 0; i < n; i += 2) nops += "4E71";
      EXPECT_EQ(hex_of(ByteSpan(*stored).subspan(at, n)), nops) << at;
    }
    areas.push_back(static_cast<std::uint32_t>(c.block_at));
    for (const std::uint32_t at : areas) {
      EXPECT_NE(names.find(fmt::format("{:08x} t area_{}", at, at)), std::string::npos) << at;
    }
    EXPECT_EQ(hex_of(ByteSpan(*stored).subspan(c.block_at, c.block_len)), hex_of(ByteSpan(block).first(c.block_len)));
  }
}

// A packed program of MINIMAL.PRG, with either loader, and every check of
// the locator over it.
TEST(IdragonV30Program, PackedLayoutAndChecks) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  const auto data = pack_idragon_original(minimal, IdragonSpeed::slow);
  ASSERT_TRUE(data);
  const std::size_t stream_len = data->size() - 4;  // with the length, without "PAWN"
  const auto v30 = lookup_packer_version("idragon@3_0");
  ASSERT_TRUE(v30);
  const std::string whole = text(PackResult<ByteVec>(minimal));
  for (const bool multipart : {false, true}) {
    SCOPED_TRACE(multipart ? "multipart" : "plain");
    const std::size_t loader_len = multipart ? kIdragonMultipartLoaderLen : kIdragonLoaderLen;
    const auto exe = pack_idragon_prg_plain(minimal, IdragonSpeed::slow, multipart);
    ASSERT_TRUE(exe) << exe.error().debug();
    const std::size_t text_len = loader_len - 28 + stream_len;
    EXPECT_EQ(exe->size(), loader_len + stream_len);
    EXPECT_EQ(*bytes_read_be_u32(*exe, 2), text_len);
    if (!multipart) {
      EXPECT_EQ(text_len, 766 + stream_len);
    }
    EXPECT_EQ(hex_of(ByteSpan(*exe).subspan(6, 20)), std::string(40, '0'));
    EXPECT_EQ(*bytes_read_be_u16(*exe, 26), 0xFFFF);
    EXPECT_EQ(*bytes_read_be_u32(*exe, exe->size() - 4), minimal.size());
    EXPECT_EQ(hex_of(ByteSpan(*exe).subspan(28, loader_len - 28)),
              hex_of(ByteSpan(*idragon_v30_loader_template(multipart)).subspan(28)));
    EXPECT_EQ(hex_of(ByteSpan(*exe).subspan(loader_len)), hex_of(ByteSpan(*data).first(stream_len)));
    const auto found = idragon_prg_find_stream(*exe);
    ASSERT_TRUE(found) << found.error().debug();
    EXPECT_EQ(found->loader_len, loader_len);
    EXPECT_EQ(found->unpacked_len, minimal.size());
    EXPECT_EQ(found->stream.size(), stream_len - 4);
    EXPECT_EQ(testing::meta_text(v30->version->identify(*exe)),
              fmt::format("3_0 packed {} unpacked {} header {} prg", text_len + 28 - loader_len, minimal.size(),
                          loader_len));
    EXPECT_EQ(hits_text(detect_idragon(*exe)), "idragon@3_0 0 0");
    EXPECT_EQ(text(depack_idragon_prg(*exe)), whole);
    // With a presentation the same loader is found under its edits.
    IdragonV3Options shown{.mode = PackMode::prg, .multipart = multipart, .flash = IdragonFlash::or_};
    shown.message = true;
    shown.message_lines[3] = "LAST LINE";
    const auto presented = pack_idragon_prg_v30(minimal, shown);
    ASSERT_TRUE(presented) << presented.error().debug();
    EXPECT_NE(hex_of(ByteSpan(*presented).first(loader_len)), hex_of(ByteSpan(*exe).first(loader_len)));
    const auto found_presented = idragon_prg_find_stream(*presented);
    ASSERT_TRUE(found_presented) << found_presented.error().debug();
    EXPECT_EQ(found_presented->loader_len, loader_len);
    EXPECT_EQ(text(depack_idragon_prg(*presented)), whole);
    EXPECT_EQ(text(v30->version->depack(*exe)), whole);
    EXPECT_EQ(text(unpack_with_format(*exe, "idragon@3_0", UnpackSettings{})), whole);
    EXPECT_EQ(text(unpack_with_format(*exe, std::nullopt, UnpackSettings{})), whole);
    EXPECT_EQ(text(v30->version->depack_limited(*exe, minimal.size() - 1)),
              PackError(OutputTooLarge{minimal.size(), minimal.size() - 1}).debug());
    // The version's program mode reaches the same packer, and the unpack
    // chain finds the program again.
    const auto r = testing::round_trip("idragon@3_0", minimal, minimal,
                                       PackSettings{.options = IdragonV3Options{.mode = PackMode::prg,
                                                                                .multipart = multipart}});
    EXPECT_TRUE(r.error.empty() && r.same) << r.error;
    EXPECT_EQ(text(PackResult<ByteVec>(r.packed)), text(exe));

    const auto with = [&exe](std::size_t at, std::uint32_t value, int width) {
      ByteVec b = *exe;
      if (width == 4) {
        put_be32(b, at, value);
      } else {
        b[at] = static_cast<std::uint8_t>(value >> 8);
        b[at + 1] = static_cast<std::uint8_t>(value);
      }
      return b;
    };
    const std::string corrupt = "CorruptInput { offset: 0, detail: \"";
    const std::size_t end = exe->size();
    struct Case {
      std::string_view name;
      ByteVec input;
      std::string expect;  // "loader unpacked" or the error
    };
    const Case cases[] = {
        {"as packed", *exe, fmt::format("{} {}", loader_len, minimal.size())},
        {"data length 2", with(6, 2, 4), corrupt + "unmeasured Ivory Dragon executable header\" }"},
        {"absflag 0", with(26, 0, 2), corrupt + "unmeasured Ivory Dragon executable header\" }"},
        {"a loader byte changed", with(400, 0x4E75, 2), corrupt + "unmeasured Ivory Dragon executable loader\" }"},
        {"text past the end", with(2, static_cast<std::uint32_t>(text_len + 2), 4),
         corrupt + "truncated Ivory Dragon executable stream\" }"},
        {"seven bytes after the loader", with(2, static_cast<std::uint32_t>(loader_len - 28 + 7), 4),
         corrupt + "short Ivory Dragon executable stream\" }"},
        {"final word 27", with(end - 4, 27, 4), corrupt + "Ivory Dragon executable cannot restore a GEMDOS header\" }"},
        {"final word 28", with(end - 4, 28, 4), fmt::format("{} 28", loader_len)},
    };
    for (const Case& c : cases) {
      const auto s = idragon_prg_find_stream(c.input);
      EXPECT_EQ(s ? fmt::format("{} {}", s->loader_len, s->unpacked_len) : s.error().debug(), c.expect) << c.name;
    }
  }
}

// What the packer refuses, and a stream that decodes to something that is
// no program: the reader's message, and no output.
TEST(IdragonV30Program, Refusals) {
  const std::string no_program =
      PackError(InvalidOptions{"idragon", "PRG pack requires a GEMDOS executable input"}).debug();
  const ByteVec twenty = minimal_prg(32);
  ByteVec open_relocations = minimal_prg(40);
  put_be32(open_relocations, 2, 8);
  open_relocations.resize(28 + 8);
  open_relocations.insert(open_relocations.end(), {0, 0, 0, 2, 2});
  IdragonV3Options bad_colour;
  bad_colour.flash = IdragonFlash::eor;
  bad_colour.flash_colour = 0x808;
  struct Case {
    std::string_view name;
    ByteVec input;
    IdragonV3Options options;
    std::string expect;
  };
  const Case cases[] = {
      {"20 bytes", ByteVec(twenty.begin(), twenty.begin() + 20), {}, no_program},
      {"no magic", bytes("not a program, but long enough for one"), {}, no_program},
      {"relocations without their end", open_relocations, {},
       "PackFailed { detail: \"PRG self-extractor requires a 0x00-terminated relocation table\" }"},
      {"flash colour 808", minimal_prg(64), bad_colour,
       "InvalidOptions { id: \"idragon\", detail: \"ST flash colour digits must be 0..7\" }"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(pack_idragon_prg_v30(c.input, c.options)), c.expect) << c.name;

  // A header that declares more TEXT than the bytes behind it.
  ByteVec not_a_program = minimal_prg(64);
  put_be32(not_a_program, 2, 0x1000);
  const auto data = pack_idragon_original(not_a_program, IdragonSpeed::slow);
  ASSERT_TRUE(data);
  ByteVec exe = *idragon_v30_loader_template(false);
  exe.insert(exe.end(), data->begin(), data->end() - 4);
  put_be32(exe, 2, static_cast<std::uint32_t>(exe.size() - 28));
  ASSERT_TRUE(idragon_prg_find_stream(exe));
  EXPECT_EQ(text(depack_idragon_prg(exe)), text(PackResult<ByteVec>(std::unexpected(parse_prg(not_a_program).error()))));
  EXPECT_FALSE(parse_prg(not_a_program));
}

// A program for the multipart loader's handler: it writes `file` to the
// folder, reads it back with one Fread into a buffer of `buffer` bytes,
// deletes it, and says "success" on MIDI when the read returned exactly
// `expect`, "failure" otherwise.
constexpr std::string_view kHandlerCheckSource = R"(
	clr.w	-(%sp)
	pea	name(%pc)
	move.w	#0x3C,-(%sp)
	trap	#1			| Fcreate
	addq.l	#8,%sp
	move.w	%d0,%d7
	bmi.w	fail
	pea	file(%pc)
	move.l	#file_end-file,-(%sp)
	move.w	%d7,-(%sp)
	move.w	#0x40,-(%sp)
	trap	#1			| Fwrite
	lea	12(%sp),%sp
	bsr.w	close
	clr.w	-(%sp)
	pea	name(%pc)
	move.w	#0x3D,-(%sp)
	trap	#1			| Fopen
	addq.l	#8,%sp
	move.w	%d0,%d7
	bmi.s	fail
	pea	buffer(%pc)
	move.l	#BUFFER,-(%sp)
	move.w	%d7,-(%sp)
	move.w	#0x3F,-(%sp)
	trap	#1			| Fread
	lea	12(%sp),%sp
	move.l	%d0,%d6
	bsr.s	close
	pea	name(%pc)
	move.w	#0x41,-(%sp)
	trap	#1			| Fdelete
	addq.l	#6,%sp
	cmp.l	#expect_end-expect,%d6
	bne.s	fail
	lea	buffer(%pc),%a0
	lea	expect(%pc),%a1
1:	cmpm.b	(%a0)+,(%a1)+
	bne.s	fail
	subq.l	#1,%d6
	bne.s	1b
)" VQ_HATARI_VERDICT R"(
close:
	move.w	%d7,-(%sp)
	move.w	#0x3E,-(%sp)
	trap	#1			| Fclose
	addq.l	#4,%sp
	rts
name:	.asciz	"DATA.PAW"
	.even
file:	.incbin	"file.bin"
file_end:
	.even
expect:	.incbin	"expect.bin"
expect_end:
	.even
buffer:
)";

ByteVec handler_check_program(const std::string& name, ByteSpan file, ByteSpan expect, std::uint32_t buffer) {
  using ::vq::testing::shell_quote;
  ::vq::testing::ScratchFolder scratch;
  EXPECT_TRUE(scratch.ok());
  const auto dir = scratch / name;
  std::filesystem::create_directories(dir);
  ::vq::testing::write_file(dir / "file.bin", file);
  ::vq::testing::write_file(dir / "expect.bin", expect);
  ::vq::testing::write_file(dir / "check.s", ByteVec(kHandlerCheckSource.begin(), kHandlerCheckSource.end()));
  EXPECT_TRUE(::vq::testing::run_shell("cd " + shell_quote(dir.string()) + " && m68k-linux-gnu-as -m68000 --defsym BUFFER=" +
                                       std::to_string(buffer) + " -o check.o check.s && m68k-linux-gnu-objcopy -O binary "
                                       "-j .text check.o check.bin"));
  const ByteVec code = ::vq::testing::read_file(dir / "check.bin").value_or(ByteVec{});
  EXPECT_GE(code.size(), 100u);
  ByteVec prg(28, 0);
  prg[0] = 0x60;
  prg[1] = 0x1A;
  put_be32(prg, 2, static_cast<std::uint32_t>(code.size()));
  put_be32(prg, 10, buffer);
  prg.insert(prg.end(), code.begin(), code.end());
  prg.insert(prg.end(), 4, 0);
  return prg;
}

// MINIMAL.PRG writes "success" to MIDI and copies TEXT to the printer and
// the serial port; GEMDOS.PRG's outputs and files are compared with its own
// run; the check programs find their BSS cleared and, one of them, its
// DATA pointer relocated from a stream at an odd offset.
TEST(IdragonV30LoaderRun, PackedProgramsRunLikeTheirOriginals) {
  VQ_REQUIRE_HATARI();
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  std::vector<hatari_testing::HatariRun> runs = {{"GEMDOS.PRG", gemdos}};
  const auto add = [&runs](const std::string& what, const PackResult<ByteVec>& packed) {
    ASSERT_TRUE(packed) << what << ": " << packed.error().debug();
    runs.push_back({what, *packed});
  };
  IdragonV3Options shown;
  shown.mode = PackMode::prg;
  shown.flash = IdragonFlash::eor;
  shown.flash_colour = 0x700;
  shown.message = true;
  shown.message_lines[0] = "PACKED BY ZU-VIZ";
  add("MINIMAL.PRG plain", pack_idragon_prg_plain(minimal, IdragonSpeed::slow, false));
  add("GEMDOS.PRG with a message and a flash", pack_idragon_prg_v30(gemdos, shown));
  IdragonV3Options multipart = shown;
  multipart.multipart = true;
  multipart.flash = IdragonFlash::move;
  multipart.flash_colour.reset();
  multipart.message_lines[1] = "MULTIPART";
  add("GEMDOS.PRG multipart with a message and a flash", pack_idragon_prg_v30(gemdos, multipart));
  // The handler the multipart loader leaves: a "PAWN" file read into a
  // buffer with room comes back unpacked; one whose stream runs out before
  // its declared length comes back as stored.
  ByteVec plain_data;
  for (int i = 0; plain_data.size() < 3000; ++i) {
    const std::string line = fmt::format("line {} of the data file, read through the handler\r\n", i * 7 % 100);
    plain_data.insert(plain_data.end(), line.begin(), line.end());
  }
  const auto pawn_file = pack_idragon_original(plain_data, IdragonSpeed::slow);
  ASSERT_TRUE(pawn_file);
  ByteVec damaged = *pawn_file;
  put_be32(damaged, damaged.size() - 8, static_cast<std::uint32_t>(plain_data.size() * 3));
  const std::uint32_t room = static_cast<std::uint32_t>(plain_data.size() * 3 + pawn_file->size() + 64);
  add("check the handler unpacks a data file",
      pack_idragon_prg_plain(handler_check_program("unpacked", *pawn_file, plain_data, room), IdragonSpeed::slow, true));
  add("check the handler leaves a damaged data file",
      pack_idragon_prg_plain(handler_check_program("damaged", damaged, damaged, room), IdragonSpeed::slow, true));
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  for (const bool relocated : {false, true}) {
    const std::string what = relocated ? "check with an odd relocation stream" : "check without relocations";
    add(what, pack_idragon_prg_plain(hatari_testing::hatari_check_program(scratch, relocated), IdragonSpeed::fast, false));
  }
  hatari_testing::expect_group_outcomes(runs, hatari_testing::hatari_run_all(runs));
}

}  // namespace
}  // namespace vq::pack
