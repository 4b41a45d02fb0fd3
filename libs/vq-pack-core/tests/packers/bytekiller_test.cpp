#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vq/pack/packers/bytekiller.hpp"
#include "vq/pack/packers/detect_rules.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"

#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;
using testing::bytes;
using testing::be32_at;
using testing::from_hex;
using testing::hits_text;
using testing::put_be32;
using testing::text;

// A container of the given longwords; the checksum is their XOR unless given.
ByteVec bytekiller_container(const std::vector<std::uint32_t>& words, std::uint32_t unpacked,
                             std::optional<std::uint32_t> checksum = {}) {
  ByteVec out(12 + words.size() * 4, 0);
  std::uint32_t x = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    put_be32(out, 12 + i * 4, words[i]);
    x ^= words[i];
  }
  put_be32(out, 0, static_cast<std::uint32_t>(words.size() * 4));
  put_be32(out, 4, unpacked);
  put_be32(out, 8, checksum.value_or(x));
  return out;
}

// The historical program layouts: the loader bytes they are known by, the
// container length field, the container and the byte after it.
ByteVec historical_program(const ByteVec& box, bool v30, std::optional<std::uint32_t> n = {}) {
  const std::size_t start = v30 ? 416 : 426;
  ByteVec prg(start, 0);
  prg[0] = 0x60;
  prg[1] = 0x1A;
  const ByteVec loader = v30 ? ByteVec{0x48, 0xE7, 0xFF, 0x1E, 0x42, 0xA7, 0x3F, 0x3C, 0x00, 0x20, 0x4E, 0x41, 0x2F, 0x40,
                                       0x00, 0x02}
                             : ByteVec{0x48, 0xE7, 0xFF, 0x1E, 0x47, 0xFA, 0x01, 0x88, 0x26, 0x3C};
  std::copy(loader.begin(), loader.end(), prg.begin() + 28);
  if (!v30) {
    prg[42] = 0x49;
    prg[43] = 0xFA;
  }
  put_be32(prg, v30 ? 50 : 38, n.value_or(static_cast<std::uint32_t>(box.size())));
  prg.insert(prg.end(), box.begin(), box.end());
  prg.push_back(0);
  return prg;
}

// Hand-made one- and two-longword streams; bits are read from the last
// longword's lowest bit up to its marker, then from the longword before.
TEST(BytekillerDecode, HandMadeStreams) {
  struct Case {
    std::string_view name;
    std::vector<std::uint32_t> words;
    std::uint32_t unpacked;
    std::string expect;
  };
  const Case cases[] = {
      // 00, count 000, the byte 41.
      {"one literal", {0x3040}, 1, "=41"},
      // The same 13 bits, the first from the buffer value 2 and the rest
      // from the longword before it.
      {"buffer 2 needs the next longword", {0x820, 2}, 1, "=41"},
      // Then 01 and the 8-bit offset 1: two copies of the byte above.
      {"literal and 2-byte copy", {0xC05040}, 3, "=414141"},
      {"offset 0 copies the unwritten zero", {0x402}, 2, "=0000"},
      {"source at the output end", {0x602}, 2,
       "CorruptInput { offset: 1, detail: \"Bytekiller match source out of bounds\" }"},
      {"a lone marker", {1}, 1, "CorruptInput { offset: 0, detail: \"Bytekiller packed bitstream exhausted\" }"},
      // 00, count 001: two literals where one byte is left; the second
      // byte's bits are read before the overflow is found.
      {"run past the start", {0x285050}, 1,
       "CorruptInput { offset: 0, detail: \"Bytekiller output overflow on literal\" }"},
      {"run past the start and the stream", {0x3050}, 1,
       "CorruptInput { offset: 0, detail: \"Bytekiller packed bitstream exhausted\" }"},
      // 111 and count 0: a run of nine where one byte is left.
      {"long run past the start", {0x08041007}, 1,
       "CorruptInput { offset: 0, detail: \"Bytekiller output overflow on extended literal\" }"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(depack_bytekiller_v20_unlimited(bytekiller_container(c.words, c.unpacked))), c.expect) << c.name;
  }
}

TEST(BytekillerDecode, ContainerChecks) {
  struct Case {
    std::string_view name;
    ByteVec input;
    std::optional<std::uint64_t> limit;
    std::string expect;
  };
  ByteVec padded = bytekiller_container({0x3040}, 1);
  padded.insert(padded.end(), 8, 0xEE);
  ByteVec cut = bytekiller_container({0x3040}, 1);
  cut.pop_back();
  ByteVec odd_stream = bytekiller_container({0x3040, 0}, 1);
  put_be32(odd_stream, 0, 5);
  odd_stream.resize(17);
  ByteVec short_stream = bytekiller_container({0x3040}, 1);
  put_be32(short_stream, 0, 3);
  short_stream.resize(15);
  const Case cases[] = {
      {"bytes after the stream", padded, std::nullopt, "=41"},
      // The sum holds, and the output is complete before L[0] is read.
      {"longwords left unread", bytekiller_container({0xFFFF, 0x3040}, 1), std::nullopt, "=41"},
      {"eleven bytes", ByteVec(11, 0), std::nullopt, "HeaderTooShort { need: 12, got: 11 }"},
      {"unpacked length 0", bytekiller_container({0x3040}, 0), std::nullopt,
       "CorruptInput { offset: 4, detail: \"Bytekiller unpacked length is 0\" }"},
      {"unpacked length 0 under limit 0", bytekiller_container({0x3040}, 0), 0,
       "CorruptInput { offset: 4, detail: \"Bytekiller unpacked length is 0\" }"},
      {"over the limit", bytekiller_container({0x3040}, 2), 1, "OutputTooLarge { unpacked: 2, limit: 1 }"},
      {"stream cut short", cut, std::nullopt,
       "CorruptInput { offset: 0, detail: \"Bytekiller container is shorter than the stream its header declares\" }"},
      {"stream of five bytes", odd_stream, std::nullopt,
       "CorruptInput { offset: 5, detail: \"Bytekiller stream is not a whole number of longwords\" }"},
      {"stream of three bytes", short_stream, std::nullopt, "HeaderTooShort { need: 4, got: 3 }"},
      // The damaged longword is never reached, yet the sum is checked first.
      {"checksum mismatch", bytekiller_container({0xFFFF, 0x3040}, 1, 0x3040), std::nullopt,
       "CorruptInput { offset: 8, detail: \"Bytekiller checksum mismatch\" }"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(depack_bytekiller_v20(c.input, c.limit)), c.expect) << c.name;
  EXPECT_EQ(text(depack_bytekiller_v30(cut)),
            "CorruptInput { offset: 0, detail: \"Bytekiller 3.0 container is shorter than the stream its header "
            "declares\" }");
  EXPECT_EQ(text(depack_bytekiller_stream(ByteVec{0, 0, 0, 7}, 7, 0)), "=");
}

// A header that declares far more than its stream holds: without a
// caller's limit the default one refuses it before decoding; under a limit
// that lets it through, it ends with the stream, without reserving the
// declared length.
TEST(BytekillerDecode, HostileLengths) {
  const ByteVec four_gib = bytekiller_container({0x3040}, 0xFFFFFFFF);
  const std::string refused = "OutputTooLarge { unpacked: 4294967295, limit: 67108864 }";
  EXPECT_EQ(text(depack_bytekiller_v20_unlimited(four_gib)), refused);
  EXPECT_EQ(text(depack_bytekiller_v30(four_gib)), refused);
  for (std::string_view format : {"bytekiller@2_0", "bytekiller@3_0"}) {
    auto v = lookup_packer_version(format);
    ASSERT_TRUE(v);
    EXPECT_EQ(text(v->version->depack(four_gib)), refused) << format;
    // A caller's limit above the default is the one that holds.
    EXPECT_EQ(text(v->version->depack_limited(four_gib, 0xFFFFFFFF)),
              "CorruptInput { offset: 0, detail: \"Bytekiller packed bitstream exhausted\" }")
        << format;
    EXPECT_EQ(text(v->version->depack_limited(four_gib, 0xFFFFFFFE)),
              "OutputTooLarge { unpacked: 4294967295, limit: 4294967294 }")
        << format;
  }
  EXPECT_EQ(text(depack_bytekiller_v20_unlimited(four_gib, 0xFFFFFFFF)),
            "CorruptInput { offset: 0, detail: \"Bytekiller packed bitstream exhausted\" }");
  EXPECT_EQ(text(depack_bytekiller_v30(bytekiller_container({0x3040}, 0x4000001), 0x4000001)),
            "CorruptInput { offset: 0, detail: \"Bytekiller packed bitstream exhausted\" }");
  ByteVec huge_packed = bytekiller_container({0x3040}, 1);
  put_be32(huge_packed, 0, 0xFFFFFFF0);
  EXPECT_EQ(text(depack_bytekiller_v30(huge_packed)),
            "CorruptInput { offset: 0, detail: \"Bytekiller 3.0 container is shorter than the stream its header "
            "declares\" }");
}

TEST(BytekillerEncode, KnownContainers) {
  // Eight literal bits, the count 0 and the prefix 00 under the marker.
  EXPECT_EQ(text(pack_bytekiller(bytes("A"))), "=00000004000000010000304000003040");
  EXPECT_EQ(text(pack_bytekiller({})), "PackFailed { detail: \"Input must not be empty\" }");
  // 300 equal bytes: copies of 256 and 42 at distance 1 (23 bits each) and
  // a run of the last two bytes (21 bits) fill three longwords.
  auto run = pack_bytekiller(ByteVec(300, 'Q'));
  ASSERT_TRUE(run);
  EXPECT_EQ(run->size(), 24u);
  EXPECT_EQ(text(depack_bytekiller_v20_unlimited(*run)), text(ByteVec(300, 'Q')));
}

// A 3-byte repeat is a copy only within 511 bytes: the first bits the
// packer writes (the top of the first stream longword) are then the 9-bit
// distance, lowest bit first, and 0 0 1; beyond, they are the literal 'a'.
TEST(BytekillerEncode, ThreeByteCopyReach) {
  struct Case {
    std::size_t distance;
    std::uint32_t first_bits;  // the top 12 bits of the first longword
  };
  const Case cases[] = {
      {500, 0x2F9},  // 500 = 111110100: 0 0 1 0 1 1 1 1 1, then 0 0 1
      {511, 0xFF9},
      {512, 0x864},  // 'a' then 'b', lowest bits first: 1000 0110 0100
      {600, 0x864},
  };
  for (const Case& c : cases) {
    ByteVec input = bytes("abc");
    const ByteVec noise = testing::random_bytes(c.distance - 3, 26, 17);
    for (const std::uint8_t b : noise) input.push_back(static_cast<std::uint8_t>('A' + b));
    input.insert(input.end(), {'a', 'b', 'c', '!', '!'});
    const auto packed = pack_bytekiller(input);
    ASSERT_TRUE(packed) << c.distance;
    EXPECT_EQ(be32_at(*packed, 12) >> 20, c.first_bits) << c.distance;
    EXPECT_EQ(text(depack_bytekiller_v20_unlimited(*packed)), text(PackResult<ByteVec>(input))) << c.distance;
  }
  // A 2-byte repeat is never a copy: "abab" is four literals, 37 bits.
  EXPECT_EQ(pack_bytekiller(bytes("abab"))->size(), 12u + 8u);
}

TEST(BytekillerEncode, RoundTrips) {
  ByteVec noise;
  std::uint32_t seed = 7;
  for (int i = 0; i < 5000; ++i) {
    seed = seed * 1103515245u + 12345u;
    noise.push_back(static_cast<std::uint8_t>(seed >> 16));
  }
  ByteVec far = noise;
  far.resize(4200);
  far.insert(far.end(), noise.begin(), noise.begin() + 300);  // a repeat 4200 bytes back: too far
  ByteVec near3 = bytes("abc");
  near3.insert(near3.end(), noise.begin(), noise.begin() + 497);
  near3.insert(near3.end(), {'a', 'b', 'c', '!', '!'});
  ByteVec long_run(600, 0);
  for (std::size_t i = 300; i < 600; ++i) long_run[i] = static_cast<std::uint8_t>(i);
  struct Case {
    std::string_view name;
    ByteVec input;
  };
  const Case cases[] = {
      {"one byte", bytes("Z")},         {"two-byte repeats only", bytes("abab")},
      {"noise", noise},                 {"repeat beyond the window", far},
      {"3-byte repeat 500 back", near3}, {"264 and more literals", long_run},
      {"text", bytes("Bytekiller packs this text; Bytekiller packs this text again and again and again.")},
  };
  for (const Case& c : cases) {
    auto packed = pack_bytekiller(c.input);
    ASSERT_TRUE(packed) << c.name;
    auto out = depack_bytekiller_v30(*packed);
    ASSERT_TRUE(out) << c.name << ": " << out.error().debug();
    EXPECT_TRUE(*out == c.input) << c.name;
  }
}

TEST(BytekillerProgram, HistoricalLayouts) {
  const ByteVec box = bytekiller_container({0x3040}, 1);
  struct Case {
    std::string_view name;
    ByteVec input;
    bool v30;
    std::optional<std::uint64_t> start;
  };
  ByteVec last_in_file = historical_program(box, false);
  last_in_file.pop_back();
  ByteVec other_loader = historical_program(box, false);
  other_loader[42] = 0x4A;
  ByteVec untold_bytes = historical_program(box, false);
  std::fill(untold_bytes.begin() + 44, untold_bytes.begin() + 426, 0x5A);
  const Case cases[] = {
      {"2.0", historical_program(box, false), false, 426},
      {"2.0, the other loader bytes free", untold_bytes, false, 426},
      {"3.0", historical_program(box, true), true, 416},
      {"2.0 container last in the file", last_in_file, false, std::nullopt},
      {"2.0 without the second load", other_loader, false, std::nullopt},
      {"2.0 length field off by 4", historical_program(box, false, 20), false, std::nullopt},
      {"3.0 layout asked as 2.0", historical_program(box, true), false, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto span = c.v30 ? bytekiller_prg_find_payload_v30(c.input) : bytekiller_prg_find_payload_v20(c.input);
    EXPECT_EQ(span ? std::optional<std::uint64_t>(span->start) : std::nullopt, c.start) << c.name;
    const auto out = c.v30 ? depack_bytekiller_prg_v30(c.input) : depack_bytekiller_prg_v20(c.input);
    EXPECT_EQ(text(out), c.start ? "=41" : "UnknownFormat") << c.name;
  }
  // A checksum mismatch is reported at the checksum's file offset.
  const ByteVec bad = bytekiller_container({0x3040}, 1, 0x1234);
  EXPECT_EQ(text(depack_bytekiller_prg_v20(historical_program(bad, false))),
            "CorruptInput { offset: 434, detail: \"Bytekiller checksum mismatch\" }");
  EXPECT_EQ(text(depack_bytekiller_prg_v30(historical_program(bad, true))),
            "CorruptInput { offset: 424, detail: \"Bytekiller checksum mismatch\" }");
}

TEST(BytekillerFamily, DetectRules) {
  ByteVec weak(24, 0);
  put_be32(weak, 0, 12);
  put_be32(weak, 4, 1);
  const auto jpm = [](std::uint32_t total, std::uint32_t unpacked) {
    ByteVec b(20, 0);
    put_be32(b, 8, total);
    put_be32(b, 12, unpacked);
    std::copy_n("JPM!", 4, b.begin() + 16);
    return b;
  };
  ByteVec three(15, 0);
  put_be32(three, 0, 3);
  put_be32(three, 4, 1);
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string hits;
  };
  const Case cases[] = {
      // Twelve zero stream bytes: their XOR, 0, is the checksum word.
      {"24 bytes declaring 12 and 1", weak, "bytekiller@- 0 0"},
      {"the same with another checksum", [&] { ByteVec b = weak; put_be32(b, 8, 5); return b; }(), "bytekiller@- 0 1"},
      {"unpacked length 0", bytekiller_container({0x3040, 0, 0}, 0), ""},
      {"packed length 3", three, ""},
      {"one byte more than declared", [&] { ByteVec b = weak; b.push_back(0); return b; }(), ""},
      {"JPM! trailer", jpm(20, 5), "bytekiller@2_0r 0 0"},
      {"JPM! declaring 16 MiB", jpm(20, 0x1000000), "bytekiller@2_0r 0 0"},
      {"JPM! declaring 16 MiB + 1", jpm(20, 0x1000001), ""},
      {"JPM! with another total", jpm(21, 5), ""},
      {"2.0 program", historical_program(bytekiller_container({0x3040}, 1), false), "bytekiller@2_0 426 0"},
      {"3.0 program", historical_program(bytekiller_container({0x3040}, 1), true), "bytekiller@3_0 416 0"},
  };
  for (const Case& c : cases) EXPECT_EQ(hits_text(detect_bytekiller(c.input)), c.hits) << c.name;
}

TEST(BytekillerVersions, IdentifyAndDepack) {
  const ByteVec box = bytekiller_container({0x3040}, 1);
  struct Case {
    std::string_view format;
    ByteVec input;
    std::string expect;  // "packed unpacked header input version program" or the error
  };
  const Case cases[] = {
      {"bytekiller", box, "4 1 12 16 2_0 0"},
      {"bytekiller@3.0", box, "4 1 12 16 3_0 0"},
      {"bytekiller@2_0", historical_program(box, false), "4 1 438 443 2_0 1"},
      {"bytekiller@3_0", historical_program(box, true), "4 1 428 433 3_0 1"},
      // A 3.0 program read as 2.0 is data, whose second word is 0.
      {"bytekiller@2_0", historical_program(box, true),
       "CorruptInput { offset: 4, detail: \"Bytekiller unpacked length is 0\" }"},
      {"bytekiller@2_0", bytekiller_container({0x3040}, 0),
       "CorruptInput { offset: 4, detail: \"Bytekiller unpacked length is 0\" }"},
  };
  for (const Case& c : cases) {
    auto m = identify_with_format(c.format, c.input);
    const std::string got = m ? fmt::format("{} {} {} {} {} {:d}", *m->packed_len, *m->unpacked_len, *m->header_len,
                                            m->input_len, m->version, m->is_program)
                              : m.error().debug();
    EXPECT_EQ(got, c.expect) << c.format;
    auto out = unpack_with_format(c.input, c.format, UnpackSettings{});
    EXPECT_EQ(text(out), m ? "=41" : c.expect) << c.format;
  }
  // Both versions measure a program against the limit before decoding it.
  const ByteVec nine = bytekiller_container({0x3040}, 9);
  for (bool v30 : {false, true}) {
    auto out = unpack_with_format(historical_program(nine, v30), v30 ? "bytekiller@3_0" : "bytekiller@2_0",
                                  UnpackSettings{.max_output = 4});
    EXPECT_EQ(text(out), "OutputTooLarge { unpacked: 9, limit: 4 }") << v30;
  }
}

TEST(BytekillerVersions, PackRules) {
  const ByteVec data = bytes("Bytekiller packs this text, and this text packs again.");
  const BytekillerOptions prg{.mode = PackMode::prg};
  struct Case {
    std::string_view format;
    PackSettings settings;
    std::string expect;  // empty: a data container that unpacks to the input
  };
  const Case cases[] = {
      {"bytekiller@2_0", {}, ""},
      {"bytekiller@3_0", {.options = IceOptions{}}, ""},
      {"bytekiller@2_0", {.options = BytekillerOptions{.compression = BytekillerCompression::min}},
       "InvalidOptions { id: \"bytekiller\", detail: \"compression controls apply only to JPM 2.0r\" }"},
      {"bytekiller@3_0", {.options = prg},
       "InvalidOptions { id: \"bytekiller\", detail: \"PRG pack requires a GEMDOS executable input\" }"},
      {"bytekiller@2_0", {.optimal = true},
       "InvalidOptions { id: \"2_0\", detail: \"optimal parsing is not supported for this codec / mode\" }"},
      {"bytekiller@3_0", {.max_output = 99}, "OutputTooLarge { unpacked: 108, limit: 99 }"},
  };
  for (const Case& c : cases) {
    const auto r = testing::round_trip(c.format, data, data, c.settings);
    EXPECT_EQ(r.error, c.expect) << c.format;
    EXPECT_EQ(r.same, c.expect.empty()) << c.format;
  }
}

// A GEMDOS program of the given TEXT, relocation stream, BSS and absflag.
ByteVec bytekiller_program(ByteSpan text_seg, ByteSpan relocs, std::uint32_t bss = 0, std::uint16_t absflag = 0) {
  ByteVec out(28, 0);
  out[0] = 0x60;
  out[1] = 0x1A;
  put_be32(out, 2, static_cast<std::uint32_t>(text_seg.size()));
  put_be32(out, 10, bss);
  out[26] = static_cast<std::uint8_t>(absflag >> 8);
  out[27] = static_cast<std::uint8_t>(absflag);
  out.insert(out.end(), text_seg.begin(), text_seg.end());
  out.insert(out.end(), relocs.begin(), relocs.end());
  return out;
}

struct WrittenLoader {
  const char* name;
  LoaderFlavour loader;
  const char* version;
  std::uint64_t start;  // where the container begins
};
const WrittenLoader kWrittenLoaders[] = {
    {"historical 2.0", LoaderFlavour::historical, "2_0", 426},
    {"corrected 2.0", LoaderFlavour::corrected, "2_0", 464},
    {"historical 3.0", LoaderFlavour::historical, "3_0", 416},
    {"corrected 3.0", LoaderFlavour::corrected, "3_0", 454},
};

std::optional<BytekillerSpan> find_payload(ByteSpan input, std::string_view version) {
  return version == "3_0" ? bytekiller_prg_find_payload_v30(input) : bytekiller_prg_find_payload_v20(input);
}

PackResult<ByteVec> depack_program(ByteSpan input, std::string_view version) {
  return version == "3_0" ? depack_bytekiller_prg_v30(input) : depack_bytekiller_prg_v20(input);
}

// Every program of the emulator tests, packed with each loader that is
// written, through the version's pack operation: found again at its
// layout's offset, by detection as its own version, and unpacked to the
// program that was packed. The historical loaders leave the BSS as they
// find it and relocate at offset 0 even when there is nothing to relocate:
// the programs with a symbol table (which would lie in the BSS) or with an
// empty relocation table are refused for them.
TEST(BytekillerProgramPack, EmulatorTestProgramsRoundTrip) {
  VQ_REQUIRE_CORPUS();
  const auto programs = testing::hatari_test_programs();
  ASSERT_EQ(programs.size(), 18u);
  std::string refusals;
  for (const auto& p : programs) {
    for (const WrittenLoader& l : kWrittenLoaders) {
      const std::string what = p.name + ", " + l.name;
      auto v = lookup_packer_version(std::string("bytekiller@") + l.version);
      ASSERT_TRUE(v);
      const auto packed =
          v->version->pack(p.bytes, PackSettings{.options = BytekillerOptions{.mode = PackMode::prg, .loader = l.loader}});
      if (!packed && l.loader == LoaderFlavour::historical &&
          packed.error().message().ends_with("; the corrected loader (loader=corrected) runs it")) {
        refusals += what + ": " + packed.error().message() + "\n";
        continue;
      }
      ASSERT_TRUE(packed) << what << ": " << packed.error().debug();
      const auto span = find_payload(*packed, l.version);
      ASSERT_TRUE(span) << what;
      EXPECT_EQ(span->start, l.start) << what;
      EXPECT_EQ(hits_text(detect_bytekiller(*packed)), fmt::format("bytekiller@{} {} 0", l.version, l.start)) << what;
      EXPECT_EQ(text(depack_program(*packed, l.version)), text(PackResult<ByteVec>(p.bytes))) << what;
      EXPECT_EQ(text(unpack_with_format(*packed, std::nullopt, UnpackSettings{})), text(PackResult<ByteVec>(p.bytes)))
          << what;
    }
  }
  const std::string tail = "; the corrected loader (loader=corrected) runs it\n";
  EXPECT_EQ(refusals,
            "blitemu.ttp, historical 2.0: packing failed: the historical Bytekiller 2.0 loader fails on "
            "a program whose symbol table would be left in its BSS" +
                tail +
            "blitemu.ttp, historical 3.0: packing failed: the historical Bytekiller 3.0 loader fails on "
            "a program whose symbol table would be left in its BSS" +
                tail +
            "int_test.tos, historical 2.0: packing failed: the historical Bytekiller 2.0 loader fails on "
            "a program whose symbol table would be left in its BSS" +
                tail +
            "int_test.tos, historical 3.0: packing failed: the historical Bytekiller 3.0 loader fails on "
            "a program whose symbol table would be left in its BSS" +
                tail +
            "xbiostst.prg, historical 2.0: packing failed: the historical Bytekiller 2.0 loader fails on "
            "a program whose relocation table is empty" +
                tail +
            "xbiostst.prg, historical 3.0: packing failed: the historical Bytekiller 3.0 loader fails on "
            "a program whose relocation table is empty" +
                tail);
}

// The two layouts as written: the historical header keeps the input's
// lengths and is followed by exactly one 0 byte; the corrected header
// covers the file with TEXT, pads to even and reserves, as BSS, what the
// unpacked file or its image needs beyond TEXT.
TEST(BytekillerProgramPack, Layouts) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  const ByteVec zero_relocs(4, 0);
  struct Case {
    std::string_view name;
    ByteVec input;
    std::size_t loader;  // index in kWrittenLoaders
    std::uint32_t bss;   // the header's BSS as written (corrected only)
  };
  const ByteVec big_bss = bytekiller_program(ByteVec(64, 0x4E), zero_relocs, 100000);
  const ByteVec no_bss = bytekiller_program(ByteVec(64, 0x4E), zero_relocs);
  const auto n_of = [](const ByteVec& input) { return static_cast<std::uint32_t>(pack_bytekiller(input)->size()); };
  const Case cases[] = {
      {"MINIMAL.PRG, historical 2.0", minimal, 0, 0},
      {"MINIMAL.PRG, historical 3.0", minimal, 2, 0},
      // The image (64 + 100,000 bytes) is larger than the packed TEXT.
      {"large BSS, corrected 2.0", big_bss, 1, 100064 - (436 + n_of(big_bss) + 2)},
      {"large BSS, corrected 3.0", big_bss, 3, 100064 - (426 + n_of(big_bss) + 2)},
      // A small program: the loader's TEXT alone holds the file.
      {"small program, corrected 2.0", no_bss, 1, 0},
      {"small program, corrected 3.0", no_bss, 3, 0},
  };
  for (const Case& c : cases) {
    const WrittenLoader& l = kWrittenLoaders[c.loader];
    const auto packed = bytekiller_prg_repair(c.input, l.loader, l.version);
    ASSERT_TRUE(packed) << c.name << ": " << packed.error().debug();
    const std::uint32_t n = n_of(c.input);
    const std::size_t field = std::string_view(l.version) == "2_0" ? 10 : 22;
    EXPECT_EQ(be32_at(*packed, 28 + field), n) << c.name;
    EXPECT_EQ(text(PackResult<ByteVec>(ByteVec(packed->begin() + 26, packed->begin() + 28))), "=FFFF") << c.name;
    if (l.loader == LoaderFlavour::historical) {
      EXPECT_EQ(packed->size(), l.start + n + 1) << c.name;
      EXPECT_TRUE(std::equal(packed->begin() + 2, packed->begin() + 14, c.input.begin() + 2)) << c.name;
      EXPECT_TRUE(std::all_of(packed->begin() + 14, packed->begin() + 26, [](std::uint8_t b) { return b == 0; }))
          << c.name;
      EXPECT_EQ(packed->back(), 0) << c.name;
    } else {
      // A container is 12 bytes and whole longwords, so the length before
      // the padding is even and two 0 bytes follow.
      EXPECT_EQ(packed->size(), l.start + n + 2) << c.name;
      EXPECT_EQ(be32_at(*packed, 2), packed->size() - 28) << c.name;
      EXPECT_EQ(be32_at(*packed, 6), 0u) << c.name;
      EXPECT_EQ(be32_at(*packed, 10), c.bss) << c.name;
      EXPECT_EQ(text(PackResult<ByteVec>(ByteVec(packed->end() - 2, packed->end()))), "=0000") << c.name;
    }
  }
}

// The refusals of program packing, in the order they are met.
TEST(BytekillerProgramPack, Refusals) {
  const ByteVec code(32, 0x4E);
  ByteVec not_a_program(28, 0);
  for (std::size_t i = 0; i < 28; ++i) not_a_program[i] = static_cast<std::uint8_t>(0xA0 + i);
  ByteVec truncated = bytekiller_program(code, ByteVec(4, 0));
  truncated.resize(40);
  const ByteVec noise_program = bytekiller_program(testing::random_bytes(70000, 256, 3), ByteVec(4, 0));
  const std::string no_table =
      "PackFailed { detail: \"Bytekiller executable requires an explicit original relocation table\" }";
  const std::string in_place =
      "PackFailed { detail: \"Bytekiller executable's start does not shrink enough to be unpacked in place\" }";
  // Its start compresses, its end does not: its container passes 65,535
  // bytes, yet the loader keeps ahead of the stream.
  ByteVec big_text(4000, 0x4E);
  const ByteVec big_noise = testing::random_bytes(70000, 256, 9);
  big_text.insert(big_text.end(), big_noise.begin(), big_noise.end());
  const ByteVec big_program = bytekiller_program(big_text, ByteVec(4, 0));
  const std::string historical_limit =
      "PackFailed { detail: \"Bytekiller 2.0's historical loader declares its container length in 16 bits, so a "
      "larger container needs the corrected loader\" }";
  struct Case {
    std::string_view name;
    ByteVec input;
    LoaderFlavour loader;
    std::string_view version;
    std::string expect;  // empty: a program that unpacks to the input
  };
  const Case cases[] = {
      {"27 bytes, historical", ByteVec(27, 0), LoaderFlavour::historical, "2_0", "UnknownFormat"},
      {"27 bytes, historical 3.0", ByteVec(27, 0), LoaderFlavour::historical, "3_0", "UnknownFormat"},
      {"28 bytes of no program, historical", not_a_program, LoaderFlavour::historical, "2_0", ""},
      {"28 bytes of no program, historical 3.0", not_a_program, LoaderFlavour::historical, "3_0", ""},
      {"28 bytes of no program, corrected", not_a_program, LoaderFlavour::corrected, "2_0",
       "InvalidOptions { id: \"bytekiller\", detail: \"PRG pack requires a GEMDOS executable input\" }"},
      {"segments beyond the file", truncated, LoaderFlavour::corrected, "3_0",
       "PackFailed { detail: \"PRG truncated: payload shorter than header declared\" }"},
      {"no relocations: 00 00 00 00", bytekiller_program(code, ByteVec(4, 0)), LoaderFlavour::corrected, "2_0", ""},
      {"first offset and no 0 byte", bytekiller_program(code, from_hex("00000002 02 02")), LoaderFlavour::corrected,
       "2_0", no_table},
      {"three relocation bytes", bytekiller_program(code, from_hex("000000")), LoaderFlavour::corrected, "3_0",
       no_table},
      {"no relocation stream", bytekiller_program(code, {}), LoaderFlavour::corrected, "3_0", no_table},
      {"a 0 byte after the first offset", bytekiller_program(code, from_hex("00000002 02 00")),
       LoaderFlavour::corrected, "3_0", ""},
      {"an offset outside TEXT", bytekiller_program(code, from_hex("00000002 40 00")), LoaderFlavour::corrected, "2_0",
       "PackFailed { detail: \"relocation offset out of text+data bounds\" }"},
      {"absflag set: no relocation checks", bytekiller_program(code, from_hex("00000002"), 0, 1),
       LoaderFlavour::corrected, "2_0", ""},
      {"a container over 65,535 bytes, historical 2.0", noise_program, LoaderFlavour::historical, "2_0",
       historical_limit},
      {"the same, historical 3.0", noise_program, LoaderFlavour::historical, "3_0", ""},
      // Noise packs to more than it holds: decoded in place, the file's start
      // would overwrite the stream before it is read.
      {"the same, corrected 2.0", noise_program, LoaderFlavour::corrected, "2_0", in_place},
      {"the same, corrected 3.0", noise_program, LoaderFlavour::corrected, "3_0", in_place},
      {"a compressible program over 65,535 bytes, corrected 2.0", big_program, LoaderFlavour::corrected, "2_0", ""},
      {"the same, historical 2.0", big_program, LoaderFlavour::historical, "2_0", historical_limit},
      {"version 2.0r, historical", bytekiller_program(code, ByteVec(4, 0)), LoaderFlavour::historical, "2_0r",
       "PackFailed { detail: \"unsupported Bytekiller executable loader version\" }"},
      {"version 2.0r, corrected", bytekiller_program(code, ByteVec(4, 0)), LoaderFlavour::corrected, "2_0r",
       "PackFailed { detail: \"unsupported Bytekiller executable loader version\" }"},
  };
  for (const Case& c : cases) {
    const auto packed = bytekiller_prg_repair(c.input, c.loader, c.version);
    if (!c.expect.empty()) {
      EXPECT_EQ(text(packed), c.expect) << c.name;
      continue;
    }
    ASSERT_TRUE(packed) << c.name << ": " << packed.error().debug();
    EXPECT_EQ(text(depack_program(*packed, c.version)), text(PackResult<ByteVec>(c.input))) << c.name;
    if (c.input == not_a_program) {
      EXPECT_TRUE(std::equal(packed->begin() + 2, packed->begin() + 14, c.input.begin() + 2)) << c.name;
    }
  }
  EXPECT_EQ(text(pack_bytekiller_prg_v20_historical(not_a_program)), text(bytekiller_prg_repair(not_a_program, LoaderFlavour::historical, "2_0")));
  // Through the version, a program of the container's own size limit packs.
  const auto within =
      pack_bytekiller_prg_v20_historical(bytekiller_program(testing::random_bytes(60000, 256, 4), ByteVec(4, 0)));
  ASSERT_TRUE(within) << within.error().debug();
  EXPECT_LE(be32_at(*within, 38), 0xFFFFu);
}

// Recognition of packed programs made by the packers, and what a damaged
// one gives.
TEST(BytekillerProgramPack, RecognitionOfPackedPrograms) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  const auto pack = [&](std::size_t loader) {
    const WrittenLoader& l = kWrittenLoaders[loader];
    return *bytekiller_prg_repair(minimal, l.loader, l.version);
  };
  const auto changed = [](ByteVec b, std::size_t at, std::uint32_t v) {
    put_be32(b, at, v);
    return b;
  };
  const auto cut = [](ByteVec b, std::size_t bytes) {
    b.resize(b.size() - bytes);
    return b;
  };
  const ByteVec c20 = pack(1);
  const ByteVec c30 = pack(3);
  const ByteVec h20 = pack(0);
  const std::uint32_t n20 = be32_at(c20, 38);
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string_view version;
    std::string expect;  // the depack's outcome; "=" the program
  };
  const std::string ok = "=";
  const Case cases[] = {
      {"corrected 2.0", c20, "2_0", ok},
      {"corrected 2.0, container last in the file", cut(c20, 2), "2_0", "UnknownFormat"},
      {"corrected 3.0, container last in the file", cut(c30, 2), "3_0", "UnknownFormat"},
      {"historical 2.0, container last in the file", cut(h20, 1), "2_0", "UnknownFormat"},
      {"corrected 2.0, one padding byte left", cut(c20, 1), "2_0", ok},
      // The stream length the container declares is not n - 12.
      {"corrected 2.0, packed length n - 8", changed(c20, 464, n20 - 8), "2_0", "UnknownFormat"},
      {"corrected 2.0, length field n + 4", changed(c20, 38, n20 + 4), "2_0", "UnknownFormat"},
      // The loader fits, its container does not: no earlier revision and
      // no historical layout is taken instead.
      {"corrected 2.0, unpacked length 0", changed(c20, 468, 0), "2_0", "UnknownFormat"},
      {"corrected 3.0, unpacked length 0", changed(c30, 458, 0), "3_0", "UnknownFormat"},
      {"corrected 3.0 read as 2.0", c30, "2_0", "UnknownFormat"},
      {"corrected 3.0, checksum changed", changed(c30, 462, be32_at(c30, 462) ^ 1), "3_0",
       "CorruptInput { offset: 462, detail: \"Bytekiller checksum mismatch\" }"},
      {"historical 2.0, checksum changed", changed(h20, 434, be32_at(h20, 434) ^ 1), "2_0",
       "CorruptInput { offset: 434, detail: \"Bytekiller checksum mismatch\" }"},
  };
  for (const Case& c : cases) {
    const auto out = depack_program(c.input, c.version);
    EXPECT_EQ(text(out), c.expect == ok ? text(PackResult<ByteVec>(minimal)) : c.expect) << c.name;
    EXPECT_EQ(find_payload(c.input, c.version).has_value(), c.expect != "UnknownFormat") << c.name;
  }
}

// The version's depack without a caller's limit measures a program against
// the default one before decoding anything.
TEST(BytekillerProgramPack, DefaultLimitOnPrograms) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  for (const WrittenLoader& l : kWrittenLoaders) {
    ByteVec packed = *bytekiller_prg_repair(minimal, l.loader, l.version);
    put_be32(packed, l.start + 4, 0xFFFFFFFF);
    auto v = lookup_packer_version(std::string("bytekiller@") + l.version);
    ASSERT_TRUE(v);
    EXPECT_EQ(text(v->version->depack(packed)), "OutputTooLarge { unpacked: 4294967295, limit: 67108864 }") << l.name;
    EXPECT_EQ(text(v->version->depack_limited(packed, 0xFFFFFFFE)),
              "OutputTooLarge { unpacked: 4294967295, limit: 4294967294 }")
        << l.name;
  }
}

// How far the decoder's output stays above the stream longwords it has
// still to load: a compressible file never falls behind its stream, noise
// falls behind by its growth, so the loaders that decode in place refuse it.
TEST(BytekillerEncode, InPlaceMargin) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  struct Case {
    std::string_view name;
    ByteVec input;
    std::int64_t least;  // the margin is at least this
    std::int64_t most;   // and at most this
  };
  const Case cases[] = {
      {"one byte", bytes("A"), 0, 0},
      {"zeros", ByteVec(5000, 0), 0, 0},
      {"MINIMAL.PRG", minimal, -24, 0},
      // 10,000 literals need 80,000 bits and 38 run headers of 11: about
      // 52 bytes more than they hold.
      {"10,000 bytes of noise", testing::random_bytes(10000, 256, 2), -60, -45},
  };
  for (const Case& c : cases) {
    std::int64_t margin = 1;
    const auto packed = pack_bytekiller_measured(c.input, margin);
    ASSERT_TRUE(packed) << c.name;
    EXPECT_EQ(text(packed), text(pack_bytekiller(c.input))) << c.name;
    EXPECT_GE(margin, c.least) << c.name;
    EXPECT_LE(margin, c.most) << c.name;
  }
}

// Both lengths of the container are 32-bit fields: a larger input is
// refused before anything is read.
TEST(BytekillerEncode, InputBeyondTheLengthField) {
  const std::size_t len = 0x100000000ull;
  void* region = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (region == MAP_FAILED) GTEST_SKIP() << "cannot map 4 GiB of address space";
  const ByteSpan huge(static_cast<const std::uint8_t*>(region), len);
  EXPECT_EQ(text(pack_bytekiller(huge)), "PackFailed { detail: \"Bytekiller input exceeds its 32-bit length field\" }");
  ::munmap(region, len);
}

// A JPM container of the given words (the first word last) and trailer.
ByteVec jpm(const std::vector<std::uint16_t>& words, std::uint32_t unpacked, std::optional<std::uint32_t> total = {}) {
  ByteVec out;
  for (std::uint16_t w : words) {
    out.push_back(static_cast<std::uint8_t>(w >> 8));
    out.push_back(static_cast<std::uint8_t>(w));
  }
  out.resize(out.size() + 12);
  put_be32(out, out.size() - 12, total.value_or(static_cast<std::uint32_t>(out.size())));
  put_be32(out, out.size() - 8, unpacked);
  std::copy_n("JPM!", 4, out.end() - 4);
  return out;
}

// Hand-made JPM streams: bits come from the first word's lowest bit up to
// its marker, then from the word below it.
TEST(BytekillerJpm, HandMadeStreams) {
  struct Case {
    std::string_view name;
    ByteVec input;
    std::optional<std::uint64_t> limit;
    std::string expect;
  };
  // One literal 'A' (0x41): prefix 0 0, count 000, then 01000001, marker
  // above: read order 0,0,0,0,0,0,1,0,0,0,0,0,1.
  const std::uint16_t one_a = 0b1'1000001000000;
  // Literal 'B', then a copy of 2 from distance 1: 'B' 'B' 'B'. Read order:
  // 00 000 01000010 | 01 00000001, 23 bits: 13 in the first word, 10 below.
  const std::uint16_t b_first = 0b1'0100001000000;
  const std::uint16_t b_below = 0b1000000010;
  const Case cases[] = {
      {"one literal in the first word", jpm({one_a}, 1), std::nullopt, "=41"},
      {"a copy from the word below", jpm({b_below, b_first}, 3), std::nullopt, "=424242"},
      {"limit equal to the length", jpm({one_a}, 1), 1, "=41"},
      {"limit one below", jpm({one_a}, 1), 0, "OutputTooLarge { unpacked: 1, limit: 0 }"},
      {"stream runs out", jpm({one_a}, 2), std::nullopt,
       "CorruptInput { offset: 0, detail: \"Byte Killer v2.0r stream underran the container\" }"},
      // Copy of 2 at distance 5 into a 2-byte output: the source is outside.
      {"source beyond the output", jpm({0b1'0000010110}, 2), std::nullopt,
       "CorruptInput { offset: 1, detail: \"Byte Killer v2.0r match source out of bounds\" }"},
      // Copy of 2 at distance 0 stores the zeros the output starts with.
      {"distance 0", jpm({0b1'0000000010}, 2), std::nullopt, "=0000"},
      {"copy longer than the room", jpm({b_below, b_first}, 2), std::nullopt,
       "CorruptInput { offset: 0, detail: \"Byte Killer v2.0r literal run overran the output\" }"},
      {"unpacked length 0", jpm({one_a}, 0), std::nullopt, "UnknownFormat"},
      {"unpacked 16 MiB + 1", jpm({one_a}, 0x1000001), std::nullopt, "UnknownFormat"},
      {"another total", jpm({one_a}, 1, 15), std::nullopt, "UnknownFormat"},
      {"a byte after the trailer", [&] { ByteVec b = jpm({one_a}, 1); b.push_back(0); return b; }(), std::nullopt,
       "UnknownFormat"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(depack_bytekiller_v20r(c.input, c.limit)), c.expect) << c.name;
  EXPECT_EQ(bytekiller_v20r_trailer_unpacked_len(jpm({one_a}, 0x1000000)), 0x1000000u);
  EXPECT_EQ(bytekiller_v20r_trailer_unpacked_len(jpm({one_a}, 0)), std::nullopt);
}

TEST(BytekillerJpm, Packs) {
  ByteVec no_pairs;  // 265 bytes in which no two-byte pair repeats
  for (int i = 0; no_pairs.size() < 265; ++i) no_pairs.push_back(static_cast<std::uint8_t>(i * 7 % 256 ^ (i >> 8)));
  ByteVec noise;
  std::uint32_t seed = 9;
  for (int i = 0; i < 12000; ++i) {
    seed = seed * 1103515245u + 12345u;
    noise.push_back(static_cast<std::uint8_t>(seed >> 16 & 7));
  }
  struct Case {
    std::string_view name;
    ByteVec input;
    BytekillerCompression compression;
    std::string packed;  // the whole container where the row shows it
    std::size_t size = 0;  // its length where the row shows that
  };
  const Case cases[] = {
      // The marker and 13 bits: 8 literal bits, the count 000 and 0 0.
      {"one byte", bytes("A"), BytekillerCompression::max, "=3040 0000000E 00000001 4A504D21"},
      // Copies of 256 and 42 bytes at distance 1 (24 bits each), then the
      // last two bytes as a run (21 bits): five words and the trailer.
      {"300 equal bytes", ByteVec(300, 7), BytekillerCompression::max, "", 22},
      {"264 then one more literal", no_pairs, BytekillerCompression::min, ""},
      {"noise, max", noise, BytekillerCompression::max, ""},
      {"noise, test", noise, BytekillerCompression::test, ""},
  };
  for (const Case& c : cases) {
    auto box = pack_bytekiller_v20r(c.input, c.compression);
    ASSERT_TRUE(box) << c.name << ": " << box.error().debug();
    if (!c.packed.empty()) {
      EXPECT_EQ(text(box), [&] {
        std::string hex = c.packed;
        hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
        return hex;
      }()) << c.name;
    }
    if (c.size != 0) {
      EXPECT_EQ(box->size(), c.size) << c.name;
    }
    auto out = depack_bytekiller_v20r(*box, std::nullopt);
    ASSERT_TRUE(out) << c.name << ": " << out.error().debug();
    EXPECT_TRUE(*out == c.input) << c.name;
    EXPECT_EQ(hits_text(detect_bytekiller(*box)), "bytekiller@2_0r 0 0") << c.name;
  }
  EXPECT_EQ(text(pack_bytekiller_v20r({}, BytekillerCompression::max)),
            "PackFailed { detail: \"Byte Killer v2.0r requires 1..=16777216 input bytes\" }");
  // A block repeated 1800 bytes on is a copy under max (8192 bytes ahead),
  // out of reach under test (1024).
  ByteVec far;
  for (int i = 0; i < 2100; ++i) {
    seed = seed * 1103515245u + 12345u;
    far.push_back(static_cast<std::uint8_t>(seed >> 16));
  }
  std::copy_n(far.begin(), 300, far.begin() + 1800);
  const auto wide = pack_bytekiller_v20r(far, BytekillerCompression::max);
  const auto narrow = pack_bytekiller_v20r(far, BytekillerCompression::test);
  ASSERT_TRUE(wide && narrow);
  EXPECT_LT(wide->size() + 250, narrow->size());
  EXPECT_TRUE(*depack_bytekiller_v20r(*wide, std::nullopt) == far);
  EXPECT_EQ(text(pack_bytekiller_v20r_default(noise)), text(pack_bytekiller_v20r(noise, BytekillerCompression::max)));
}

// The indexed search finds the candidates that the format's scan visits,
// in its order, so both write the same container at every setting.
TEST(BytekillerJpm, IndexedSearchAgreesWithTheScan) {
  ByteVec periods;
  for (int run = 1; run < 80; ++run) {
    periods.insert(periods.end(), static_cast<std::size_t>(run * 5), static_cast<std::uint8_t>(run % 3));
  }
  ByteVec far = testing::random_bytes(9000, 256, 21);
  std::copy_n(far.begin() + 10, 600, far.begin() + 8300);  // a repeat just under the widest window
  struct Case {
    std::string_view name;
    ByteVec input;
  };
  std::vector<Case> cases = {
      {"one byte", bytes("A")},
      {"two bytes", bytes("AA")},
      {"zeros", ByteVec(20000, 0)},
      {"two symbols", testing::random_bytes(12000, 2, 5)},
      {"four symbols", testing::random_bytes(12000, 4, 6)},
      {"mutated copies", testing::mutated_copies(15000)},
      {"runs of growing length", periods},
      {"a repeat 8290 bytes on", far},
      {"text", bytes("Byte Killer packs the JPM way, and the JPM way packs Byte Killer; the JPM way.")},
  };
  if (auto corpus = vq::testing::read_file(vq::testing::corpus_dir() / "packed" / "test_C1.raw")) {
    cases.push_back({"test_C1.raw, its first 20,000 bytes", ByteVec(corpus->begin(), corpus->begin() + 20000)});
  }
  for (const Case& c : cases) {
    for (const auto level : {BytekillerCompression::max, BytekillerCompression::min, BytekillerCompression::test}) {
      EXPECT_EQ(text(pack_bytekiller_v20r(c.input, level)), text(pack_bytekiller_v20r_reference(c.input, level)))
          << c.name << " " << static_cast<int>(level);
    }
  }
}

// The family's option rules as the versions see them, and what the 2.0r
// search setting changes.
TEST(BytekillerJpm, OptionsOfTheVersions) {
  struct Case {
    std::string_view version;
    std::vector<OptionEntry> entries;
    std::string expect;  // "mode loader compression" or the refusal
  };
  const auto refusal = [](std::string_view detail) {
    return PackError(InvalidOptions{"bytekiller", std::string(detail)}).debug();
  };
  const Case cases[] = {
      {"3_0", {{"mode", "exe"}, {"loader", "historical"}}, "prg historical -"},
      {"3_0", {{"loader", "historical"}}, refusal("loader is only valid for prg mode")},
      {"3_0", {{"loader", "historical"}, {"mode", "data"}}, refusal("loader is only valid for prg mode")},
      {"2_0", {{"mode", "prg"}, {"mode", "data"}}, "data corrected -"},
      {"2_0", {{"compression", "min"}}, refusal("unknown option key 'compression'")},
      {"2_0r", {{"compression", "min"}}, "data corrected min"},
      {"2_0r", {{"mode", "prg"}, {"loader", "corrected"}},
       refusal("loader selection applies only to 2.0/3.0 executable output")},
      {"2_0r", {{"compression", "MAX"}}, refusal("compression must be max, min or test")},
      {"2_0r", {}, "data corrected -"},
  };
  for (const Case& c : cases) {
    const auto r = parse_bytekiller_options_for_version(c.version, c.entries);
    const std::string got =
        r ? fmt::format("{} {} {}", r->mode == PackMode::prg ? "prg" : "data",
                        r->loader == LoaderFlavour::historical ? "historical" : "corrected",
                        !r->compression                                    ? "-"
                        : *r->compression == BytekillerCompression::min  ? "min"
                        : *r->compression == BytekillerCompression::test ? "test"
                                                                           : "max")
          : r.error().debug();
    EXPECT_EQ(got, c.expect) << c.version;
  }
  // No setting is the widest search; min is the 2,048-byte one.
  const PackerVersion* v = lookup_packer_version("bytekiller@2_0r")->version;
  ByteVec far = testing::random_bytes(3000, 256, 31);
  std::copy_n(far.begin(), 200, far.begin() + 1500);
  const auto min = parse_bytekiller_options_for_version("2_0r", std::vector<OptionEntry>{{"compression", "min"}});
  EXPECT_EQ(text(v->pack(far, PackSettings{})), text(pack_bytekiller_v20r(far, BytekillerCompression::max)));
  EXPECT_EQ(text(v->pack(far, PackSettings{.options = *min})), text(pack_bytekiller_v20r(far, BytekillerCompression::min)));
  EXPECT_NE(text(pack_bytekiller_v20r(far, BytekillerCompression::min)),
            text(pack_bytekiller_v20r(far, BytekillerCompression::test)));
  // The output limit is measured against max(100, twice the input).
  struct Limit {
    std::size_t input;
    std::uint64_t limit;
    std::string expect;
  };
  const Limit limits[] = {
      {10, 99, "OutputTooLarge { unpacked: 100, limit: 99 }"},
      {10, 100, ""},
      {60, 119, "OutputTooLarge { unpacked: 120, limit: 119 }"},
      {60, 120, ""},
  };
  for (const Limit& l : limits) {
    const ByteVec input(l.input, 'x');
    const auto r = v->pack_with_settings(input, PackSettings{.max_output = l.limit});
    EXPECT_EQ(r ? std::string() : r.error().debug(), l.expect) << l.input << " " << l.limit;
  }
}

TEST(BytekillerJpm, VersionOperations) {
  const ByteVec data = bytes("Byte Killer packs the JPM way, and the JPM way packs Byte Killer.");
  struct Case {
    std::string_view name;
    PackSettings settings;
    std::string expect;  // empty: a container that unpacks to the input
  };
  const Case cases[] = {
      {"no options", {}, ""},
      {"compression min", {.options = BytekillerOptions{.compression = BytekillerCompression::min}}, ""},
      {"optimal", {.optimal = true},
       "InvalidOptions { id: \"2_0r\", detail: \"optimal parsing is not supported for this codec / mode\" }"},
      {"limit 99", {.max_output = 99}, "OutputTooLarge { unpacked: 130, limit: 99 }"},
      {"program of a text", {.options = BytekillerOptions{.mode = PackMode::prg}},
       "InvalidOptions { id: \"bytekiller\", detail: \"PRG pack requires a GEMDOS executable input\" }"},
  };
  for (const Case& c : cases) {
    const auto r = testing::round_trip("bytekiller@jpm", data, data, c.settings);
    EXPECT_EQ(r.error, c.expect) << c.name;
    EXPECT_EQ(r.same, c.expect.empty()) << c.name;
  }
  const PackerVersion* v = lookup_packer_version("bytekiller@2.0r")->version;
  EXPECT_EQ(text(v->pack(data, PackSettings{.optimal = true})),
            "PackFailed { detail: \"Byte Killer v2.0r supports original file search controls; optimal parsing is "
            "unproved\" }");
  const ByteVec box = *pack_bytekiller_v20r(data, BytekillerCompression::max);
  auto m = v->identify(box);
  ASSERT_TRUE(m) << m.error().debug();
  EXPECT_EQ(fmt::format("{} {} {} {} {} {:d}", *m->packed_len, *m->unpacked_len, *m->header_len, m->input_len,
                        m->version, m->is_program),
            fmt::format("{} {} 12 {} 2_0r 0", box.size() - 12, data.size(), box.size()));
  EXPECT_EQ(text(v->depack_limited(box, data.size() - 1)),
            fmt::format("OutputTooLarge {{ unpacked: {}, limit: {} }}", data.size(), data.size() - 1));
  // Found by the chain from its trailer alone.
  EXPECT_EQ(text(unpack_with_format(box, std::nullopt, UnpackSettings{})), text(data));
  EXPECT_EQ(v->identify(data).error().debug(), "UnknownFormat");
}

// A 2.0r program laid out as the template says, around any inner file.
ByteVec jpm_program(ByteSpan inner) {
  ByteVec out = *bytekiller_v20r_prg_template();
  const ByteVec box = *pack_bytekiller_v20r(inner, BytekillerCompression::max);
  put_be32(out, 6, static_cast<std::uint32_t>(box.size()));
  put_be32(out, 10, static_cast<std::uint32_t>(inner.size() - box.size()));
  out.insert(out.end(), box.begin(), box.end());
  out.insert(out.end(), {0, 0, 0, 6});
  return out;
}

// The template: TEXT 364, DATA and BSS left to the packer, GEMDOS
// relocation on, and the loader's relocated longword at TEXT offset 6
// pointing at DATA.
TEST(BytekillerJpmProgram, Template) {
  const auto t = bytekiller_v20r_prg_template();
  ASSERT_TRUE(t) << t.error().debug();
  ASSERT_EQ(t->size(), 392u);
  EXPECT_EQ(text(PackResult<ByteVec>(ByteVec(t->begin(), t->begin() + 28))),
            "=601A0000016C00000000000000000000000000000000000000000000");
  EXPECT_EQ(be32_at(*t, 28 + 6), 364u);
}

// Programs the packer makes are recognised by their whole template, their
// DATA and BSS fields and the relocation longword behind the container;
// any change to those makes the file unrecognised, and the version then
// reads it as a data container, which it is not.
TEST(BytekillerJpmProgram, PackedProgramsAreRecognisedExactly) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  const auto packed = pack_bytekiller_prg_v20r(minimal, BytekillerCompression::max);
  ASSERT_TRUE(packed) << packed.error().debug();
  const std::uint64_t n = be32_at(*packed, 6);
  EXPECT_EQ(packed->size(), n + 396);
  EXPECT_EQ(be32_at(*packed, 10), minimal.size() - n);
  EXPECT_EQ(be32_at(*packed, packed->size() - 4), 6u);
  const PackerVersion* v = lookup_packer_version("bytekiller@2_0r")->version;
  auto m = v->identify(*packed);
  ASSERT_TRUE(m) << m.error().debug();
  EXPECT_EQ(fmt::format("{} {} {} {} {} {:d}", *m->packed_len, *m->unpacked_len, *m->header_len, m->input_len,
                        m->version, m->is_program),
            fmt::format("{} {} 392 {} 2_0r 1", n, minimal.size(), packed->size()));
  EXPECT_EQ(text(v->depack(*packed)), text(PackResult<ByteVec>(minimal)));
  EXPECT_EQ(text(unpack_with_format(*packed, std::nullopt, UnpackSettings{})), text(PackResult<ByteVec>(minimal)));
  EXPECT_EQ(hits_text(detect_bytekiller(*packed)), "bytekiller@2_0r 0 0");
  EXPECT_EQ(text(v->depack_limited(*packed, minimal.size() - 1)),
            fmt::format("OutputTooLarge {{ unpacked: {}, limit: {} }}", minimal.size(), minimal.size() - 1));

  const auto flipped = [&](std::size_t at) {
    ByteVec b = *packed;
    b[at] ^= 0x01;
    return b;
  };
  struct Case {
    std::string_view name;
    ByteVec input;
  };
  ByteVec appended = *packed;
  appended.push_back(0);
  const Case cases[] = {
      {"byte 14", flipped(14)},
      {"byte 27 (absflag)", flipped(27)},
      {"byte 34 (the relocated longword)", flipped(34)},
      {"byte 391", flipped(391)},
      {"DATA length", flipped(9)},
      {"BSS length", flipped(13)},
      {"the final 00000006", flipped(packed->size() - 1)},
      {"a byte appended", appended},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(bytekiller_v20r_prg_find_payload(c.input)) << c.name;
    EXPECT_EQ(text(v->depack(c.input)), "UnknownFormat") << c.name;
  }
  // Only bytes 0 to 13 are left to the file: TEXT's length is checked, the
  // rest of them is not compared.
  ByteVec header_free = *packed;
  header_free[2] = 0;
  EXPECT_TRUE(bytekiller_v20r_prg_find_payload(header_free));
  header_free[4] = 0;
  EXPECT_FALSE(bytekiller_v20r_prg_find_payload(header_free));
}

// What the 2.0r program packer refuses, in its order, and what the depack
// checks in the unpacked file.
TEST(BytekillerJpmProgram, PackAndDepackChecks) {
  const ByteVec code = testing::mutated_copies(2000);
  const ByteVec none(4, 0);
  const std::string refused =
      "PackFailed { detail: \"original JPM executable output requires nonempty relocatable text\" }";
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string expect;  // empty: packs and depacks to the input
  };
  const Case cases[] = {
      {"27 bytes", ByteVec(27, 0),
       "InvalidOptions { id: \"bytekiller\", detail: \"PRG pack requires a GEMDOS executable input\" }"},
      {"no program", ByteVec(64, 0x41),
       "InvalidOptions { id: \"bytekiller\", detail: \"PRG pack requires a GEMDOS executable input\" }"},
      {"segments beyond the file", [&] { ByteVec b = bytekiller_program(code, none); b.resize(100); return b; }(),
       "PackFailed { detail: \"PRG truncated: payload shorter than header declared\" }"},
      {"absflag set", bytekiller_program(code, none, 0, 1), refused},
      {"empty TEXT", bytekiller_program({}, none), refused},
      {"unterminated stream", bytekiller_program(code, from_hex("00000002 02 02")), refused},
      {"three relocation bytes", bytekiller_program(code, from_hex("000000")), refused},
      {"no relocations: first offset 0", bytekiller_program(code, none), ""},
      {"relocations with their 0 byte", bytekiller_program(code, from_hex("00000002 02 08 00")), ""},
      {"an offset outside TEXT and DATA", bytekiller_program(code, from_hex("00000002 FE FE FE FE FE FE FE FE FE 00")),
       "PackFailed { detail: \"relocation offset out of text+data bounds\" }"},
      {"noise does not shrink", bytekiller_program(testing::random_bytes(3000, 256, 8), none),
       "PackFailed { detail: \"original JPM executable stream exceeds its input\" }"},
  };
  for (const Case& c : cases) {
    const auto packed = pack_bytekiller_prg_v20r(c.input, BytekillerCompression::min);
    if (!c.expect.empty()) {
      EXPECT_EQ(text(packed), c.expect) << c.name;
      continue;
    }
    ASSERT_TRUE(packed) << c.name << ": " << packed.error().debug();
    EXPECT_EQ(text(depack_bytekiller_prg_v20r(*packed, std::nullopt)), text(PackResult<ByteVec>(c.input))) << c.name;
  }

  // Files the packer would refuse, laid out by hand: the depack reads them
  // and then checks the file it unpacked.
  const Case unpacked[] = {
      {"unterminated stream", bytekiller_program(code, from_hex("00000002 02 02")),
       "PackFailed { detail: \"original JPM executable requires a 0x00-terminated relocation table\" }"},
      {"absflag set and no stream", bytekiller_program(code, {}, 0, 1),
       "PackFailed { detail: \"original JPM executable requires a 0x00-terminated relocation table\" }"},
      {"absflag set: offsets not read",
       bytekiller_program(code, from_hex("00000002 FE FE FE FE FE FE FE FE FE 00"), 0, 1), ""},
      {"an offset outside TEXT and DATA", bytekiller_program(code, from_hex("00000002 FE FE FE FE FE FE FE FE FE 00")),
       "PackFailed { detail: \"relocation offset out of text+data bounds\" }"},
      {"no program inside", ByteVec(code.begin(), code.begin() + 1500), "UnknownFormat"},
  };
  for (const Case& c : unpacked) {
    const ByteVec prg = jpm_program(c.input);
    ASSERT_TRUE(bytekiller_v20r_prg_find_payload(prg)) << c.name;
    EXPECT_EQ(text(depack_bytekiller_prg_v20r(prg, std::nullopt)),
              c.expect.empty() ? text(PackResult<ByteVec>(c.input)) : c.expect)
        << c.name;
  }
  // Through the version, program mode of 2.0r runs this packer.
  const PackerVersion* v = lookup_packer_version("bytekiller@2_0r")->version;
  const ByteVec fine = bytekiller_program(code, none);
  const auto via_version = v->pack(fine, PackSettings{.options = BytekillerOptions{.mode = PackMode::prg}});
  ASSERT_TRUE(via_version) << via_version.error().debug();
  EXPECT_EQ(text(via_version), text(pack_bytekiller_prg_v20r(fine, BytekillerCompression::max)));
}

// Every program of the emulator tests as a 2.0r program at each search
// setting (all of them shrink): found by detection and unpacked by the chain
// that --unpack runs to the program that was packed.
TEST(BytekillerJpmProgram, EmulatorTestPrograms) {
  VQ_REQUIRE_CORPUS();
  const auto programs = testing::hatari_test_programs();
  ASSERT_EQ(programs.size(), 18u);
  for (const auto& p : programs) {
    for (const auto level : {BytekillerCompression::max, BytekillerCompression::min, BytekillerCompression::test}) {
      const auto packed = pack_bytekiller_prg_v20r(p.bytes, level);
      ASSERT_TRUE(packed) << p.name << " " << static_cast<int>(level) << ": " << packed.error().debug();
      EXPECT_EQ(hits_text(detect_bytekiller(*packed)), "bytekiller@2_0r 0 0") << p.name;
      EXPECT_EQ(text(unpack_with_format(*packed, std::nullopt, UnpackSettings{})), text(PackResult<ByteVec>(p.bytes)))
          << p.name;
    }
  }
}

// test_C1.raw, the corpus text, through every packer of the family: each
// container unpacks to it. The 2.0/3.0 packer writes no 2-byte copies, so
// its container is larger than the real 2.0 file's.
TEST(BytekillerVersions, CorpusTextRoundTrips) {
  VQ_LOAD_CORPUS(raw, "packed/test_C1.raw");
  VQ_LOAD_CORPUS(real, "packed/test_C1.byte_2.0");
  for (const auto c : {BytekillerCompression::max, BytekillerCompression::min, BytekillerCompression::test}) {
    const auto box = pack_bytekiller_v20r(raw, c);
    ASSERT_TRUE(box) << static_cast<int>(c);
    EXPECT_LT(box->size(), raw.size()) << static_cast<int>(c);
    EXPECT_TRUE(depack_bytekiller_v20r(*box, std::nullopt).value_or(ByteVec{}) == raw) << static_cast<int>(c);
  }
  const auto box = pack_bytekiller(raw);
  ASSERT_TRUE(box);
  EXPECT_GT(box->size(), real.size());
  EXPECT_LT(box->size(), raw.size());
  EXPECT_TRUE(depack_bytekiller_v20_unlimited(*box).value_or(ByteVec{}) == raw);
}

// The corpus's Bytekiller files are data containers of its text: 1.2 and
// 2.0 wrote one stream, 2.03 to 3.0b another; all read as the weak header
// hit of the default version and unpack to the text. The "bytepro" file
// carries the tag "data" after the stream: the same weak hit, and the same
// text; other bytes after the stream make no hit.
TEST(BytekillerVersions, CorpusFiles) {
  VQ_LOAD_CORPUS(raw, "packed/test_C1.raw");
  const std::string_view names[] = {"test_C1.byte_1.2", "test_C1.byte_1.2b", "test_C1.byte_2.0", "test_C1.byte_2.03",
                                    "test_C1.byte_2.05", "test_C1.byte_3.0", "test_C1.byte_3.0b"};
  std::size_t found = 0;
  for (std::string_view name : names) {
    VQ_LOAD_CORPUS(packed, std::string("packed/") + std::string(name));
    ++found;
    EXPECT_EQ(hits_text(detect_bytekiller(packed)), "bytekiller@- 0 0") << name;
    auto m = identify_with_format("bytekiller", packed);
    ASSERT_TRUE(m) << name;
    EXPECT_EQ(*m->unpacked_len, raw.size()) << name;
    for (std::string_view format : {"bytekiller@2_0", "bytekiller@3_0"}) {
      auto out = unpack_with_format(packed, format, UnpackSettings{});
      ASSERT_TRUE(out) << name << " " << format << ": " << out.error().debug();
      EXPECT_TRUE(*out == raw) << name << " " << format;
    }
    auto chained = unpack_with_format(packed, std::nullopt, UnpackSettings{});
    ASSERT_TRUE(chained) << name << ": " << chained.error().debug();
    EXPECT_TRUE(*chained == raw) << name;
  }
  // One flipped bit anywhere in a real stream is found by the sum first.
  {
    VQ_LOAD_CORPUS(packed, "packed/test_C1.byte_2.0");
    for (const std::size_t at : {std::size_t{12}, packed.size() / 2, packed.size() - 1}) {
      ByteVec flipped = packed;
      flipped[at] ^= 0x10;
      EXPECT_EQ(text(unpack_with_format(flipped, "bytekiller@2_0", UnpackSettings{})),
                "CorruptInput { offset: 8, detail: \"Bytekiller checksum mismatch\" }")
          << at;
    }
  }
  VQ_LOAD_CORPUS(pro, "packed/test_C1.bytepro_1.0");
  ++found;
  EXPECT_EQ(hits_text(detect_bytekiller(pro)), "bytekiller@- 0 0");
  // The chain that --unpack runs reaches it.
  const auto chained = unpack_with_format(pro, std::nullopt, UnpackSettings{});
  ASSERT_TRUE(chained) << chained.error().debug();
  EXPECT_TRUE(*chained == raw);
  ByteVec other_tag = pro;
  other_tag.back() = 'b';
  EXPECT_EQ(hits_text(detect_bytekiller(other_tag)), "");
  // Named, it is a container like the others: the tag is not read.
  for (std::string_view format : {"bytekiller@2_0", "bytekiller@3_0"}) {
    auto out = unpack_with_format(pro, format, UnpackSettings{});
    ASSERT_TRUE(out) << format << ": " << out.error().debug();
    EXPECT_TRUE(*out == raw) << format;
  }
  EXPECT_EQ(found, 8u);
}

// The real 2.0 container through both depack operations of the 2_0
// version: a limit equal to the text's length passes, one byte less stops
// at the declared length.
TEST(BytekillerVersions, CorpusFileUnderTheCallersLimit) {
  VQ_LOAD_CORPUS(raw, "packed/test_C1.raw");
  VQ_LOAD_CORPUS(packed, "packed/test_C1.byte_2.0");
  ASSERT_EQ(raw.size(), 152089u);
  auto v = lookup_packer_version("bytekiller@2_0");
  ASSERT_TRUE(v);
  for (const bool detected : {true, false}) {
    const auto run = [&](std::uint64_t limit) {
      const UnpackSettings settings{.max_output = limit};
      return detected ? v->version->depack_detected(packed, settings) : v->version->depack_explicit(packed, settings);
    };
    auto out = run(152089);
    ASSERT_TRUE(out) << detected << ": " << out.error().debug();
    EXPECT_TRUE(*out == raw) << detected;
    EXPECT_EQ(text(run(152088)), "OutputTooLarge { unpacked: 152089, limit: 152088 }") << detected;
  }
}

}  // namespace
}  // namespace vq::pack
