#include "vq/pack/container_frames.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vq/testing/support.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

ByteVec bytes(std::string_view text) { return ByteVec(text.begin(), text.end()); }

void put(ByteVec& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// A backward LZ77 stream: the payload, then A, B (A exclusive-or the payload
// longwords, or `check` when given), the unpacked length and the magic.
ByteVec lz77_stream(const ByteVec& payload, std::uint32_t seed, std::uint32_t unpacked, std::string_view magic,
                    std::optional<std::uint32_t> check = std::nullopt) {
  std::uint32_t sum = seed;
  for (std::size_t i = 0; i + 4 <= payload.size(); i += 4) {
    sum ^= (std::uint32_t{payload[i]} << 24) | (std::uint32_t{payload[i + 1]} << 16) |
           (std::uint32_t{payload[i + 2]} << 8) | payload[i + 3];
  }
  ByteVec out = payload;
  put(out, seed);
  put(out, check.value_or(sum));
  put(out, unpacked);
  const ByteVec m = bytes(magic);
  out.insert(out.end(), m.begin(), m.end());
  return out;
}

TEST(UpxContainer, HeaderAndTruncation) {
  ByteVec header;
  write_upx_header(1000, 400, 2, 8, header);
  const ByteVec expected = {'U', 'P', 'X', '!', 1, 14, 2, 8, 0, 0, 0x03, 0xE8, 0, 0, 0x01, 0x90, 0, 0, 0x03, 0xE8,
                            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(header, expected);
  EXPECT_TRUE(is_upx_container(header));
  EXPECT_EQ(parse_upx_header(header), (UpxHeader{1, 1000, 400, 1000, 0}));

  ByteVec short_upx = bytes("UPX!");
  short_upx.resize(31, 0);
  struct Case {
    ByteVec input;
    PackError error;
  };
  ByteVec truncated = header;
  truncated.resize(32 + 399, 0);
  const Case cases[] = {
      {short_upx, HeaderTooShort{32, 31}},
      {ByteVec(32, 0), MagicMismatch{0}},
      {truncated, CorruptInput{431, "input truncated (need 432 bytes, got 431)"}},
  };
  for (const Case& c : cases) {
    auto r = depack_upx(c.input);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error) << r.error().message();
  }
  EXPECT_EQ(parse_upx_header(short_upx), std::unexpected(PackError(HeaderTooShort{32, 31})));
}

TEST(Df40Header, WriteAndRead) {
  ByteVec h;
  write_df40_header(0x12345678, 0, h);
  EXPECT_EQ(h, (ByteVec{'D', 'F', '4', '0', 0x12, 0x34, 0x56, 0x78, 0, 0, 0, 0}));
  EXPECT_TRUE(is_df40_container(h));
  EXPECT_EQ(parse_df40_header(h), (Df40Header{0x12345678, 0}));
  h.pop_back();
  EXPECT_EQ(parse_df40_header(h), std::unexpected(PackError(HeaderTooShort{12, 11})));
  EXPECT_EQ(parse_df40_header(ByteVec(12, 0)), std::unexpected(PackError(MagicMismatch{0})));
}

TEST(BackwardLz77Trailer, LengthMagicLongwordsAndChecksum) {
  const ByteVec payload = {1, 2, 3, 4, 0xF0, 0x0F, 0xAA, 0x55};
  const ByteVec good = lz77_stream(payload, 0xCAFEBABE, 77, "JEK!");
  ByteVec odd = lz77_stream(ByteVec{9, 9}, 0, 5, "JEK!");
  struct Case {
    std::string_view name;
    ByteVec input;
    PackResult<BackwardLz77Trailer> expected;
  };
  const Case cases[] = {
      {"15 bytes", ByteVec(15, 0), std::unexpected(PackError(HeaderTooShort{16, 15}))},
      {"wrong magic", lz77_stream(payload, 1, 2, "END!"), std::unexpected(PackError(MagicMismatch{20}))},
      {"18 bytes", odd,
       std::unexpected(PackError(CorruptInput{2, "backward LZ77 stream is not a whole number of longwords"}))},
      {"no payload, A = B", lz77_stream({}, 7, 3, "JEK!", 7), BackwardLz77Trailer{3, 0, 7, 7}},
      {"no payload, A != B", lz77_stream({}, 7, 3, "JEK!", 8),
       std::unexpected(PackError(CorruptInput{4, "backward LZ77 checksum mismatch"}))},
      {"payload", good, BackwardLz77Trailer{77, 8, 0xCAFEBABE, 0xCAFEBABE ^ 0x01020304 ^ 0xF00FAA55}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_backward_lz77_trailer(c.input, magic_word("JEK!")), c.expected) << c.name;

  // Without the checksum, a wrong check word still reads.
  const ByteVec bad_check = lz77_stream(payload, 1, 2, "END!", 0);
  EXPECT_TRUE(read_backward_lz77_trailer(bad_check, magic_word("END!")));
  EXPECT_FALSE(parse_backward_lz77_trailer(bad_check, magic_word("END!")));

  const ByteVec zero = lz77_stream(payload, 5, 9, std::string_view("\0\0\0\0", 4));
  EXPECT_TRUE(is_zero_magic_lz77_stream(zero));
  EXPECT_FALSE(is_zero_magic_lz77_stream(lz77_stream(payload, 5, 9, std::string_view("\0\0\0\0", 4), 1)));
  EXPECT_FALSE(is_zero_magic_lz77_stream(good));
}

TEST(BackwardLz77Trailer, RealJekStreams) {
  const std::string_view files[] = {"packed/test_C1.jek_1.3", "packed/test_C1.jek_2.3", "packed/test_C1.jam1.0"};
  const std::size_t lengths[] = {80100, 80072, 88252};
  int found = 0;
  for (std::size_t i = 0; i < std::size(files); ++i) {
    VQ_LOAD_CORPUS(input, std::string(files[i]));
    ++found;
    ASSERT_EQ(input.size(), lengths[i]) << files[i];
    auto t = parse_backward_lz77_trailer(input, magic_word("JEK!"));
    ASSERT_TRUE(t) << files[i] << ": " << t.error().message();
    EXPECT_EQ(t->unpacked_len, 152089u) << files[i];
    EXPECT_EQ(t->payload_len, input.size() - 16) << files[i];

    // One flipped payload bit breaks the checksum.
    ByteVec damaged = input;
    damaged[damaged.size() / 2] ^= 0x10;
    EXPECT_EQ(parse_backward_lz77_trailer(damaged, magic_word("JEK!")),
              std::unexpected(PackError(CorruptInput{input.size() - 12, "backward LZ77 checksum mismatch"})))
        << files[i];
  }
  EXPECT_EQ(found, 3);
}

TEST(FrameProbes, TrailersAndHeaders) {
  const ByteVec payload = {1, 2, 3, 4};
  const ByteVec sp30 = lz77_stream(payload, 0x11, 300, "SP30", 0x22);
  const ByteVec zuul = lz77_stream(payload, 0x11, 301, std::string_view("\0\0\0\0", 4), 0x22);
  const ByteVec dcsq = lz77_stream(payload, 0x11, 302, "DCSQ", 0x22);
  ByteVec sp10 = bytes("SP10");
  put(sp10, 0xABCD);
  put(sp10, 303);
  sp10.insert(sp10.end(), 5, 0);

  auto sp = identify_superpacker(sp30);
  ASSERT_TRUE(sp);
  EXPECT_EQ(*sp, (PackMetadata{.packed_len = 4, .unpacked_len = 300, .header_len = 16, .version = "3_0",
                               .packer_metadata = SuperpackerMetadata{300}, .family = "superpacker",
                               .codec = "superpacker", .input_len = 20}));
  auto zu = identify_zuul(zuul);
  ASSERT_TRUE(zu);
  EXPECT_EQ(zu->packer_metadata, PackerMetadata(ZuulMetadata{301}));
  EXPECT_EQ(zu->version, "1_0");
  auto dc = identify_dcsquish(dcsq);
  ASSERT_TRUE(dc);
  EXPECT_EQ(dc->packer_metadata, PackerMetadata(DcsquishMetadata{302, 0x22, 0x11}));
  EXPECT_EQ(dc->family, "dcsquish");
  auto spd = identify_speedpak(sp10);
  ASSERT_TRUE(spd);
  EXPECT_EQ(*spd, (PackMetadata{.packed_len = 5, .unpacked_len = 303, .header_len = 12, .version = "1_0",
                                .packer_metadata = SpeedpakMetadata{303}, .family = "speedpak",
                                .codec = "speedpak", .input_len = 17}));
  EXPECT_EQ(read_sp10_header(sp10), (Sp10Header{0xABCD, 303}));

  auto lzw = identify_compress(ByteVec{0x1F, 0x9D, 0x90, 7, 7});
  ASSERT_TRUE(lzw);
  EXPECT_EQ(*lzw, (PackMetadata{.packed_len = 2, .header_len = 3, .version = "2_6_1",
                                .packer_metadata = CompressMetadata{true, 16}, .family = "compress",
                                .codec = "compress", .input_len = 5}));

  struct Refusal {
    std::string_view name;
    PackResult<PackMetadata> result;
    PackError error;
  };
  const Refusal refusals[] = {
      {"superpacker short", identify_superpacker(ByteVec(15, 0)), HeaderTooShort{16, 15}},
      {"superpacker magic", identify_superpacker(dcsq), MagicMismatch{16}},
      {"zuul magic", identify_zuul(sp30), MagicMismatch{16}},
      {"dcsquish magic", identify_dcsquish(zuul), MagicMismatch{16}},
      {"speedpak short", identify_speedpak(bytes("SP10SP10SP1")), HeaderTooShort{12, 11}},
      {"speedpak magic", identify_speedpak(bytes("SP20SP10SP10")), MagicMismatch{0}},
      {"compress short", identify_compress(ByteVec{0x1F, 0x9D}), HeaderTooShort{3, 2}},
      {"compress magic", identify_compress(ByteVec{0x1F, 0x8B, 0x90}), MagicMismatch{0}},
      {"compress width 8", identify_compress(ByteVec{0x1F, 0x9D, 0x88}),
       CorruptInput{2, "invalid max_bits in header (must be 9..16)"}},
      {"compress width 17", identify_compress(ByteVec{0x1F, 0x9D, 0x11}),
       CorruptInput{2, "invalid max_bits in header (must be 9..16)"}},
  };
  for (const Refusal& r : refusals) {
    ASSERT_FALSE(r.result) << r.name;
    EXPECT_EQ(r.result.error(), r.error) << r.name << ": " << r.result.error().message();
  }

  EXPECT_TRUE(ends_with_magic(dcsq, "DCSQ"));
  EXPECT_FALSE(ends_with_magic(ByteVec{'C', 'S', 'Q'}, "DCSQ"));
  EXPECT_TRUE(starts_with_magic(sp10, "SP10"));
}

}  // namespace
}  // namespace vq::pack
