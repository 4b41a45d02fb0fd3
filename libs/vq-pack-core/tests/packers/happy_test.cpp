// Happy Computer Packer: the blob's header and tree faults, the decoder's
// bounds, the tree the encoder's heap builds when weights tie, round trips,
// the packed program and its loader (its stored template is its source
// assembled; programs packed around it run under Hatari as their originals
// do), and the version unit behind the registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vq/pack/packers/happy.hpp"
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
using testing::bytes;
using testing::text;

std::string err(const PackResult<ByteVec>& r) { return r ? text(r) : r.error().debug(); }

std::uint32_t be32(ByteSpan b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// A stream written bit by bit, most significant first, and the blob around
// it.
class Bits {
 public:
  Bits& bit(unsigned b) {
    if (used_ % 8 == 0) out_.push_back(0);
    out_.back() = static_cast<std::uint8_t>(out_.back() | (b & 1u) << (7 - used_ % 8));
    ++used_;
    return *this;
  }
  Bits& repeat(unsigned b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) bit(b);
    return *this;
  }
  Bits& leaf(std::uint8_t symbol) {
    bit(0);
    for (int i = 7; i >= 0; --i) bit(symbol >> i & 1u);
    return *this;
  }
  Bits& code(std::string_view digits) {
    for (const char c : digits) bit(c == '1' ? 1 : 0);
    return *this;
  }
  ByteVec stream() const { return out_; }
  ByteVec blob(std::uint32_t unpacked) const {
    ByteVec b(8, 0);
    testing::put_be32(b, 0, unpacked);
    testing::put_be32(b, 4, static_cast<std::uint32_t>(8 + out_.size()));
    b.insert(b.end(), out_.begin(), out_.end());
    return b;
  }

 private:
  ByteVec out_;
  std::size_t used_ = 0;
};

ByteVec header(std::uint32_t unpacked, std::uint32_t packed) {
  ByteVec b(8, 0);
  testing::put_be32(b, 0, unpacked);
  testing::put_be32(b, 4, packed);
  return b;
}

ByteVec with_tail(ByteVec b, const ByteVec& tail) {
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

std::string corrupt_text(std::uint64_t at, std::string_view what) {
  return PackError(CorruptInput{at, std::string(what)}).debug();
}

// A tree of 'a' (0), 'b' (10) and 'c' (11).
Bits abc_tree() { return Bits().bit(1).leaf('a').bit(1).leaf('b').leaf('c'); }

TEST(HappyDecode, BlobsAndFaults) {
  const std::string eos = "unexpected end of bitstream";
  ByteVec abc = abc_tree().code("0").code("10").code("11").code("0").blob(4);
  const struct {
    std::string_view name;
    ByteVec blob;
    std::string result;
  } cases[] = {
      {"U 0, packed 8, nothing behind", header(0, 8), "="},
      {"U 0 ignores a stream", with_tail(header(0, 9), {0xFF}), "="},
      {"U 3, packed 8", header(3, 8), corrupt_text(8, eos)},
      {"root a leaf gives U copies", Bits().leaf(0x41).blob(5), "=4141414141"},
      {"three codes", abc, "=61626361"},
      {"bytes past the packed length and trailing bits ignored", with_tail(abc, {0xFF, 0xFF}), "=61626361"},
      {"codes cut short", abc_tree().code("0").code("10").blob(3), corrupt_text(12, eos)},
      {"tree cut short", Bits().bit(1).leaf('a').blob(2), corrupt_text(10, eos)},
      {"symbol cut short", Bits().bit(1).code("0101").blob(2), corrupt_text(9, eos)},
      // 512 inner flags fill exactly 64 bytes: the 513th entry is refused
      // before its flag, which would otherwise be past the end.
      {"513 entries", Bits().repeat(1, 512).blob(1),
       corrupt_text(72, "Huffman tree exceeds maximum node capacity (512)")},
      {"7 bytes", ByteVec(7, 0), PackError(HeaderTooShort{8, 7}).debug()},
      {"packed length 7", header(1, 7), corrupt_text(4, "packed_len is smaller than the Happy header")},
      {"packed length 0", header(1, 0), corrupt_text(4, "packed_len is smaller than the Happy header")},
      {"packed length past the blob", with_tail(header(1, 11), {0, 0}), corrupt_text(4, "packed_len exceeds blob size")},
      // A packed length that is both too small and past the blob: the first
      // check in order speaks.
      {"both packed length faults", ByteVec{0, 0, 0, 1, 0, 0, 0, 2}, corrupt_text(4, "packed_len is smaller than the Happy header")},
  };
  for (const auto& c : cases) EXPECT_EQ(err(depack_happy(c.blob)), c.result) << c.name;
}

// A full tree over 256 symbols: 511 entries fit, and every symbol decodes.
TEST(HappyDecode, FullTree) {
  // Pre-order of a complete tree of depth 8 over all 256 symbols: the flags
  // of each path are interleaved with the leaves.
  Bits tree;
  std::function<void(unsigned, unsigned)> walk = [&](unsigned depth, unsigned prefix) {
    if (depth == 8) {
      tree.leaf(static_cast<std::uint8_t>(prefix));
      return;
    }
    tree.bit(1);
    walk(depth + 1, prefix << 1);
    walk(depth + 1, prefix << 1 | 1);
  };
  walk(0, 0);
  for (unsigned v = 0; v < 256; ++v) {
    for (int i = 7; i >= 0; --i) tree.bit((255 - v) >> i & 1u);
  }
  ByteVec expected(256);
  for (unsigned v = 0; v < 256; ++v) expected[v] = static_cast<std::uint8_t>(255 - v);
  EXPECT_EQ(err(depack_happy(tree.blob(256))), text(PackResult<ByteVec>(expected)));
}

TEST(HappyDecode, LimitsAndDestination) {
  // No stream: a bit read would fail with the end of the stream instead.
  EXPECT_EQ(err(depack_happy(header(11, 8), 10)), PackError(OutputTooLarge{11, 10}).debug());
  EXPECT_EQ(err(depack_happy(header(0xFFFFFFFF, 8))), PackError(OutputTooLarge{0xFFFFFFFF, kDefaultDepackLimit}).debug());
  EXPECT_EQ(err(depack_happy(header(10, 8), 10)), corrupt_text(8, "unexpected end of bitstream"));

  const ByteVec abc = abc_tree().code("0").code("10").code("11").code("0").blob(4);
  ByteVec out(4, 0xEE);
  ASSERT_TRUE(depack_happy_into(abc, out));
  EXPECT_EQ(out, bytes("abca"));
  ByteVec wrong(5, 0);
  const auto r = depack_happy_into(abc, wrong);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), PackError(CorruptInput{0, "destination slice length does not match unpacked length"}));
  const auto h = parse_happy_header(abc);
  ASSERT_TRUE(h);
  EXPECT_EQ(*h, (HappyHeader{4, static_cast<std::uint32_t>(abc.size())}));
}

TEST(HappyEncode, TreesAndTies) {
  const ByteVec x41(1000, 0x41);
  const ByteVec zeros(1000, 0);
  // Equal counts: x < y < z gives z 0, x 10, y 11.
  const ByteVec xyz = bytes("yzxzxy");
  // Weights 1 (a) and 2 (b): the lighter is popped first and takes 0.
  const ByteVec unequal = bytes("bab");
  const struct {
    std::string_view name;
    ByteVec input;
    ByteVec expected;
  } cases[] = {
      {"one byte value", x41, Bits().bit(1).leaf(0x41).leaf(0).repeat(0, 1000).blob(1000)},
      {"only zeros: the second leaf's code wins", zeros, Bits().bit(1).leaf(0).leaf(0).repeat(1, 1000).blob(1000)},
      {"empty", {}, ByteVec{0, 0, 0, 0, 0, 0, 0, 8}},
      {"three equal counts", xyz,
       Bits().bit(1).leaf('z').bit(1).leaf('x').leaf('y').code("11").code("0").code("10").code("0").code("10").code("11").blob(6)},
      {"two weights", unequal, Bits().bit(1).leaf('a').leaf('b').code("101").blob(3)},
      {"one byte", ByteVec{7}, Bits().bit(1).leaf(7).leaf(0).bit(0).blob(1)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(err(pack_happy(c.input)), text(PackResult<ByteVec>(c.expected))) << c.name;
    EXPECT_EQ(err(depack_happy(c.expected)), text(PackResult<ByteVec>(c.input))) << c.name;
  }
}

// The popped slot's hole sinks to the bottom, the second child winning a
// tie, before the moved node rises. Worked through by hand for counts a b c
// d 1 and e 2, the heap pairs (a c) and (b d), then (a c) with e: a heap that
// stops sifting early, or lets the first child win a tie, pairs otherwise.
TEST(HappyEncode, HeapOrderDecidesTheCodes) {
  const ByteVec input = bytes("abcdee");
  const ByteVec expected = Bits()
                               .bit(1).bit(1).leaf('b').leaf('d').bit(1).bit(1).leaf('a').leaf('c').leaf('e')
                               .code("100").code("00").code("101").code("01").code("11").code("11")
                               .blob(6);
  EXPECT_EQ(err(pack_happy(input)), text(PackResult<ByteVec>(expected)));
  EXPECT_EQ(err(depack_happy(expected)), text(PackResult<ByteVec>(input)));
}

TEST(HappyEncode, RoundTrips) {
  VQ_LOAD_CORPUS(corpus, "packed/test_C1.raw");
  // Fibonacci counts give the deepest tree for their total: codes up to 24
  // bits.
  ByteVec deep;
  std::uint64_t f0 = 1;
  std::uint64_t f1 = 1;
  for (unsigned v = 0; v < 25; ++v) {
    deep.insert(deep.end(), f0, static_cast<std::uint8_t>(v * 10));
    const std::uint64_t next = f0 + f1;
    f0 = f1;
    f1 = next;
  }
  ByteVec every;
  for (unsigned v = 0; v < 256; ++v) every.insert(every.end(), v % 7 + 1, static_cast<std::uint8_t>(v));
  const struct {
    std::string_view name;
    ByteVec input;
  } cases[] = {
      {"test_C1.raw", corpus},
      {"zeros", ByteVec(70000, 0)},
      {"random bytes", testing::random_bytes(50000, 256, 3)},
      {"one byte", ByteVec{0xA5}},
      {"empty", {}},
      {"Fibonacci counts", deep},
      {"every byte value", every},
  };
  for (const auto& c : cases) {
    const auto packed = pack_happy(c.input);
    ASSERT_TRUE(packed) << c.name;
    EXPECT_EQ(be32(*packed, 0), c.input.size()) << c.name;
    EXPECT_EQ(be32(*packed, 4), packed->size()) << c.name;
    EXPECT_EQ(depack_happy(*packed), PackResult<ByteVec>(c.input)) << c.name;
  }
  EXPECT_LT(pack_happy(corpus)->size(), corpus.size() * 3 / 4);
}

ByteVec with_bss(ByteVec program, std::uint32_t bss) {
  testing::put_be32(program, 10, bss);
  return program;
}

TEST(HappyProgram, TemplateAndLayout) {
  const auto stub = happy_prg_stub();
  ASSERT_TRUE(stub) << stub.error().debug();
  ASSERT_EQ(stub->size(), 452u);
  EXPECT_EQ(ByteVec(stub->begin(), stub->begin() + 28),
            (ByteVec{0x60, 0x1A, 0, 0, 1, 0xA0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(ByteVec(stub->begin() + 28, stub->begin() + 44),
            (ByteVec{0x26, 0x6F, 0x00, 0x04, 0x2F, 0x08, 0x24, 0x6B, 0x00, 0x08, 0x45, 0xEA, 0xFF, 0xE4, 0x22, 0x3A}));
  EXPECT_EQ(ByteVec(stub->begin() + 444, stub->end()), ByteVec(8, 0));

  bool seen_odd = false;
  bool seen_even = false;
  for (std::uint32_t len = 40; len < 80 && !(seen_odd && seen_even); ++len) {
    for (const std::uint32_t bss : {0u, 5u, 6u}) {
      const ByteVec program = with_bss(minimal_prg(len), bss);
      const auto blob = pack_happy(program);
      const auto packed = pack_happy_prg(program);
      ASSERT_TRUE(blob && packed) << len;
      const std::size_t pad = blob->size() % 2;
      (pad ? seen_odd : seen_even) = true;
      ASSERT_EQ(packed->size(), 452 + blob->size() + pad + 4) << len;
      const ByteSpan p = *packed;
      EXPECT_EQ(be32(p, 2), 424u);
      EXPECT_EQ(be32(p, 6), blob->size() + pad) << len;
      EXPECT_EQ(ByteVec(p.begin() + 10, p.begin() + 28), ByteVec(18, 0)) << len;
      EXPECT_EQ(ByteVec(p.begin() + 28, p.begin() + 444), ByteVec(stub->begin() + 28, stub->begin() + 444));
      EXPECT_EQ(be32(p, 444), (bss + 1) & ~1u) << len;
      EXPECT_EQ(be32(p, 448), len);
      EXPECT_EQ(ByteVec(p.begin() + 452, p.begin() + 452 + static_cast<std::ptrdiff_t>(blob->size())), *blob);
      EXPECT_EQ(ByteVec(p.end() - 4 - static_cast<std::ptrdiff_t>(pad), p.end()), ByteVec(4 + pad, 0));
    }
  }
  EXPECT_TRUE(seen_odd && seen_even);
}

TEST(HappyProgram, PackRecogniseAndUnpack) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  for (const ByteVec* program : {&minimal, &gemdos}) {
    const auto packed = pack_happy_prg(*program);
    ASSERT_TRUE(packed) << packed.error().debug();
    EXPECT_TRUE(is_happy_prg(*packed));
    EXPECT_EQ(text(depack_happy_prg(*packed)), text(PackResult<ByteVec>(*program)));
    EXPECT_EQ(text(unpack_with_format(*packed, "happy", UnpackSettings{})), text(PackResult<ByteVec>(*program)));
    EXPECT_EQ(text(unpack_with_format(*packed, std::nullopt, UnpackSettings{})), text(PackResult<ByteVec>(*program)));
    EXPECT_EQ(err(depack_happy_prg(*packed, program->size() - 1)),
              PackError(OutputTooLarge{program->size(), program->size() - 1}).debug());
    const auto meta = identify_happy_prg(*packed, "1_5");
    EXPECT_EQ(testing::meta_text(meta),
              fmt::format("1_5 packed {} unpacked {} header 460 prg", be32(*packed, 6) - 8, program->size()));
    EXPECT_EQ(meta->family, "happy");
    EXPECT_EQ(meta->codec, "happy");
    EXPECT_EQ(meta->input_len, packed->size());
    EXPECT_EQ(meta->packer_metadata, PackerMetadata{});
    EXPECT_EQ(testing::hits_text(detect_happy(*packed)), "happy@1_5 452 0");
  }
  const ByteVec good = *pack_happy_prg(minimal);
  ByteVec other_code = good;
  other_code[43] ^= 1;
  ByteVec blob_past_end = good;
  testing::put_be32(blob_past_end, 456, static_cast<std::uint32_t>(good.size() - 452 + 1));
  ByteVec blob_too_short = good;
  testing::put_be32(blob_too_short, 456, 7);
  ByteVec data_under_8 = good;
  testing::put_be32(data_under_8, 6, 4);
  const struct {
    std::string_view name;
    ByteVec input;
    bool program;
  } cases[] = {
      {"459 bytes of a packed program", ByteVec(good.begin(), good.begin() + 459), false},
      {"another loader", other_code, false},
      {"blob past the file", blob_past_end, false},
      {"packed length under the header", blob_too_short, false},
      {"a bare blob", *pack_happy(minimal), false},
      {"the unpacked program", minimal, false},
      {"460 bytes: an empty blob", with_tail(ByteVec(good.begin(), good.begin() + 452), header(0, 8)), true},
      {"data length under 8", data_under_8, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_happy_prg(c.input), c.program) << c.name;
    if (c.program) continue;
    EXPECT_EQ(err(depack_happy_prg(c.input)), PackError(UnknownFormat{}).debug()) << c.name;
    EXPECT_EQ(identify_happy_prg(c.input, "1_5").error(), PackError(UnknownFormat{})) << c.name;
  }
  EXPECT_EQ(testing::meta_text(identify_happy_prg(data_under_8, "1_5")),
            fmt::format("1_5 packed 0 unpacked {} header 460 prg", minimal.size()));
  EXPECT_EQ(err(depack_happy_prg(with_tail(ByteVec(good.begin(), good.begin() + 452), header(0, 8)))), "=");

  const std::string refused = PackError(InvalidOptions{"happy", "PRG pack requires a GEMDOS executable input"}).debug();
  EXPECT_EQ(err(pack_happy_prg(bytes("not a program at all, just text"))), refused);
  EXPECT_EQ(err(pack_happy_prg(ByteVec(minimal.begin(), minimal.begin() + 27))), refused);
  EXPECT_EQ(err(pack_happy_prg(with_bss(minimal, 0xFFFFFFFF))),
            PackError(PackFailed{"PRG BSS word alignment exceeds the address space"}).debug());
  // A relocation stream that runs off the file is refused as the shared gate
  // refuses it.
  ByteVec bad_relocs = minimal_prg(40);
  bad_relocs.resize(bad_relocs.size() - 4);
  testing::put_be32(bad_relocs, 2, 8);
  bad_relocs.insert(bad_relocs.end(), {0, 0, 0, 2, 1, 1});
  const auto gate = check_prg_relocations(bad_relocs);
  ASSERT_FALSE(gate);
  EXPECT_EQ(err(pack_happy_prg(bad_relocs)), gate.error().debug());
}

TEST(HappyVersion, RegistryOperations) {
  const ByteVec data = bytes("happy happy joy joy");
  const ByteVec blob = *pack_happy(data);
  EXPECT_EQ(testing::meta_text(identify_with_format("happy@1_5", blob)),
            fmt::format("1_5 packed {} unpacked {} header 8", blob.size() - 8, data.size()));
  // The container's own length, not the input's, whatever follows it.
  ByteVec padded = header(200, 100);
  padded.resize(150, 0x55);
  const auto padded_meta = identify_with_format("happy@1_5", padded);
  EXPECT_EQ(testing::meta_text(padded_meta), "1_5 packed 92 unpacked 200 header 8");
  ASSERT_TRUE(padded_meta);
  EXPECT_EQ(padded_meta->input_len, 100u);
  EXPECT_EQ(padded_meta->packer_metadata, PackerMetadata(HappyMetadata{200, 100}));
  EXPECT_EQ(identify_with_format("happy", header(200, 7)).error(),
            PackError(CorruptInput{4, "packed_len is smaller than the Happy header"}));
  EXPECT_EQ(identify_with_format("happy", header(200, 9)).error(),
            PackError(CorruptInput{4, "packed_len exceeds blob size"}));
  // A bare container is a weak hit, only taken when the format is named.
  const auto with_len = [](ByteVec v, std::size_t n) {
    v.resize(n, 0);
    return v;
  };
  const struct {
    std::string_view name;
    ByteVec input;
    std::string hits;
  } candidates[] = {
      {"a container", blob, "happy@1_5 0 2"},
      {"total 8", header(1, 8), "happy@1_5 0 2"},
      {"unpacked 0x4000000", with_len(header(0x4000000, 20), 20), "happy@1_5 0 2"},
      {"total 7", header(1, 7), ""},
      {"total past the input", header(1, 9), ""},
      {"unpacked 0", with_len(header(0, 20), 20), ""},
      {"unpacked 0x4000001", with_len(header(0x4000001, 20), 20), ""},
      // Text: its first four bytes are a length past the limit, the lowest
      // of them "!!!!".
      {"printable first bytes", ByteVec{0x41, 0x42, 0x43, 0x44, 0, 0, 0, 8}, ""},
      {"the lowest printable length", ByteVec{0x21, 0x21, 0x21, 0x21, 0, 0, 0, 8}, ""},
      {"seven bytes", ByteVec{0, 0, 0, 1, 0, 0, 7}, ""},
  };
  for (const auto& c : candidates) EXPECT_EQ(testing::hits_text(detect_happy(c.input)), c.hits) << c.name;
  EXPECT_EQ(identify_with_format("happy", ByteSpan(blob).first(7)).error(), PackError(HeaderTooShort{8, 7}));
  EXPECT_EQ(err(unpack_with_format(blob, "happy", UnpackSettings{})), text(PackResult<ByteVec>(data)));
  EXPECT_EQ(err(unpack_with_format(header(0xFFFFFFFF, 8), "happy", UnpackSettings{})),
            PackError(OutputTooLarge{0xFFFFFFFF, kDefaultDepackLimit}).debug());

  const ByteVec program = minimal_prg(100);
  const auto with = [](PackOptions o) { return PackSettings{std::nullopt, o, false}; };
  const auto parsed = parse_happy_options(std::vector<OptionEntry>{{"mode", "exe"}});
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->mode, PackMode::prg);
  const auto level = parse_happy_options(std::vector<OptionEntry>{{"level", "9"}});
  ASSERT_FALSE(level);
  EXPECT_EQ(level.error(), PackError(InvalidOptions{"happy", "unknown option \"level\"; valid keys: mode"}));
  const struct {
    std::string_view name;
    ByteVec input;
    PackSettings settings;
    std::string result;
  } cases[] = {
      {"defaults", data, {}, text(pack_happy(data))},
      {"own data", data, with(HappyOptions{PackMode::data}), text(pack_happy(data))},
      {"own prg", program, with(HappyOptions{PackMode::prg}), text(pack_happy_prg(program))},
      {"other family's prg", program, with(RncOptions{PackMode::prg}), text(pack_happy_prg(program))},
      {"prg of no program", data, with(HappyOptions{PackMode::prg}),
       PackError(InvalidOptions{"happy", "PRG pack requires a GEMDOS executable input"}).debug()},
  };
  for (const auto& c : cases) EXPECT_EQ(err(pack_with_format("happy", c.input, c.settings)), c.result) << c.name;
  const auto r = testing::round_trip("happy@1_5", program, program, with(HappyOptions{PackMode::prg}));
  EXPECT_TRUE(r.error.empty() && r.same) << r.error;
}

TEST(HappyLoader, StoredTemplateIsItsSourceAssembled) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  using ::vq::testing::shell_quote;
  const auto dir = ::vq::testing::source_dir() / "libs/vq-pack-core/src/packers/happy/loaders";
  const auto obj = scratch / "happy.o";
  const auto bin = scratch / "happy.bin";
  ASSERT_TRUE(::vq::testing::run_shell("m68k-linux-gnu-as -m68000 -I " + shell_quote(dir.string()) + " -o " +
                                       shell_quote(obj.string()) + " " + shell_quote((dir / "happy.s").string())));
  ASSERT_TRUE(::vq::testing::run_shell("m68k-linux-gnu-objcopy -O binary -j .text " + shell_quote(obj.string()) + " " +
                                       shell_quote(bin.string())));
  const auto assembled = ::vq::testing::read_file(bin);
  ASSERT_TRUE(assembled);
  EXPECT_EQ(assembled->size(), 452u);
  const auto stub = happy_prg_stub();
  ASSERT_TRUE(stub) << stub.error().debug();
  EXPECT_EQ(text(PackResult<ByteVec>(*assembled)), text(PackResult<ByteVec>(*stub)))
      << "run scripts/build-loaders after changing the source";
}

// MINIMAL.PRG writes "success" to MIDI and copies TEXT to the printer and
// the serial port; GEMDOS.PRG's outputs and files are compared with its own
// run, as they are with one DATA byte more (an odd TEXT and DATA); the check program finds its BSS cleared and, relocated, its DATA
// pointer moved. A BSS too large for the machine, a blob that declares more
// than DATA holds, a stream cut short, a blob of another file length and a
// tree past the table must not run the program.
TEST(HappyLoaderRun, PackedProgramsRunLikeTheirOriginals) {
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
  add("MINIMAL.PRG", pack_happy_prg(minimal));
  add("GEMDOS.PRG", pack_happy_prg(gemdos));
  // One byte more of DATA makes TEXT and DATA odd: the BSS starts at an odd
  // address and the relocation stream behind it too.
  const auto with_data_byte = [](const ByteVec& prg) {
    ByteVec out = prg;
    const std::uint64_t data_end = 28 + be32(out, 2) + be32(out, 6);
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(data_end), std::uint8_t{0x5A});
    testing::put_be32(out, 6, be32(out, 6) + 1);
    return out;
  };
  add("MINIMAL.PRG with one DATA byte", pack_happy_prg(with_data_byte(minimal)));
  add("GEMDOS.PRG with one DATA byte", pack_happy_prg(with_data_byte(gemdos)));
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  add("check without relocations", pack_happy_prg(hatari_testing::hatari_check_program(scratch, false)));
  add("check with an odd relocation stream", pack_happy_prg(hatari_testing::hatari_check_program(scratch, true)));
  auto packed = pack_happy_prg(minimal);
  ASSERT_TRUE(packed);
  ByteVec huge = *packed;
  testing::put_be32(huge, 444, 16u << 20);
  add("BSS too large", huge);
  ByteVec longer = *packed;
  testing::put_be32(longer, 452 + 4, be32(longer, 452 + 4) + 64);
  add("blob past the data", longer);
  ByteVec early = *packed;
  testing::put_be32(early, 452 + 4, be32(early, 452 + 4) - 3);
  add("stream ends early", early);
  ByteVec other_len = *packed;
  testing::put_be32(other_len, 448, be32(other_len, 448) + 2);
  add("file length differs from the blob's", other_len);
  ByteVec wide_tree = *packed;
  std::fill(wide_tree.begin() + 460, wide_tree.begin() + 460 + 80, std::uint8_t{0xFF});
  add("tree of more than 512 entries", wide_tree);
  hatari_testing::expect_group_outcomes(runs, hatari_testing::hatari_run_all(runs));
}

// No file of the corpus holds Happy data or programs: the detect takes none of them.
TEST(HappyVersion, NoFalseHitOnTheCorpus) {
  VQ_REQUIRE_CORPUS();
  std::size_t files = 0;
  const auto root = ::vq::testing::corpus_dir();
  ASSERT_TRUE(std::filesystem::is_directory(root));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const auto input = ::vq::testing::read_file(entry.path());
    ASSERT_TRUE(input) << entry.path();
    ++files;
    EXPECT_EQ(testing::hits_text(detect_happy(*input)), "") << entry.path();
  }
  EXPECT_GE(files, 70u);
}

}  // namespace
}  // namespace vq::pack
