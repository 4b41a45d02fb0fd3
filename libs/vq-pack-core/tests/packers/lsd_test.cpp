#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vq/pack/bytes.hpp"
#include "vq/pack/container_frames.hpp"
#include "vq/pack/packers/detect_rules.hpp"
#include "vq/pack/packers/lsd.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

#include "tests/hatari_run.hpp"
#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;
using testing::from_hex;
using testing::DetectIdentifyCase;
using testing::expect_detect_identify;
using testing::hits_text;
using testing::meta_text;
using testing::text;

constexpr std::uint32_t kEnd = magic_word("END!");
constexpr std::uint32_t kJek = magic_word("JEK!");
constexpr std::uint32_t kSp30 = magic_word("SP30");

// Bytes in which no two-byte pair repeats inside a window: every position
// is a literal.
ByteVec no_repeats(std::size_t n) {
  ByteVec out;
  for (std::size_t i = 0; out.size() < n; ++i) {
    out.push_back(static_cast<std::uint8_t>(i));
    out.push_back(static_cast<std::uint8_t>(i * 7 + 3));
  }
  out.resize(n);
  return out;
}

ByteVec packed(ByteSpan in, std::uint32_t window, std::uint32_t magic) { return *pack_lsd(in, window, magic); }

// An item with a fresh checksum after its stream or trailer was edited.
ByteVec reseal(ByteVec item) {
  const std::size_t n = item.size();
  std::uint32_t sum = *bytes_read_be_u32(item, n - 16);
  for (std::size_t pos = 0; pos + 16 < n; pos += 4) sum ^= *bytes_read_be_u32(item, pos);
  testing::put_be32(item, n - 12, sum);
  return item;
}

TEST(LsdCodec, PacksToTheDocumentedBits) {
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string packed;  // hexadecimal, or "" to check the length alone
    std::size_t packed_len;
  };
  const Case cases[] = {
      {"empty", {}, "=00000001000000010000000045 4E4421", 16},
      // One literal and the 5-bit header of a one-byte run: 13 data bits.
      {"one byte", {0x41}, "=00003040000030400000000145 4E4421", 16},
      // 256 bytes at distance 42 (the farthest candidate still longer than
      // 256), 42 at distance 1, two literals: 23 + 23 + 16 + 5 bits.
      {"300 equal bytes", ByteVec(300, 0x55), "", 24},
      // 17 bytes at distance 2, then three literals: the last byte is never
      // a match source.
      {"ten pairs", testing::bytes("abababababababababab"), "", 20},
      // 264 literals and one 11-bit header; one more literal needs a second run.
      {"264 literals", no_repeats(264), "", 16 + (264 * 8 + 11) / 32 * 4},
      {"265 literals", no_repeats(265), "", 16 + (265 * 8 + 11 + 5) / 32 * 4},
  };
  for (const Case& c : cases) {
    const ByteVec out = packed(c.input, 4096, kEnd);
    if (c.name == "264 literals") {
      // The initial bit word holds the 11-bit header of 264 alone.
      EXPECT_EQ(*bytes_read_be_u32(out, out.size() - 16), 0x00000FFFu);
    }
    if (c.name == "265 literals") {
      // The decoder meets the 1-byte run first: 5 bits of 0 in the initial
      // word, below the last byte (0x84, bits reversed) and the 264 header.
      EXPECT_EQ(*bytes_read_be_u32(out, out.size() - 16), 0x01FFE420u);
    }
    if (!c.packed.empty()) {
      std::string want = c.packed;
      std::erase(want, ' ');
      EXPECT_EQ(text(out), want) << c.name;
    }
    EXPECT_EQ(out.size(), c.packed_len) << c.name;
    EXPECT_EQ(text(depack_lsd(out, std::nullopt, kEnd, LsdChecksum::verified)), text(c.input)) << c.name;
  }
}

TEST(LsdCodec, WindowBoundsDistance) {
  // With a 256-byte window a repeat 300 bytes away is no match even when long.
  ByteVec data = no_repeats(300);
  const ByteVec head(data.begin(), data.begin() + 40);
  data.insert(data.end(), head.begin(), head.end());
  EXPECT_LT(packed(data, 4096, 0).size(), packed(data, 256, 0).size());
  EXPECT_EQ(text(depack_lsd(packed(data, 256, 0), std::nullopt, 0, LsdChecksum::verified)), text(data));
}

TEST(LsdCodec, DecoderFailures) {
  const ByteVec good = packed(testing::bytes("hello, hello, hello world"), 4096, kEnd);
  ByteVec flipped = good;
  flipped[0] ^= 0x10;
  ByteVec sp30 = packed(testing::bytes("hello, hello, hello world"), 4096, kSp30);
  sp30[sp30.size() - 12] ^= 0xFF;  // the check word is not read without the checksum
  ByteVec longer = good;           // declares one byte more than its tokens make
  testing::put_be32(longer, longer.size() - 8, 26);
  // The prefix 0 1 and a distance of eight zero bits, all in the initial word.
  const ByteVec zero_distance = reseal(from_hex("00000402 00000000 00000002 454E4421"));
  struct Case {
    std::string_view name;
    ByteVec item;
    std::uint32_t magic;
    LsdChecksum check;
    std::optional<std::uint64_t> limit;
    std::string expect;
  };
  const Case cases[] = {
      {"short", from_hex("00000001 454E4421"), kEnd, LsdChecksum::verified, {}, "HeaderTooShort { need: 16, got: 8 }"},
      {"other magic", good, kJek, LsdChecksum::verified, {}, fmt::format("MagicMismatch {{ offset: {} }}", good.size() - 4)},
      {"not longwords", from_hex("00 00000001 00000001 00000000 454E4421"), kEnd, LsdChecksum::unverified, {},
       "CorruptInput { offset: 1, detail: \"backward LZ77 stream is not a whole number of longwords\" }"},
      // The order of the trailer checks: length, magic, longwords, checksum
      // (the checksum of these two is wrong as well).
      {"not longwords, verified", from_hex("00 00000001 00000007 00000000 454E4421"), kEnd, LsdChecksum::verified, {},
       "CorruptInput { offset: 1, detail: \"backward LZ77 stream is not a whole number of longwords\" }"},
      {"not longwords, other magic", from_hex("00 00000001 00000007 00000000 454E4421"), kJek, LsdChecksum::verified, {},
       "MagicMismatch { offset: 13 }"},
      {"short, other magic", from_hex("00000001 00000001 00000000 454E44"), kJek, LsdChecksum::verified, {},
       "HeaderTooShort { need: 16, got: 15 }"},
      {"bit flipped", flipped, kEnd, LsdChecksum::verified, {},
       fmt::format("CorruptInput {{ offset: {}, detail: \"backward LZ77 checksum mismatch\" }}", good.size() - 12)},
      {"unverified check word", sp30, kSp30, LsdChecksum::unverified, {}, text(testing::bytes("hello, hello, hello world"))},
      {"over the limit", good, kEnd, LsdChecksum::verified, 24, "OutputTooLarge { unpacked: 25, limit: 24 }"},
      {"empty stream", from_hex("00000001 00000001 00000005 454E4421"), kEnd, LsdChecksum::verified, {},
       "CorruptInput { offset: 0, detail: \"stream underflow while refilling bit reservoir\" }"},
      {"declares more", reseal(longer), kEnd, LsdChecksum::verified, {},
       "CorruptInput { offset: 0, detail: \"stream underflow while refilling bit reservoir\" }"},
      {"zero distance", zero_distance, kEnd, LsdChecksum::verified, {},
       "CorruptInput { offset: 0, detail: \"zero offset in 2-byte match\" }"},
      // A one-byte output and a 2-byte match at distance 128.
      {"lookback", reseal(from_hex("00000406 00000000 00000001 454E4421")), kEnd, LsdChecksum::verified, {},
       "CorruptInput { offset: 0, detail: \"lookback offset points past output buffer\" }"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(depack_lsd(c.item, c.limit, c.magic, c.check)), c.expect) << c.name;
}

// The corpus's JEK files (and the one named for JAM 1.0, which JEK wrote)
// are bare "JEK!" streams of the text.
TEST(JekVersions, CorpusFiles) {
  VQ_LOAD_CORPUS(raw, "packed/test_C1.raw");
  std::size_t found = 0;
  for (std::string_view name : {"test_C1.jek_1.3", "test_C1.jek_2.3", "test_C1.jam1.0"}) {
    VQ_LOAD_CORPUS(file, std::string("packed/") + std::string(name));
    ++found;
    EXPECT_EQ(hits_text(detect_jek(file)), "jek@2_0 0 0") << name;
    EXPECT_EQ(meta_text(identify_with_format("jek", file)), fmt::format("2_0 packed {} unpacked 152089 header 16", file.size() - 16))
        << name;
    auto out = unpack_with_format(file, "jek@1_3", UnpackSettings{});
    ASSERT_TRUE(out) << name << ": " << out.error().debug();
    EXPECT_TRUE(*out == raw) << name;
    auto chained = unpack_with_format(file, std::nullopt, UnpackSettings{});
    ASSERT_TRUE(chained) << name << ": " << chained.error().debug();
    EXPECT_TRUE(*chained == raw) << name;
    auto data = depack_jek_data(file);
    ASSERT_TRUE(data) << name << ": " << data.error().debug();
    EXPECT_TRUE(*data == raw) << name;
  }
  EXPECT_EQ(found, 3u);
  // The real packer took shorter matches than the scan finds: the files are
  // no encoder oracle, and the encoder's own item must round-trip.
  auto own = pack_jek_data(raw);
  ASSERT_TRUE(own);
  EXPECT_EQ(own->size(), 80060u);
  auto back = depack_jek_data(*own);
  ASSERT_TRUE(back) << back.error().debug();
  EXPECT_TRUE(*back == raw);
}

TEST(LsdFamilies, DetectAndIdentify) {
  const ByteVec jek = packed(testing::bytes("abcabcabc"), 4096, kJek);
  ByteVec zuul = packed(testing::bytes("abcabcabc"), 256, 0);
  ByteVec zuul_bad = zuul;
  zuul_bad[zuul_bad.size() - 12] ^= 1;
  const ByteVec zuul_empty = packed({}, 256, 0);
  const ByteVec sp30 = packed(testing::bytes("abcabcabc"), 4096, kSp30);
  const DetectIdentifyCase cases[] = {
      {"jek stream", "jek@1_3", jek, detect_jek, "jek@2_0 0 0", "1_3 packed 4 unpacked 9 header 16"},
      {"jek 2.2", "jek@2.2", jek, detect_jek, "jek@2_0 0 0", "2_2 packed 4 unpacked 9 header 16"},
      {"jek short", "jek", from_hex("4A454B21"), detect_jek, "jek@2_0 0 0", "HeaderTooShort { need: 16, got: 4 }"},
      {"lsd 1.2", "lsd", packed(testing::bytes("abcabcabc"), 4096, kEnd), detect_lsd, "lsd@1_2 0 0", "1_2 packed 4 unpacked 9 header 16"},
      {"lsd 1.5", "lsd@1_5", packed(testing::bytes("x"), 4096, magic_word("LSD!")), detect_lsd, "lsd@1_5 0 0",
       "1_5 packed 0 unpacked 1 header 16"},
      {"lsd 1.5 reads no END!", "lsd@1_5", packed(testing::bytes("x"), 4096, kEnd), detect_lsd, "lsd@1_2 0 0",
       "MagicMismatch { offset: 12 }"},
      {"superpacker", "superpacker", sp30, detect_superpacker, "superpacker@3_0 0 0", "3_0 packed 4 unpacked 9 header 16"},
      {"sp30 alone", "superpacker", from_hex("53503330"), detect_superpacker, "", "HeaderTooShort { need: 16, got: 4 }"},
      {"zuul", "zuul", zuul, detect_zuul, "zuul@1_0 0 0", "1_0 packed 4 unpacked 9 header 16"},
      {"zuul bad checksum", "zuul", zuul_bad, detect_zuul, "", "1_0 packed 4 unpacked 9 header 16"},
      {"zuul empty", "zuul", zuul_empty, detect_zuul, "zuul@1_0 0 2", "1_0 packed 0 unpacked 0 header 16"},
      {"zuul odd length", "zuul", from_hex("00 00000001 00000001 00000000 00000000"), detect_zuul, "",
       "1_0 packed 1 unpacked 0 header 16"},
      {"upack container", "upack", from_hex("00000010 00000040 4C534431 AABBCCDD"), detect_upack, "upack@1_0 0 0",
       "1_0 packed 4 unpacked 64 header 12"},
      {"upack 11 bytes", "upack", from_hex("00000010 00000040 4C5344"), detect_upack, "", "HeaderTooShort { need: 12, got: 11 }"},
      {"upack other magic", "upack", from_hex("00000010 00000040 4C534432"), detect_upack, "", "MagicMismatch { offset: 8 }"},
  };
  expect_detect_identify(cases);
  auto m = identify_with_format("jek", jek);
  ASSERT_TRUE(m);
  const std::uint32_t seed = *bytes_read_be_u32(jek, jek.size() - 16);
  EXPECT_EQ(m->packer_metadata, PackerMetadata(JekMetadata{9, *bytes_read_be_u32(jek, jek.size() - 12), seed}));
}

// An LSD 1.2 program: the loader signature at 28, the item as DATA from 460.
ByteVec lsd_program(ByteSpan item, bool pad) {
  ByteVec p(460, 0);
  p[0] = 0x60;
  p[1] = 0x1A;
  const ByteVec sig = from_hex("266F0004246B000845EAFFE4223A019E");
  std::copy(sig.begin(), sig.end(), p.begin() + 28);
  testing::put_be32(p, 6, static_cast<std::uint32_t>(item.size() + (pad ? 1 : 0)));
  p.insert(p.end(), item.begin(), item.end());
  if (pad) p.push_back(0);
  p.insert(p.end(), 4, 0);  // the empty relocation table
  return p;
}

TEST(LsdFamilies, LsdPrograms) {
  const ByteVec text_bytes = testing::bytes("a program's bytes, a program's bytes");
  const ByteVec item = packed(text_bytes, 4096, kEnd);
  const std::uint64_t payload_meta = item.size() - 16;
  for (bool pad : {false, true}) {
    const ByteVec prg = lsd_program(item, pad);
    EXPECT_EQ(hits_text(detect_lsd(prg)), "lsd@1_2 460 0") << pad;
    EXPECT_EQ(meta_text(identify_with_format("lsd", prg)),
              fmt::format("1_2 packed {} unpacked {} header 476 prg", payload_meta, text_bytes.size()))
        << pad;
    EXPECT_EQ(text(unpack_with_format(prg, "lsd@1_2", UnpackSettings{})), text(text_bytes)) << pad;
  }
  // One byte short of the DATA segment: no program, and no stream either.
  const ByteVec prg = lsd_program(item, false);
  EXPECT_EQ(hits_text(detect_lsd(ByteSpan(prg).first(459 + item.size()))), "");
  // The smallest payload: DATA of four bytes that are "END!", in a file of
  // the shortest length a program can have.
  ByteVec tiny = lsd_program(from_hex("454E4421"), false);
  tiny.resize(476);
  EXPECT_EQ(meta_text(identify_with_format("lsd@1_2", tiny)), "HeaderTooShort { need: 16, got: 4 }");
  EXPECT_EQ(text(unpack_with_format(tiny, "lsd@1_2", UnpackSettings{})), "HeaderTooShort { need: 16, got: 4 }");
  EXPECT_EQ(hits_text(detect_lsd(ByteSpan(tiny).first(475))), "");
}

TEST(LsdFamilies, PackRoundTripsAndRefusals) {
  const ByteVec data = testing::bytes("round and round and round the packer goes, round and round");
  for (std::string_view format : {"jek@1_2d", "jek@2_3", "lsd@1_2", "lsd@1_5", "superpacker", "zuul"}) {
    const auto r = testing::round_trip(format, data, data);
    EXPECT_EQ(r.error, "") << format;
    EXPECT_TRUE(r.same) << format;
    EXPECT_LT(r.packed.size(), data.size()) << format;
  }
  const auto sp = pack_with_format("superpacker", data, {});
  ASSERT_TRUE(sp);
  EXPECT_TRUE(std::equal(sp->begin(), sp->begin() + 4, sp->end() - 12)) << "the check word copies the first longword";
  EXPECT_EQ(text(pack_with_format("superpacker", {}, {})), "=00000001000000010000000053503330");

  const PackSettings prg{std::nullopt, LsdOptions{PackMode::prg}, false};
  const PackSettings optimal{std::nullopt, NoOptions{}, true};
  struct Case {
    std::string_view format;
    PackSettings settings;
    std::string expect;
  };
  const Case cases[] = {
      {"lsd@1_5", prg, "PackNotSupported { id: \"lsd@1_5\" }"},
      {"lsd@1_2", prg, PackError(InvalidOptions{"lsd", "PRG pack requires a GEMDOS executable input"}).debug()},
      {"jek@2_2", PackSettings{std::nullopt, JekOptions{PackMode::prg}, false},
       "InvalidOptions { id: \"jek\", detail: \"PRG pack requires a GEMDOS executable input\" }"},
      {"jek@2_2", optimal, "InvalidOptions { id: \"2_2\", detail: \"optimal parsing is not supported for this codec / mode\" }"},
      {"zuul", optimal, "InvalidOptions { id: \"1_0\", detail: \"optimal parsing is not supported for this codec / mode\" }"},
      {"upack", {}, "PackFailed { detail: \"internal: pack_upack is not available yet\" }"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(pack_with_format(c.format, data, c.settings)), c.expect) << c.format;
}

TEST(LsdFamilies, LimitsAndPendingServices) {
  const ByteVec item = packed(ByteVec(1000, 7), 4096, kJek);
  EXPECT_EQ(text(unpack_with_format(item, "jek", UnpackSettings{999, {}, false})),
            "OutputTooLarge { unpacked: 1000, limit: 999 }");
  EXPECT_EQ(text(lookup_packer_version("jek")->version->depack_limited(item, 10)),
            "OutputTooLarge { unpacked: 1000, limit: 10 }");
  // A program-shaped input that no stored loader matches is read as a bare
  // stream.
  ByteVec prg(700, 0);
  prg[0] = 0x60;
  prg[1] = 0x1A;
  std::copy(item.begin(), item.end(), prg.end() - static_cast<std::ptrdiff_t>(item.size()));
  EXPECT_EQ(meta_text(identify_with_format("jek", prg)), "2_0 packed 684 unpacked 1000 header 16");
  // A UPACK program whose container runs past the file.
  ByteVec upack(406, 0);
  upack[0] = 0x60;
  upack[1] = 0x1A;
  testing::put_be32(upack, 394, 13);
  std::copy_n("LSD1", 4, upack.begin() + 402);
  testing::put_be32(upack, 6, 20);
  testing::put_be32(upack, 398, 77);
  EXPECT_EQ(meta_text(identify_with_format("upack", upack)), "1_0 packed 8 unpacked 77 header 406 prg");
  EXPECT_EQ(hits_text(detect_upack(upack)), "upack@1_0 0 0");
  EXPECT_EQ(hits_text(detect_upack(ByteSpan(upack).first(405))), "");
  EXPECT_EQ(text(lookup_packer_version("upack")->version->depack(upack)),
            "CorruptInput { offset: 394, detail: \"UPACK PRG payload truncated\" }");
  testing::put_be32(upack, 394, 12);
  EXPECT_EQ(text(lookup_packer_version("upack")->version->depack(upack)),
            "PackFailed { detail: \"internal: depack_upack is not available yet\" }");
}

std::string err(const PackResult<ByteVec>& r) { return r ? text(r) : r.error().debug(); }

std::uint32_t be32(ByteSpan b, std::size_t at) { return *bytes_read_be_u32(b, at); }

// A GEMDOS program of TEXT alone with the BSS length given and no
// relocations.
ByteVec small_program(std::uint32_t bss) {
  ByteVec p(28, 0);
  p[0] = 0x60;
  p[1] = 0x1A;
  const ByteVec code = testing::bytes("text text text text text of a small program");
  testing::put_be32(p, 2, static_cast<std::uint32_t>(code.size()));
  testing::put_be32(p, 10, bss);
  p.insert(p.end(), code.begin(), code.end());
  p.insert(p.end(), 4, 0);
  return p;
}

// The stub is the loader's source assembled; its code starts with the
// recognised signature, whose fourth instruction reads the file-length slot
// at 456 relative to the PC.
TEST(LsdLoader, StoredTemplateIsItsSourceAssembled) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objdump");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  using ::vq::testing::shell_quote;
  const auto dir = ::vq::testing::source_dir() / "libs/vq-pack-core/src/packers/lsd/loaders";
  const auto assembled = hatari_testing::assemble_loader_source(scratch, dir / "lsd.s");
  const auto obj = scratch / "lsd.o";
  ASSERT_TRUE(assembled);
  EXPECT_EQ(assembled->size(), 460u);
  const auto stub = lsd_prg_stub();
  ASSERT_TRUE(stub) << stub.error().debug();
  EXPECT_EQ(text(PackResult<ByteVec>(*assembled)), text(PackResult<ByteVec>(*stub)))
      << "run scripts/build-loaders after changing the source";
  EXPECT_EQ(text(PackResult<ByteVec>(ByteVec(stub->begin() + 28, stub->begin() + 44))),
            "=266F0004246B000845EAFFE4223A019E");
  EXPECT_EQ(be32(*stub, 2), 424u);
  EXPECT_EQ(be32(*stub, 452), 0u);
  EXPECT_EQ(be32(*stub, 456), 0u);
  const auto dump = ::vq::testing::shell_output("m68k-linux-gnu-objdump -d " + shell_quote(obj.string()));
  ASSERT_TRUE(dump);
  const std::string listing(dump->begin(), dump->end());
  EXPECT_NE(listing.find("28:\t223a 019e      \tmovel %pc@(1c8 <file_len>),%d1"), std::string::npos) << listing;
}

// The producer's layout and slots, its refusals in the order it checks,
// and the way back through the registry's unpack.
TEST(LsdLoader, PackedProgramLayout) {
  struct Case {
    std::string name;
    ByteVec input;
    std::string error;        // empty: packs
    std::uint32_t bss_slot;   // the even BSS the loader is given
  };
  ByteVec short_program = small_program(0);
  short_program.resize(27);
  ByteVec not_program = small_program(0);
  not_program[1] = 0x1B;
  ByteVec bad_relocations = small_program(0);
  testing::put_be32(bad_relocations, bad_relocations.size() - 4, 1);  // a first offset, then no end
  const auto relocation_check = check_prg_relocations(bad_relocations);
  ASSERT_FALSE(relocation_check);
  const std::string refused = PackError(InvalidOptions{"lsd", "PRG pack requires a GEMDOS executable input"}).debug();
  const Case cases[] = {
      {"no BSS", small_program(0), "", 0},
      {"odd BSS", small_program(5), "", 6},
      {"16 MiB BSS", small_program(16u << 20), "", 16u << 20},
      // No machine holds it: the relocation gate refuses it before a loader
      // is given a BSS to clear that wraps the address space.
      {"largest even BSS", small_program(0xFFFFFFFEu),
       "PackFailed { detail: \"PRG loaded segments exceed the address space\" }", 0},
      {"BSS that cannot be made even", small_program(0xFFFFFFFFu),
       "PackFailed { detail: \"PRG BSS word alignment exceeds the address space\" }", 0},
      {"27 bytes", short_program, refused, 0},
      {"no program header", not_program, refused, 0},
      {"bad relocations", bad_relocations, relocation_check.error().debug(), 0},
  };
  for (const Case& c : cases) {
    const auto packed_prg = pack_lsd_prg(c.input);
    if (!c.error.empty()) {
      EXPECT_EQ(err(packed_prg), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(packed_prg) << c.name << ": " << packed_prg.error().debug();
    const ByteVec& p = *packed_prg;
    const ByteVec item = packed(c.input, 4096, kEnd);
    ASSERT_EQ(p.size(), 460 + item.size() + 4) << c.name;
    EXPECT_EQ(be32(p, 2), 432u) << c.name;
    EXPECT_EQ(be32(p, 6), item.size()) << c.name;
    EXPECT_EQ(be32(p, 10), 0u) << c.name;
    EXPECT_EQ(be32(p, 452), c.bss_slot) << c.name;
    EXPECT_EQ(be32(p, 456), c.input.size()) << c.name;
    EXPECT_TRUE(std::equal(item.begin(), item.end(), p.begin() + 460)) << c.name;
    EXPECT_EQ(be32(p, p.size() - 4), 0u) << c.name;
    EXPECT_EQ(lsd_prg_find_payload(p), LsdPrgPayload{item.size()}) << c.name;
    EXPECT_EQ(text(unpack_with_format(p, "lsd@1_2", UnpackSettings{})), text(c.input)) << c.name;
    EXPECT_EQ(hits_text(detect_lsd(p)), "lsd@1_2 460 0") << c.name;
    EXPECT_EQ(text(unpack_with_format(p, std::nullopt, UnpackSettings{})), text(c.input)) << c.name;
  }
  const PackSettings prg{std::nullopt, LsdOptions{PackMode::prg}, false};
  const ByteVec program = small_program(5);
  EXPECT_EQ(err(pack_with_format("lsd@1_2", program, prg)), err(pack_lsd_prg(program)));
  const auto r = testing::round_trip("lsd@1_2", program, program, prg);
  EXPECT_TRUE(r.error.empty() && r.same) << r.error;
}

// The named program entries: the whole program back, the caller's limit,
// the default limit against a trailer declaring 4 GiB, anything else not a
// program; and the corpus programs back byte for byte.
TEST(LsdLoader, ProgramEntriesAndLimits) {
  const ByteVec program = small_program(5);
  const auto p = pack_lsd_prg(program);
  ASSERT_TRUE(p) << p.error().debug();
  const std::uint64_t declared_at = 460 + be32(*p, 6) - 8;
  ByteVec huge = *p;
  testing::put_be32(huge, declared_at, 0xFFFFFFFFu);
  struct DepackCase {
    const char* what;
    PackResult<ByteVec> got;
    PackResult<ByteVec> want;
  };
  const DepackCase depacks[] = {
      {"whole", depack_lsd_prg(*p), program},
      {"limit of its length", depack_lsd_prg_limited(*p, program.size()), program},
      {"limit one short", depack_lsd_prg_limited(*p, program.size() - 1),
       std::unexpected(PackError(OutputTooLarge{program.size(), program.size() - 1}))},
      {"trailer declaring 4 GiB", depack_lsd_prg(huge),
       std::unexpected(PackError(OutputTooLarge{0xFFFFFFFFu, 0x4000000}))},
      {"a bare stream", depack_lsd_prg(packed(program, 4096, kEnd)), std::unexpected(PackError(UnknownFormat{}))},
      {"the program itself", depack_lsd_prg_limited(program, 1000), std::unexpected(PackError(UnknownFormat{}))},
  };
  for (const DepackCase& c : depacks) EXPECT_EQ(text(c.got), text(c.want)) << c.what;

  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  for (const auto& [name, input] : {std::pair{"MINIMAL.PRG", &minimal}, {"GEMDOS.PRG", &gemdos}}) {
    const auto out = pack_lsd_prg(*input);
    ASSERT_TRUE(out) << name << ": " << out.error().debug();
    EXPECT_EQ(text(depack_lsd_prg(*out)), text(PackResult<ByteVec>(*input))) << name;
    EXPECT_EQ(text(unpack_with_format(*out, std::nullopt, UnpackSettings{})), text(PackResult<ByteVec>(*input)))
        << name;
  }
}

// MINIMAL.PRG writes "success" to MIDI and copies TEXT to the printer and
// the serial port; GEMDOS.PRG's outputs and files are compared with its own
// run; the check program finds its BSS cleared and, relocated, its DATA
// pointer moved. A BSS too large for the machine, an item of another magic,
// one declaring more than the file the loader was given and a stream that
// ends before the output is whole must not run the program.
TEST(LsdLoaderRun, PackedProgramsRunLikeTheirOriginals) {
  VQ_REQUIRE_HATARI();
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  std::vector<hatari_testing::HatariRun> runs = {{"GEMDOS.PRG", gemdos}};
  const auto add = [&runs](const std::string& what, const PackResult<ByteVec>& packed_prg) {
    ASSERT_TRUE(packed_prg) << what << ": " << packed_prg.error().debug();
    runs.push_back({what, *packed_prg});
  };
  add("MINIMAL.PRG", pack_lsd_prg(minimal));
  add("GEMDOS.PRG", pack_lsd_prg(gemdos));
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  add("check without relocations", pack_lsd_prg(hatari_testing::hatari_check_program(scratch, false)));
  add("check with an odd relocation stream", pack_lsd_prg(hatari_testing::hatari_check_program(scratch, true)));
  const auto base = pack_lsd_prg(minimal);
  ASSERT_TRUE(base);
  const std::size_t trailer = 460 + be32(*base, 6) - 16;
  ByteVec huge = *base;
  testing::put_be32(huge, 452, 16u << 20);
  add("BSS too large", huge);
  ByteVec other_magic = *base;
  other_magic[trailer + 15] = '?';
  add("item of another magic", other_magic);
  ByteVec longer = *base;
  testing::put_be32(longer, 456, be32(longer, 456) - 1);
  add("item longer than the file", longer);
  ByteVec early = *base;
  testing::put_be32(early, 456, be32(early, 456) + 4096);
  testing::put_be32(early, trailer + 8, be32(early, trailer + 8) + 4096);
  add("stream ends early", early);
  hatari_testing::expect_group_outcomes(runs, hatari_testing::hatari_run_all(runs));
}

}  // namespace
}  // namespace vq::pack
