/*
 * Runs the pack2 decoder, the program recognition and the unpack chain on small streams written
 * out byte by byte, so that each expected offset and length can be worked out from the table rows.
 * The helpers stack up: integers become bytes, a 2.0 header goes before chosen bit bytes, and a
 * finished stream goes behind a program header. The codec tests call depack_pack2 directly, the
 * limit test goes through the registry's version entry, and the program tests hold detect,
 * identify, probe and depack to one layout. kOldAba is shared by several tests, so a change to its
 * bytes moves expectations in each of them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vq/pack/packers/pack2.hpp"
#include "vq/pack/registry.hpp"
#include "vq/pack/unpack_chain.hpp"

namespace vq::pack {
namespace {

// An int keeps only its low byte here: 256 would silently become 0.
ByteVec pack2_bytes(std::initializer_list<int> values) {
  ByteVec out;
  for (const int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

// The old form of "ABA": node 0 is inner with children 2 (A) and 4 (B);
// the bits 0, 1, 0 come from bit 0 of one little-endian word upward.
const ByteVec kOldAba = pack2_bytes({0x1F, 0x1F, 0, 0, 3, 0, 6, 0, 2, 0, 4, 0, 0, 0x41, 0, 0, 0x42, 0, 0x02, 0x00});

// A 2.0 stream of `size` bytes over the one-level code {0: 'A', 1: end}.
ByteVec pack2_one_level(std::uint32_t size, std::initializer_list<int> bits) {
  // After the magic and the size come max_level 1, a count byte of 0 and the symbol 0x41. The last
  // level's count is stored two low, so 0 stands for two codes, 'A' and the end symbol, which has
  // no entry in the table.
  ByteVec s = pack2_bytes({0x1F, 0x1E, 0, 0, 0, 0, 1, 0, 0x41});
  // The 2.0 size is big-endian: 9 is stored as 0, 0, 0, 9.
  s[2] = static_cast<std::uint8_t>(size >> 24);
  s[3] = static_cast<std::uint8_t>(size >> 16);
  s[4] = static_cast<std::uint8_t>(size >> 8);
  s[5] = static_cast<std::uint8_t>(size);
  // Bits are taken from the top of each byte: 0x20 starts 0, 0, 1, which reads as A, A, end. The
  // header is 9 bytes long, so with one bit byte a failure in the bits is reported at offset 10.
  for (const int b : bits) s.push_back(static_cast<std::uint8_t>(b));
  return s;
}

// A packed program: 606 bytes of header and loader, then the stream.
ByteVec pack2_program(const ByteVec& stream, std::size_t length) {
  // The text length at bytes 2 to 5 stays zero although the stream starts at 606, so these
  // programs are recognised only by the fixed offset, not by adding up section sizes.
  ByteVec p(606, 0);
  p[0] = 0x60;
  p[1] = 0x1A;
  const std::uint32_t data = static_cast<std::uint32_t>(stream.size());
  // The data length counts the stream with its magic, high byte first: k = 0 writes bits 31 to 24
  // to byte 6, k = 3 the low byte to byte 9.
  for (int k = 0; k < 4; ++k) p[6 + k] = static_cast<std::uint8_t>(data >> (24 - 8 * k));
  p.insert(p.end(), stream.begin(), stream.end());
  // Only ever lengthens: the added zeros lie outside the declared data length, and a smaller
  // length cuts nothing.
  if (p.size() < length) p.resize(length, 0);
  return p;
}

TEST(Pack2Codec, StreamsOfBothForms) {
  const struct {
    const char* name;
    ByteVec stream;
    std::string text;
  } cases[] = {
      {"empty 2.0 stream", pack2_bytes({0x1F, 0x1E, 0, 0, 0, 0, 1, 0, 0, 0x80}), ""},
      {"one byte: code 0 is 'A', code 1 the end", pack2_bytes({0x1F, 0x1E, 0, 0, 0, 1, 1, 0, 0x41, 0}), "A"},
      // Eight codes of one bit fill the byte; the bits end with the output,
      // before any end symbol.
      {"bits end at the declared size", pack2_one_level(8, {0x00}), "AAAAAAAA"},
      {"an end symbol after the declared size is not read", pack2_one_level(2, {0x20}), "AA"},
      {"old form", kOldAba, "ABA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = depack_pack2(c.stream, std::nullopt);
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(std::string(out->begin(), out->end()), c.text);
  }
}

TEST(Pack2Codec, DamagedStreamsNameTheirFault) {
  // 25 inner nodes down the bit-0 side: node 48 would put its children at
  // depth 25.
  ByteVec deep = pack2_bytes({0x1F, 0x1F, 0, 0, 0, 1, 50, 0});
  // The words 2 and 1 count from their own node, so the bit-0 children are nodes 2, 4, 6 and so on
  // up to 48 = 2 * 24. With the root at depth 0, node 48 sits at depth 24, the last one permitted.
  for (int k = 0; k < 25; ++k) deep.insert(deep.end(), {2, 0, 1, 0});
  // For a header or bit fault the offset is where reading stopped: a bad max_level at byte 6 is
  // reported at 7. Faults in the shape of the old tree give a node index instead, such as 48 for
  // the deep tree or 2 for the shared node.
  const auto corrupt_at = [](std::uint64_t offset, std::string text) {
    return PackError(pack_errors::CorruptInput{offset, std::move(text)});
  };
  const struct {
    const char* name;
    ByteVec stream;
    PackError error;
  } cases[] = {
      {"under 6 bytes", pack2_bytes({0x1F, 0x1E, 0}), PackError(pack_errors::HeaderTooShort{6, 3})},
      {"no magic", pack2_bytes({0x1F, 0x1C, 0, 0, 0, 0}), PackError(pack_errors::MagicMismatch{0})},
      {"2.0 header alone", pack2_bytes({0x1F, 0x1E, 0, 0, 0, 1}),
       corrupt_at(6, "Pack2 payload truncated before max_level")},
      {"max_level 0", pack2_bytes({0x1F, 0x1E, 0, 0, 0, 1, 0}), corrupt_at(7, "Pack2 invalid max_level: 0")},
      {"max_level 25", pack2_bytes({0x1F, 0x1E, 0, 0, 0, 1, 25}), corrupt_at(7, "Pack2 invalid max_level: 25")},
      {"level counts cut", pack2_bytes({0x1F, 0x1E, 0, 0, 0, 1, 3, 0}),
       corrupt_at(7, "Pack2 payload truncated during level_counts")},
      {"symbol table cut", pack2_bytes({0x1F, 0x1E, 0, 0, 0, 1, 1, 0}),
       corrupt_at(8, "Pack2 payload truncated during symbols table")},
      {"bits run out", pack2_one_level(9, {0x00}), corrupt_at(10, "Unexpected end of bitstream in Pack2")},
      {"end symbol too early", pack2_one_level(2, {0x80}), corrupt_at(10, "Pack2 premature EOF symbol encountered")},
      // Two codes of two bits, 10 and 11: a leading 0 leads nowhere.
      {"2.0 bit to a missing child", pack2_bytes({0x1F, 0x1E, 0, 0, 0, 1, 2, 0, 0, 0x41, 0x00}),
       corrupt_at(0, "Invalid Huffman bit sequence")},
      {"old form under 8 bytes", pack2_bytes({0x1F, 0x1F, 0, 0, 0, 0, 0}),
       corrupt_at(6, "Pack2 old payload truncated before count")},
      {"old node count 1024", pack2_bytes({0x1F, 0x1F, 0, 0, 0, 0, 0, 4}),
       corrupt_at(8, "Pack2 old invalid tree node count: 1024")},
      {"old node words cut", pack2_bytes({0x1F, 0x1F, 0, 0, 0, 0, 2, 0, 0}), corrupt_at(9, "Pack2 old tree truncated")},
      {"old high byte cut", pack2_bytes({0x1F, 0x1F, 0, 0, 0, 0, 1, 0, 5}), corrupt_at(9, "Pack2 old tree bit truncated")},
      {"old tree of no node", pack2_bytes({0x1F, 0x1F, 0, 0, 0, 0, 0, 0}),
       corrupt_at(0, "Pack2 old tree node out of bounds")},
      {"old tree too deep", deep, corrupt_at(48, "Pack2 old tree exceeds max depth 24")},
      {"old root is a leaf", pack2_bytes({0x1F, 0x1F, 0, 0, 0, 1, 2, 0, 0, 0x41, 0}),
       corrupt_at(0, "Pack2 old tree empty leaf branch")},
      {"old leaf without its symbol", pack2_bytes({0x1F, 0x1F, 0, 0, 0, 1, 2, 0, 1, 0, 0}),
       corrupt_at(1, "Pack2 old tree leaf value out of bounds")},
      // Both children of node 0 are node 2: a real tree never shares a node,
      // and a header that did could make millions of inserts.
      {"old tree shares a node", pack2_bytes({0x1F, 0x1F, 0, 0, 0, 1, 4, 0, 2, 0, 2, 0, 0, 0x41, 0}),
       corrupt_at(2, "Pack2 old tree shares a node")},
      {"old bit words cut", ByteVec(kOldAba.begin(), kOldAba.end() - 1),
       corrupt_at(18, "Unexpected end of word bitstream in Pack2 (old)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = depack_pack2(c.stream, std::nullopt);
    // Stops the test here if a damaged stream decodes, because error() may be read only on a
    // failed result.
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), c.error) << out.error().message();
  }
}

// A bound below the declared size is refused, never answered with a short
// output; a huge declared size is refused before anything is reserved.
TEST(Pack2Codec, BoundsAndLimits) {
  // The two streams declare 8 and 3 bytes, so the bounds tried are 8 and 7, then 3 and 2. A bound
  // equal to the declared size must pass.
  for (const ByteVec& stream : {pack2_one_level(8, {0x00}), kOldAba}) {
    const auto declared = depack_pack2(stream, std::nullopt)->size();
    EXPECT_TRUE(depack_pack2(stream, declared));
    const auto cut = depack_pack2(stream, declared - 1);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error(), PackError(pack_errors::OutputTooLarge{declared, declared - 1}));
  }
  // Ten bytes of input that declare 4 GiB - 1 of output.
  const ByteVec huge = pack2_one_level(0xFFFFFFFF, {0x00});
  const auto version = lookup_packer_version("pack2");
  ASSERT_TRUE(version);
  const PackerVersion& v = *version->version;
  const PackError too_large = pack_errors::OutputTooLarge{0xFFFFFFFF, kDefaultDepackLimit};
  // The error carries the limit that was applied, which shows where it came from: depack and
  // default settings must use kDefaultDepackLimit, the other two calls the 1000 they were given.
  EXPECT_EQ(v.depack(huge).error(), too_large);
  EXPECT_EQ(v.depack_limited(huge, 1000).error(), PackError(pack_errors::OutputTooLarge{0xFFFFFFFF, 1000}));
  EXPECT_EQ(v.depack_detected(huge, UnpackSettings{}).error(), too_large);
  EXPECT_EQ(v.depack_explicit(huge, UnpackSettings{.max_output = 1000}).error(),
            PackError(pack_errors::OutputTooLarge{0xFFFFFFFF, 1000}));
}

TEST(Pack2Program, DetectIdentifyAndDepack) {
  // The stream fills bytes 606 to 615; the rest up to 700 is padding.
  const ByteVec program = pack2_program(pack2_bytes({0x1F, 0x1E, 0, 0, 0, 1, 1, 0, 0x41, 0}), 700);
  const auto hits = detect_pack2(program);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0], (DetectHit{"pack2", "2_0", 0, 0}));
  const auto m = identify_pack2(program);
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_TRUE(m->is_program);
  EXPECT_EQ(m->unpacked_len, 1u);
  // The data length of 10 less the 2 magic bytes. Measured to the end of the file it would be 700
  // - 608 = 92.
  EXPECT_EQ(m->packed_len, 8u);
  EXPECT_EQ(m->header_len, 608u);
  EXPECT_EQ(m->version, "2_0");
  const auto version = lookup_packer_version("pack2@nqc");
  ASSERT_TRUE(version);
  const auto out = version->version->depack_detected(program, UnpackSettings{});
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(*out, pack2_bytes({0x41}));
  // A bare stream that depack_pack2 decodes is still refused by the program entry point.
  EXPECT_EQ(depack_pack2_prg(kOldAba, std::nullopt).error(), PackError(pack_errors::UnknownFormat{}));

  ByteVec other = program;
  // Changes the low byte of the magic to a value of neither form: detection then gives an empty
  // list, identification an error.
  other[607] = 0x1C;
  EXPECT_TRUE(detect_pack2(other).empty());
  EXPECT_EQ(identify_pack2(other).error(), PackError(pack_errors::MagicMismatch{0}));
  // A program that ends before the size behind the magic.
  const ByteVec short_program(program.begin(), program.begin() + 610);
  // 610 bytes hold the magic and two of the four size bytes; 606 + 6 = 612 are needed.
  EXPECT_EQ(identify_pack2(short_program).error(), PackError(pack_errors::HeaderTooShort{612, 610}));
}

TEST(Pack2Program, Probe) {
  // The section sizes stay zero, so the accepted rows also show that the probe does not depend on
  // a data length.
  const auto prg = [](std::size_t size, std::uint8_t second, std::uint8_t magic_low) {
    ByteVec v(size, 0);
    v[0] = 0x60;
    v[1] = second;
    if (size > 607) {
      v[606] = 0x1F;
      v[607] = magic_low;
    }
    return v;
  };
  // Cut down from 608 bytes, not built with 607, since the size check in the lambda would then
  // leave out the 0x1F as well. The row thus fails for its missing last byte alone.
  ByteVec cut = prg(608, 0x1A, 0x1E);
  cut.pop_back();
  const struct {
    std::string_view name;
    ByteVec input;
    bool is_program;
  } cases[] = {
      {"1F 1E", prg(608, 0x1A, 0x1E), true},
      {"1F 1F", prg(608, 0x1A, 0x1F), true},
      {"longer", prg(4000, 0x1A, 0x1E), true},
      {"1F 1D", prg(608, 0x1A, 0x1D), false},
      {"no program header", prg(608, 0x1B, 0x1E), false},
      {"607 bytes", cut, false},
      {"empty", {}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_pack2_prg(c.input), c.is_program) << c.name;
}

TEST(Pack2Program, DataIdentifyAndTheChain) {
  const auto m = identify_pack2(kOldAba);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->version, "Old (0x1F1F)");
  // The old form stores its low size word little-endian: bytes 3, 0 mean 3, where a big-endian
  // reading would give 768.
  EXPECT_EQ(m->unpacked_len, 3u);
  EXPECT_EQ(m->packed_len, kOldAba.size() - 6);
  EXPECT_EQ(m->packer_metadata, PackerMetadata(Pack2Metadata{}));
  EXPECT_FALSE(m->is_program);
  // A bare stream is labelled with its magic, while the same 2.0 form inside a program is reported
  // as "2_0".
  EXPECT_EQ(identify_pack2(pack2_one_level(8, {0}))->version, "2.0 (0x1F1E)");

  // The unpack chain finds the family by its magic and decodes through it.
  const auto layer = detect_and_unpack_layer(kOldAba, UnpackSettings{}, 8, 1 << 20);
  ASSERT_TRUE(layer) << layer.error().message();
  EXPECT_EQ(layer->family, "pack2");
  EXPECT_EQ(std::string(layer->output.begin(), layer->output.end()), "ABA");
}

}  // namespace
}  // namespace vq::pack
