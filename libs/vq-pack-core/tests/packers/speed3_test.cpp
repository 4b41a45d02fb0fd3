#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vq/pack/packers/speed3.hpp"
#include "vq/pack/unpack_chain.hpp"

#include "codec_test_support.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;
using testing::from_hex;
using testing::hits_text;
using testing::meta_text;
using testing::text;

// ---- SP20 streams, written as the packer writes them ----

// One read of the decoder, in reading order: `count` bits of `value`, most
// significant first, or (count 0) one raw byte.
struct Sp20Read {
  unsigned count = 0;
  std::uint32_t value = 0;
};
using Sp20Reads = std::vector<Sp20Read>;

Sp20Reads operator+(Sp20Reads a, const Sp20Reads& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The payload that gives these reads: every read appended in reverse, bits
// least significant first into a 32-bit accumulator under a marker, full
// accumulators and raw bytes into the vector as they come, and the last
// accumulator, the decoder's first register, at the end.
ByteVec sp20_payload(const Sp20Reads& reads) {
  ByteVec out;
  std::uint32_t acc = 0x80000000;
  const auto flush = [&] {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(acc >> s));
  };
  for (auto r = reads.rbegin(); r != reads.rend(); ++r) {
    if (r->count == 0) {
      out.push_back(static_cast<std::uint8_t>(r->value));
      continue;
    }
    for (unsigned i = 0; i < r->count; ++i) {
      const bool marker_leaves = (acc & 1) != 0;
      acc = (((r->value >> i) & 1) << 31) | (acc >> 1);
      if (marker_leaves) {
        flush();
        acc = 0x80000000;
      }
    }
  }
  flush();
  return out;
}

ByteVec sp20_container(const ByteVec& payload, std::uint32_t unpacked, std::uint16_t flash = 0) {
  ByteVec c = testing::bytes("SP20");
  c.insert(c.end(), {0, 0, static_cast<std::uint8_t>(flash >> 8), static_cast<std::uint8_t>(flash)});
  c.resize(16);
  testing::put_be32(c, 8, static_cast<std::uint32_t>(payload.size()));
  testing::put_be32(c, 12, unpacked);
  c.insert(c.end(), payload.begin(), payload.end());
  return c;
}

// The tokens of the format.
Sp20Reads raw(std::uint32_t b) { return {{0, b}}; }
Sp20Reads lit(std::uint32_t b) { return {{1, 0}, {0, b}}; }
Sp20Reads lits(std::initializer_list<std::uint32_t> bs) {
  Sp20Reads r;
  for (std::uint32_t b : bs) r = r + lit(b);
  return r;
}
Sp20Reads long_value(std::uint32_t selector, std::uint32_t v) {
  switch (selector) {
    case 0: return {{2, 0}, {4, v}};
    case 1: return {{2, 1}, {0, v}};
    case 2: return {{2, 2}, {0, v >> 4}, {4, v & 15}};
    default: return {{2, 3}, {0, v >> 8}, {8, v & 255}};
  }
}
Sp20Reads short_value(std::uint32_t selector, std::uint32_t v) {
  switch (selector) {
    case 1: return {{4, v}};
    case 2: return {{0, v}};
    default: return {{0, v >> 4}, {4, v & 15}};
  }
}

ByteVec head(ByteVec v, std::size_t n) {
  v.resize(n);
  return v;
}

ByteVec sp20(const Sp20Reads& reads, std::uint32_t unpacked) { return sp20_container(sp20_payload(reads), unpacked); }

std::string corrupt(std::uint64_t offset, std::string_view detail) {
  return PackError(CorruptInput{offset, std::string(detail)}).debug();
}

TEST(Speed3Sp20Decode, EachTokenKind) {
  struct Case {
    std::string_view name;
    Sp20Reads reads;  // in reading order: the output's last byte first
    std::string out;
  };
  const Case cases[] = {
      {"literal", lit(0x41), "=41"},
      {"delta +1 then -2", lit(0x41) + Sp20Reads{{4, 0b1010}, {4, 1}} + Sp20Reads{{4, 0b1010}, {4, 2}}, "=404241"},
      {"delta -1 and +8 wrap", lit(0x00) + Sp20Reads{{4, 0b1010}, {4, 0}} + Sp20Reads{{4, 0b1010}, {4, 15}},
       "=07FF00"},
      {"zero byte, repeat, single bit",
       lit(0x41) + Sp20Reads{{5, 0b11000}} + Sp20Reads{{7, 0b1110000}} + Sp20Reads{{4, 0b1111}, {3, 7}}, "=80000041"},
      {"run of 3 by 4 bits", lit(0x41) + Sp20Reads{{6, 0b101100}} + long_value(0, 1), "=41414141"},
      {"run of 4 by a byte", lit(0x5A) + Sp20Reads{{6, 0b101100}} + long_value(1, 2), "=5A5A5A5A5A"},
      {"copy 2, byte offset", lits({0x41, 0x42, 0x43}) + Sp20Reads{{3, 0b100}} + raw(1), "=4241434241"},
      {"copy 3, 4-bit offset", lits({0x41, 0x42, 0x43, 0x44}) + Sp20Reads{{3, 0b110}, {2, 1}} + short_value(1, 1),
       "=43424144434241"},
      {"copy 3, byte and 4 bits", lits({0x41, 0x42, 0x43, 0x44}) + Sp20Reads{{3, 0b110}, {2, 3}} + short_value(3, 1),
       "=43424144434241"},
      {"copy 4, byte offset", lits({0x41, 0x42, 0x43, 0x44, 0x45}) + Sp20Reads{{5, 0b11100}, {2, 2}} + short_value(2, 1),
       "=444342414544434241"},
      {"copy 5, byte and 4 bits", lits({0x41, 0x42, 0x43, 0x44, 0x45, 0x46}) + Sp20Reads{{5, 0b11101}} + long_value(2, 1),
       "=4544434241464544434241"},
      {"long copy, 4-bit length, byte and 8 bits",
       lits({0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48}) + Sp20Reads{{4, 0b1011}, {2, 1}, {4, 4}} +
           long_value(3, 2),
       "=4645444342414847464544434241"},
      {"long copy, 6-bit length", lits({0x41, 0x42}) + Sp20Reads{{4, 0b1011}, {2, 2}, {6, 0}} + long_value(0, 0),
       "=42414241"},
      {"long copy, 8-bit length", lits({0x41, 0x42, 0x43}) + Sp20Reads{{4, 0b1011}, {2, 3}, {8, 1}} + long_value(0, 0),
       "=434241434241"},
      // The offset counts the bytes between the block and its source.
      {"copy 2 from farther up", lits({0x41, 0x42, 0x43, 0x44}) + Sp20Reads{{3, 0b100}} + raw(2), "=424144434241"},
  };
  for (const Case& c : cases) {
    const std::uint32_t n = static_cast<std::uint32_t>((c.out.size() - 1) / 2);
    EXPECT_EQ(text(depack_speed3_v20(sp20(c.reads, n), kDefaultDepackLimit)), c.out) << c.name;
  }
}

TEST(Speed3Sp20Decode, KnownBytes) {
  // The packer's output for the one-byte input "A": the byte, then the
  // register 0x40000000 (one 0 bit under its marker).
  const ByteVec one = from_hex("53503230 0000 0000 00000005 00000001 41 40000000");
  EXPECT_EQ(sp20(lit(0x41), 1), one);
  EXPECT_EQ(text(depack_speed3_v20(one, kDefaultDepackLimit)), "=41");
  // Bytes after the payload are ignored, and decoding stops once the
  // output is full even with payload bytes left unread below.
  ByteVec longer = sp20_container(from_hex("FFFF 41 40000000"), 1);
  longer.push_back(0xEE);
  EXPECT_EQ(text(depack_speed3_v20(longer, kDefaultDepackLimit)), "=41");
}

TEST(Speed3Sp20Decode, RegisterAndReadPosition) {
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string out;
  };
  const Case cases[] = {
      // No payload: the register is header bytes 12 to 15, the unpacked
      // length 2, whose 0 bits give literals read from the header below.
      {"empty payload", sp20_container({}, 2), "=0000"},
      {"one-byte payload", sp20_container(from_hex("7E"), 1), "=00"},
      // A zero register and an even position: the longword 40000000 loads
      // without a marker, so its own bit 30 is the marker and the second
      // token loads the header longword 00024241 below it.
      {"zero register, even position", sp20_container(from_hex("4241 40000000 00000000"), 2), "=0041"},
      // From an odd position the load keeps a marker: the next bits are 1 0 0,
      // a copy of 2 whose offset byte is header byte 15 (2).
      {"zero register, odd position", sp20_container(from_hex("41 40000000 00000000"), 2),
       corrupt(0x54, "SP20 copy source out of bounds")},
  };
  for (const Case& c : cases) EXPECT_EQ(text(depack_speed3_v20(c.input, kDefaultDepackLimit)), c.out) << c.name;
}

TEST(Speed3Sp20Decode, Faults) {
  struct Case {
    std::string_view name;
    ByteVec input;
    std::uint64_t limit;
    std::string out;
  };
  const Sp20Reads run2 = Sp20Reads{{6, 0b101100}} + long_value(0, 0);
  const Case cases[] = {
      {"declared length above the limit", sp20(lit(0x41), 2), 1, PackError(OutputTooLarge{2, 1}).debug()},
      {"no output", sp20(lit(0x41), 0), 100,
       corrupt(12, "SP20 output length zero: the backward decoder needs at least one output byte")},
      // The buffer ends at o = 82: the first byte of the run reads there.
      {"run on the first token", sp20(run2, 2), 100, corrupt(0x52, "SP20 copy source out of bounds")},
      {"delta on the first token", sp20(Sp20Reads{{4, 0b1010}, {4, 1}}, 1), 100,
       corrupt(0x51, "SP20 cursor byte read out of bounds")},
      {"repeat on the first token", sp20(Sp20Reads{{7, 0b1110000}}, 1), 100,
       corrupt(0x51, "SP20 cursor byte read out of bounds")},
      {"run past the output base", sp20(lit(0x41) + run2, 2), 100, corrupt(0x50, "SP20 copy run out of bounds")},
      {"copy source beyond the buffer", sp20(lit(0x41) + Sp20Reads{{3, 0b100}} + raw(0), 3), 100,
       corrupt(0x53, "SP20 copy source out of bounds")},
      // The register 00200000 from the header gives ten 0 bits: ten
      // literals read header bytes 11 down to 2, and the eleventh bit needs
      // a longword with the position at 2.
      {"bitstream exhausted", sp20_container({}, 0x00200000), kDefaultDepackLimit,
       corrupt(2, "SP20 packed bitstream exhausted")},
      // The register 00000020: 26 literals, but only 12 header bytes below.
      {"raw byte below the base", sp20_container({}, 0x20), 100,
       corrupt(0, "SP20 raw byte read below the stream base")},
  };
  for (const Case& c : cases) EXPECT_EQ(text(depack_speed3_v20(c.input, c.limit)), c.out) << c.name;
}

TEST(Speed3Sp20Header, ChecksInOrder) {
  struct Case {
    std::string_view hex;
    std::string out;
  };
  const Case cases[] = {
      {"535032", PackError(HeaderTooShort{4, 3}).debug()},
      {"53503231 0000", PackError(MagicMismatch{0}).debug()},
      {"53503230 00", PackError(HeaderTooShort{6, 5}).debug()},
      {"53503230 0001", corrupt(4, "SP20 reserved zero word is non-zero")},
      {"53503230 0000 07", PackError(HeaderTooShort{8, 7}).debug()},
      {"53503230 0000 0777 000000", PackError(HeaderTooShort{12, 11}).debug()},
      {"53503230 0000 0777 00000000 000000", PackError(HeaderTooShort{16, 15}).debug()},
      {"53503230 0000 0777 00000002 00000009 AA", corrupt(8, "SP20 payload_len exceeds the bytes after the header")},
  };
  for (const Case& c : cases) {
    const auto h = parse_sp20_header(from_hex(c.hex));
    EXPECT_EQ(h ? std::string("ok") : h.error().debug(), c.out) << c.hex;
  }
  const auto ok = parse_sp20_header(from_hex("53503230 0000 0777 00000002 00000009 AABB CC"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, (Sp20Header{2, 9, 0x777}));
}

// ---- detection and identification ----

// A program stream: 0x601A, the container length S at 2 and 36, "NAv3"
// at 28, the unpacked length U at 40, and S - 16 more container bytes.
ByteVec prg_stream(std::uint32_t s, std::uint32_t u, std::uint32_t reserved = 0) {
  ByteVec p(28, 0);
  p[0] = 0x60;
  p[1] = 0x1A;
  testing::put_be32(p, 2, s);
  const ByteVec nav3 = testing::bytes("NAv3");
  p.insert(p.end(), nav3.begin(), nav3.end());
  p.resize(44);
  testing::put_be32(p, 32, reserved);
  testing::put_be32(p, 36, s);
  testing::put_be32(p, 40, u);
  p.resize(28 + std::max<std::size_t>(s, 16) + 4, 0);
  return p;
}

TEST(Speed3Family, DetectAndIdentify) {
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string hits;
    std::string v20;
    std::string v30;
  };
  const std::string not_sp20 = PackError(MagicMismatch{0}).debug();
  const ByteVec sp20_ok = sp20(lit(0x41), 1);
  const ByteVec spv3_ok = from_hex("53507633 0000 1234 00000014 00000020 01020304");
  const Case cases[] = {
      {"SP20", sp20_ok, "speed3@2_0 0 0", "2_0 packed 5 unpacked 1 header 16", not_sp20},
      {"SP20 failing its checks", from_hex("53503230 0001 0000 00000000 00000001"), "",
       corrupt(4, "SP20 reserved zero word is non-zero"), not_sp20},
      {"SPv3", spv3_ok, "speed3@3_0 0 0", not_sp20, "3_0 packed 4 unpacked 32 header 16"},
      {"SPv3 longer than the input", from_hex("53507633 0000 0000 00000015 00000020 01020304"), "", not_sp20,
       corrupt(8, "packed_len exceeds blob size")},
      {"program stream", prg_stream(20, 40), "speed3@3_0 28 0", not_sp20, "3_0 packed 4 unpacked 40 header 28 prg"},
      // A program stream's fault gives way to the SPv3 header's.
      {"program stream reaching past the file", head(prg_stream(21, 40), 48), "", not_sp20, not_sp20},
      {"program stream with a reserved word", prg_stream(20, 40, 0x10000), "", not_sp20, not_sp20},
      {"program stream below the seed", prg_stream(20, 15), "", not_sp20, not_sp20},
      {"43 bytes", head(prg_stream(20, 40), 43), "", not_sp20, not_sp20},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hits_text(detect_speed3(c.input)), c.hits) << c.name;
    EXPECT_EQ(meta_text(identify_speed3_v20(c.input)), c.v20) << c.name;
    EXPECT_EQ(meta_text(identify_speed3_v30(c.input)), c.v30) << c.name;
  }

  const auto v20 = identify_speed3_v20(sp20_container(from_hex("41 40000000"), 1, 0x777));
  ASSERT_TRUE(v20);
  EXPECT_EQ(v20->packer_metadata, PackerMetadata(Speed3Metadata{0x777, 21, 1}));
  EXPECT_EQ(v20->input_len, 21u);
  EXPECT_EQ(v20->family, "speed3");
  EXPECT_EQ(v20->codec, "speed3");
  const auto v30 = identify_speed3_v30(spv3_ok);
  ASSERT_TRUE(v30);
  EXPECT_EQ(v30->packer_metadata, PackerMetadata(Speed3Metadata{0x1234, 20, 32}));
  EXPECT_EQ(v30->input_len, 20u);
  const ByteVec stream = prg_stream(20, 40);
  const auto prg = identify_speed3_v30(stream);
  ASSERT_TRUE(prg);
  EXPECT_EQ(prg->packer_metadata, PackerMetadata(Speed3Metadata{0, 20, 40}));
  EXPECT_EQ(prg->input_len, stream.size());
}

TEST(Speed3Family, ProgramStreamChecks) {
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string out;
  };
  ByteVec no_magic = prg_stream(20, 40);
  no_magic[31] = '4';
  ByteVec no_601a = prg_stream(20, 40);
  no_601a[1] = 0x1B;
  const Case cases[] = {
      {"accepted", prg_stream(20, 40), "ok"},
      {"header word may be set", prg_stream(20, 40, 0xFFFF), "ok"},
      {"43 bytes", head(prg_stream(20, 40), 43), PackError(UnknownFormat{}).debug()},
      {"no 601A", no_601a, PackError(UnknownFormat{}).debug()},
      {"no NAv3", no_magic, PackError(UnknownFormat{}).debug()},
      {"reserved word", prg_stream(20, 40, 0x10000), corrupt(32, "PRG stream reserved zero word is non-zero")},
      {"stream below 16", prg_stream(15, 40), corrupt(36, "PRG stream length exceeds the file")},
      {"stream past the file", head(prg_stream(21, 40), 48), corrupt(36, "PRG stream length exceeds the file")},
      {"unpacks below the seed", prg_stream(20, 15), corrupt(40, "PRG stream unpacks to less than the Speed3 seed")},
  };
  for (const Case& c : cases) {
    const auto r = parse_speed3_prg_stream(c.input);
    EXPECT_EQ(r ? std::string("ok") : r.error().debug(), c.out) << c.name;
  }
}

// ---- the version entries ----

const PackerVersion& speed3_version(std::string_view id) {
  const auto v = lookup_packer_version(std::string("speed3@") + std::string(id));
  EXPECT_TRUE(v) << id;
  return *v->version;
}

std::string pack_text(const PackResult<ByteVec>& r) { return r ? std::string("packed") : r.error().debug(); }

TEST(Speed3Versions, PackRefusals) {
  const std::string optimal20 =
      PackError(InvalidOptions{"2_0", "optimal parsing is not supported for this codec / mode"}).debug();
  const std::string optimal30 =
      PackError(InvalidOptions{"3_0", "optimal parsing is not supported for this codec / mode"}).debug();
  const PackOptions data = Speed3Options{};
  const PackOptions prg = Speed3Options{.mode = PackMode::prg};
  const PackOptions other_prg = PompeyOptions{.mode = PackMode::prg};
  const ByteVec input(10, 0x41);
  struct Case {
    std::string_view name;
    std::string_view version;
    bool with_settings;
    PackSettings settings;
    std::string out;
  };
  const Case cases[] = {
      {"2_0 prg", "2_0", false, {std::nullopt, prg, false}, PackError(PackNotSupported{"speed3@2_0"}).debug()},
      {"2_0 prg, checked", "2_0", true, {std::nullopt, prg, false}, PackError(PackNotSupported{"speed3@2_0"}).debug()},
      // Optimal is refused in every mode, ahead of a budget that fails too.
      {"2_0 optimal data", "2_0", true, {std::nullopt, data, true}, optimal20},
      {"2_0 optimal prg", "2_0", true, {99, prg, true}, optimal20},
      {"2_0 optimal, no options", "2_0", true, {std::nullopt, PackOptions{}, true}, optimal20},
      {"2_0 budget", "2_0", true, {99, data, false}, PackError(OutputTooLarge{100, 99}).debug()},
      {"3_0 optimal prg", "3_0", true, {99, prg, true}, optimal30},
      {"3_0 optimal, another family's prg", "3_0", true, {std::nullopt, other_prg, true}, optimal30},
      {"3_0 budget", "3_0", true, {19, data, true}, PackError(OutputTooLarge{100, 19}).debug()},
  };
  for (const Case& c : cases) {
    const PackerVersion& v = speed3_version(c.version);
    const auto r = c.with_settings ? v.pack_with_settings(input, c.settings) : v.pack(input, c.settings);
    EXPECT_EQ(pack_text(r), c.out) << c.name;
  }
}

// A header declaring 0xFFFFFFFF bytes meets the limit in force before
// anything is reserved, on every depack path of the family.
TEST(Speed3Versions, DeclaredLengthAboveTheLimit) {
  constexpr std::uint64_t kAll = 0xFFFFFFFF;
  struct Case {
    std::string_view version;
    ByteVec input;
  };
  const Case inputs[] = {
      {"2_0", from_hex("53503230 0000 0000 00000000 FFFFFFFF")},
  };
  for (const Case& c : inputs) {
    const PackerVersion& v = speed3_version(c.version);
    const auto refused = [](std::uint64_t limit) { return PackError(OutputTooLarge{kAll, limit}).debug(); };
    EXPECT_EQ(text(v.depack(c.input)), refused(kDefaultDepackLimit)) << c.version;
    EXPECT_EQ(text(v.depack_limited(c.input, 1000)), refused(1000)) << c.version;
    EXPECT_EQ(text(v.depack_detected(c.input, UnpackSettings{})), refused(kDefaultDepackLimit)) << c.version;
    EXPECT_EQ(text(v.depack_explicit(c.input, UnpackSettings{.max_output = 5000})), refused(5000)) << c.version;
  }
}

TEST(Speed3Versions, UnpackChainFindsSp20) {
  const ByteVec input = sp20(lits({0x41, 0x42, 0x43}) + Sp20Reads{{3, 0b100}} + raw(1), 5);
  EXPECT_EQ(text(unpack_with_format(input, std::nullopt, UnpackSettings{})), "=4241434241");
  EXPECT_EQ(text(unpack_with_format(input, "speed3@2.0", UnpackSettings{})), "=4241434241");
  EXPECT_EQ(text(unpack_with_format(input, "speed3@2_0", UnpackSettings{.max_output = 4})),
            PackError(OutputTooLarge{5, 4}).debug());
  const auto& v = speed3_version("sp2");
  EXPECT_EQ(text(v.depack_detected(input, UnpackSettings{.discard_output = true})), "=");
}

}  // namespace
}  // namespace vq::pack
