#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "vq/pack/packers/qpac.hpp"
#include "vq/pack/registry.hpp"
#include "vq/pack/unpack_chain.hpp"

#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

ByteVec qpac_bytes(std::initializer_list<int> values) {
  ByteVec out;
  for (const int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

ByteVec qpac_container(std::uint32_t unpacked, const ByteVec& stream) {
  ByteVec c = qpac_bytes({'Q', 'P', '3', '!'});
  c.resize(16, 0);
  testing::put_be32(c, 4, unpacked);
  testing::put_be32(c, 8, static_cast<std::uint32_t>(stream.size()));
  c.insert(c.end(), stream.begin(), stream.end());
  return c;
}

// A program whose DATA segment is the container, followed by the empty
// relocation table and `tail` more bytes.
ByteVec qpac_program(const ByteVec& container, std::uint32_t text, std::size_t tail) {
  ByteVec p(28 + text, 0);
  p[0] = 0x60;
  p[1] = 0x1A;
  testing::put_be32(p, 2, text);
  testing::put_be32(p, 6, static_cast<std::uint32_t>(container.size()));
  p.insert(p.end(), container.begin(), container.end());
  p.resize(p.size() + 4 + tail, 0xFF);
  return p;
}

std::string qpac_outcome(const PackResult<ByteVec>& r) {
  if (!r) return r.error().debug();
  return std::string(r->begin(), r->end());
}

TEST(QpacCodec, Streams) {
  // 20 C0 20: the literal 41, then a match of class 0, distance 1, length
  // code 10 (4 bytes); the last four bits are fill.
  const struct {
    const char* name;
    ByteVec stream;
    std::uint64_t unpacked;
    std::string outcome;
  } cases[] = {
      {"literal and match", qpac_bytes({0x20, 0xC0, 0x20}), 5, "AAAAA"},
      {"bits run out", qpac_bytes({0x20, 0xC0, 0x20}), 9,
       "CorruptInput { offset: 3, detail: \"unexpected EOF in bitstream\" }"},
      {"the copy stops at the length", qpac_bytes({0x20, 0xC0, 0x30}), 5, "AAAAA"},
      // The literal 41, then a match of distance 2 behind one byte.
      {"distance past the output", qpac_bytes({0x20, 0xC0, 0x40}), 5,
       "CorruptInput { offset: 3, detail: \"invalid match offset 2 (out len 1)\" }"},
      {"nothing to make", {}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qpac_outcome(depack_qpac(c.stream, c.unpacked, 100)), c.outcome);
  }
}

TEST(QpacCodec, LongLengthsAndWideDistances) {
  // Literal 41, literal 42, then a class-1 match of distance 2 and length
  // 20 + 3 (11 1111 00000011).
  ByteVec stream;
  std::uint64_t acc = 0;
  int used = 0;
  const auto put = [&](std::uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      acc = acc << 1 | ((v >> i) & 1u);
      if (++used == 8) {
        stream.push_back(static_cast<std::uint8_t>(acc));
        acc = 0;
        used = 0;
      }
    }
  };
  put(0, 1), put(0x41, 8), put(0, 1), put(0x42, 8);
  put(1, 1), put(1, 1), put(1, 12), put(3, 2), put(15, 4), put(3, 8);
  if (used != 0) put(0, 8 - used);
  const auto out = depack_qpac(stream, 25, 100);
  ASSERT_TRUE(out) << out.error().message();
  std::string expect;
  for (int k = 0; k < 25; ++k) expect.push_back(k % 2 == 0 ? 'A' : 'B');
  EXPECT_EQ(std::string(out->begin(), out->end()), expect);
}

TEST(QpacContainer, HeaderChecksAndLimits) {
  const ByteVec five = qpac_container(5, qpac_bytes({0x20, 0xC0, 0x20}));
  EXPECT_EQ(qpac_outcome(depack_qpac_data(five, 100)), "AAAAA");
  const struct {
    const char* name;
    ByteVec container;
    PackError error;
  } cases[] = {
      {"15 bytes", ByteVec(five.begin(), five.begin() + 15), pack_errors::HeaderTooShort{16, 15}},
      {"no magic", qpac_bytes({'Q', 'P', '3', '?', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), pack_errors::MagicMismatch{0}},
      {"stream cut", ByteVec(five.begin(), five.end() - 1),
       pack_errors::CorruptInput{18, "input truncated (need 19 bytes, got 18)"}},
      // A declared length above the limit is refused before the output is
      // reserved.
      {"limit", qpac_container(0xFFFFFFFF, {}), pack_errors::OutputTooLarge{0xFFFFFFFF, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = depack_qpac_data(c.container, 100);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), c.error) << out.error().message();
  }

  // A header declaring 4 GiB is refused on every path before anything is
  // reserved.
  const ByteVec huge = qpac_container(0xFFFFFFFF, qpac_bytes({0x20, 0xC0, 0x20}));
  const auto version = lookup_packer_version("qpac@qp3");
  ASSERT_TRUE(version);
  const PackerVersion& v = *version->version;
  const PackError by_default = pack_errors::OutputTooLarge{0xFFFFFFFF, kDefaultDepackLimit};
  const PackError by_caller = pack_errors::OutputTooLarge{0xFFFFFFFF, 1000};
  EXPECT_EQ(v.depack(huge).error(), by_default);
  EXPECT_EQ(v.depack_limited(huge, 1000).error(), by_caller);
  EXPECT_EQ(v.depack_detected(huge, UnpackSettings{}).error(), by_default);
  EXPECT_EQ(v.depack_explicit(huge, UnpackSettings{.max_output = 1000}).error(), by_caller);
}

TEST(QpacVersion, DataAndProgramForms) {
  const ByteVec container = qpac_container(5, qpac_bytes({0x20, 0xC0, 0x20}));
  const auto data = identify_qpac(container);
  ASSERT_TRUE(data) << data.error().message();
  EXPECT_EQ(data->packed_len, 3u);
  EXPECT_EQ(data->unpacked_len, 5u);
  EXPECT_EQ(data->header_len, 16u);
  EXPECT_EQ(data->packer_metadata, PackerMetadata(QpacMetadata{5, 3}));
  EXPECT_FALSE(data->is_program);

  // The container is the DATA segment: the bytes after it are not stream.
  const ByteVec program = qpac_program(container, 12, 40);
  ASSERT_TRUE(is_qpac_prg(program));
  const auto prg = identify_qpac_prg(program);
  ASSERT_TRUE(prg) << prg.error().message();
  EXPECT_TRUE(prg->is_program);
  EXPECT_EQ(prg->packed_len, 3u);
  EXPECT_EQ(prg->unpacked_len, 5u);
  EXPECT_EQ(prg->header_len, 12u + 44u);
  EXPECT_EQ(qpac_outcome(depack_qpac_prg(program, 100)), "AAAAA");
  EXPECT_EQ(depack_qpac_prg(container, 100).error(), PackError(pack_errors::UnknownFormat{}));

  // A DATA length that runs past the file is no program.
  ByteVec cut = program;
  testing::put_be32(cut, 6, static_cast<std::uint32_t>(program.size()));
  EXPECT_FALSE(is_qpac_prg(cut));
  EXPECT_TRUE(detect_qpac(cut).empty());

  EXPECT_EQ(detect_qpac(program), (std::vector<DetectHit>{{"qpac", "3_0", 0, 0}}));
  EXPECT_EQ(detect_qpac(container), (std::vector<DetectHit>{{"qpac", "3_0", 0, 0}}));
  EXPECT_TRUE(detect_qpac(qpac_bytes({'Q', 'P', '3'})).empty());

  // Through the unpack chain, both forms, with the chain's own limits: the
  // trailing long of these fixtures also makes a tentative Medway Boys
  // guess, whose declared length a budget of one MiB would not cover.
  for (const ByteVec* input : {&container, &program}) {
    const auto layer = detect_and_unpack_layer(*input, UnpackSettings{}, kMaxCandidates, kLayerDecodeBudget);
    ASSERT_TRUE(layer) << layer.error().message();
    EXPECT_EQ(layer->family, "qpac");
    EXPECT_EQ(std::string(layer->output.begin(), layer->output.end()), "AAAAA");
  }
}

}  // namespace
}  // namespace vq::pack
