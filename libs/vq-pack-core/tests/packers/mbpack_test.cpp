// Medway Boys Packer: the backward item decoder and its checks, the encoder's
// tokens and its indexed search against the scan of every distance, round
// trips, the program form behind a loader-sized block and the version's
// operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vq/pack/packers/mbpack.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/registry.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

#include "tests/hatari_run.hpp"
#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

using testing::be32_at;
using testing::bytes;
using testing::meta_text;
using testing::random_bytes;
using testing::text;

void put_be32_back(ByteVec& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

// An item whose bits, in reading order, are `bits` ('0'/'1', spaces
// skipped): `first` of them in the trailer's first word, the rest 31 to a
// stream word; the check word is right unless `check_off` flips some of it.
ByteVec item(std::string_view bits, std::uint32_t unpacked, unsigned first, std::uint32_t check_off = 0) {
  std::string b;
  for (char c : bits) {
    if (c != ' ') b += c;
  }
  std::uint32_t x = first == 0 ? 1u : 1u << first;
  for (unsigned k = 0; k < first && k < b.size(); ++k) x |= std::uint32_t(b[k] == '1') << k;
  std::vector<std::uint32_t> words;
  for (std::size_t k = first; k < b.size(); k += 31) {
    std::uint32_t w = 0;
    for (std::size_t i = 0; i < 31 && k + i < b.size(); ++i) w |= std::uint32_t(b[k + i] == '1') << i;
    words.push_back(w);
  }
  std::uint32_t check = x ^ check_off;
  ByteVec out;
  for (auto w = words.rbegin(); w != words.rend(); ++w) {
    check ^= *w;
    put_be32_back(out, *w);
  }
  put_be32_back(out, x);
  put_be32_back(out, check);
  put_be32_back(out, unpacked);
  return out;
}

TEST(MbpackCodec, Decodes) {
  // 'A' is 0x41 and 'B' 0x42, most significant bit first.
  const std::string a = "01000001";
  const std::string b = "01000010";
  ByteVec top_bit = item("00 001" + a + b, 2, 13);
  top_bit[0] |= 0x80;  // the stream word's bit 31, and the check word's with it
  top_bit[top_bit.size() - 8] ^= 0x80;
  ByteVec garbage_front = item("00 000" + a, 1, 13);
  garbage_front.insert(garbage_front.begin(), {0xDE, 0xAD, 0xBE});
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string expect;
  };
  const Case cases[] = {
      {"twelve zero bytes", ByteVec(12, 0), "="},
      {"nothing declared, words differ", ::vq::testing::concat({{0, 0, 0, 5}, ByteVec(8, 0)}),
       "CorruptInput { offset: 4, detail: \"MBPACK checksum mismatch\" }"},
      {"literal run, made from the end", item("00 001" + a + b, 2, 13), "=4241"},
      {"run of the first word and a stream word", item("00 001" + a + b, 2, 5), "=4241"},
      {"first word without bits", item("00 001" + a + b, 2, 0), "=4241"},
      {"bit 31 of a word is not read", top_bit, "=4241"},
      {"bytes before the first word are never read", garbage_front, "=41"},
      {"two-byte match", item("00 000" + a + "01 000000001", 3, 31), "=414141"},
      {"three-byte match", item("00 001" + a + b + "100 0000000010", 5, 31), "=4142414241"},
      {"four-byte match", item("00 000" + a + "101 00000000001", 5, 31), "=4141414141"},
      {"long match of one byte", item("00 000" + a + "110 00000000 0000000000001", 2, 31), "=4141"},
      {"long literal run", item("111 00000000" + std::string(8, '0') + a + a + a + a + a + a + a + a, 9, 31),
       "=414141414141414100"},
      {"run longer than the space left", item("00 001" + a + b, 1, 31), "=41"},
      {"match longer than the space left", item("00 000" + a + "110 11111111 0000000000001", 3, 31), "=414141"},
      {"zero distance", item("00 000" + a + "01 000000000", 3, 31),
       "CorruptInput { offset: 0, detail: \"zero match distance\" }"},
      {"source past the output's end", item("00 000" + a + "01 000000010", 3, 31),
       "CorruptInput { offset: 0, detail: \"match lookahead out of bounds\" }"},
      {"stream ends before the output", item("00 000" + a, 3, 13),
       "CorruptInput { offset: 0, detail: \"unexpected end of bitstream\" }"},
      {"check word off", item("00 000" + a, 1, 13, 4), "CorruptInput { offset: 4, detail: \"MBPACK checksum mismatch\" }"},
      {"check of a word never loaded", ::vq::testing::concat({{0, 0, 0, 7}, item("00 000" + a, 1, 13)}), "=41"},
      {"11 bytes", ByteVec(11, 0), "HeaderTooShort { need: 12, got: 11 }"},
      {"declares 4 GiB - 1", ::vq::testing::concat({ByteVec(8, 0), {0xFF, 0xFF, 0xFF, 0xFF}}),
       "CorruptInput { offset: 0, detail: \"unexpected end of bitstream\" }"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(depack_mbpack(c.input, std::nullopt)), c.expect) << c.name;
  const ByteVec two = item("00 001" + a + b, 2, 13);
  EXPECT_EQ(text(depack_mbpack(two, 1)), "OutputTooLarge { unpacked: 2, limit: 1 }");
  EXPECT_EQ(text(depack_mbpack(two, 2)), "=4241");
  EXPECT_EQ(text(depack_mbpack_data(two)), "=4241");
  EXPECT_EQ(text(depack_mbpack_data(ByteVec(5, 0))), "HeaderTooShort { need: 12, got: 5 }");
  const auto v = lookup_packer_version("mbpack");
  ASSERT_TRUE(v);
  ByteVec huge = two;
  testing::put_be32(huge, huge.size() - 4, 0xFFFFFFFF);
  EXPECT_EQ(text(v->version->depack(huge)), "OutputTooLarge { unpacked: 4294967295, limit: 67108864 }");
  EXPECT_EQ(text(v->version->depack_limited(two, 1)), "OutputTooLarge { unpacked: 2, limit: 1 }");
}

// The tokens of an item as the decoder reads them: "R3" for a literal run of
// three, "M5@1500" for a match of five bytes from 1500 further on.
std::string tokens(const ByteVec& it) {
  std::uint32_t buffer = be32_at(it, it.size() - 12);
  std::size_t pos = it.size() - 12;
  bool ended = false;
  const auto bit = [&]() -> std::uint32_t {
    if (buffer >= 2) {
      const std::uint32_t r = buffer & 1u;
      buffer >>= 1;
      return r;
    }
    if (pos < 4) {
      ended = true;
      return 0;
    }
    pos -= 4;
    const std::uint32_t w = be32_at(it, pos);
    buffer = (w >> 1) | 0x40000000u;
    return w & 1u;
  };
  const auto field = [&](unsigned n) {
    std::uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i) v = v << 1 | bit();
    return v;
  };
  std::uint64_t left = be32_at(it, it.size() - 4);
  std::string out;
  while (left > 0 && !ended) {
    if (!out.empty()) out += ' ';
    const std::uint32_t code = field(2);
    std::uint64_t run = 0;
    std::uint32_t len = 0;
    std::uint32_t dist = 0;
    if (code == 0) {
      run = field(3) + 1u;
    } else if (code == 1) {
      len = 2;
      dist = field(9);
    } else {
      const std::uint32_t third = bit();
      if (code == 2) {
        len = 3 + third;
        dist = field(10 + third);
      } else if (third == 0) {
        len = field(8) + 1;
        dist = field(13);
      } else {
        run = field(8) + 9u;
      }
    }
    if (run > 0) {
      for (std::uint64_t i = 0; i < run; ++i) field(8);
      out += fmt::format("R{}", run);
      left -= std::min(left, run);
    } else {
      out += fmt::format("M{}@{}", len, dist);
      left -= std::min<std::uint64_t>(left, len);
    }
  }
  return ended ? out + " ?" : out;
}

// The parse as the format's rule states it: from the input's end, every
// distance 1 to 8191 in turn, the longest usable match, the nearest of
// equals; literals gathered into runs.
std::string reference_tokens(const ByteVec& in) {
  const std::size_t n = in.size();
  std::string out;
  std::size_t run = 0;
  const auto close = [&] {
    for (; run > 0;) {
      const std::size_t c = run < 9 ? run : std::min<std::size_t>(run, 264);
      if (!out.empty()) out += ' ';
      out += fmt::format("R{}", c);
      run -= c;
    }
  };
  for (std::size_t r = n; r > 0;) {
    std::size_t best = 0;
    std::size_t dist = 0;
    if (r < n) {
      for (std::size_t i = 1; i <= std::min<std::size_t>(n - r, 8191); ++i) {
        std::size_t j = 0;
        while (j < std::min<std::size_t>(r, 256) && in[r - 1 - j] == in[r - 1 - j + i]) ++j;
        const bool usable = j >= 5 || (j == 2 && i < 512) || (j == 3 && i < 1024) || (j == 4 && i < 2048);
        if (usable && j > best) {
          best = j;
          dist = i;
        }
      }
    }
    if (best == 0) {
      ++run;
      --r;
      continue;
    }
    close();
    if (!out.empty()) out += ' ';
    out += fmt::format("M{}@{}", best, dist);
    r -= best;
  }
  close();
  return out;
}

TEST(MbpackEncoder, WritesTheTokensTheRuleChooses) {
  // 270 bytes in which no two neighbours repeat: no match of two bytes.
  ByteVec distinct;
  for (int i = 0; i < 256; ++i) distinct.push_back(static_cast<std::uint8_t>(i));
  for (int i = 0; i <= 26; i += 2) distinct.push_back(static_cast<std::uint8_t>(i));
  const auto spaced = [](std::string_view seq) {
    ByteVec out = bytes(seq);
    for (std::size_t i = 0; i < 1500 - seq.size(); ++i) out.push_back(static_cast<std::uint8_t>(i % 64));
    for (char c : seq) out.push_back(static_cast<std::uint8_t>(c));
    return out;
  };
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string tail;
  };
  const Case cases[] = {
      {"one byte", ByteVec{0x5A}, "R1"},
      {"300 equal bytes", ByteVec(300, 3), "R1 M256@1 M43@1"},
      {"a run of 270 literals", distinct, "R264 R6"},
      {"equally long: the nearer one", bytes("ABCxABCyABC"), "R1 M3@4"},
      {"three bytes 1500 on are literals", spaced("XYZ"), "R3"},
      {"five bytes 1500 on are a match", spaced("VWXYZ"), "M5@1500"},
  };
  for (const Case& c : cases) {
    const auto packed = pack_mbpack(c.input);
    ASSERT_TRUE(packed) << c.name;
    const std::string all = tokens(*packed);
    EXPECT_TRUE(all.ends_with(c.tail)) << c.name << ": " << all;
    EXPECT_EQ(all, reference_tokens(c.input)) << c.name;
  }
  // One byte: thirteen bits, all in the first word; no stream word.
  EXPECT_EQ(text(pack_mbpack(ByteVec{0x5A})), "=00002B4000002B4000000001");
  EXPECT_EQ(text(pack_mbpack({})), "=000000000000000000000000");
}

// The indexed search gives the tokens of the scan of every distance.
TEST(MbpackEncoder, IndexedSearchMatchesTheScan) {
  ByteVec runs;
  for (int i = 0; i < 40; ++i) runs.insert(runs.end(), static_cast<std::size_t>(i * 37 % 300), static_cast<std::uint8_t>(i % 3));
  const ByteVec inputs[] = {random_bytes(5000, 2, 1), random_bytes(5000, 5, 2), random_bytes(3000, 256, 3),
                            testing::mutated_copies(9000), runs};
  for (const ByteVec& in : inputs) {
    const auto packed = pack_mbpack(in);
    ASSERT_TRUE(packed);
    EXPECT_EQ(tokens(*packed), reference_tokens(in)) << in.size();
  }
}

TEST(MbpackEncoder, RoundTrips) {
  VQ_LOAD_CORPUS(text_c1, "packed/test_C1.raw");
  const ByteVec inputs[] = {text_c1, ByteVec(70000, 0), random_bytes(20000, 256, 4), ByteVec{0x41}, ByteVec{}};
  for (const ByteVec& in : inputs) {
    const auto packed = pack_mbpack(in);
    ASSERT_TRUE(packed) << in.size();
    EXPECT_EQ(packed->size() % 4, 0u) << in.size();
    const auto back = depack_mbpack(*packed, std::nullopt);
    ASSERT_TRUE(back) << in.size() << ": " << back.error().debug();
    EXPECT_TRUE(*back == in) << in.size();
    const auto r = testing::round_trip("mbpack", in, in);
    EXPECT_EQ(r.error, "") << in.size();
    EXPECT_TRUE(r.same) << in.size();
  }
}

// A program in the packed form around `payload`: a loader-sized block of the
// test's own that starts with the loader's first code bytes, the footprint
// longword, the item (padded to even), an empty relocation stream.
ByteVec packed_program(const ByteVec& payload) {
  ByteVec p = testing::loader_sized_block(472);
  const ByteVec start = {0x26, 0x6F, 0x00, 0x04, 0x24, 0x6B, 0x00, 0x08,
                         0x45, 0xEA, 0xFF, 0xE4, 0x22, 0x3A, 0x01, 0xAA};
  std::copy(start.begin(), start.end(), p.begin() + 28);
  testing::put_be32(p, 2, 444);
  testing::put_be32(p, 6, static_cast<std::uint32_t>(payload.size()));
  testing::put_be32(p, 468, 0x1000);
  p.insert(p.end(), payload.begin(), payload.end());
  p.insert(p.end(), 4, 0);
  return p;
}

TEST(MbpackPrograms, FormIdentifyAndDepack) {
  const ByteVec inner = minimal_prg(200);
  const auto inner_item = pack_mbpack(inner);
  ASSERT_TRUE(inner_item);
  const ByteVec prg = packed_program(*inner_item);
  const std::string packed = std::to_string(inner_item->size() - 12);
  const auto with_unpacked = [&](std::uint32_t u) {
    ByteVec p = prg;
    testing::put_be32(p, 472 + inner_item->size() - 4, u);
    return p;
  };
  ByteVec other_loader = prg;
  other_loader[40] ^= 1;
  ByteVec short_data = prg;
  testing::put_be32(short_data, 6, 11);
  ByteVec past_end = prg;
  testing::put_be32(past_end, 6, static_cast<std::uint32_t>(prg.size()));
  ByteVec small = packed_program(ByteVec(12, 0));
  small.resize(483);
  struct Case {
    std::string_view name;
    ByteVec input;
    bool program;
    std::string identify;
  };
  const std::string plain = "1.0 packed ";
  const Case cases[] = {
      {"program", prg, true, "1_0 packed " + packed + " unpacked 200 header 484 prg"},
      {"unpacked 0", with_unpacked(0), false, plain + std::to_string(prg.size() - 12) + " unpacked 0 header 12"},
      {"unpacked 16 MiB", with_unpacked(16u << 20), true, "1_0 packed " + packed + " unpacked 16777216 header 484 prg"},
      {"unpacked over 16 MiB", with_unpacked((16u << 20) + 1), false,
       plain + std::to_string(prg.size() - 12) + " unpacked 0 header 12"},
      {"other loader", other_loader, false, plain + std::to_string(prg.size() - 12) + " unpacked 0 header 12"},
      {"data under 12 bytes", short_data, false, plain + std::to_string(prg.size() - 12) + " unpacked 0 header 12"},
      {"data past the file", past_end, false, plain + std::to_string(prg.size() - 12) + " unpacked 0 header 12"},
      {"483 bytes", small, false, "1.0 packed 471 unpacked 0 header 12"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_mbpack_prg(c.input), c.program) << c.name;
    // A program is a firm hit at its stream; anything else is at most the
    // raw form's tentative guess.
    const auto hits = detect_mbpack(c.input);
    ASSERT_LE(hits.size(), 1u) << c.name;
    EXPECT_EQ(!hits.empty() && hits[0].strength == 0, c.program) << c.name;
    if (c.program) {
      EXPECT_EQ(hits[0].detail, 472u) << c.name;
    }
    EXPECT_EQ(meta_text(identify_with_format("mbpack", c.input)), c.identify) << c.name;
    EXPECT_EQ(identify_mbpack_prg(c.input, "x").has_value(), c.program) << c.name;
    if (!c.program) {
      EXPECT_EQ(text(depack_mbpack_prg(c.input)), "UnknownFormat") << c.name;
    }
  }
  EXPECT_EQ(identify_mbpack_prg(prg, "mb")->version, "mb");
  EXPECT_EQ(text(depack_mbpack_prg(prg)), text(inner));
  EXPECT_EQ(text(unpack_with_format(prg, "mbpack", UnpackSettings{})), text(inner));
  EXPECT_EQ(text(unpack_with_format(prg, std::nullopt, UnpackSettings{})), text(inner));
  // The caller's limit holds for a program as for plain data.
  const auto v = lookup_packer_version("mbpack");
  ASSERT_TRUE(v);
  EXPECT_EQ(text(v->version->depack_limited(prg, 199)), "OutputTooLarge { unpacked: 200, limit: 199 }");
  EXPECT_EQ(text(v->version->depack_limited(prg, 200)), text(inner));
  EXPECT_EQ(text(v->version->depack(prg)), text(inner));
}

// The program test compares the 16 bytes the family's loader begins with
// (the fixture writes 26 6F 00 04 24 6B 00 08 45 EA FF E4 22 3A 01 AA),
// each of them.
TEST(MbpackPrograms, LoaderBytes) {
  const ByteVec prg = packed_program(*pack_mbpack(minimal_prg(64)));
  ASSERT_TRUE(is_mbpack_prg(prg));
  for (std::size_t at = 28; at < 44; ++at) {
    for (const std::uint8_t flip : {std::uint8_t{0x01}, std::uint8_t{0x80}}) {
      ByteVec changed = prg;
      changed[at] ^= flip;
      EXPECT_FALSE(is_mbpack_prg(changed)) << at << " " << int{flip};
    }
  }
  // The bytes around them are the loader's business, not the test's.
  for (const std::size_t at : {std::size_t{27}, std::size_t{44}}) {
    ByteVec changed = prg;
    changed[at] ^= 0xFF;
    EXPECT_TRUE(is_mbpack_prg(changed)) << at;
  }
}

TEST(MbpackPrograms, PackAndSettings) {
  const ByteVec inner = minimal_prg(200);
  const PackSettings prg_mode{std::nullopt, MbpackOptions{PackMode::prg}, false};
  const auto packed_prg = pack_mbpack_prg(inner);
  ASSERT_TRUE(packed_prg) << packed_prg.error().debug();
  const auto item = pack_mbpack(inner);
  ASSERT_TRUE(item);
  EXPECT_EQ(packed_prg->size(), 472 + item->size() + 4);
  EXPECT_EQ(be32_at(*packed_prg, 2), 444u);
  EXPECT_EQ(be32_at(*packed_prg, 6), item->size());
  EXPECT_EQ(be32_at(*packed_prg, 468), *prg_load_footprint(inner));
  EXPECT_TRUE(std::equal(item->begin(), item->end(), packed_prg->begin() + 472));
  EXPECT_TRUE(is_mbpack_prg(*packed_prg));
  EXPECT_EQ(text(depack_mbpack_prg(*packed_prg)), text(inner));
  EXPECT_EQ(text(pack_with_format("mbpack", inner, prg_mode)), text(packed_prg));
  const auto r = testing::round_trip("mbpack", inner, inner, prg_mode);
  EXPECT_TRUE(r.error.empty() && r.same) << r.error;
  ByteVec odd_bss = inner;
  testing::put_be32(odd_bss, 10, 5);
  const auto odd = pack_mbpack_prg(odd_bss);
  ASSERT_TRUE(odd) << odd.error().debug();
  EXPECT_EQ(be32_at(*odd, 468), odd_bss.size() + 6);
  EXPECT_EQ(text(pack_mbpack_prg(ByteVec(40, 0))),
            "InvalidOptions { id: \"mbpack\", detail: \"PRG pack requires a GEMDOS executable input\" }");
  const auto v = lookup_packer_version("mbpack");
  ASSERT_TRUE(v);
  EXPECT_EQ(text(v->version->pack_with_settings(ByteVec(10, 1), PackSettings{99, MbpackOptions{}, false})),
            "OutputTooLarge { unpacked: 100, limit: 99 }");
  EXPECT_EQ(text(v->version->pack_with_settings(ByteVec(60, 1), PackSettings{119, MbpackOptions{}, false})),
            "OutputTooLarge { unpacked: 120, limit: 119 }");
  EXPECT_EQ(text(v->version->pack_with_settings(ByteVec(10, 1), PackSettings{std::nullopt, MbpackOptions{}, true})),
            "InvalidOptions { id: \"1_0\", detail: \"optimal parsing is not supported for this codec / mode\" }");
  const auto data = v->version->pack_with_settings(ByteVec(60, 1), PackSettings{120, MbpackOptions{}, false});
  ASSERT_TRUE(data);
  EXPECT_EQ(text(depack_mbpack(*data, std::nullopt)), text(ByteVec(60, 1)));
}

// No file of the corpus is taken for a packed program (a raw guess is
// tentative and left to the unpack chain).
TEST(MbpackPrograms, NoFalseHitOnTheCorpus) {
  VQ_REQUIRE_CORPUS();
  std::size_t files = 0;
  const auto root = ::vq::testing::corpus_dir();
  ASSERT_TRUE(std::filesystem::is_directory(root));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const auto input = ::vq::testing::read_file(entry.path());
    ASSERT_TRUE(input) << entry.path();
    ++files;
    for (const DetectHit& h : detect_mbpack(*input)) EXPECT_EQ(h.strength, 2u) << entry.path();
  }
  EXPECT_GE(files, 70u);
}

// The stub is the loader's source assembled; its code starts with the
// recognised bytes, whose fourth instruction reads the footprint at 468
// relative to the PC.
TEST(MbpackLoader, StoredTemplateIsItsSourceAssembled) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objdump");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  using ::vq::testing::shell_quote;
  const auto dir = ::vq::testing::source_dir() / "libs/vq-pack-core/src/packers/mbpack/loaders";
  const auto assembled = hatari_testing::assemble_loader_source(scratch, dir / "mbpack.s");
  const auto obj = scratch / "mbpack.o";
  ASSERT_TRUE(assembled);
  EXPECT_EQ(assembled->size(), 472u);
  const auto stub = mbpack_prg_stub();
  ASSERT_TRUE(stub) << stub.error().debug();
  EXPECT_EQ(text(PackResult<ByteVec>(*assembled)), text(PackResult<ByteVec>(*stub)))
      << "run scripts/build-loaders after changing the source";
  EXPECT_EQ(text(PackResult<ByteVec>(ByteVec(stub->begin() + 28, stub->begin() + 44))),
            "=266F0004246B000845EAFFE4223A01AA");
  EXPECT_EQ(be32_at(*stub, 2), 444u);
  EXPECT_EQ(be32_at(*stub, 468), 0u);
  const auto dump = ::vq::testing::shell_output("m68k-linux-gnu-objdump -d " + shell_quote(obj.string()));
  ASSERT_TRUE(dump);
  const std::string listing(dump->begin(), dump->end());
  EXPECT_NE(listing.find("28:\t223a 01aa      \tmovel %pc@(1d4 <footprint>),%d1"), std::string::npos) << listing;
}

// MINIMAL.PRG writes "success" to MIDI and copies TEXT to the printer and
// the serial port; GEMDOS.PRG's outputs and files are compared with its own
// run; the check program finds its BSS cleared and, relocated, its DATA
// pointer moved. A footprint too large for the machine, an item declaring
// more than the footprint, a stream that ends before the output is whole
// and a DATA segment shorter than the trailer must not run the program.
TEST(MbpackLoaderRun, PackedProgramsRunLikeTheirOriginals) {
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
  add("MINIMAL.PRG", pack_mbpack_prg(minimal));
  add("GEMDOS.PRG", pack_mbpack_prg(gemdos));
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  add("check without relocations", pack_mbpack_prg(hatari_testing::hatari_check_program(scratch, false)));
  add("check with an odd relocation stream", pack_mbpack_prg(hatari_testing::hatari_check_program(scratch, true)));
  const auto base = pack_mbpack_prg(minimal);
  ASSERT_TRUE(base);
  const std::size_t trailer = 472 + be32_at(*base, 6) - 12;
  ByteVec huge = *base;
  testing::put_be32(huge, 468, 16u << 20);
  add("footprint too large", huge);
  ByteVec longer = *base;
  testing::put_be32(longer, trailer + 8, be32_at(longer, 468) + 2);
  add("item longer than the footprint", longer);
  ByteVec early = *base;
  testing::put_be32(early, 468, be32_at(early, 468) + 4096);
  testing::put_be32(early, trailer + 8, be32_at(early, trailer + 8) + 4096);
  add("stream ends early", early);
  ByteVec short_data = *base;
  testing::put_be32(short_data, 6, 8);
  add("data shorter than the trailer", short_data);
  hatari_testing::expect_group_outcomes(runs, hatari_testing::hatari_run_all(runs));
}

}  // namespace
}  // namespace vq::pack
