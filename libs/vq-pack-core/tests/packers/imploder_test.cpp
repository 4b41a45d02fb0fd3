// ST Imploder: the explode decoder on hand-made items (bit buffer, pad flag,
// stored tables, every failure), the encoder's fixed forms and round trips,
// the packed program around a loader-sized block of the test's own, and
// the stored loader: its source assembled, and run under Hatari.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vq/pack/families/imploder.hpp"
#include "vq/pack/packers/imploder.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"
#include "vq/pack/registry.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

#include "tests/hatari_run.hpp"
#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

using testing::be32_at;
using testing::meta_text;
using testing::random_bytes;
using testing::text;

struct ImploderTables {
  std::uint16_t base1[4] = {32, 64, 128, 512};
  std::uint16_t base2[4] = {256, 512, 1024, 4096};
  std::uint8_t bits[12] = {5, 6, 7, 9, 7, 8, 9, 11, 10, 11, 12, 14};
};

// An item whose decoder reads the stream bytes `reads` in that order (the
// first one from the top of the stream); zero bytes below them make the
// stream at least 12 bytes and of even length.
ByteVec imploder_item(std::uint32_t unpacked, const ByteVec& reads, std::uint32_t run, std::uint8_t pad,
                      std::uint8_t buffer, const ImploderTables& t = {}) {
  ByteVec stream(reads.rbegin(), reads.rend());
  std::size_t len = std::max<std::size_t>(stream.size(), 12);
  len += len % 2;
  stream.insert(stream.begin(), len - stream.size(), 0);
  ByteVec out(12, 0);
  std::copy_n("IMP!", 4, out.begin());
  testing::put_be32(out, 4, unpacked);
  testing::put_be32(out, 8, static_cast<std::uint32_t>(len));
  out.insert(out.end(), stream.begin() + 12, stream.end());
  const std::size_t e = out.size();
  out.insert(out.end(), stream.begin() + 8, stream.begin() + 12);
  out.insert(out.end(), stream.begin() + 4, stream.begin() + 8);
  out.insert(out.end(), stream.begin(), stream.begin() + 4);
  out.resize(e + 50, 0);
  testing::put_be32(out, e + 12, run);
  out[e + 16] = pad;
  out[e + 17] = buffer;
  for (std::size_t c = 0; c < 4; ++c) {
    out[e + 18 + 2 * c] = static_cast<std::uint8_t>(t.base1[c] >> 8);
    out[e + 19 + 2 * c] = static_cast<std::uint8_t>(t.base1[c]);
    out[e + 26 + 2 * c] = static_cast<std::uint8_t>(t.base2[c] >> 8);
    out[e + 27 + 2 * c] = static_cast<std::uint8_t>(t.base2[c]);
  }
  std::copy(std::begin(t.bits), std::end(t.bits), out.begin() + static_cast<std::ptrdiff_t>(e + 34));
  return out;
}

std::string imploder_text(std::string_view s) { return text(ByteVec(s.begin(), s.end())); }

const std::string kImploderLiteralOverflow = "CorruptInput { offset: 0, detail: \"Imploder literal overflow\" }";
const std::string kImploderEof = "CorruptInput { offset: 0, detail: \"Imploder stream unexpected EOF\" }";

TEST(ImploderDecoder, HandMadeItems) {
  // In bits: length 2 is "0", a run of r <= 1 "0 r", distance selector 0 is
  // "0" and five bits (class 0) of D - 1.
  ImploderTables one_bit_selector1;
  one_bit_selector1.base1[0] = 0;
  one_bit_selector1.bits[4] = 1;
  ImploderTables wide;
  wide.bits[3] = 33;
  ByteVec zero_reads(12, 0);
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string out;
  };
  const Case cases[] = {
      {"empty", imploder_item(0, {}, 0, 0x80, 0x80), "="},
      {"empty with a run", imploder_item(0, {}, 1, 0x80, 0x80), kImploderLiteralOverflow},
      {"literals only", imploder_item(3, {'C', 'B', 'A'}, 3, 0x80, 0x80), imploder_text("ABC")},
      // The top stream byte is skipped when the pad flag is clear.
      {"pad byte skipped", imploder_item(1, {0x99, 'A'}, 1, 0x00, 0x80), imploder_text("A")},
      {"pad byte read", imploder_item(1, {0x99, 'A'}, 1, 0x80, 0x80), text(ByteVec{0x99})},
      // 0 00 0 00001: nine bits, all from refill bytes, or the first from
      // the buffer byte above its marker.
      {"match from refills", imploder_item(4, {'B', 'A', 0x00, 0x80}, 2, 0x80, 0x80), imploder_text("ABAB")},
      {"match from the buffer", imploder_item(4, {'B', 'A', 0x01}, 2, 0x80, 0x40), imploder_text("ABAB")},
      {"buffer 0x00 gives no bits", imploder_item(4, {'B', 'A', 0x00, 0x80}, 2, 0x80, 0x00), imploder_text("ABAB")},
      // 11111, the length byte, 0 0, 0 000000001 (class 3).
      {"long length 3", imploder_item(5, {'B', 'A', 0x03, 0x00, 0x10}, 2, 0x80, 0xFC), imploder_text("BABAB")},
      {"long length 1", imploder_item(3, {'B', 'A', 0x01, 0x00, 0x10}, 2, 0x80, 0xFC), imploder_text("BAB")},
      {"long length 255", imploder_item(257, {'B', 'A', 0xFF, 0x00, 0x10}, 2, 0x80, 0xFC),
       text([] {
         ByteVec v(257);
         for (std::size_t i = 0; i < v.size(); ++i) v[i] = i % 2 == 0 ? 'B' : 'A';
         return v;
       }())},
      {"long length 0", imploder_item(5, {'B', 'A', 0x00, 0x00, 0x10}, 2, 0x80, 0xFC),
       "CorruptInput { offset: 3, detail: \"Imploder invalid zero match count\" }"},
      // 0 00 10 1: selector 1 under a stored base of 0 and one bit.
      {"stored tables", imploder_item(4, {'B', 'A'}, 2, 0x80, 0x16, one_bit_selector1), imploder_text("ABAB")},
      {"fixed tables", imploder_item(4, {'B', 'A'}, 2, 0x80, 0x16),
       "CorruptInput { offset: 1, detail: \"Imploder match source out of bounds: src 98 >= 4\" }"},
      {"source past the end", imploder_item(4, {'B', 'A', 0x02}, 2, 0x80, 0x40),
       "CorruptInput { offset: 1, detail: \"Imploder match source out of bounds: src 4 >= 4\" }"},
      {"match past the start", imploder_item(3, {'B', 'A', 0x01}, 2, 0x80, 0x40),
       "CorruptInput { offset: 0, detail: \"Imploder match overflow\" }"},
      // 0 01 0 00001: a run of one after the match that filled the output.
      {"run after the last match", imploder_item(4, {'B', 'A', 0x41}, 2, 0x80, 0x40), kImploderLiteralOverflow},
      // The stream check comes before the output check.
      {"stream ends in a run", imploder_item(12, zero_reads, 13, 0x80, 0x80), kImploderEof},
      {"stream ends before a length", imploder_item(14, zero_reads, 12, 0x80, 0x80), kImploderEof},
      {"distance bits past 32", imploder_item(4, {'B', 'A', 0x01}, 2, 0x80, 0x40, wide),
       "CorruptInput { offset: 49, detail: \"Imploder distance bit count 33 exceeds 32\" }"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(depack_imploder(c.input)), c.out) << c.name;
    ByteVec tail = c.input;
    tail.insert(tail.end(), {1, 2, 3, 4, 5});
    EXPECT_EQ(text(depack_imploder(tail)), c.out) << c.name << " with bytes after the table";
  }
}

TEST(ImploderDecoder, HeaderChecksInOrderAndTheLimit) {
  ByteVec bad_magic = imploder_item(0, {}, 0, 0x80, 0x80);
  bad_magic[3] = '?';
  ByteVec odd_end = imploder_item(0, {}, 0, 0x80, 0x80);
  odd_end[11] = 13;
  ByteVec short_table = imploder_item(0, {}, 0, 0x80, 0x80);
  short_table[11] = 14;
  ByteVec other_magic = imploder_item(3, {'C', 'B', 'A'}, 3, 0x80, 0x80);
  std::copy_n("RDC9", 4, other_magic.begin());
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string out;
  };
  const Case cases[] = {
      {"61 bytes", ByteVec(61, 0), "HeaderTooShort { need: 62, got: 61 }"},
      {"61 bytes of a bad item", ByteVec(odd_end.begin(), odd_end.end() - 1), "HeaderTooShort { need: 62, got: 61 }"},
      {"magic", bad_magic, "MagicMismatch { offset: 0 }"},
      {"odd end", odd_end, "CorruptInput { offset: 8, detail: \"Invalid Imploder end offset 13\" }"},
      {"table cut", short_table,
       "CorruptInput { offset: 8, detail: \"Imploder end offset 14 + trailer 50 exceeds data length 62\" }"},
      {"RDC9", other_magic, imploder_text("ABC")},
  };
  for (const Case& c : cases) EXPECT_EQ(text(depack_imploder(c.input)), c.out) << c.name;

  // The declared length meets the limit before any output is made.
  const ByteVec huge = imploder_item(0xFFFFFFFF, {}, 0, 0x80, 0x80);
  const auto v = lookup_packer_version("imploder");
  ASSERT_TRUE(v);
  EXPECT_EQ(text(v->version->depack(huge)), "OutputTooLarge { unpacked: 4294967295, limit: 67108864 }");
  EXPECT_EQ(text(v->version->depack_limited(other_magic, 2)), "OutputTooLarge { unpacked: 3, limit: 2 }");
  EXPECT_EQ(text(v->version->depack_limited(other_magic, 3)), imploder_text("ABC"));
  EXPECT_EQ(meta_text(identify_imploder(other_magic)), "4_0 packed 0 unpacked 3 header 12");
  EXPECT_EQ(identify_imploder(other_magic)->input_len, 62u);
}

// Bytes `from` .. `from + n - 1` followed by those of `tail`.
ByteVec imploder_seq(std::uint8_t from, std::size_t n, const ByteVec& tail = {}) {
  ByteVec v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(from + i);
  v.insert(v.end(), tail.begin(), tail.end());
  return v;
}

TEST(ImploderEncoder, FixedForms) {
  // The whole item, its checksum included (words summed, plus 7).
  EXPECT_EQ(text(pack_imploder({})),
            "=494D5021000000000000000C00000000000000000000000000000000808000200040008002000100020004001000050607090708"
            "090B0A0B0C0E0001661C");
  EXPECT_EQ(text(pack_imploder(ByteVec{0x41})),
            "=494D5021000000010000000C00000041000000000000000000000001808000200040008002000100020004001000050607090708"
            "090B0A0B0C0E0001665F");

  // The parse runs over the input reversed: these end with a pair seen
  // twice, a match of two followed by the distinct bytes in front of it.
  struct Case {
    std::string_view name;
    ByteVec input;
    std::uint32_t end;
    std::uint32_t initial_run;
    std::uint8_t pad_flag;
    std::uint8_t buffer;
  };
  const Case cases[] = {
      {"12 literals", imploder_seq(0x30, 12), 12, 12, 0x80, 0x80},
      {"13 literals: odd stream", imploder_seq(0x30, 13), 14, 13, 0x00, 0x80},
      {"14 literals", imploder_seq(0x30, 14), 14, 14, 0x80, 0x80},
      // 0 | 11 + 4 bits of 15 | 0 + 5 bits of 1: 13 bits, so five ride in
      // the buffer byte.
      {"21 literals after a match", imploder_seq(0x30, 21, {'b', 'a', 'b', 'a'}), 24, 2, 0x80, 0x7C},
      {"22 literals drop the match", imploder_seq(0x30, 22, {'b', 'a', 'b', 'a'}), 26, 26, 0x80, 0x80},
  };
  for (const Case& c : cases) {
    const auto packed = pack_imploder(c.input);
    ASSERT_TRUE(packed) << c.name;
    const ByteVec& p = *packed;
    ASSERT_EQ(p.size(), std::size_t{c.end} + 50) << c.name;
    EXPECT_EQ(be32_at(p, 8), c.end) << c.name;
    EXPECT_EQ(be32_at(p, c.end + 12), c.initial_run) << c.name;
    EXPECT_EQ(p[c.end + 16], c.pad_flag) << c.name;
    EXPECT_EQ(p[c.end + 17], c.buffer) << c.name;
    EXPECT_EQ(be32_at(p, c.end + 46), imploder_checksum(p, c.end)) << c.name;
    EXPECT_EQ(text(depack_imploder(p)), text(c.input)) << c.name;
  }
}

TEST(ImploderEncoder, RoundTrips) {
  VQ_REQUIRE_CORPUS();
  const auto corpus = vq::testing::read_file(vq::testing::corpus_dir() / "packed" / "test_C1.raw");
  ASSERT_TRUE(corpus) << "corpus text test_C1.raw";
  // A repeat far back, then more literals than a class-3 match may carry.
  ByteVec long_run = imploder_seq(0, 40);
  long_run.insert(long_run.end(), long_run.begin(), long_run.begin() + 20);
  const ByteVec noise = random_bytes(17000, 256, 3);
  long_run.insert(long_run.end(), noise.begin(), noise.end());
  struct Case {
    std::string_view name;
    ByteVec input;
  };
  const Case cases[] = {
      {"corpus text", *corpus},
      {"zeros", ByteVec(20000, 0)},
      {"random bytes", random_bytes(50000, 256, 1)},
      {"four symbols", random_bytes(50000, 4, 2)},
      {"one byte", ByteVec{0xFF}},
      {"empty", {}},
      {"a long run after a match", long_run},
      {"far repeats", [] {
         ByteVec v = random_bytes(30000, 256, 4);
         v.insert(v.end(), v.begin(), v.begin() + 20000);
         return v;
       }()},
  };
  std::vector<std::size_t> sizes;
  for (const Case& c : cases) {
    const auto packed = pack_imploder(c.input);
    ASSERT_TRUE(packed) << c.name << ": " << packed.error().debug();
    sizes.push_back(packed->size());
    EXPECT_EQ(text(depack_imploder(*packed)), text(c.input)) << c.name;
    EXPECT_EQ(text(unpack_with_format(*packed, std::nullopt, UnpackSettings{})), text(c.input)) << c.name;
  }
  // The parse pays off where the input repeats.
  EXPECT_LT(sizes[0], corpus->size() * 2 / 3);
  EXPECT_LT(sizes[1], 400u);

  // The unpacked length is a longword, and the parse keeps its own bound.
  EXPECT_EQ(text(pack_imploder(ByteVec((std::size_t{16} << 20) + 1, 0))),
            "PackFailed { detail: \"Imploder optimal parse takes inputs of at most 16 MiB\" }");

  // Through the family's pack operation, in data mode by default.
  const auto r = testing::round_trip("imploder", *corpus, *corpus);
  EXPECT_EQ(r.error, "");
  EXPECT_TRUE(r.same);
}

// A loader-sized block of the test's own, as the hexadecimal text a stub row
// holds: a program header with the loader's TEXT length, no loader code.
std::string_view imploder_test_loader_text() {
  static const std::string hex = [] {
    ByteVec block = testing::loader_sized_block(764);
    testing::put_be32(block, 2, 736);
    std::fill(block.begin() + 760, block.end(), 0);
    std::string out;
    for (std::uint8_t b : block) out += fmt::format("{:02X}", b);
    return out;
  }();
  return hex;
}

PackResult<ByteVec> pack_with_imploder_test_loader(ByteSpan program) {
  const PrgStubRow* stored = find_prg_stub("Imploder");
  if (stored == nullptr) return std::unexpected(PackError(pack_errors::UnknownFormat{}));
  PrgStubRow row = *stored;
  row.text = &imploder_test_loader_text;
  return pack_imploder_prg_with(row, program);
}

// The Debian `ancient` decompressor reads what this encoder writes: the
// empty and the one-byte items, a long run, noise and the corpus text.
TEST(ImploderOracle, AncientReadsTheItems) {
  VQ_REQUIRE_CORPUS();
  VQ_REQUIRE_TOOL("ancient");
  ::vq::testing::ScratchFolder dir;
  ASSERT_TRUE(dir.ok());
  const auto corpus = vq::testing::read_file(vq::testing::corpus_dir() / "packed" / "test_C1.raw");
  ASSERT_TRUE(corpus) << "corpus text test_C1.raw";
  ByteVec run_then_noise(3000, 0x55);
  const ByteVec noise = random_bytes(6000, 256, 11);
  run_then_noise.insert(run_then_noise.end(), noise.begin(), noise.end());
  const std::vector<std::pair<std::string, ByteVec>> inputs = {
      {"one byte", ByteVec{0x41}},
      {"a run and noise", run_then_noise},
      {"two values", random_bytes(20000, 2, 5)},
      {"corpus text, first 40000 bytes", ByteVec(corpus->begin(), corpus->begin() + 40000)},
  };
  for (const auto& [name, input] : inputs) {
    const auto packed = pack_imploder(input);
    ASSERT_TRUE(packed) << name;
    const auto in = dir / "in.imp";
    const auto out = dir / "out.bin";
    std::filesystem::remove(out);
    ASSERT_TRUE(::vq::testing::write_file(in, *packed)) << name;
    ASSERT_TRUE(::vq::testing::run_shell("ancient decompress " + ::vq::testing::shell_quote(in.string()) + " " +
                                         ::vq::testing::shell_quote(out.string()) + " >/dev/null 2>&1"))
        << name << ": refused";
    const auto back = ::vq::testing::read_file(out);
    ASSERT_TRUE(back) << name;
    EXPECT_EQ(text(*back), text(input)) << name;
  }
}

TEST(ImploderProgram, LayoutAndCorpusRoundTrips) {
  const auto programs = testing::hatari_test_programs();
  if (programs.empty()) {
    if (vq::testing::in_ci()) FAIL() << "no programs in the corpus's hatari-tests";
    GTEST_SKIP() << "no programs in the corpus's hatari-tests";
  }
  for (const auto& p : programs) {
    const auto built = pack_with_imploder_test_loader(p.bytes);
    ASSERT_TRUE(built) << p.name << ": " << built.error().debug();
    const auto payload = pack_imploder(p.bytes);
    ASSERT_TRUE(payload);
    const std::size_t even = (payload->size() + 1) & ~std::size_t{1};
    EXPECT_EQ(built->size(), 764 + even + 4) << p.name;
    EXPECT_EQ(be32_at(*built, 2), 736u) << p.name;
    EXPECT_EQ(be32_at(*built, 6), even) << p.name;
    EXPECT_TRUE(std::all_of(built->begin() + 28, built->begin() + 760, [](std::uint8_t x) { return x == 0x4E; }))
        << p.name << ": the loader's code";
    EXPECT_EQ(be32_at(*built, 760), *prg_load_footprint(p.bytes)) << p.name;
    EXPECT_TRUE(std::equal(payload->begin(), payload->end(), built->begin() + 764)) << p.name;
    EXPECT_TRUE(std::all_of(built->begin() + 764 + static_cast<std::ptrdiff_t>(payload->size()), built->end(),
                            [](std::uint8_t x) { return x == 0; }))
        << p.name;
    EXPECT_TRUE(is_imploder_prg(*built)) << p.name;
    EXPECT_EQ(meta_text(identify_with_format("imploder", *built)),
              fmt::format("4_0 packed {} unpacked {} header 776 prg", even - 12, p.bytes.size()))
        << p.name;
    EXPECT_EQ(text(depack_imploder_prg(*built)), text(p.bytes)) << p.name;
    EXPECT_EQ(text(unpack_with_format(*built, std::nullopt, UnpackSettings{})), text(p.bytes)) << p.name;
    // The caller's limit holds for a program as for plain data.
    const auto v = lookup_packer_version("imploder");
    ASSERT_TRUE(v);
    EXPECT_EQ(text(v->version->depack_limited(*built, p.bytes.size() - 1)),
              fmt::format("OutputTooLarge {{ unpacked: {}, limit: {} }}", p.bytes.size(), p.bytes.size() - 1))
        << p.name;
  }
}

// The producer packs behind the stored loader through both of its entries;
// what is no program is refused, and what is too short for its item is not
// unpacked.
TEST(ImploderProgram, RecognitionAndRefusals) {
  VQ_REQUIRE_CORPUS();
  const std::string not_prg =
      "InvalidOptions { id: \"imploder\", detail: \"PRG pack requires a GEMDOS executable input\" }";
  const auto programs = testing::hatari_test_programs();
  ASSERT_FALSE(programs.empty());
  const ByteVec& inner = programs.front().bytes;
  const auto stub = imploder_prg_stub();
  ASSERT_TRUE(stub) << stub.error().debug();
  ASSERT_EQ(stub->size(), 764u);
  const auto packed = pack_imploder_prg(inner);
  ASSERT_TRUE(packed) << packed.error().debug();
  EXPECT_TRUE(std::equal(stub->begin() + 28, stub->begin() + 760, packed->begin() + 28));
  EXPECT_EQ(be32_at(*packed, 760), *prg_load_footprint(inner));
  EXPECT_EQ(text(depack_imploder_prg(*packed)), text(inner));
  const PackSettings prg{std::nullopt, ImploderOptions{PackMode::prg}, false};
  EXPECT_EQ(text(pack_with_format("imploder", inner, prg)), text(*packed));
  EXPECT_EQ(text(pack_imploder_prg(ByteVec(40, 0))), not_prg);
  EXPECT_EQ(text(pack_with_imploder_test_loader(testing::bytes("not a program, thirty bytes..."))), not_prg);

  const auto built = pack_with_imploder_test_loader(inner);
  ASSERT_TRUE(built);
  // 775 bytes with the magic at 764 is too short to be a program.
  ByteVec short_prg(built->begin(), built->begin() + 775);
  EXPECT_FALSE(is_imploder_prg(short_prg));
  EXPECT_EQ(text(depack_imploder_prg(short_prg)), "UnknownFormat");
  EXPECT_EQ(text(depack_imploder_prg(inner)), "UnknownFormat");
  const std::uint32_t end = be32_at(*built, 764 + 8);
  ByteVec cut(built->begin(), built->begin() + 764 + end + 49);
  EXPECT_EQ(text(depack_imploder_prg(cut)), "CorruptInput { offset: 764, detail: \"Imploder PRG payload truncated\" }");
  ByteVec whole(built->begin(), built->begin() + 764 + end + 50);
  EXPECT_EQ(text(depack_imploder_prg(whole)), text(inner));
}

// The stub is the loader's source assembled; its fourth instruction reads
// the footprint at 760 relative to the PC.
TEST(ImploderLoader, StoredTemplateIsItsSourceAssembled) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objdump");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  const auto dir = ::vq::testing::source_dir() / "libs/vq-pack-core/src/packers/imploder/loaders";
  EXPECT_EQ(hatari_testing::loader_source_count(dir), 1u);
  const auto assembled = hatari_testing::assemble_loader_source(scratch, dir / "imploder.s");
  ASSERT_TRUE(assembled);
  EXPECT_EQ(assembled->size(), 764u);
  const auto stub = imploder_prg_stub();
  ASSERT_TRUE(stub) << stub.error().debug();
  EXPECT_EQ(text(PackResult<ByteVec>(*assembled)), text(PackResult<ByteVec>(*stub)))
      << "run scripts/build-loaders after changing the source";
  EXPECT_EQ(be32_at(*stub, 2), 736u);
  EXPECT_EQ(be32_at(*stub, 760), 0u);
  const auto dump = ::vq::testing::shell_output("m68k-linux-gnu-objdump -d " +
                                                ::vq::testing::shell_quote((scratch / "imploder.o").string()));
  ASSERT_TRUE(dump);
  const std::string listing(dump->begin(), dump->end());
  EXPECT_NE(listing.find("28:\t223a 02ce      \tmovel %pc@(2f8 <footprint>),%d1"), std::string::npos) << listing;
  // The decoder copied above the item: its 656 bytes from 104 up to the
  // footprint, as 328 words.
  EXPECT_NE(listing.find("00000068 <routine>:"), std::string::npos);
  EXPECT_NE(listing.find("343c 0147      \tmovew #327,%d2"), std::string::npos);
}

// MINIMAL.PRG writes "success" to MIDI and copies TEXT to the printer and
// the serial port; GEMDOS.PRG's outputs and files are compared with its own
// run; the check program finds its BSS cleared and, relocated, its DATA
// pointer moved. A footprint too large for the machine, an item declaring
// more than its room, a stream that ends before the output is whole and a
// DATA segment shorter than the table must not run the program.
TEST(ImploderLoaderRun, PackedProgramsRunLikeTheirOriginals) {
  VQ_REQUIRE_HATARI();
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  std::vector<hatari_testing::HatariRun> runs = {{"GEMDOS.PRG", gemdos}};
  const auto add = [&runs](const std::string& what, const PackResult<ByteVec>& packed_prg) {
    ASSERT_TRUE(packed_prg) << what << ": " << packed_prg.error().debug();
    runs.push_back({what, *packed_prg});
  };
  add("MINIMAL.PRG", pack_imploder_prg(minimal));
  add("GEMDOS.PRG", pack_imploder_prg(gemdos));
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  add("check without relocations", pack_imploder_prg(hatari_testing::hatari_check_program(scratch, false)));
  add("check with an odd relocation stream", pack_imploder_prg(hatari_testing::hatari_check_program(scratch, true)));
  // The programs packed whole bring both forms of the stream's end: one
  // with a pad byte the loader must skip, one without.
  std::set<std::uint8_t> pad_flags;
  for (std::size_t i = 1; i < runs.size(); ++i) {
    const ByteVec& r = runs[i].program;
    pad_flags.insert(r[764 + be32_at(r, 764 + 8) + 16]);
  }
  EXPECT_EQ(pad_flags, (std::set<std::uint8_t>{0x00, 0x80}));
  const auto base = pack_imploder_prg(minimal);
  ASSERT_TRUE(base);
  const std::size_t item = 764;
  ByteVec huge = *base;
  testing::put_be32(huge, 760, 16u << 20);
  add("footprint too large", huge);
  ByteVec longer = *base;
  testing::put_be32(longer, item + 4, be32_at(longer, 760) + 2048);
  add("item longer than its room", longer);
  ByteVec early = *base;
  testing::put_be32(early, 760, be32_at(early, 760) + 4096);
  testing::put_be32(early, item + 4, be32_at(early, item + 4) + 4096);
  add("stream ends early", early);
  ByteVec short_data = *base;
  testing::put_be32(short_data, 6, 8);
  add("data shorter than the table", short_data);
  hatari_testing::expect_group_outcomes(runs, hatari_testing::hatari_run_all(runs));
}

// No file of the corpus is taken for an Imploder item or program.
TEST(ImploderDetect, NoFalseHitOnTheCorpus) {
  VQ_REQUIRE_CORPUS();
  std::size_t files = 0;
  const auto root = ::vq::testing::corpus_dir();
  ASSERT_TRUE(std::filesystem::is_directory(root));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const auto input = ::vq::testing::read_file(entry.path());
    ASSERT_TRUE(input) << entry.path();
    ++files;
    EXPECT_EQ(testing::hits_text(detect_imploder(*input)), "") << entry.path();
  }
  EXPECT_GE(files, 70u);
}

}  // namespace
}  // namespace vq::pack
