// MegaPacker: the token kinds of the byte method, the Huffman tree with its
// node and depth bounds, the Huffman-coded methods, the size checks inside
// a token, recognition of the bare container and of the packed program,
// and the limits of every depack path.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "packers/mpack/depack.hpp"
#include "vq/pack/families/mpack.hpp"
#include "vq/pack/packers/mpack.hpp"
#include "vq/pack/registry.hpp"
#include "vq/pack/unpack_chain.hpp"

#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

using pack_errors::CorruptInput;
using pack_errors::HeaderTooShort;
using pack_errors::MagicMismatch;
using pack_errors::OutputTooLarge;
using testing::from_hex;
using testing::text;

// A container: magic, total length (the bytes given unless `total` says
// otherwise), unpacked length, method data.
ByteVec mpack_container(std::string_view magic, std::uint32_t unpacked, const ByteVec& data,
                        std::optional<std::uint32_t> total = std::nullopt) {
  ByteVec out(magic.begin(), magic.end());
  out.resize(12);
  out.insert(out.end(), data.begin(), data.end());
  testing::put_be32(out, 4, total.value_or(static_cast<std::uint32_t>(out.size())));
  testing::put_be32(out, 8, unpacked);
  return out;
}

// The codes F0 (kind 11) to FB (kind 0) at offsets 12 to 23, then the tokens.
constexpr std::string_view kMpackTestCodes = "F0F1F2F3F4F5F6F7F8F9FAFB";
ByteVec mpck(std::uint32_t unpacked, std::string_view tokens_hex) {
  return mpack_container("MPCK", unpacked, from_hex(std::string(kMpackTestCodes) + std::string(tokens_hex)));
}

std::string repeated(std::string_view byte_hex, std::size_t n) {
  std::string s = "=";
  for (std::size_t i = 0; i < n; ++i) s += byte_hex;
  return s;
}

// Bits from the top of each byte down, padded to whole 16-bit words.
class MpackTestBits {
 public:
  MpackTestBits& bit(unsigned b) {
    if (count_ % 8 == 0) bytes_.push_back(0);
    if (b != 0) bytes_.back() |= static_cast<std::uint8_t>(0x80u >> (count_ % 8));
    ++count_;
    return *this;
  }
  MpackTestBits& bits(std::uint32_t v, unsigned n) {
    for (unsigned i = n; i > 0; --i) bit(v >> (i - 1) & 1u);
    return *this;
  }
  MpackTestBits& leaf(std::uint8_t symbol) { return bit(1).bits(symbol, 8); }
  // A complete tree of the given depth whose leaf at path p holds p, except
  // that the leaves listed are split into two leaves of the same symbol.
  MpackTestBits& complete(unsigned depth, std::vector<unsigned> split = {}, unsigned path = 0, unsigned level = 0) {
    if (level == depth) {
      if (std::find(split.begin(), split.end(), path) != split.end()) {
        return bit(0).leaf(static_cast<std::uint8_t>(path)).leaf(static_cast<std::uint8_t>(path));
      }
      return leaf(static_cast<std::uint8_t>(path));
    }
    bit(0);
    complete(depth, split, path << 1, level + 1);
    return complete(depth, split, path << 1 | 1u, level + 1);
  }
  ByteVec words() const {
    ByteVec out = bytes_;
    if (out.size() % 2 != 0) out.push_back(0);
    return out;
  }

 private:
  ByteVec bytes_;
  std::size_t count_ = 0;
};

// The identity code: the complete 8-level tree, after which each byte of
// the stream codes itself.
ByteVec identity_coded(std::string_view stream_hex) {
  MpackTestBits b;
  b.complete(8);
  for (std::uint8_t v : from_hex(stream_hex)) b.bits(v, 8);
  return b.words();
}

TEST(MpackDecode, TokenKinds) {
  // 777 bytes of history: three kind-9 ramps 00..FF 00 01 02, so that each
  // byte tells where it was copied from.
  const std::string history = "F20001FF F20001FF F20001FF";
  const auto ramp = [](std::size_t i) { return static_cast<std::uint8_t>(i % 259); };
  struct Case {
    std::string_view name;
    std::uint32_t unpacked;
    std::string tokens;
    std::string expected;
  };
  const Case cases[] = {
      {"the example: F7 is kind 4, 5 bytes from distance 2", 7, "41 42 F7 00 01", "=41424142414241"},
      {"kind 0 makes a code byte a literal", 2, "FB F0 FB FB", "=F0FB"},
      {"kind 1: twice", 2, "FA 41", "=4141"},
      {"kind 2: h*256 + l + 259", 259, "F9 41 00 00", repeated("41", 259)},
      {"kind 2 with a high count byte", 515, "F9 41 01 00", repeated("41", 515)},
      {"kind 3: n + 3", 5, "F8 41 02", repeated("41", 5)},
      {"kind 4: d + 2, n + 4", 7, "41 42 43 F7 01 00", "=41424341424341"},
      {"kind 8: 3 bytes from d + 2", 5, "41 42 F3 00", "=4142414241"},
      {"kind 9: steps modulo 256", 5, "F2 10 F0 01", "=1000F0E0D0"},
      {"kind 10: set bits take the next element", 8, "F1 41 A0 58 59", "=5841594141414141"},
      {"kind 10: a raw element is never a code", 8, "F1 41 80 FA", "=FA41414141414141"},
      {"kind 11: the byte, then kind 10", 9, "F0 41 80 5A", "=415A41414141414141"},
      {"a literal after a token", 3, "FA 41 42", "=414142"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(depack_mpack(mpck(c.unpacked, c.tokens), std::nullopt)), c.expected) << c.name;

  // Kinds 5 and 6 differ only in the order of their distance bytes.
  struct Far {
    std::string_view name;
    std::string token;
    std::uint64_t distance;
    std::uint64_t length;
  };
  const Far far[] = {
      {"kind 5: low byte first", "F6 01 02 05", 771, 9},
      {"kind 6: high byte first", "F5 01 02 05", 516, 9},
      {"kind 7: 16-bit distance and length", "F4 00 01 00 02", 259, 262},
      {"kind 7 overlapping its own output", "F4 00 00 00 00", 258, 260},
  };
  for (const Far& f : far) {
    const auto out = depack_mpack(mpck(static_cast<std::uint32_t>(777 + f.length), history + f.token), std::nullopt);
    ASSERT_TRUE(out) << f.name << ": " << out.error().debug();
    ASSERT_EQ(out->size(), 777 + f.length) << f.name;
    for (std::size_t i = 0; i < 777; ++i) ASSERT_EQ((*out)[i], ramp(i)) << f.name << " at " << i;
    // Copied oldest first, byte by byte: a distance below the length
    // repeats the bytes just written.
    for (std::size_t j = 0; j < f.length; ++j) {
      const std::size_t from = 777 + j - f.distance;
      EXPECT_EQ((*out)[777 + j], from < 777 ? ramp(from) : (*out)[from]) << f.name << " byte " << j;
    }
  }
}

TEST(MpackDecode, CodeTable) {
  // FB at offset 12 and at 23: the lower kind, entered last, wins, so FB
  // is kind 0, no byte has kind 11, and F0 is a plain literal.
  ByteVec c = mpck(7, "41 42 F7 00 01");
  c[12] = 0xFB;
  EXPECT_EQ(text(depack_mpack(c, std::nullopt)), "=41424142414241");
  c = mpck(3, "F0 FB FB 41");
  c[12] = 0xFB;
  EXPECT_EQ(text(depack_mpack(c, std::nullopt)), "=F0FB41");
}

TEST(MpackDecode, Failures) {
  const auto exceeds = [](std::uint64_t reach, std::uint64_t unpacked) {
    return CorruptInput{8, fmt::format("Mpack token exceeds declared unpacked length: {} > {}", reach, unpacked)}.detail;
  };
  struct Case {
    std::string_view name;
    ByteVec input;
    std::optional<std::uint64_t> limit;
    PackError expected;
  };
  ByteVec cut = mpck(7, "41 42 F7 00 01");
  testing::put_be32(cut, 4, 26);
  const Case cases[] = {
      {"11 bytes", from_hex("4D50434B 0000000C 000000"), std::nullopt, HeaderTooShort{12, 11}},
      {"other magic", mpack_container("MPCX", 0, {}), std::nullopt, MagicMismatch{0}},
      {"total below 12", mpack_container("MHUF", 0, {}, 11), std::nullopt, HeaderTooShort{11, 12}},
      {"total past the input", mpack_container("MHUF", 1, from_hex("A080"), 15), std::nullopt, HeaderTooShort{15, 14}},
      {"above the limit", mpack_container("MHUF", 4, from_hex("A080")), 3, OutputTooLarge{4, 3}},
      {"MPCK of 23 bytes", mpack_container("MPCK", 1, ByteVec(11, 0xF0)), std::nullopt,
       CorruptInput{23, "Mpack stream too short"}},
      {"cut to total 26: the stream ends first", cut, std::nullopt,
       CorruptInput{26, "unpacked length mismatch: expected 7, got 2"}},
      {"an operand missing", mpck(9, "F8 41"), std::nullopt, CorruptInput{26, "unexpected end of raw stream"}},
      {"a copy before the output's start", mpck(9, "41 F3 00"), std::nullopt,
       CorruptInput{0, "invalid lookback offset 2 (current len 1)"}},
      {"a copy past the declared length", mpck(5, "41 42 43 F3 00"), std::nullopt, CorruptInput{8, exceeds(6, 5)}},
      {"kind 1 with one byte of room and no operand", mpck(3, "41 42 FA"), std::nullopt,
       CorruptInput{8, exceeds(4, 3)}},
      {"kind 10 checks before its operands", mpck(8, "41 F1"), std::nullopt, CorruptInput{8, exceeds(9, 8)}},
      {"kind 11 checks before its operands", mpck(9, "41 F0"), std::nullopt, CorruptInput{8, exceeds(10, 9)}},
      {"kind 3 checks its count", mpck(4, "F8 41 02"), std::nullopt, CorruptInput{8, exceeds(5, 4)}},
      {"kind 2 checks its count", mpck(300, "F9 41 00 00 F9 41 00 00"), std::nullopt,
       CorruptInput{8, exceeds(518, 300)}},
      {"kind 9 checks its count", mpck(3, "F2 00 01 00"), std::nullopt, CorruptInput{8, exceeds(4, 3)}},
      {"a tree bit past the total", mpack_container("MHUF", 1, from_hex("00")), std::nullopt,
       CorruptInput{12, "unexpected end of Mpack bitstream"}},
      {"bytes behind the total are not read", mpack_container("MHUF", 1, from_hex("A080"), 12), std::nullopt,
       CorruptInput{12, "unexpected end of Mpack bitstream"}},
  };
  for (const Case& c : cases) EXPECT_EQ(text(depack_mpack(c.input, c.limit)), c.expected.debug()) << c.name;
}

TEST(MpackDecode, HuffmanMethods) {
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string expected;
  };
  // MHUF with a root that is one inner node: 0, leaf 41, leaf 42, then the
  // symbols 0 1 1 0 (bits 0 1 0100 0001 1 0100 0010 0 1 1 0).
  const ByteVec two_leaves = MpackTestBits().bit(0).leaf(0x41).leaf(0x42).bits(0b0110, 4).words();
  const Case cases[] = {
      {"empty", mpack_container("MHUF", 0, {}), "="},
      {"a leaf root reads no further bit", mpack_container("MHUF", 3, from_hex("A080")), "=414141"},
      {"two leaves", mpack_container("MHUF", 4, two_leaves), "=41424241"},
      {"identity code", mpack_container("MHUF", 3, identity_coded("00 7F FF")), "=007FFF"},
      // 2559 tree bits and two symbols leave one bit of padding: the third
      // symbol needs the word at 334, the total length.
      {"MHUF past its symbols", mpack_container("MHUF", 3, identity_coded("00 7F")),
       PackError(CorruptInput{334, "unexpected end of Mpack bitstream"}).debug()},
      // MCMP: the MPCK example's codes and tokens, every byte coded.
      {"MCMP example", mpack_container("MCMP", 7, identity_coded(std::string(kMpackTestCodes) + "41 42 F7 00 01")),
       "=41424142414241"},
      {"MCMP kind 10 raw element", mpack_container("MCMP", 8, identity_coded(std::string(kMpackTestCodes) + "F1 41 80 FA")),
       "=FA41414141414141"},
      {"MCMP runs out before the length",
       mpack_container("MCMP", 8, identity_coded(std::string(kMpackTestCodes) + "41 42")),
       PackError(CorruptInput{346, "unexpected end of Mpack bitstream"}).debug()},
      {"MCMP with a leaf root: its symbol is kind 0 alone", mpack_container("MCMP", 3, from_hex("A080")), "=414141"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(depack_mpack(c.input, std::nullopt)), c.expected) << c.name;
}

TEST(MpackDecode, TreeBounds) {
  const auto chain = [](unsigned inner) {
    MpackTestBits b;
    for (unsigned i = 0; i < inner; ++i) b.bit(0);
    for (unsigned i = 0; i <= inner; ++i) b.leaf(static_cast<std::uint8_t>(i));
    return b.words();
  };
  struct Case {
    std::string_view name;
    ByteVec bits;
    std::string expected;  // the node count read, or the error
  };
  const std::string too_big = "Huffman tree exceeds 515 nodes or 257 edges in depth";
  const Case cases[] = {
      {"a chain of 257 inner nodes: leaves at depth 257, 515 nodes", chain(257), "515"},
      {"a chain of 258 inner nodes fails at depth 258", chain(258),
       PackError(CorruptInput{12 + 2 * 17, too_big}).debug()},
      {"256 leaves", MpackTestBits().complete(8).words(), "511"},
      {"258 leaves: 515 nodes", MpackTestBits().complete(8, {3, 200}).words(), "515"},
      // The 516th node is the first leaf under the last split: 2571 bits
      // read by then, in 161 words.
      {"259 leaves: the 516th node", MpackTestBits().complete(8, {3, 200, 255}).words(),
       PackError(CorruptInput{12 + 2 * 161, too_big}).debug()},
  };
  for (const Case& c : cases) {
    const ByteVec container = mpack_container("MHUF", 1, c.bits);
    MpackBitReader bits(container, container.size());
    const auto tree = read_mpack_huffman_tree(bits);
    EXPECT_EQ(tree ? std::to_string(tree->nodes.size()) : tree.error().debug(), c.expected) << c.name;
  }
}

ByteVec mpack_program(const ByteVec& container, std::size_t pad = 0) {
  ByteVec out(kMpackPrgContainerAt, 0x4E);
  out[0] = 0x60;
  out[1] = 0x1A;
  testing::put_be32(out, 2, static_cast<std::uint32_t>(kMpackPrgContainerAt - 28));
  testing::put_be32(out, 6, static_cast<std::uint32_t>(container.size()));
  std::fill(out.begin() + 10, out.begin() + 28, 0);
  out.insert(out.end(), container.begin(), container.end());
  out.resize(out.size() + pad, 0);
  return out;
}

TEST(MpackRecognition, DetectAndIdentify) {
  const ByteVec example = mpck(7, "41 42 F7 00 01");
  const ByteVec mhuf = mpack_container("MHUF", 3, from_hex("A080"));
  ByteVec small_segment = mpack_program(mhuf);
  testing::put_be32(small_segment, 6, 5);
  ByteVec overlong = mpack_program(mhuf);
  testing::put_be32(overlong, kMpackPrgContainerAt + 4, 15);
  const testing::DetectIdentifyCase cases[] = {
      {"MPCK", "mpack", example, detect_mpack, "mpack@1_9 0 0", "1_9 packed 17 unpacked 7 header 12"},
      {"named version", "mpack@1.3", example, detect_mpack, "mpack@1_9 0 0", "1_3 packed 17 unpacked 7 header 12"},
      {"MCMP", "mpack@v1.7", mpack_container("MCMP", 9, {}), detect_mpack, "mpack@1_9 0 0",
       "1_7 packed 0 unpacked 9 header 12"},
      {"total past the input", "mpack", mpack_container("MHUF", 3, from_hex("A080"), 15), detect_mpack, "",
       "HeaderTooShort { need: 15, got: 14 }"},
      {"total below 12", "mpack", mpack_container("MHUF", 3, {}, 11), detect_mpack, "",
       "HeaderTooShort { need: 11, got: 12 }"},
      {"11 bytes", "mpack", from_hex("4D485546 0000000B 000000"), detect_mpack, "",
       "HeaderTooShort { need: 12, got: 11 }"},
      {"no magic", "mpack", mpack_container("MHUG", 3, {}), detect_mpack, "", "MagicMismatch { offset: 0 }"},
      {"program", "mpack", mpack_program(mhuf, 10), detect_mpack, "mpack@1_9 394 0",
       "1_9 packed 2 unpacked 3 header 406 prg"},
      {"program whose data segment is below 12", "mpack", small_segment, detect_mpack, "mpack@1_9 394 0",
       "1_9 packed 0 unpacked 3 header 406 prg"},
      {"program of 500 bytes with MPCK at 394", "mpack", mpack_program(mpck(7, "41 42 F7 00 01"), 500 - 394 - 29),
       detect_mpack, "", "MagicMismatch { offset: 0 }"},
      {"program whose container passes the file", "mpack", overlong, detect_mpack, "",
       "MagicMismatch { offset: 0 }"},
  };
  testing::expect_detect_identify(cases);

  // The bare container records its two lengths; the program nothing.
  EXPECT_EQ(identify_mpack(example, "1_9")->packer_metadata, PackerMetadata(MpackMetadata{7, 29}));
  EXPECT_EQ(identify_mpack(mpack_program(mhuf), "1_9")->packer_metadata, PackerMetadata{});
  EXPECT_TRUE(is_mpack_prg(mpack_program(mhuf)));
  ByteVec short_prg = mpack_program(mhuf);
  short_prg.resize(405);
  EXPECT_FALSE(is_mpack_prg(short_prg));
  EXPECT_EQ(identify_mpack_prg(example, "1_9").error(), PackError(MagicMismatch{0}));
}

TEST(MpackRecognition, ProgramsAndChain) {
  const ByteVec mhuf = mpack_container("MHUF", 3, from_hex("A080"));
  const ByteVec program = mpack_program(mhuf, 7);
  EXPECT_EQ(text(depack_mpack_prg(program, std::nullopt)), "=414141");
  EXPECT_EQ(text(depack_mpack_prg(program, 2)), "OutputTooLarge { unpacked: 3, limit: 2 }");
  EXPECT_EQ(text(depack_mpack_prg(mhuf, std::nullopt)), PackError(pack_errors::UnknownFormat{}).debug());
  // Found without a format name, as container and as program, through the
  // unpack chain; each of the three versions reads both.
  EXPECT_EQ(text(unpack_with_format(mpck(7, "41 42 F7 00 01"), std::nullopt, UnpackSettings{})), "=41424142414241");
  EXPECT_EQ(text(unpack_with_format(program, std::nullopt, UnpackSettings{})), "=414141");
  for (const std::string_view format : {"mpack@1_3", "mpack@1_7", "mpack@1_9"}) {
    EXPECT_EQ(text(unpack_with_format(program, format, UnpackSettings{})), "=414141") << format;
    EXPECT_EQ(text(unpack_with_format(mhuf, format, UnpackSettings{2, {}, false})),
              "OutputTooLarge { unpacked: 3, limit: 2 }")
        << format;
  }
}

// A header declaring 0xFFFFFFFF bytes is refused on every path before
// anything is reserved: the plain depack by the default limit.
TEST(MpackRecognition, EveryPathHoldsALimit) {
  const ByteVec huge = mpack_container("MHUF", 0xFFFFFFFF, from_hex("A080"));
  const ByteVec program = mpack_program(huge);
  const std::string refused = PackError(OutputTooLarge{0xFFFFFFFF, kDefaultDepackLimit}).debug();
  for (const std::string_view format : {"mpack@1_3", "mpack@1_7", "mpack@1_9"}) {
    const auto resolved = lookup_packer_version(format);
    ASSERT_TRUE(resolved) << format;
    const PackerVersion& v = *resolved->version;
    for (const ByteVec* input : {&huge, &program}) {
      EXPECT_EQ(text(v.depack(*input)), refused) << format;
      EXPECT_EQ(text(v.depack_limited(*input, 1000)), "OutputTooLarge { unpacked: 4294967295, limit: 1000 }")
          << format;
      EXPECT_EQ(text(v.depack_detected(*input, UnpackSettings{})), refused) << format;
      EXPECT_EQ(text(v.depack_explicit(*input, UnpackSettings{})), refused) << format;
    }
  }
  EXPECT_EQ(text(depack_mpack(huge, std::nullopt)), refused);
}

TEST(MpackToken, Texts) {
  using Shape = MpackToken::Shape;
  struct Case {
    MpackToken token;
    std::string_view expected;
  };
  const Case cases[] = {
      {{Shape::match, 0x00F7, 5, 2}, "match(word=0x00f7, len=5, dist=2)"},
      {{Shape::run, 0xABCD, 259, 0x0A}, "run(word=0xabcd, x259 of 0x0a)"},
      {{Shape::flags, 0x0000, 7, 1}, "flags(word=0x0000, rep=7, raw=1)"},
  };
  for (const Case& c : cases) EXPECT_EQ(mpack_token_text(c.token), c.expected);
}

}  // namespace
}  // namespace vq::pack
