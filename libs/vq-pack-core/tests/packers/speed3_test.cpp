#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vq/pack/packers/speed3.hpp"
#include "optimal/match_support.hpp"
#include "optimal/optimal_parse.hpp"
#include "packers/speed3/pack_internals.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/sweep_scope.hpp"

#include "tests/packers/codec_test_support.hpp"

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

// ---- SPv3 streams, written as the packer writes them ----

// One read of the decoder, in reading order: `count` bits, most significant
// first; a raw byte; or a distance value within its class, `count` bits
// wide, which passes through the escape rule on its way into the stream.
struct Spv3Read {
  enum Kind : std::uint8_t { bits, byte, distance };
  Kind kind = bits;
  std::uint32_t value = 0;
  unsigned count = 0;
};
using Spv3Reads = std::vector<Spv3Read>;

Spv3Reads operator+(Spv3Reads a, const Spv3Reads& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Spv3Reads v3bits(std::uint32_t v, unsigned n) { return {{Spv3Read::bits, v, n}}; }
Spv3Reads v3byte(std::uint32_t v) { return {{Spv3Read::byte, v, 0}}; }
Spv3Reads v3dist(std::uint32_t v, unsigned width) { return {{Spv3Read::distance, v, width}}; }

// A tree node as the stream lists it: an inner node, or a leaf for command
// 1 to 7 with a distance class, or for command 8 to 15.
struct Spv3Node {
  bool inner = false;
  unsigned command = 0;
  unsigned cls = 0;
};
constexpr Spv3Node kInner{true, 0, 0};
constexpr Spv3Node leaf(unsigned command, unsigned cls = 0) { return {false, command, cls}; }

struct Spv3Stream {
  std::uint8_t flags = 0;   // the mode word's high byte
  std::uint8_t escape = 0;  // its low byte, E
  std::uint8_t a = 1;
  std::uint8_t b = 0;
  std::uint8_t g = 2;
  ByteVec literals = from_hex("A0 A1 A2 A3 A4 A5 A6 A7");
  bool count_in_next_byte = false;   // X = 0, and the pair count follows
  std::vector<Spv3Node> tree;        // pairs in reading order, "1" child first
  Spv3Reads body;                    // the first raw byte, then the commands
};

// The default tree: commands 12, 11, 7, 8, 9, 10, 6, 1 and 5 with the
// codes 1, 01, 001 and so on, class 0 for the matches unless asked.
std::vector<Spv3Node> spv3_tree(unsigned cls7 = 0, unsigned cls1 = 0) {
  return {leaf(12), kInner, leaf(11), kInner, leaf(7, cls7), kInner, leaf(8), kInner, leaf(9),
          kInner,   leaf(10), kInner, leaf(6), kInner, leaf(1, cls1), leaf(5)};
}

// The code of a leaf of a tree: pair j holds the children of the j-th
// inner node.
Spv3Reads spv3_code(const std::vector<Spv3Node>& tree, unsigned command) {
  std::vector<std::string> prefix{""};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    const std::string code = prefix[i / 2] + (i % 2 == 0 ? "1" : "0");
    if (tree[i].inner) {
      prefix.push_back(code);
    } else if (tree[i].command == command) {
      return v3bits(static_cast<std::uint32_t>(std::stoul(code, nullptr, 2)), static_cast<unsigned>(code.size()));
    }
  }
  ADD_FAILURE() << "no leaf for command " << command;
  return {};
}

// The stream V, written backward: the body and the tree, the register, the
// pair count, the literal table, N, G, B, A and the mode word.
ByteVec spv3_stream(const Spv3Stream& s) {
  Spv3Reads reads;
  for (const Spv3Node& n : s.tree) {
    if (n.inner) {
      reads = reads + v3bits(0, 1);
    } else if (n.command < 8) {
      reads = reads + v3bits(1, 1) + v3bits(n.command, 3) + v3bits(n.cls, 3);
    } else {
      reads = reads + v3bits(1, 1) + v3bits(0, 3) + v3bits(n.command - 8, 3);
    }
  }
  reads = reads + s.body;
  Speed3StreamWriter w;
  w.escape = s.escape;
  for (auto r = reads.rbegin(); r != reads.rend(); ++r) {
    if (r->kind == Spv3Read::bits) {
      w.put_bits(r->value, r->count);
    } else if (r->kind == Spv3Read::byte) {
      w.put_byte(static_cast<std::uint8_t>(r->value));
    } else {
      const std::uint32_t v = speed3_encode_offset_nibble(w, r->value);
      if (r->count < 8) {
        w.put_bits(v, r->count);
      } else {
        w.put_bits(v, r->count - 8);
        w.put_byte(static_cast<std::uint8_t>(v >> (r->count - 8)));
      }
    }
  }
  ByteVec v = w.bytes;
  v.push_back(w.acc);
  const auto pairs = static_cast<std::uint8_t>(s.tree.size() / 2 - 1);
  if (s.count_in_next_byte || pairs == 0) {
    v.push_back(pairs);
    v.push_back(0);
  } else {
    v.push_back(pairs);
  }
  v.insert(v.end(), s.literals.begin(), s.literals.end());
  v.insert(v.end(), {static_cast<std::uint8_t>(s.literals.size() - 1), s.g, s.b, s.a, s.flags, s.escape});
  return v;
}

// The container of a stream of at least 16 bytes: the header, the body
// and the seed, which is the stream's lowest 16 bytes.
ByteVec spv3_container(const ByteVec& v, std::uint32_t unpacked) {
  ByteVec c = testing::bytes("SPv3");
  c.resize(16, 0);
  testing::put_be32(c, 8, static_cast<std::uint32_t>(v.size() + 16));
  testing::put_be32(c, 12, unpacked);
  c.insert(c.end(), v.begin() + 16, v.end());
  c.insert(c.end(), v.begin(), v.begin() + 16);
  return c;
}

ByteVec spv3(const Spv3Stream& s, std::uint32_t unpacked) { return spv3_container(spv3_stream(s), unpacked); }

Spv3Reads v3raws(const std::vector<Spv3Node>& tree, std::initializer_list<std::uint32_t> bs) {
  Spv3Reads r;
  for (std::uint32_t b : bs) r = r + spv3_code(tree, 12) + v3byte(b);
  return r;
}

// Bytes in the order the decoder writes them, the output's last byte first.
std::string written(std::string_view hex) {
  ByteVec b = from_hex(hex);
  std::reverse(b.begin(), b.end());
  return text(PackResult<ByteVec>(b));
}

TEST(Speed3Spv3Decode, EachCommand) {
  const auto t = spv3_tree();
  const auto code = [&](unsigned c) { return spv3_code(t, c); };
  // Sixteen raw bytes at the end keep the first raw byte above the
  // stream's lowest 16 bytes, which it would otherwise read from the header.
  const Spv3Reads fill = v3raws(t, {0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD,
                                    0xFE, 0xFF});
  struct Case {
    std::string_view name;
    Spv3Reads body;
    std::string out;
  };
  const Case cases[] = {
      {"raw bytes", v3byte(0x00) + v3raws(t, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}),
       written("00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F")},
      // Entry 0; entry n + 1 of a 2-bit n (A = 1); entry G + n + 1 of a
      // 1-bit n (B = 0, G = 2).
      {"literal table", v3byte(0x10) + code(10) + code(8) + v3bits(2, 2) + code(9) + v3bits(1, 1) + fill,
       written("10 A0 A3 A4 F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF")},
      {"deltas -8..+7", v3byte(0x80) + code(11) + v3bits(7, 3) + v3bits(0, 1) + code(11) + v3bits(0, 3) +
                            v3bits(1, 1) + code(11) + v3bits(7, 3) + v3bits(1, 1) + fill,
       written("80 87 86 7E F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF")},
      // Command 7, class 0: d = 0 repeats the last byte twice.
      {"length-2 matches", v3byte(0x41) + v3raws(t, {0x42}) + code(7) + v3dist(0, 4) + code(7) + v3dist(3, 4) + fill,
       written("41 42 42 42 41 42 F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF")},
      {"matches of 3 and 7", v3byte(0x30) + v3raws(t, {0x31, 0x32, 0x33, 0x34}) + code(1) + v3dist(2, 5) + code(5) +
                                 v3dist(0, 5) + fill,
       written("30 31 32 33 34 32 33 34 34 34 34 34 34 34 34 F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF")},
      // A stream so short that the first raw byte lies below 16 reads it
      // from the header: byte 15, the unpacked length's low byte.
      {"first raw byte from the header", v3byte(0x80) + code(11) + v3bits(7, 3) + v3bits(0, 1) + code(11) +
                                             v3bits(0, 3) + v3bits(1, 1) + code(11) + v3bits(7, 3) + v3bits(1, 1) +
                                             v3raws(t, {0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9,
                                                        0xFA, 0xFB}),
       written("10 17 16 0E F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB")},
  };
  for (const Case& c : cases) {
    const std::uint32_t n = static_cast<std::uint32_t>((c.out.size() - 1) / 2);
    Spv3Stream s{.tree = t, .body = c.body};
    EXPECT_EQ(text(depack_speed3_v30_data(spv3(s, n), kDefaultDepackLimit)), c.out) << c.name;
    // The pair count in the byte after a zero X gives the same tree.
    s.count_in_next_byte = true;
    EXPECT_EQ(text(depack_speed3_v30_data(spv3(s, n), kDefaultDepackLimit)), c.out) << c.name << ", X = 0";
  }
}

TEST(Speed3Spv3Decode, LongMatchLengths) {
  const auto t = spv3_tree();
  const auto code = [&](unsigned c) { return spv3_code(t, c); };
  const Spv3Reads fill = v3raws(t, {0x54, 0x54, 0x54, 0x54, 0x54, 0x54, 0x54, 0x54, 0x54, 0x54, 0x54, 0x54, 0x54,
                                    0x54, 0x54, 0x54});
  // M = 1 gives 8; M = 0 and L = 1 give 23; M = 0, L = 0 and a 14-bit 0
  // give 278; each copies the byte before it (d = 0).
  const Spv3Reads body = v3byte(0x50) + code(6) + v3bits(1, 4) + v3dist(0, 5) + v3raws(t, {0x51}) + code(6) +
                         v3bits(0, 4) + v3byte(1) + v3dist(0, 5) + v3raws(t, {0x52}) + code(6) + v3bits(0, 4) +
                         v3byte(0) + v3byte(0) + v3bits(0, 6) + v3dist(0, 5) + v3raws(t, {0x53}) + fill;
  ByteVec expected;
  expected.insert(expected.end(), 9, 0x50);
  expected.insert(expected.end(), 24, 0x51);
  expected.insert(expected.end(), 279, 0x52);
  expected.push_back(0x53);
  expected.insert(expected.end(), 16, 0x54);
  std::reverse(expected.begin(), expected.end());
  EXPECT_EQ(text(depack_speed3_v30_data(spv3({.tree = t, .body = body}, 329), kDefaultDepackLimit)),
            text(PackResult<ByteVec>(expected)));

  // The longest: 14 bits of ones, 16383 + 278.
  const Spv3Reads longest = v3byte(0x60) + code(6) + v3bits(0, 4) + v3byte(0) + v3byte(0xFF) + v3bits(0x3F, 6) +
                            v3dist(0, 5) + fill;
  ByteVec all(16678, 0x60);
  std::fill_n(all.begin(), 16, 0x54);
  EXPECT_EQ(text(depack_speed3_v30_data(spv3({.tree = t, .body = longest}, 16678), kDefaultDepackLimit)),
            text(PackResult<ByteVec>(all)));
}

// With E = 3 the writer rewrites each distance nibble: 3 becomes 0, an even
// one becomes 1 and three more bits, any other odd one the code of its
// escape-table entry with the next item's first bit folded in, which the
// decoder hands back. Eight alignments of the bit stream meet the decoder's
// register in every state, a full one among them, whose byte goes back
// into the stream.
TEST(Speed3Spv3Decode, EscapedDistanceNibbles) {
  const auto t = spv3_tree();
  const auto code = [&](unsigned c) { return spv3_code(t, c); };
  Spv3Reads matches;
  for (std::uint32_t d : {3u, 2u, 5u, 1u, 15u, 0u}) matches = matches + code(7) + v3dist(d, 4);
  const Spv3Reads block = v3raws(t, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
  for (std::uint32_t extra = 0; extra < 8; ++extra) {
    // Raw bytes after the matches are written ahead of them, one code bit
    // each: they shift the matches' bits against the stream's bytes.
    Spv3Reads body = v3byte(0xE0) + block + matches;
    std::string hex = "E0 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 0C0D 0F0C 0E0F 0E0F 0809 0909";
    for (std::uint32_t i = 1; i <= extra; ++i) {
      body = body + v3raws(t, {0xE0 + i});
      hex += fmt::format(" {:02X}", 0xE0 + i);
    }
    body = body + v3raws(t, {0x10});
    hex += " 10";
    const Spv3Stream s{.escape = 3, .tree = t, .body = body};
    EXPECT_EQ(text(depack_speed3_v30_data(spv3(s, 30 + extra), kDefaultDepackLimit)), written(hex)) << extra;
  }
}

// An 8-bit class takes its whole value from a raw byte: the bit handed
// back comes out of that byte.
TEST(Speed3Spv3Decode, EscapedNibbleOfARawByteClass) {
  const auto t = spv3_tree(3);  // command 7 with class 3: 8 bits, base 112
  const auto code = [&](unsigned c) { return spv3_code(t, c); };
  Spv3Reads matches;
  for (std::uint32_t q : {3u, 5u, 10u, 9u}) matches = matches + code(7) + v3dist(q, 8);
  const Spv3Reads block = v3raws(t, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
  // 112 copies of the last byte (M = 0, L = 90) put the block in reach.
  const Spv3Reads run = code(6) + v3bits(0, 4) + v3byte(90) + v3dist(0, 5);
  for (std::uint32_t extra = 0; extra < 8; ++extra) {
    Spv3Reads body = v3byte(0xE0) + block + run + matches;
    std::string hex = "E0 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F";
    for (int i = 0; i < 112; ++i) hex += " 0F";
    hex += " 0C0D 0C0D 090A 0C0D";
    for (std::uint32_t i = 1; i <= extra; ++i) {
      body = body + v3raws(t, {0xE0 + i});
      hex += fmt::format(" {:02X}", 0xE0 + i);
    }
    body = body + v3raws(t, {0x10});
    hex += " 10";
    const Spv3Stream s{.escape = 3, .tree = t, .body = body};
    EXPECT_EQ(text(depack_speed3_v30_data(spv3(s, 138 + extra), kDefaultDepackLimit)), written(hex)) << extra;
  }
}

// Every distance class, of the commands 1 to 6 and of command 7, at its
// nearest and its farthest distance: the classes tile the distances, each
// starting where the one before ends (class 0 at 0), with the widths of
// the format. Raw bytes of a sequence that repeats nowhere at these lags
// stand in front, so that a match from any other distance copies other
// bytes.
TEST(Speed3Spv3Decode, DistancesOfEveryClass) {
  constexpr unsigned kWideWidth[8] = {5, 6, 8, 9, 10, 11, 12, 13};
  constexpr unsigned kPairWidth[8] = {4, 5, 6, 8, 9, 10, 11, 12};
  std::uint32_t wide_base = 0, pair_base = 0;
  for (unsigned cls = 0; cls < 8; ++cls) {
    const auto t = spv3_tree(cls, cls);  // command 7 and command 1 of this class
    const auto code = [&](unsigned c) { return spv3_code(t, c); };
    const std::uint32_t wide_last = wide_base + (1u << kWideWidth[cls]) - 1;
    // The farthest source must lie in the raw block.
    const std::uint32_t block_len = wide_last + 8;
    ByteVec written;  // in the order the decoder writes them
    std::uint32_t x = 0x2545F491u + cls;
    Spv3Reads body = v3byte(0x99);
    written.push_back(0x99);
    for (std::uint32_t i = 0; i < block_len; ++i) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      const auto b = static_cast<std::uint8_t>(x >> 24);
      const Spv3Reads raw = v3raws(t, {b});
      body.insert(body.end(), raw.begin(), raw.end());
      written.push_back(b);
    }
    // A match of `length` from distance d copies the bytes that start d + 1
    // below the next one to write.
    const auto match = [&](unsigned command, std::uint32_t d, unsigned width, std::size_t length) {
      body = body + code(command) + v3dist(d, width);
      const std::size_t from = written.size() - 1 - (command == 7 ? pair_base : wide_base) - d;
      for (std::size_t i = 0; i < length; ++i) written.push_back(written[from + i]);
    };
    match(1, 0, kWideWidth[cls], 3);
    match(1, (1u << kWideWidth[cls]) - 1, kWideWidth[cls], 3);
    match(7, 0, kPairWidth[cls], 2);
    match(7, (1u << kPairWidth[cls]) - 1, kPairWidth[cls], 2);
    const std::initializer_list<std::uint32_t> tail = {0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7,
                                                        0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};
    body = body + v3raws(t, tail);
    written.insert(written.end(), tail.begin(), tail.end());
    ByteVec expected(written.rbegin(), written.rend());
    const Spv3Stream stream{.tree = t, .body = body};
    EXPECT_EQ(text(depack_speed3_v30_data(spv3(stream, static_cast<std::uint32_t>(expected.size())),
                                          kDefaultDepackLimit)),
              text(PackResult<ByteVec>(expected)))
        << "class " << cls;
    wide_base = wide_last + 1;
    pair_base += 1u << kPairWidth[cls];
  }
}

TEST(Speed3Spv3Writer, OffsetNibble) {
  struct Case {
    std::uint8_t escape;
    std::uint32_t value;
    std::uint8_t acc_before;  // the accumulator before; no bytes written
    std::uint32_t out;
    std::uint8_t acc_after;
    std::size_t bytes_after;
  };
  const Case cases[] = {
      {0, 0x17, 0x80, 0x17, 0x80, 0},
      // E = 7: the nibble 7 becomes 0; 4 appends the three bits of 2 (0, 1,
      // 0 least significant first) and becomes 1.
      {7, 0x37, 0x80, 0x30, 0x80, 0},
      {7, 0x34, 0x80, 0x31, 0x50, 0},
      // 9: entry 4 of 1, 3, 5, 9, 11, 13, 15 is 9; the bit taken back is
      // the accumulator's top one (1 here), its other bits move up.
      {7, 0x09, 0xE0, 0x09, 0xC0, 0},
      // 5 is entry 3 (below E's place); the top bit 0 goes into the code.
      {7, 0x05, 0x60, 0x06, 0xC0, 0},
      // Nothing written at all: a 0 bit, and the accumulator 1.
      {7, 0x0F, 0x80, 0x0E, 0x01, 0},
  };
  for (const Case& c : cases) {
    Speed3StreamWriter w;
    w.escape = c.escape;
    w.acc = c.acc_before;
    EXPECT_EQ(speed3_encode_offset_nibble(w, c.value), c.out) << int{c.escape} << " " << c.value;
    EXPECT_EQ(w.acc, c.acc_after) << int{c.escape} << " " << c.value;
    EXPECT_EQ(w.bytes.size(), c.bytes_after);
  }
  // An empty accumulator takes its bit back out of the last byte written,
  // whose seven other bits fill it again under the marker.
  Speed3StreamWriter w;
  w.escape = 7;
  w.bytes = {0x11, 0xA5};
  EXPECT_EQ(speed3_encode_offset_nibble(w, 0x0B), 0x0Bu);  // entry 5 is 11; the bit is 1
  EXPECT_EQ(w.bytes, ByteVec{0x11});
  EXPECT_EQ(w.acc, 0x4B);
}

TEST(Speed3Spv3Decode, Faults) {
  const auto t = spv3_tree();
  const auto code = [&](unsigned c) { return spv3_code(t, c); };
  const Spv3Reads raws15 = v3raws(t, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string out;
  };
  // A tree whose only inner node points at a pair that was never read.
  const std::vector<Spv3Node> short_tree = {leaf(12), kInner};
  const Case cases[] = {
      {"declared length above the limit", spv3({.tree = t, .body = v3byte(0) + raws15}, 0x4000001),
       PackError(OutputTooLarge{0x4000001, kDefaultDepackLimit}).debug()},
      // The last byte of the stream holds the code of a raw byte and seven
      // bits no one reads: the command finds no byte left for its value.
      {"commands need more than the stream", spv3({.tree = t, .body = v3byte(0) + raws15 + code(12) + v3bits(0, 7)}, 17),
       corrupt(0, "packed bitstream exhausted")},
      // The stream runs out with one byte of the output not reached.
      {"stream ends early", spv3({.tree = t, .body = v3byte(0) + raws15}, 17),
       corrupt(1, "Speed3 stream ended before the output was complete")},
      // d = 1 right after the first byte: the source is unpacked_len.
      {"match source at unpacked_len", spv3({.tree = t, .body = v3byte(0) + code(7) + v3dist(1, 4) + raws15}, 18),
       corrupt(18, "Speed3 match source is outside the output")},
      // A = 12: a 13-bit index (a raw byte and 5 bits), here 4000 + 1,
      // whose work-table place would pass its 4096 bytes.
      {"literal index past the table",
       spv3({.a = 12, .tree = t, .body = v3byte(0) + code(8) + v3byte(125) + v3bits(0, 5) + raws15 + raws15}, 32),
       corrupt(273 + 4001, "Speed3 literal index out of bounds")},
      {"match longer than the room", spv3({.tree = t, .body = v3byte(0) + raws15 + code(5) + v3dist(0, 5)}, 16),
       corrupt(0, "Speed3 match length exceeds decoded output")},
  };
  for (const Case& c : cases) EXPECT_EQ(text(depack_speed3_v30_data(c.input, kDefaultDepackLimit)), c.out) << c.name;

  // The walk into the missing pair meets a zero word: command 0.
  const auto missing = depack_speed3_v30_data(
      spv3({.tree = short_tree,
            .body = v3byte(0) + v3raws(short_tree, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}) +
                    v3bits(1, 2) + v3raws(short_tree, {1})},
           17),
      kDefaultDepackLimit);
  ASSERT_FALSE(missing);
  const auto* zero = std::get_if<CorruptInput>(&missing.error().value());
  ASSERT_NE(zero, nullptr) << missing.error().debug();
  EXPECT_EQ(zero->detail, "Speed3 command zero cannot be decoded");
}

TEST(Speed3Spv3Decode, HeaderAndLengths) {
  struct Case {
    std::string_view name;
    std::string_view hex;
    std::string out;
  };
  const Case cases[] = {
      {"short", "535076", PackError(HeaderTooShort{4, 3}).debug()},
      {"magic", "53507634 0000", PackError(MagicMismatch{0}).debug()},
      {"seven bytes", "53507633 0000 00", PackError(HeaderTooShort{8, 7}).debug()},
      {"reserved word", "53507633 0100 0000", corrupt(4, "SPv3 reserved zero word is non-zero")},
      {"no packed_len", "53507633 0000 0000 0000", PackError(HeaderTooShort{12, 10}).debug()},
      {"no unpacked_len", "53507633 0000 0000 00000010 00", PackError(HeaderTooShort{16, 13}).debug()},
      {"packed_len below 16", "53507633 0000 0000 0000000F 00000001", corrupt(8, "packed_len is smaller than the SPv3 header")},
      {"packed_len past the input", "53507633 0000 0000 00000011 00000001", corrupt(8, "packed_len exceeds blob size")},
      // Nothing to unpack: the body is never read.
      {"nothing to unpack", "53507633 0000 0000 00000010 00000000", "="},
      {"nothing to unpack, garbage body", "53507633 0000 0000 00000014 00000000 FFFFFFFF", "="},
      {"no payload", "53507633 0000 0000 00000010 00000001", corrupt(0, "non-empty output has no packed payload")},
      {"shorter than the seed", "53507633 0000 0000 00000020 0000000F 00000000 00000000 00000000 00000000",
       corrupt(0, "Speed3 output is shorter than its 16-byte seed")},
      {"above the limit before the payload test", "53507633 0000 0000 00000010 FFFFFFFF",
       PackError(OutputTooLarge{0xFFFFFFFF, kDefaultDepackLimit}).debug()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(depack_speed3_v30_data(from_hex(c.hex), kDefaultDepackLimit)), c.out) << c.name;
  }
}

// More than 64 pairs: pairs 64 to 67 lie over the word (0, G), the escape
// table and the leaf templates, and the decoder reads what they left there.
TEST(Speed3Spv3Decode, TreeOfMoreThan64Pairs) {
  const auto t = spv3_tree();
  const auto code = [&](unsigned c) { return spv3_code(t, c); };
  std::vector<Spv3Node> big = t;
  while (big.size() < 2 * 64) big.push_back(leaf(12));
  // Pair 64 at 14 and 12; pair 65 at 10 and 8; pair 66 at 6 and 4; pair 67
  // at 2 and 0. Pair 66's "0" child, the word 0002, makes escape entry 0
  // zero and entry 1 two; pair 67's "0" child, 0004, makes G 4.
  big.insert(big.end(), {leaf(12), leaf(12), leaf(12), leaf(12), leaf(12), leaf(1, 0), leaf(12), leaf(2, 0)});
  ASSERT_EQ(big.size(), 2u * 68);
  const Spv3Reads first16 = v3byte(0x00) + v3raws(t, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
  // Command 9 reads entry G + n + 1 = 4 + 1 + 1; the distance the writer
  // escapes as entry 1 (value 1) reads entry 1 of the table as it now is, 2.
  const Spv3Reads body = first16 + code(9) + v3bits(1, 1) + code(7) + v3dist(1, 4) + v3raws(t, {0x10});
  const Spv3Stream s{.escape = 3, .tree = big, .body = body};
  EXPECT_EQ(text(depack_speed3_v30_data(spv3(s, 20), kDefaultDepackLimit)),
            written("00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F A6 0E0F 10"));

  std::vector<Spv3Node> too_big = big;
  too_big.insert(too_big.end(), {leaf(12), leaf(12)});
  EXPECT_EQ(text(depack_speed3_v30_data(spv3({.tree = too_big, .body = body}, 20), kDefaultDepackLimit)),
            corrupt(0, "Speed3 tree pointer underflow"));
}

// Test-side forward form of the low-resolution transform: pixel p of a
// group of four bitplane words is the nibble of their bits at 15 - p.
ByteVec low_res_forward(ByteSpan in) {
  ByteVec out(in.begin(), in.end());
  for (std::size_t g = 0; g + 8 <= in.size(); g += 8) {
    for (unsigned k = 0; k < 8; ++k) {
      unsigned pair = 0;
      for (unsigned half = 0; half < 2; ++half) {
        const unsigned pixel = 2 * k + half;
        unsigned nibble = 0;
        for (unsigned w = 0; w < 4; ++w) {
          const unsigned word = (unsigned{in[g + 2 * w]} << 8) | in[g + 2 * w + 1];
          nibble = (nibble << 1) | ((word >> (15 - pixel)) & 1);
        }
        pair = (pair << 4) | nibble;
      }
      out[g + k] = static_cast<std::uint8_t>(pair);
    }
  }
  return out;
}

TEST(Speed3Spv3Decode, LowResolutionTransform) {
  const auto t = spv3_tree();
  // Sixteen pixels of colour 8 are plane 0 alone; pixel 0 of colour 1 is
  // bit 15 of plane 3. The last 4 of 20 bytes are no group and stay.
  const std::initializer_list<std::uint32_t> rest = {0x56, 0x34, 0x12, 0, 0, 0, 0, 0, 0, 0, 0x10,
                                                     0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88};
  const Spv3Stream s{.flags = 0x80, .tree = t, .body = v3byte(0x78) + v3raws(t, rest)};
  EXPECT_EQ(text(depack_speed3_v30_data(spv3(s, 20), kDefaultDepackLimit)),
            "=FFFF000000000000" "0000000000008000" "12345678");

  // The real picture: its forward form, back through the inverse.
  const auto neo = vq::testing::read_file(vq::testing::corpus_dir() / "packed" / "test_neo.raw");
  if (!neo) {
    if (vq::testing::in_ci()) FAIL() << "corpus file missing: test_neo.raw";
    GTEST_SKIP() << "corpus file missing: test_neo.raw";
  }
  ASSERT_EQ(neo->size(), 32128u);
  ByteVec planes = low_res_forward(*neo);
  EXPECT_NE(planes, *neo);
  speed3_low_res_inverse(planes);
  EXPECT_EQ(planes, *neo);
}

// The picture as a stream of raw bytes in its forward form, marked for the
// transform: longer than 512 bytes, so the decoder goes over to its tail
// buffer, and the output is the picture again.
TEST(Speed3Spv3Decode, PictureThroughTheTailBuffer) {
  const auto neo = vq::testing::read_file(vq::testing::corpus_dir() / "packed" / "test_neo.raw");
  if (!neo) {
    if (vq::testing::in_ci()) FAIL() << "corpus file missing: test_neo.raw";
    GTEST_SKIP() << "corpus file missing: test_neo.raw";
  }
  const auto t = spv3_tree();
  const ByteVec planes = low_res_forward(*neo);
  Spv3Reads body = v3byte(planes.back());
  const Spv3Reads raw_code = spv3_code(t, 12);
  for (std::size_t i = planes.size() - 1; i-- > 0;) {
    body.insert(body.end(), raw_code.begin(), raw_code.end());
    body.push_back({Spv3Read::byte, planes[i], 0});
  }
  const Spv3Stream s{.flags = 0x80, .tree = t, .body = body};
  const auto out = depack_speed3_v30_data(spv3(s, static_cast<std::uint32_t>(planes.size())), kDefaultDepackLimit);
  ASSERT_TRUE(out) << out.error().debug();
  EXPECT_EQ(*out, *neo);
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
      {"3_0", from_hex("53507633 0000 0000 00000010 FFFFFFFF")},
      {"3_0", from_hex("53507633 0000 0000 00000020 FFFFFFFF 00000000 00000000 00000000 00000000")},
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

TEST(Speed3Versions, UnpackChainFindsSpv3) {
  const auto t = spv3_tree();
  const Spv3Reads body = v3byte(0x41) + spv3_code(t, 7) + v3dist(0, 4) +
                         v3raws(t, {0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
                                    0x50, 0x51});
  const ByteVec input = spv3({.tree = t, .body = body}, 19);
  const std::string out = written("41 41 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 51");
  EXPECT_EQ(hits_text(detect_speed3(input)), "speed3@3_0 0 0");
  EXPECT_EQ(text(unpack_with_format(input, std::nullopt, UnpackSettings{})), out);
  EXPECT_EQ(text(unpack_with_format(input, "speed3", UnpackSettings{})), out);
  EXPECT_EQ(text(unpack_with_format(input, "speed3@3.0", UnpackSettings{.max_output = 18})),
            PackError(OutputTooLarge{19, 18}).debug());
  const auto& v = speed3_version("3_0");
  EXPECT_EQ(text(v.depack(input)), out);
  EXPECT_EQ(text(v.depack_explicit(input, UnpackSettings{.discard_output = true})), "=");
  // A failure is not hidden by the discard.
  ByteVec cut = input;
  testing::put_be32(cut, 12, 20);
  EXPECT_EQ(text(v.depack_detected(cut, UnpackSettings{.discard_output = true})),
            corrupt(1, "Speed3 stream ended before the output was complete"));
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

// ---- the program stream ----

// A GEMDOS program: the header (magic, segment lengths, reserved zero,
// program flags, absolute flag), text and data, the symbol table, then the
// bytes from the relocation table to the end of the file.
struct Speed3Program {
  std::string_view text = "";
  std::string_view data = "";
  std::uint32_t bss = 0;
  std::string_view symbols = "";
  std::string_view tail = "00000000";
  std::uint32_t flags = 0;
  std::uint16_t absflag = 0;
};

ByteVec speed3_program(const Speed3Program& p) {
  const ByteVec text = from_hex(p.text);
  const ByteVec data = from_hex(p.data);
  const ByteVec symbols = from_hex(p.symbols);
  const ByteVec tail = from_hex(p.tail);
  ByteVec out(28, 0);
  out[0] = 0x60;
  out[1] = 0x1A;
  testing::put_be32(out, 2, static_cast<std::uint32_t>(text.size()));
  testing::put_be32(out, 6, static_cast<std::uint32_t>(data.size()));
  testing::put_be32(out, 10, p.bss);
  testing::put_be32(out, 14, static_cast<std::uint32_t>(symbols.size()));
  testing::put_be32(out, 22, p.flags);
  out[26] = static_cast<std::uint8_t>(p.absflag >> 8);
  out[27] = static_cast<std::uint8_t>(p.absflag);
  for (const ByteVec* part : {&text, &data, &symbols, &tail}) out.insert(out.end(), part->begin(), part->end());
  return out;
}

// An SPv3 container holding `image` as raw bytes only: the test's own
// stand-in for the data packer, which decodes to the image like any other.
ByteVec spv3_raw_container(ByteSpan image) {
  const auto t = spv3_tree();
  const Spv3Reads raw_code = spv3_code(t, 12);
  Spv3Reads body = v3byte(image.back());
  for (std::size_t i = image.size() - 1; i-- > 0;) {
    body.insert(body.end(), raw_code.begin(), raw_code.end());
    body.push_back({Spv3Read::byte, image[i], 0});
  }
  return spv3({.tree = t, .body = body}, static_cast<std::uint32_t>(image.size()));
}

// The program stream of an image, for a program of header `program`.
ByteVec speed3_stream_of_image(ByteSpan image, ByteSpan program) {
  const auto stream = speed3_prg_stream(spv3_raw_container(image), program);
  EXPECT_TRUE(stream) << stream.error().debug();
  return stream ? *stream : ByteVec{};
}

// A program's stream as the program packer lays it out: the image is the
// product's, only the container is the test's.
ByteVec speed3_stream_of(ByteSpan program) {
  const auto image = speed3_flatten_prg(program);
  EXPECT_TRUE(image) << image.error().debug();
  return image ? speed3_stream_of_image(*image, program) : ByteVec{};
}

// A rebuilt program: 0x601A, text, data and bss lengths, no symbols, the
// program flags, relocatable, then text, data and relocation table.
std::string rebuilt(std::uint32_t text_len, std::uint32_t data_len, std::uint32_t bss, std::string_view body,
                    std::uint32_t flags = 0) {
  return fmt::format("=601A{:08X}{:08X}{:08X}{:016X}{:08X}0000{}", text_len, data_len, bss, 0, flags, body);
}

// An expected result: an error as it is, bytes behind "=" in spaced groups.
std::string spaced(std::string_view expected) {
  return expected.starts_with('=') ? text(PackResult<ByteVec>(from_hex(expected.substr(1)))) : std::string(expected);
}

TEST(Speed3Program, FlattenedImage) {
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string image;
  };
  const std::string not_a_program =
      PackError(InvalidOptions{"speed3", "PRG pack requires a GEMDOS executable input"}).debug();
  ByteVec not_601a = speed3_program({.text = "11112222"});
  not_601a[1] = 0x1B;
  ByteVec symbols_past_the_end = speed3_program({.text = "11112222", .tail = ""});
  testing::put_be32(symbols_past_the_end, 14, 0x100);
  const Case cases[] = {
      // Without bss the footer holds the length after text and data.
      {"no bss", speed3_program({.text = "11112222", .data = "3333"}),
       "=111122223333 00000000 FFFF 00000012 00000002 00000004"},
      {"bss", speed3_program({.text = "11112222", .data = "3333", .bss = 0x100}),
       "=111122223333 00000000 FFFF 00000100 00000002 00000004"},
      {"odd image padded", speed3_program({.text = "11112222", .data = "33"}),
       "=1111222233 00000000 00 FFFF 00000013 00000001 00000004"},
      {"symbols and flags left out",
       speed3_program({.text = "11112222", .symbols = "AAAAAAAA BBBBBBBB CCCC", .flags = 7}),
       "=11112222 00000000 FFFF 00000012 00000000 00000004"},
      {"bytes after the table kept", speed3_program({.text = "11112222", .tail = "00000000 DEADBEEF"}),
       "=11112222 00000000DEADBEEF FFFF 00000016 00000000 00000004"},
      {"relocation walk", speed3_program({.text = "1111222233334444", .tail = "00000002 00"}),
       "=1111222233334444 0000000200 00 FFFF 00000014 00000000 00000008"},
      // An absolute program's relocation bytes are not checked: none at all
      // packs too.
      {"absolute, no table", speed3_program({.text = "11112222", .tail = "", .absflag = 1}),
       "=11112222 FFFF 0000000E 00000000 00000004"},
      {"27 bytes", head(speed3_program({.text = "11112222"}), 27), not_a_program},
      {"no 601A", not_601a, not_a_program},
      {"table past the file", symbols_past_the_end,
       corrupt(0x120, "GEMDOS relocation table starts past the file end")},
      {"unterminated table", speed3_program({.text = "1111222233334444", .tail = "00000002"}),
       PackError(PackFailed{"PRG self-extractor requires a 0x00-terminated relocation table"}).debug()},
      {"short table", speed3_program({.text = "11112222", .tail = "0000"}),
       PackError(PackFailed{"PRG self-extractor requires a 0x00-terminated relocation table"}).debug()},
      {"fixup past text and data", speed3_program({.text = "11112222", .tail = "00000002 00"}),
       PackError(PackFailed{"initial relocation offset out of bounds"}).debug()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(speed3_flatten_prg(c.input)), spaced(c.image)) << c.name;
  }
}

// The stream's header: the container's length as text, no data, and as bss
// what unpacking in place needs beyond the container, the larger of the
// image and the loaded program; formed in 64 bits, never wrapped.
TEST(Speed3Program, StreamHeader) {
  const auto container = [](std::uint32_t s, std::uint32_t u) {
    ByteVec c = from_hex("53507633 0000 0000");
    c.resize(s, 0x5A);
    testing::put_be32(c, 8, s);
    testing::put_be32(c, 12, u);
    return c;
  };
  const auto program = [](std::uint32_t t, std::uint32_t d, std::uint32_t b, std::uint32_t flags = 0) {
    ByteVec p = from_hex("601A");
    p.resize(28, 0);
    testing::put_be32(p, 2, t);
    testing::put_be32(p, 6, d);
    testing::put_be32(p, 10, b);
    testing::put_be32(p, 22, flags);
    p[27] = 1;  // an absolute flag is not the stream's
    return p;
  };
  struct Case {
    std::string_view name;
    ByteVec container;
    ByteVec program;
    std::string header;  // the stream's first 28 bytes, or the error
  };
  ByteVec longer = container(32, 100);
  longer.push_back(0);
  const Case cases[] = {
      {"the image is larger", container(32, 100), program(4, 0, 0), "=601A 00000020 00000000 00000044"},
      {"the loaded program is larger", container(32, 100), program(4, 2, 1000), "=601A 00000020 00000000 000003CE"},
      {"the container is larger", container(48, 20), program(10, 10, 10), "=601A 00000030 00000000 00000000"},
      {"program flags", container(32, 100), program(4, 0, 0, 7), "=601A 00000020 00000000 00000044"},
      {"27 bytes of program", container(32, 100), head(program(4, 0, 0), 27),
       PackError(HeaderTooShort{28, 27}).debug()},
      {"room past 32 bits", container(32, 100), program(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF),
       PackError(PackFailed{"speed3 input exceeds its 32-bit length field"}).debug()},
      {"container longer than its header", longer, program(4, 0, 0),
       PackError(PackFailed{"speed3 container length disagrees with its header"}).debug()},
      {"no SPv3 container", from_hex("4E417633 0000 0000 00000010 00000010"), program(4, 0, 0),
       PackError(MagicMismatch{0}).debug()},
  };
  for (const Case& c : cases) {
    const auto stream = speed3_prg_stream(c.container, c.program);
    if (!stream) {
      EXPECT_EQ(stream.error().debug(), c.header) << c.name;
      continue;
    }
    ASSERT_EQ(stream->size(), 28 + c.container.size() + 4) << c.name;
    EXPECT_EQ(text(head(*stream, 14)), spaced(c.header)) << c.name;
    ByteVec rest(14, 0);  // no symbols, reserved, the program's flags, relocatable
    std::copy_n(c.program.begin() + 22, 4, rest.begin() + 8);
    EXPECT_EQ(ByteVec(stream->begin() + 14, stream->begin() + 28), rest) << c.name;
    ByteVec marked = c.container;
    std::copy_n(testing::bytes("NAv3").begin(), 4, marked.begin());
    EXPECT_EQ(ByteVec(stream->begin() + 28, stream->end() - 4), marked) << c.name;
    EXPECT_EQ(ByteVec(stream->end() - 4, stream->end()), ByteVec(4, 0)) << c.name;
  }
}

// Pack's layout, unpack's rebuild: the rebuilt program comes from the
// image's footer, and its program flags from the stream's header.
TEST(Speed3Program, RebuildRules) {
  struct Case {
    std::string_view name;
    Speed3Program program;
    std::string out;
  };
  const std::string no_terminator = corrupt(4, "PRG relocation table has no GEMDOS terminator");
  const Case cases[] = {
      {"no bss", {.text = "11112222", .data = "3333"}, rebuilt(4, 2, 0, "111122223333 00000000")},
      // The footer's 18 for a program without bss cannot be told from a
      // real bss of 18.
      {"bss equal to the tail", {.text = "11112222", .data = "3333", .bss = 18},
       rebuilt(4, 2, 0, "111122223333 00000000")},
      {"bss", {.text = "11112222", .data = "3333", .bss = 0x100}, rebuilt(4, 2, 0x100, "111122223333 00000000")},
      {"pad left out", {.text = "11112222", .data = "33"}, rebuilt(4, 1, 0, "1111222233 00000000")},
      {"bytes after a zero longword dropped", {.text = "11112222", .tail = "00000000 DEADBEEF"},
       rebuilt(4, 0, 0, "11112222 00000000")},
      {"bytes after the terminator dropped", {.text = "1111222233334444", .tail = "00000002 00 AA"},
       rebuilt(8, 0, 0, "1111222233334444 0000000200")},
      {"symbols dropped, flags kept", {.text = "11112222", .symbols = "AAAAAAAA BBBBBBBB CCCC", .flags = 7},
       rebuilt(4, 0, 0, "11112222 00000000", 7)},
      // An absolute program's unchecked bytes may end at the pad, which the
      // rebuilt table then takes in.
      {"absolute, table ending at the pad", {.text = "11112222", .tail = "01020304 05", .absflag = 1},
       rebuilt(4, 0, 0, "11112222 0102030405 00")},
      {"absolute, no zero byte", {.text = "11112222", .tail = "01010101 0101", .absflag = 1}, no_terminator},
      {"absolute, 4 bytes", {.text = "11112222", .tail = "01010101", .absflag = 1}, no_terminator},
      {"absolute, 2 bytes", {.text = "11112222", .tail = "0102", .absflag = 1}, no_terminator},
      {"absolute, no bytes", {.text = "11112222", .tail = "", .absflag = 1}, no_terminator},
  };
  for (const Case& c : cases) {
    const ByteVec stream = speed3_stream_of(speed3_program(c.program));
    EXPECT_EQ(text(speed3_parse_flattened_prg(stream, kDefaultDepackLimit)), spaced(c.out)) << c.name;
  }
}

// Images that no packer writes, each in a stream of its own.
TEST(Speed3Program, ImageFaults) {
  struct Case {
    std::string_view name;
    std::string_view image;
    std::string out;
  };
  const Case cases[] = {
      {"accepted", "11112222 00000000 FFFF 00000012 00000000 00000004", rebuilt(4, 0, 0, "11112222 00000000")},
      {"no marker", "11112222 00000000 FFFE 00000012 00000000 00000004",
       corrupt(8, "PRG flattened footer marker is missing")},
      {"marker cut", "11112222 00000000 7FFF 00000012 00000000 00000004",
       corrupt(8, "PRG flattened footer marker is missing")},
      {"text past the image", "11112222 00000000 FFFF 00000012 00000000 00000009",
       corrupt(8, "PRG flattened section sizes exceed the image")},
      {"data past the image", "11112222 00000000 FFFF 00000012 00000005 00000004",
       corrupt(8, "PRG flattened section sizes exceed the image")},
      {"text and data the whole image", "11112222 00000000 FFFF 00000012 00000004 00000004",
       corrupt(8, "PRG relocation table has no GEMDOS terminator")},
      {"sizes that wrap in 32 bits", "11112222 00000000 FFFF 00000012 FFFFFFFF 00000004",
       corrupt(8, "PRG flattened section sizes exceed the image")},
      {"terminator in the footer only", "11112222 00000001 FFFF 00000012 00000000 00000004",
       corrupt(4, "PRG relocation table has no GEMDOS terminator")},
  };
  const ByteVec header_only = speed3_program({.text = "", .tail = ""});
  for (const Case& c : cases) {
    const ByteVec stream = speed3_stream_of_image(from_hex(c.image), header_only);
    EXPECT_EQ(text(speed3_parse_flattened_prg(stream, kDefaultDepackLimit)), spaced(c.out)) << c.name;
  }
}

// A zero longword and 20 more bytes: behind a 4-byte text, an image of 42
// bytes and a rebuilt program of 36.
constexpr std::string_view kSpeed3TableAndTwenty = "00000000 AAAAAAAAAA AAAAAAAAAA AAAAAAAAAA AAAAAAAAAA";

// The limit holds the rebuilt program; the image may pass it by 28.
TEST(Speed3Program, Limits) {
  const ByteVec stream = speed3_stream_of(speed3_program({.text = "11112222", .tail = kSpeed3TableAndTwenty}));
  ASSERT_EQ(testing::be32_at(stream, 40), 42u);
  const std::string out = rebuilt(4, 0, 0, "11112222 00000000");
  struct Case {
    std::uint64_t limit;
    std::string out;
  };
  const Case cases[] = {
      {~std::uint64_t{0}, out},
      {36, out},
      {35, PackError(OutputTooLarge{36, 35}).debug()},
      {14, PackError(OutputTooLarge{36, 14}).debug()},
      {13, PackError(OutputTooLarge{42, 41}).debug()},
  };
  for (const Case& c : cases) EXPECT_EQ(text(speed3_parse_flattened_prg(stream, c.limit)), spaced(c.out)) << c.limit;
}

// Every 3_0 depack path takes a program stream to its rebuilt program, with
// the limit in force (64 MiB when the settings give none) and 28 bytes more
// for the image; a discarded output is empty, a failure stays one.
TEST(Speed3Program, VersionEntriesAndUnpackChain) {
  const ByteVec stream = speed3_stream_of(speed3_program({.text = "11112222", .tail = kSpeed3TableAndTwenty}));
  const std::string out = spaced(rebuilt(4, 0, 0, "11112222 00000000"));
  const std::string over = PackError(OutputTooLarge{36, 35}).debug();
  const auto& v = speed3_version("3_0");
  EXPECT_EQ(text(depack_speed3_v30_auto(stream, kDefaultDepackLimit)), out);
  EXPECT_EQ(text(v.depack(stream)), out);
  EXPECT_EQ(text(v.depack_limited(stream, 35)), over);
  EXPECT_EQ(text(v.depack_detected(stream, UnpackSettings{})), out);
  EXPECT_EQ(text(v.depack_explicit(stream, UnpackSettings{.max_output = 36})), out);
  EXPECT_EQ(text(v.depack_detected(stream, UnpackSettings{.discard_output = true})), "=");
  EXPECT_EQ(text(v.depack_explicit(stream, UnpackSettings{.max_output = 35, .discard_output = true})), over);
  EXPECT_EQ(text(unpack_with_format(stream, std::nullopt, UnpackSettings{})), out);
  EXPECT_EQ(text(unpack_with_format(stream, "speed3@3.0", UnpackSettings{})), out);
  EXPECT_EQ(text(unpack_with_format(stream, "speed3", UnpackSettings{.max_output = 35})), over);

  // A stream that declares 0xFFFFFFFF bytes of image meets each limit
  // plus 28 before anything is reserved.
  const ByteVec huge = prg_stream(20, 0xFFFFFFFF);
  const auto refused = [](std::uint64_t limit) { return PackError(OutputTooLarge{0xFFFFFFFF, limit + 28}).debug(); };
  EXPECT_EQ(text(v.depack(huge)), refused(kDefaultDepackLimit));
  EXPECT_EQ(text(v.depack_limited(huge, 1000)), refused(1000));
  EXPECT_EQ(text(v.depack_detected(huge, UnpackSettings{})), refused(kDefaultDepackLimit));
  EXPECT_EQ(text(v.depack_explicit(huge, UnpackSettings{.max_output = 5000, .discard_output = true})), refused(5000));
}

// The yes/no test and the default-limit depack agree with the header
// checks: whatever fails them is no program stream, and the depack keeps
// the failure's own error.
TEST(Speed3Program, PresenceAndDefaultDepack) {
  const ByteVec stream = speed3_stream_of(speed3_program({.text = "11112222", .tail = kSpeed3TableAndTwenty}));
  ByteVec past_the_file = stream;
  testing::put_be32(past_the_file, 36, static_cast<std::uint32_t>(stream.size() - 27));
  ByteVec no_magic = stream;
  no_magic[28] = 'S';
  struct Case {
    std::string_view name;
    ByteVec input;
    bool present;
    std::string depack;
  };
  const Case cases[] = {
      {"program stream", stream, true, spaced(rebuilt(4, 0, 0, "11112222 00000000"))},
      {"43 bytes", head(stream, 43), false, PackError(UnknownFormat{}).debug()},
      {"no NAv3", no_magic, false, PackError(UnknownFormat{}).debug()},
      {"stream past the file", past_the_file, false, corrupt(36, "PRG stream length exceeds the file")},
      {"reserved word", prg_stream(20, 40, 0x10000), false, corrupt(32, "PRG stream reserved zero word is non-zero")},
      {"unpacks below the seed", prg_stream(20, 15), false,
       corrupt(40, "PRG stream unpacks to less than the Speed3 seed")},
      // The default limit is 64 MiB, and the image may pass it by 28.
      {"declares 4 GiB", prg_stream(20, 0xFFFFFFFF), true,
       PackError(OutputTooLarge{0xFFFFFFFF, 0x4000000 + 28}).debug()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(speed3_stream_prg_present(c.input), c.present) << c.name;
    EXPECT_EQ(text(speed3_stream_prg_depack_default(c.input)), c.depack) << c.name;
  }
}

// Every GEMDOS program of the emulator tests through the program stream
// and back: the rebuilt program is the input without its symbol table,
// with its program flags. The container is the test's (raw bytes only);
// the image, the stream and the rebuild are the product's.
TEST(Speed3Program, CorpusProgramsRebuilt) {
  const auto programs = testing::hatari_test_programs();
  if (programs.empty() && !vq::testing::in_ci()) GTEST_SKIP() << "corpus missing: hatari-tests";
  ASSERT_EQ(programs.size(), 18u);  // the GEMDOS programs of the emulator tests
  std::size_t with_symbols = 0;
  std::size_t with_flags = 0;
  for (const auto& p : programs) {
    const ByteVec& in = p.bytes;
    const std::uint32_t t = testing::be32_at(in, 2);
    const std::uint32_t d = testing::be32_at(in, 6);
    const std::uint32_t y = testing::be32_at(in, 14);
    ByteVec expected(in.begin(), in.begin() + 14);
    expected.resize(22, 0);
    expected.insert(expected.end(), in.begin() + 22, in.begin() + 26);
    expected.resize(28, 0);
    with_flags += testing::be32_at(in, 22) != 0 ? 1 : 0;
    expected.insert(expected.end(), in.begin() + 28, in.begin() + 28 + t + d);
    expected.insert(expected.end(), in.begin() + 28 + t + d + y, in.end());
    with_symbols += y != 0 ? 1 : 0;

    const ByteVec stream = speed3_stream_of(in);
    EXPECT_EQ(hits_text(detect_speed3(stream)), "speed3@3_0 28 0") << p.name;
    const auto out = unpack_with_format(stream, std::nullopt, UnpackSettings{});
    ASSERT_TRUE(out) << p.name << ": " << out.error().debug();
    EXPECT_EQ(*out, expected) << p.name;
    if (p.name == "int_test.tos") {
      EXPECT_EQ(out->size() + 896, in.size());
    }
  }
  EXPECT_EQ(with_symbols, 2u);
  EXPECT_GT(with_flags, 0u);
}

// The same programs through the whole program stream writer: the greedy
// data packer's container in the stream, read back by the unpack chain with
// their program flags.
TEST(Speed3Program, CorpusProgramsPackedAndRebuilt) {
  const auto programs = testing::hatari_test_programs();
  if (programs.empty() && !vq::testing::in_ci()) GTEST_SKIP() << "corpus missing: hatari-tests";
  ASSERT_EQ(programs.size(), 18u);
  std::size_t packed_count = 0;
  for (const auto& p : programs) {
    ByteVec in = p.bytes;
    testing::put_be32(in, 22, 7);
    const std::uint32_t t = testing::be32_at(in, 2);
    const std::uint32_t d = testing::be32_at(in, 6);
    const std::uint32_t y = testing::be32_at(in, 14);
    ByteVec expected(in.begin(), in.begin() + 14);
    expected.resize(22, 0);
    expected.insert(expected.end(), {0, 0, 0, 7, 0, 0});
    expected.insert(expected.end(), in.begin() + 28, in.begin() + 28 + t + d);
    expected.insert(expected.end(), in.begin() + 28 + t + d + y, in.end());
    const auto stream = pack_speed3_prg(in, Speed3Options{});
    ASSERT_TRUE(stream) << p.name << ": " << stream.error().debug();
    ++packed_count;
    EXPECT_EQ(hits_text(detect_speed3(*stream)), "speed3@3_0 28 0") << p.name;
    EXPECT_EQ(text(unpack_with_format(*stream, std::nullopt, UnpackSettings{})), text(PackResult<ByteVec>(expected)))
        << p.name;
  }
  EXPECT_EQ(packed_count, 18u);
}

// The program stream writer refuses what is no program or whose relocation
// table a loader could not walk; a program it accepts goes to the greedy
// data packer, whose answer passes unchanged. The version packs no program:
// a stream has no loader that would unpack it when started.
TEST(Speed3Program, PackRefusals) {
  const std::string not_a_program =
      PackError(InvalidOptions{"speed3", "PRG pack requires a GEMDOS executable input"}).debug();
  ByteVec symbols_past_the_end = speed3_program({.text = "11112222", .tail = ""});
  testing::put_be32(symbols_past_the_end, 14, 0x100);
  const ByteVec good = speed3_program({.text = "11112222"});
  const auto image = speed3_flatten_prg(good);
  ASSERT_TRUE(image);
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string out;
  };
  const Case cases[] = {
      {"27 bytes", head(good, 27), not_a_program},
      {"SPv3 data", from_hex("53507633 0000 0000 00000020 00000020 00000000 00000000 00000000 00000000"),
       not_a_program},
      {"table past the file", symbols_past_the_end,
       corrupt(0x120, "GEMDOS relocation table starts past the file end")},
      {"unterminated table", speed3_program({.text = "1111222233334444", .tail = "00000002"}),
       PackError(PackFailed{"PRG self-extractor requires a 0x00-terminated relocation table"}).debug()},
      {"a program", good, pack_text(pack_speed3_v30_options(*image, Speed3Options{}))},
  };
  const auto& v = speed3_version("3_0");
  const PackSettings prg{std::nullopt, Speed3Options{.mode = PackMode::prg}, false};
  const std::string no_loader = PackError(PackFailed{"internal: speed3 loader is not available yet"}).debug();
  for (const Case& c : cases) {
    EXPECT_EQ(pack_text(pack_speed3_prg(c.input, Speed3Options{})), c.out) << c.name;
    EXPECT_EQ(pack_text(v.pack(c.input, prg)), no_loader) << c.name;
    EXPECT_EQ(pack_text(v.pack_with_settings(c.input, prg)), no_loader) << c.name;
  }
}


// ---- the SP20 packer ----

ByteVec speed3_corpus_text() {
  const auto text = vq::testing::read_file(vq::testing::corpus_dir() / "packed" / "test_C1.raw");
  if (!text) {
    if (vq::testing::in_ci()) ADD_FAILURE() << "corpus file missing: test_C1.raw";
    return {};
  }
  EXPECT_EQ(text->size(), 152089u);
  return *text;
}

ByteVec speed3_repeat(std::size_t n, std::uint8_t b) { return ByteVec(n, b); }

// The parse fixes the tokens: each input against the container of the reads
// the decoder makes, the output's last byte first.
TEST(Speed3Sp20Pack, TokensOfEachChoice) {
  const Sp20Reads run = {{6, 0b101100}};
  struct Case {
    std::string_view name;
    ByteVec input;
    Sp20Reads reads;
  };
  const Case cases[] = {
      {"one byte", from_hex("41"), lit(0x41)},
      // A run of 4: one run token of 3 and the last byte's own token.
      {"run of 4", from_hex("41414141"), lit(0x41) + run + long_value(0, 1)},
      {"run of 2", from_hex("4141"), lit(0x41) + Sp20Reads{{7, 0b1110000}}},
      {"zero byte", from_hex("0041"), lit(0x41) + Sp20Reads{{5, 0b11000}}},
      // A power of two is the single-bit token, ahead of the delta.
      {"single bit before a delta", from_hex("4045"), lit(0x45) + Sp20Reads{{4, 0b1111}, {3, 6}}},
      {"delta +7", from_hex("3730"), lit(0x30) + Sp20Reads{{4, 0b1010}, {4, 13}}},
      {"delta -1", from_hex("4142"), lit(0x42) + Sp20Reads{{4, 0b1010}, {4, 0}}},
      {"difference 9 is a literal", from_hex("372E"), lits({0x2E, 0x37})},
      // Two bytes found again 3 on (offset 1), then two deltas.
      {"copy of 2", bytes("ABCAB"), lit('B') + Sp20Reads{{4, 0b1010}, {4, 0}} + Sp20Reads{{4, 0b1010}, {4, 3}} +
                                      Sp20Reads{{3, 0b100}} + raw(1)},
      // Four bytes found 5 on: copy 4 with a 4-bit offset of 1.
      {"copy of 4", bytes("ABCDxABCD"),
       lit('D') + Sp20Reads{{4, 0b1010}, {4, 0}} + Sp20Reads{{4, 0b1010}, {4, 0}} + Sp20Reads{{4, 0b1010}, {4, 0}} +
           lit('x') + Sp20Reads{{5, 0b11100}, {2, 1}, {4, 1}}},
      // 65,537 + 4,462 + the last byte: the matches of 256 that the plain
      // search finds are shorter than the run and not taken.
      {"70,000 equal bytes", speed3_repeat(70000, 0x55),
       lit(0x55) + run + long_value(3, 4460) + run + long_value(3, 65535)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(pack_speed3_v20(c.input, 0)), text(PackResult<ByteVec>(sp20(c.reads, static_cast<std::uint32_t>(c.input.size())))))
        << c.name;
  }
  EXPECT_EQ(text(pack_speed3_v20(from_hex("41"), 0)), "=53503230000000000000000500000001414000000" "0");
}

TEST(Speed3Sp20Pack, RoundTripsAndRefusals) {
  const std::string not_in_place = PackError(
      PackFailed{"SP20 stream is not in-place decodable (input too incompressible for the container)"}).debug();
  const std::string not_back =
      PackError(PackFailed{"SP20 pack produced a stream that does not decode back to the input"}).debug();
  EXPECT_EQ(text(pack_speed3_v20({}, 0)), PackError(PackFailed{"SP20 pack requires at least one byte"}).debug());
  for (unsigned seed : {1u, 2u, 3u}) {
    const std::string r = text(pack_speed3_v20(testing::random_bytes(4096, 256, seed), 0));
    EXPECT_TRUE(r == not_in_place || r == not_back) << r;
  }

  const ByteVec corpus = speed3_corpus_text();
  struct Case {
    std::string_view name;
    ByteVec input;
  };
  const Case cases[] = {
      {"corpus text", corpus},
      {"zeros", ByteVec(5000, 0)},
      {"one byte", from_hex("9C")},
      {"copies at many distances", testing::mutated_copies(20000)},
      {"small alphabet", testing::random_bytes(30000, 4, 5)},
  };
  const auto& v = speed3_version("2_0");
  for (const Case& c : cases) {
    if (c.input.empty()) continue;
    const PackSettings settings{std::nullopt, Speed3Options{.flash = 0x707}, false};
    const auto packed = v.pack_with_settings(c.input, settings);
    ASSERT_TRUE(packed) << c.name << ": " << packed.error().debug();
    EXPECT_EQ(testing::be32_at(*packed, 4), 0x0707u) << c.name;  // the reserved word, then the flash word
    EXPECT_EQ(text(unpack_with_format(*packed, std::nullopt, UnpackSettings{})), text(PackResult<ByteVec>(c.input)))
        << c.name;
    if (c.name != "one byte") {
      EXPECT_LT(packed->size(), c.input.size()) << c.name;
    }
  }
}

// The scan that stops where no candidate can be taken gives the tokens of
// the unbounded scan, on inputs whose pair lists reach past 65,791 bytes.
TEST(Speed3Sp20Pack, BoundedScanAgreesWithTheFullOne) {
  ByteVec far = testing::random_bytes(70000, 256, 9);
  const ByteVec block = testing::random_bytes(300, 256, 10);
  for (std::size_t at : {std::size_t{0}, std::size_t{65600}, std::size_t{69000}}) {
    std::copy(block.begin(), block.end(), far.begin() + static_cast<std::ptrdiff_t>(at));
  }
  ByteVec text_like = speed3_corpus_text();
  if (text_like.size() > 90000) text_like.resize(90000);
  const ByteVec inputs[] = {far, testing::mutated_copies(80000), testing::random_bytes(80000, 3, 4), text_like,
                            speed3_repeat(70000, 7)};
  for (const ByteVec& in : inputs) {
    if (in.empty()) continue;
    EXPECT_EQ(text(pack_speed3_v20_scan(in, 0, false)), text(pack_speed3_v20_scan(in, 0, true))) << in.size();
  }
}

// ---- Speed Packer 3: the command stream ----

Speed3ParseState speed3_state(const ByteVec& input, std::uint64_t gate = kSpeed3Gate) {
  auto s = speed3_parse_state_new(input, gate);
  EXPECT_TRUE(s) << s.error().debug();
  return s ? std::move(*s) : Speed3ParseState{};
}

std::string commands_of(const ByteVec& input, std::uint64_t gate = kSpeed3Gate) {
  Speed3ParseState s = speed3_state(input, gate);
  const auto r = speed3_parse_greedy(s);
  if (!r) return r.error().debug();
  return text(PackResult<ByteVec>(s.commands));
}

TEST(Speed3Commands, Writers) {
  struct Case {
    std::string_view name;
    std::uint64_t length;  // 2 for a short match
    std::uint32_t value;
    std::string_view bytes;
  };
  const Case cases[] = {
      {"length 3, class 0", 3, 31, "10 001F"},
      {"length 7, class 1", 7, 32, "52 0000"},
      {"length 8, class 2", 8, 351, "64 00FF 01"},
      {"length 262: one byte 255", 262, 352, "66 0000 FF"},
      {"length 263: 0, 1, 0", 263, 16223, "6E 1FFF 000100"},
      {"length 16661", 16661, 8031, "6C 0FFF 00410E"},
      {"length 2, class 0", 2, 15, "70 0F"},
      {"length 2, class 1", 2, 16, "72 00"},
      {"length 2, class 3", 2, 367, "76 FF"},
  };
  for (const Case& c : cases) {
    Speed3ParseState s = speed3_state(from_hex("0000"));
    if (c.length == 2) {
      speed3_emit_short_match(s, c.value);
    } else {
      speed3_emit_match(s, c.length, c.value);
    }
    EXPECT_EQ(text(PackResult<ByteVec>(s.commands)), spaced(std::string("=") + std::string(c.bytes))) << c.name;
    const std::uint8_t first = from_hex(c.bytes)[0];
    EXPECT_EQ(s.command_hist[first], 1u) << c.name;
    EXPECT_EQ(s.nibble_hist[c.value & 15], 1u) << c.name;
  }

  // Deltas against the next byte: c = 15 is the last; c = 16 a literal.
  Speed3ParseState d = speed3_state(from_hex("1018 1019 10"));
  ASSERT_TRUE(speed3_emit_delta_or_literal(d, 0));
  ASSERT_TRUE(speed3_emit_delta_or_literal(d, 2));
  EXPECT_EQ(text(PackResult<ByteVec>(d.commands)), "=1F108800");
  EXPECT_EQ(d.delta_count, 1u);
  EXPECT_EQ(d.delta_hist[0x10], 1u);
  EXPECT_EQ(d.literal_count, 1u);
  EXPECT_EQ(d.literal_hist[0x10], 1u);

  // Eight literals fill a slot, which follows the first of them; bit 7 is
  // the first one's low bit.
  Speed3ParseState l = speed3_state(from_hex("0000"));
  for (const std::uint8_t x : ByteVec{1, 0, 1, 1, 0, 0, 0, 1, 3}) ASSERT_TRUE(speed3_emit_literal(l, x));
  ASSERT_TRUE(speed3_store_pending_literals(l));
  EXPECT_EQ(text(PackResult<ByteVec>(l.commands)), "=80B1808080808080808180");
}

TEST(Speed3Commands, GreedyParse) {
  ByteVec gate = testing::random_bytes(200, 256, 3);
  // XY at 1 and again at 114 (distance 113), the bytes after them differ,
  // and nothing else repeats near: a length-2 match only with the wider gate.
  gate[1] = 'X';
  gate[2] = 'Y';
  gate[3] = 0x00;
  gate[114] = 'X';
  gate[115] = 'Y';
  gate[116] = 0x80;
  // After the first literal and its slot ("=" and four digits): the match
  // of distance value 112, class 3, value 0 within it.
  EXPECT_EQ(commands_of(gate, kSpeed3GateSeq2).substr(5, 4), "7600");
  EXPECT_NE(commands_of(gate).substr(5, 4), "7600");

  struct Case {
    std::string_view name;
    ByteVec input;
    std::string commands;
  };
  const Case cases[] = {
      // The first byte only: its literal and a slot holding its low bit.
      {"two bytes", from_hex("4142"), "=A080"},
      // A long run: distance-1 matches of 16,661 and of the rest.
      {"run of 20000", speed3_repeat(20000, 0), "=80006000000041 0E60000000 0D02"},
  };
  for (const Case& c : cases) EXPECT_EQ(commands_of(c.input), spaced(c.commands)) << c.name;
}

// The block index is rebuilt every 16,224 positions: a copy found 16,224
// bytes on from beyond the second block start is a match of value 16,223.
TEST(Speed3Commands, BlockIndexReachesAcrossRebuilds) {
  ByteVec in = testing::random_bytes(70000, 256, 21);
  const std::size_t at = 2 * 16224 + 100;
  std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(at + 16224), 40, in.begin() + static_cast<std::ptrdiff_t>(at));
  Speed3ParseState s = speed3_state(in);
  ASSERT_TRUE(speed3_parse_greedy(s));
  const std::string cmds = text(PackResult<ByteVec>(s.commands));
  EXPECT_NE(cmds.find("6E1FFF"), std::string::npos);
  EXPECT_EQ(s.command_hist[0x6E], 1u);
  const auto back = depack_speed3_v30_data(*pack_speed3_v30_options(in, Speed3Options{}), in.size());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, in);
}

TEST(Speed3Commands, LowResolutionForward) {
  EXPECT_EQ(text(PackResult<ByteVec>(speed3_low_res_forward(from_hex("FFFF000000000000 0000000000008000 12345678")))),
            "=8888888888888888100000000000000012345678");
  EXPECT_TRUE(speed3_low_res_forward({}).empty());
  const auto neo = vq::testing::read_file(vq::testing::corpus_dir() / "packed" / "test_neo.raw");
  if (!neo) {
    if (vq::testing::in_ci()) FAIL() << "corpus file missing: test_neo.raw";
    GTEST_SKIP() << "corpus file missing: test_neo.raw";
  }
  ByteVec planes = speed3_low_res_forward(*neo);
  EXPECT_EQ(planes, low_res_forward(*neo));
  speed3_low_res_inverse(planes);
  EXPECT_EQ(planes, *neo);
}

// ---- Speed Packer 3: candidates and codes ----

TEST(Speed3Tables, Codes) {
  // The merge rule fixes the codes: 5, 3, 1, 1 give 0, 10, 110, 111.
  std::array<std::uint32_t, 64> f{};
  f[0] = 5;
  f[1] = 3;
  f[2] = 1;
  f[3] = 1;
  const Speed3Code code = speed3_build_code(f);
  const std::pair<std::uint32_t, std::uint32_t> expected[] = {{0, 0}, {2, 1}, {6, 2}, {7, 2}};
  for (std::size_t s = 0; s < 4; ++s) {
    EXPECT_EQ(code.codes[s].value, expected[s].first) << s;
    EXPECT_EQ(code.codes[s].length_minus_one, expected[s].second) << s;
  }
  // One non-zero frequency: a single leaf at the root, length 0.
  std::array<std::uint32_t, 64> one{};
  one[37] = 9;
  const Speed3Code single = speed3_build_code(one);
  EXPECT_FALSE(single.nodes[0].inner);
  EXPECT_EQ(single.nodes[0].symbol, 37);
  EXPECT_EQ(single.codes[37].length_minus_one, 0u);
  // None: the root is the leaf of symbol 0.
  const Speed3Code none = speed3_build_code({});
  EXPECT_FALSE(none.nodes[0].inner);
  EXPECT_EQ(none.nodes[0].symbol, 0);
}

TEST(Speed3Tables, Candidates) {
  // Literals and matches, no deltas: both halves alike.
  Speed3ParseState s = speed3_state(from_hex("0000"));
  for (const std::uint8_t x : ByteVec{5, 5, 5, 9, 9, 200}) ASSERT_TRUE(speed3_emit_literal(s, x));
  speed3_emit_match(s, 3, 40);
  auto c = speed3_table_candidates(s);
  ASSERT_EQ(c.size(), 84u);
  for (std::size_t i = 0; i < 42; ++i) {
    EXPECT_EQ(c[i].estimate, c[42 + i].estimate) << i;
    EXPECT_EQ(c[i].list, c[42 + i].list) << i;
    EXPECT_EQ(c[i].d, 0u);
  }
  EXPECT_EQ(c[0].list[0], 5);
  EXPECT_EQ(c[0].list[1], 9);
  EXPECT_EQ(c[0].list[2], 200);
  // Layout 2: 64 values in 6 bits, 32 in 5.
  EXPECT_EQ(c[1].a, 5);
  EXPECT_EQ(c[1].b, 4);
  EXPECT_EQ(c[1].f, 64u);
  EXPECT_EQ(c[1].s, 32u);
  // The top variant: rank 0 counted apart.
  EXPECT_EQ(c[21].j, 3u);
  EXPECT_EQ(c[21].lsum, 3u);
  EXPECT_EQ(c[0].j, 0u);
  EXPECT_EQ(c[0].lsum, 6u);
  // Layout 21, plain: every literal raw.
  EXPECT_EQ(c[20].p, 6u);
  EXPECT_EQ(c[20].estimate, 8u * 6 + 6 * 1 + 1 * 1);

  // No literals at all: every count 0.
  Speed3ParseState m = speed3_state(from_hex("0000"));
  speed3_emit_match(m, 5, 0);
  for (const Speed3Candidate& x : speed3_table_candidates(m)) {
    EXPECT_EQ(x.lsum + x.osum + x.j + x.p, 0u);
  }
  // With deltas the first half counts them as literals of their bytes.
  Speed3ParseState d = speed3_state(from_hex("1018 1018 00"));
  ASSERT_TRUE(speed3_emit_delta_or_literal(d, 0));
  ASSERT_TRUE(speed3_emit_delta_or_literal(d, 2));
  c = speed3_table_candidates(d);
  EXPECT_EQ(c[0].lsum, 2u);
  EXPECT_EQ(c[0].d, 0u);
  EXPECT_EQ(c[42].lsum, 0u);
  EXPECT_EQ(c[42].d, 2u);
}

TEST(Speed3Tables, EscapeNibble) {
  struct Case {
    std::string_view name;
    std::array<std::uint32_t, 16> counts;
    unsigned escape;
  };
  const Case cases[] = {
      {"nothing", {}, 0},
      // Odd nibbles only: the rarest odd one, the smaller of equals.
      {"odd only", {0, 5, 0, 5, 0, 2, 0, 2, 0, 5, 0, 5, 0, 5, 0, 5}, 5},
      // Even nibbles cost three bits more each: escaping does not pay.
      {"even heavy", {9, 1, 9, 1, 9, 1, 9, 1, 0, 1, 0, 1, 0, 1, 0, 1}, 0},
      {"capped nibble 1", {0, 16745024, 0, 16745025, 0, 16745025, 0, 16745025, 0, 16745025, 0, 16745025, 0,
                           16745025, 0, 16745025}, 15},
  };
  for (const Case& c : cases) EXPECT_EQ(speed3_escape_nibble(c.counts), c.escape) << c.name;
}

// ---- Speed Packer 3: the packers ----

struct Speed3PackCase {
  std::string_view name;
  ByteVec input;
  Speed3Options options;
};

std::vector<Speed3PackCase> speed3_pack_cases() {
  std::vector<Speed3PackCase> cases = {
      {"corpus text", speed3_corpus_text(), {}},
      {"random", testing::random_bytes(5000, 256, 1), {}},
      {"small alphabet", testing::random_bytes(6000, 5, 2), {}},
      {"copies", testing::mutated_copies(30000), {}},
      {"copies, seq2", testing::mutated_copies(30000), {.seq2 = true}},
      {"zeros", ByteVec(100000, 0), {}},
      // Two leaves (the raw literal and one match class): the zero byte
      // before K, which the length's parity leaves out here, goes in with
      // an unused literal-table entry.
      {"1 MiB of zeros", ByteVec(1 << 20, 0), {}},
      {"long lengths", {}, {}},
  };
  // Matches of 23, 278 and 16,661 bytes.
  ByteVec& l = cases.back().input;
  l = testing::random_bytes(40000, 256, 8);
  for (const auto& [at, len] : {std::pair{100u, 23u}, {1000u, 278u}, {5000u, 16661u}}) {
    std::copy_n(l.begin() + at + 16000, len, l.begin() + at);
  }
  const auto neo = vq::testing::read_file(vq::testing::corpus_dir() / "packed" / "test_neo.raw");
  if (neo) cases.push_back({"picture, low_res_block", *neo, {.low_res_block = true}});
  if (neo) cases.push_back({"picture", *neo, {}});
  return cases;
}

TEST(Speed3Pack, GreedyRoundTrips) {
  for (const Speed3PackCase& c : speed3_pack_cases()) {
    if (c.input.empty()) continue;
    const auto packed = pack_speed3_v30_options(c.input, c.options);
    ASSERT_TRUE(packed) << c.name << ": " << packed.error().debug();
    EXPECT_EQ(packed->size() % 2, 0u) << c.name;
    EXPECT_EQ(text(unpack_with_format(*packed, std::nullopt, UnpackSettings{})), text(PackResult<ByteVec>(c.input)))
        << c.name;
    if (c.name != "random") {
      EXPECT_LT(packed->size(), c.input.size()) << c.name;
    }
    if (c.name == "1 MiB of zeros") {
      // N, the literal table's top index, at 6 below the stream's end: the
      // cheapest layout has no parts, and the unused entry makes N 1.
      EXPECT_EQ((*packed)[packed->size() - 16 - 6], 1) << c.name;
    }
  }
}

// Every candidate's own container, not only the one chosen, decodes to the
// input: on material with more than 129 literal values and with deltas,
// each layout's first, second and top parts and both delta codings are used,
// list[F] taking the first index F - 1 and list[F + 1] the second index 0.
TEST(Speed3Pack, EveryCandidateDecodes) {
  ByteVec text_part = speed3_corpus_text();
  if (text_part.size() > 20000) text_part.resize(20000);
  const ByteVec inputs[] = {text_part, testing::random_bytes(8000, 200, 7), testing::mutated_copies(12000)};
  for (const ByteVec& in : inputs) {
    if (in.empty()) continue;
    Speed3ParseState s = speed3_state(in);
    ASSERT_TRUE(speed3_parse_greedy(s));
    const auto candidates = speed3_table_candidates(s);
    ASSERT_EQ(candidates.size(), 84u);
    for (std::size_t k = 0; k < candidates.size(); ++k) {
      const auto container = pack_speed3_v30(s, candidates[k], in, false);
      ASSERT_TRUE(container) << in.size() << " candidate " << k << ": " << container.error().debug();
      EXPECT_EQ(container->size() % 2, 0u);
      const auto back = depack_speed3_v30_data(*container, in.size());
      ASSERT_TRUE(back) << in.size() << " candidate " << k << ": " << back.error().debug();
      EXPECT_EQ(*back, in) << in.size() << " candidate " << k;
    }
  }
}

TEST(Speed3Pack, Refusals) {
  const std::string step4 = PackError(PackFailed{
      "Speed3 cannot encode this input: the compressed body is shorter than the 16-byte rotation block "
      "(single-symbol or otherwise near-constant data). The release's own SPEED3.TTP also produces no output "
      "for this class (measured 2026-09-29: 4 KiB of zeros or of one repeated byte runs past a 1.02e9-cycle "
      "budget with the input file untouched, while aperiodic 4 KiB packs in budget)."}).debug();
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string out;
    bool optimal = true;  // the optimal packer too (zeros: the benchmark times it)
  };
  const Case cases[] = {
      {"empty", {}, PackError(PackFailed{"Speed3 3_0 pack requires at least two bytes"}).debug()},
      {"one byte", from_hex("41"), PackError(PackFailed{"Speed3 3_0 pack requires at least two bytes"}).debug()},
      {"two bytes", from_hex("4142"), step4},
      {"4 KiB of one byte", speed3_repeat(4096, 0xA5), step4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pack_text(pack_speed3_v30_options(c.input, {})), c.out) << c.name;
    if (c.optimal) {
      EXPECT_EQ(pack_text(pack_speed3_v30_optimal_options(c.input, {})), c.out) << c.name << ", optimal";
    }
  }
}

// ---- Speed Packer 3: the optimal parse ----

// The least total cost from each position to n - 1 over every match the
// format allows (sources after the position, below n - 2 as the pair chains
// hold them), by the first pass's fixed costs.
std::uint64_t speed3_brute_force_cost(const ByteVec& d, std::uint64_t gate) {
  const std::uint64_t n = d.size();
  std::vector<std::uint64_t> cost(n, 0);
  for (std::uint64_t i = n - 1; i-- > 0;) {
    const bool delta = i + 1 < n - 1 && static_cast<std::uint8_t>(d[i + 1] - d[i] + 7) <= 15;
    std::uint64_t best = cost[i + 1] + (delta ? 6 : 10);
    if (i > 0) {
      for (std::uint64_t c = i + 1; c + 2 < n && c - i <= 16223; ++c) {
        std::uint64_t m = 0;
        while (c + m < n && d[i + m] == d[c + m]) ++m;
        m = std::min(m, n - 1 - i);
        for (std::uint64_t l = 2; l <= m; ++l) {
          if (l == 2 && c - i > gate) continue;
          const auto bits = speed3_fixed_match_cost(l, c - i - 1);
          if (bits) best = std::min(best, *bits + cost[i + l]);
        }
      }
    }
    cost[i] = best;
  }
  return cost[0];
}

std::uint64_t speed3_items_cost(const ByteVec& d, const std::vector<ParseToken>& items) {
  std::uint64_t total = 0;
  for (const ParseToken& t : items) {
    if (t.is_match) {
      total += *speed3_fixed_match_cost(t.length, t.distance);
    } else {
      const bool delta = t.position + 1 < d.size() - 1 &&
                         static_cast<std::uint8_t>(d[t.position + 1] - d[t.position] + 7) <= 15;
      total += delta ? 6 : 10;
    }
  }
  return total;
}

TEST(Speed3Optimal, FirstPassIsAShortestPath) {
  for (unsigned seed = 0; seed < 12; ++seed) {
    const ByteVec d = testing::random_bytes(150 + 10 * seed, seed % 2 == 0 ? 3 : 9, seed);
    for (const std::uint64_t gate : {kSpeed3Gate, kSpeed3GateSeq2}) {
      const auto chains = build_pair_chains(ByteSpan(d).first(d.size() - 1));
      const std::vector<ParseToken> items = optimal_parse_speed3_v30_static({d, chains, gate});
      ASSERT_FALSE(items.empty());
      EXPECT_FALSE(items.back().is_match) << seed;
      EXPECT_EQ(items.back().position, d.size() - 2) << seed;
      std::uint64_t covered = 0;
      for (const ParseToken& t : items) covered += t.length;
      EXPECT_EQ(covered, d.size() - 1) << seed;
      EXPECT_EQ(speed3_items_cost(d, items), speed3_brute_force_cost(d, gate)) << seed << " gate " << gate;
    }
  }
}

TEST(Speed3Optimal, Edges) {
  const auto edges = [](const ByteVec& d, std::uint64_t at, std::uint64_t gate) {
    const auto chains = build_pair_chains(ByteSpan(d).first(d.size() - 1));
    // Every end equally cheap: a group of lengths is offered at its longest.
    MinCostTable table = min_cost_table_new(d.size());
    for (std::uint64_t k = d.size(); k-- > 0;) min_cost_table_set(table, k, 0);
    std::vector<MatchCandidate> list;
    speed3_find_edges({d, chains, gate}, nullptr, at, table, list);
    return list;
  };
  // Inside a run the run's distance-1 edges, up to the run's end, and no
  // chain source inside the run (the period edges start half a run on);
  // the copy of the run's head 48 on is a chain source.
  ByteVec run = testing::random_bytes(100, 256, 4);
  std::fill_n(run.begin() + 10, 30, 0x33);
  std::copy_n(run.begin() + 10, 5, run.begin() + 60);
  bool distance_one = false, chained = false;
  for (const MatchCandidate& c : edges(run, 12, kSpeed3Gate)) {
    EXPECT_FALSE(c.distance >= 1 && c.distance < 13) << c.length << " " << c.distance;
    distance_one = distance_one || (c.distance == 0 && c.length == 27);
    chained = chained || c.distance == 47;
  }
  EXPECT_TRUE(distance_one);
  EXPECT_TRUE(chained);
  // A two-byte repeat at distance 113: a length-2 edge only with seq2.
  ByteVec pair = testing::random_bytes(200, 256, 5);
  pair[5] = 'X';
  pair[6] = 'Y';
  pair[118] = 'X';
  pair[119] = 'Y';
  pair[120] = static_cast<std::uint8_t>(pair[7] + 1);
  const auto has = [](const std::vector<MatchCandidate>& l, MatchCandidate c) {
    return std::find(l.begin(), l.end(), c) != l.end();
  };
  EXPECT_FALSE(has(edges(pair, 5, kSpeed3Gate), {2, 112}));
  EXPECT_TRUE(has(edges(pair, 5, kSpeed3GateSeq2), {2, 112}));
  // No edges at position 0 nor from n - 2 on.
  EXPECT_TRUE(edges(run, 0, kSpeed3Gate).empty());
  EXPECT_TRUE(edges(speed3_repeat(20, 1), 18, kSpeed3Gate).empty());
}

// The indexed finder counts runs and periods from tables; the edges are
// those of the finder that compares bytes, at every position.
TEST(Speed3Optimal, IndexedFinderAgrees) {
  ByteVec mixed = testing::mutated_copies(3000);
  std::fill_n(mixed.begin() + 200, 400, 0x11);
  for (std::size_t k = 0; k < 300; ++k) mixed[900 + k] = static_cast<std::uint8_t>("abcab"[k % 5]);
  for (std::size_t k = 0; k < 200; ++k) mixed[1500 + k] = static_cast<std::uint8_t>(k % 16);
  const ByteVec inputs[] = {mixed, ByteVec(20000, 0), testing::random_bytes(3000, 2, 6)};
  for (const ByteVec& d : inputs) {
    const auto chains = build_pair_chains(ByteSpan(d).first(d.size() - 1));
    const Speed3FinderIndex index = speed3_finder_index(d);
    const MinCostTable table = min_cost_table_new(d.size());
    for (std::uint64_t i = 0; i < d.size(); ++i) {
      std::vector<MatchCandidate> plain, indexed;
      speed3_find_edges({d, chains, kSpeed3GateSeq2}, nullptr, i, table, plain);
      speed3_find_edges({d, chains, kSpeed3GateSeq2, &index}, nullptr, i, table, indexed);
      ASSERT_EQ(plain, indexed) << d.size() << " at " << i;
    }
  }
}

// Long lengths are offered once per run of one cost: the three runs the
// finder names are those the engine's own search finds, in both passes.
TEST(Speed3Optimal, GroupedLengths) {
  std::mt19937 rng(3);
  MinCostTable table = min_cost_table_new(20000);
  for (std::uint64_t k = 20000; k-- > 0;) min_cost_table_set(table, k, rng() % 7);
  Speed3CostModel model;
  for (auto& c : model.command) c = rng() % 8 + 1;
  const auto fixed = [](std::uint64_t l, std::uint64_t v) { return speed3_fixed_match_cost(l, v); };
  const auto modelled = [&](std::uint64_t l, std::uint64_t v) { return speed3_match_cost(model, l, v); };
  for (const std::uint64_t longest : {8u, 22u, 23u, 100u, 277u, 278u, 5000u, 16661u}) {
    for (const std::uint64_t value : {0u, 500u, 16223u}) {
      for (const Speed3CostModel* m : {static_cast<const Speed3CostModel*>(nullptr), static_cast<const Speed3CostModel*>(&model)}) {
        std::vector<MatchCandidate> mine, engine;
        speed3_add_edges_static(m, 7, value, longest, table, mine);
        std::erase_if(mine, [](const MatchCandidate& c) { return c.length < 8; });
        if (m == nullptr) {
          add_cost_class_candidates(7, value, 8, longest, fixed, table, engine);
        } else {
          add_cost_class_candidates(7, value, 8, longest, modelled, table, engine);
        }
        EXPECT_EQ(mine, engine) << longest << " " << value << (m ? " model" : " fixed");
      }
    }
  }
}

TEST(Speed3Optimal, CostModel) {
  // No items (n = 2): every command 6, raw 11, table 7, delta 6.
  const Speed3CostModel none = speed3_cost_model(from_hex("4142"), {});
  EXPECT_EQ(none.command[0x10], 6u);
  EXPECT_EQ(none.command[0x76], 6u);
  EXPECT_EQ(none.raw_literal, 11u);
  EXPECT_EQ(none.table_literal, 7u);
  EXPECT_EQ(none.delta, 6u);
  // Eight items after position 0: five raw literals (four of 0x41), one
  // delta (0x10 before 0x12), a match of 3 at value 0, one of 2 at 20.
  const ByteVec d = from_hex("00 41 90 41 90 41 90 41 90 10 12 00 00 00 00 00 00");
  std::vector<ParseToken> items = {{false, 0x00, 0, 1, 0}};
  for (std::uint64_t p : {1, 3, 5, 7}) items.push_back({false, 0x41, p, 1, 0});
  items.push_back({false, 0x10, 9, 1, 0});
  items.push_back({false, 0x12, 10, 1, 0});
  items.push_back({true, 0, 11, 3, 0});
  items.push_back({true, 0, 14, 2, 20});
  const Speed3CostModel m = speed3_cost_model(d, items);
  EXPECT_EQ(m.command[0x10], 3u);  // lg(8 / 1)
  EXPECT_EQ(m.command[0x72], 3u);
  EXPECT_EQ(m.command[0x20], 4u);  // unused: lg 8, raised to 4
  EXPECT_TRUE(m.table[0x41]);
  EXPECT_FALSE(m.table[0x10]);     // once only
  EXPECT_EQ(m.table_literal, 6u);  // lg(8 / 4) = 1, plus 5
  EXPECT_EQ(m.raw_literal, 11u);   // lg(8 / 5) rounds to 1, raised to 2, plus 9
  EXPECT_EQ(m.delta, 7u);          // lg(8 / 1) = 3, plus 4
}

// The optimal packer keeps the shortest container that decodes; among
// equally short ones the lower estimate, then the earlier candidate. The
// greedy packer keeps the first that decodes by estimate.
TEST(Speed3Optimal, ChoiceOfContainer) {
  const ByteVec inputs[] = {testing::mutated_copies(6000), testing::random_bytes(3000, 6, 3)};
  for (const ByteVec& in : inputs) {
    Speed3ParseState s = speed3_state(in);
    ASSERT_TRUE(speed3_parse_greedy(s));
    const auto candidates = speed3_table_candidates(s);
    std::optional<std::tuple<std::size_t, std::uint64_t, std::size_t>> shortest, cheapest;
    ByteVec by_length, by_estimate;
    for (std::size_t k = 0; k < candidates.size(); ++k) {
      auto c = pack_speed3_v30(s, candidates[k], in, false);
      if (!c) continue;
      const auto key = std::tuple{c->size(), candidates[k].estimate, k};
      if (!shortest || key < *shortest) {
        shortest = key;
        by_length = *c;
      }
      const auto cost = std::tuple{std::size_t{0}, candidates[k].estimate, k};
      if (!cheapest || cost < *cheapest) {
        cheapest = cost;
        by_estimate = *c;
      }
    }
    EXPECT_EQ(text(speed3_encode_best(s, in, false, Speed3Choice::by_length)), text(PackResult<ByteVec>(by_length)));
    EXPECT_EQ(text(speed3_encode_best(s, in, false, Speed3Choice::by_estimate)),
              text(PackResult<ByteVec>(by_estimate)));
  }
  // Above the ceiling of the engine's tables the optimal packer refuses.
  EXPECT_EQ(pack_text(pack_speed3_v30_optimal_options(ByteVec(kSpeed3OptimalInputLimit + 1, 0), {})),
            PackError(PackFailed{"speed3 optimal parse takes inputs of at most 16 MiB"}).debug());
}

// `Whole` runs every case of the table; a `Quick` row one case (the
// optimised test stage runs the whole table, the sanitizer stage the quick
// rows: cmake/vq.cmake).
// The quick rows take each kind of options (none, seq2, low_res_block) and
// the long matches.
class Speed3OptimalSweep : public ::testing::TestWithParam<::vq::testing::SweepScope> {};

TEST_P(Speed3OptimalSweep, PackWithSettingsKeepsTheShorter) {
  const ::vq::testing::SweepScope& scope = GetParam();
  // The picture rows are the corpus's: without it the table has none.
  if (std::ranges::any_of(scope.inputs, [](const std::string& row) { return row.starts_with("picture"); })) {
    VQ_LOAD_CORPUS(neo, "packed/test_neo.raw");
  }
  const auto& v = speed3_version("3_0");
  std::size_t ran = 0;
  for (const Speed3PackCase& c : speed3_pack_cases()) {
    if (!::vq::testing::takes(scope.inputs, c.name)) continue;
    ++ran;
    if (c.input.empty() || c.input.size() > 200000) continue;
    const auto optimal = pack_speed3_v30_optimal_options(c.input, c.options);
    ASSERT_TRUE(optimal) << c.name << ": " << optimal.error().debug();
    EXPECT_EQ(text(depack_speed3_v30_data(*optimal, c.input.size())), text(PackResult<ByteVec>(c.input))) << c.name;
    const auto greedy = pack_speed3_v30_options(c.input, c.options);
    ASSERT_TRUE(greedy);
    const auto chosen = v.pack_with_settings(c.input, PackSettings{std::nullopt, c.options, true});
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, greedy->size() < optimal->size() ? *greedy : *optimal) << c.name;
    EXPECT_LE(chosen->size(), greedy->size()) << c.name;
  }
  EXPECT_GT(ran, 0u) << scope.name << ": no case of the table is named";
}

INSTANTIATE_TEST_SUITE_P(Whole, Speed3OptimalSweep, ::testing::Values(::vq::testing::SweepScope{"every_case", {}, {}}),
                         ::vq::testing::sweep_scope_name);

INSTANTIATE_TEST_SUITE_P(Quick, Speed3OptimalSweep,
                         ::testing::Values(::vq::testing::SweepScope{"random", {"random"}, {}},
                                           ::vq::testing::SweepScope{"small_alphabet", {"small alphabet"}, {}},
                                           ::vq::testing::SweepScope{"copies_seq2", {"copies, seq2"}, {}},
                                           ::vq::testing::SweepScope{"long_lengths", {"long lengths"}, {}},
                                           ::vq::testing::SweepScope{"picture_low_res_block", {"picture, low_res_block"}, {}}),
                         ::vq::testing::sweep_scope_name);

}  // namespace
}  // namespace vq::pack
