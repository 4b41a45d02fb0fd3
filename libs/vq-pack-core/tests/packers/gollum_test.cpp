// Gollum: the container and its token stream, the decoder's failures and
// bounds, the greedy parse against the plain window walk it shortcuts, the
// writer of runs and tokens, the packed program and its loader (its stored
// image is its source assembled; programs packed around it run under Hatari
// as their originals do), and the two version units behind the registry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "vq/pack/packers/gollum.hpp"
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
using testing::be32_at;
using testing::bytes;
using testing::from_hex;
using testing::text;

std::string err(const PackResult<ByteVec>& r) { return r ? text(r) : r.error().debug(); }
std::string corrupt_text(std::uint64_t at, std::string_view what) {
  return PackError(CorruptInput{at, std::string(what)}).debug();
}

// A container around `stream` declaring `unpacked` bytes, under `magic`.
ByteVec gollum_container(std::uint32_t unpacked, const ByteVec& stream, std::string_view magic = "GOLM") {
  ByteVec c(magic.begin(), magic.end());
  c.resize(16, 0);
  testing::put_be32(c, 4, unpacked);
  testing::put_be32(c, 8, static_cast<std::uint32_t>(stream.size()));
  c.insert(c.end(), stream.begin(), stream.end());
  return c;
}

ByteVec cat(std::initializer_list<ByteVec> parts) {
  ByteVec out;
  for (const ByteVec& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const std::string_view kAltMagic{"\xA0\x00\xA0\x0A", 4};

TEST(GollumDecode, Tokens) {
  const ByteVec run255 = testing::random_bytes(255, 256, 3);
  const struct {
    std::string_view name;
    ByteVec input;
    ByteVec expected;
  } cases[] = {
      {"an empty stream of an empty file", gollum_container(0, from_hex("000000")), {}},
      {"the other magic", gollum_container(4, from_hex("04 41424344 0000"), kAltMagic), bytes("ABCD")},
      {"a short match", gollum_container(8, from_hex("04 41424344 0080 00 0000")), bytes("ABCDABCD")},
      {"0x8001 and length byte 0: 4 bytes from 1 back", gollum_container(5, from_hex("01 41 8001 00")), bytes("AAAAA")},
      {"the longest short match", gollum_container(37, from_hex("02 4142 003F")), cat({bytes("AB"), ByteVec(35, 'B')})},
      {"the longest long match", gollum_container(260, from_hex("01 5A 8001 FF")), ByteVec(260, 'Z')},
      {"a run of 255, a 0 and a match", gollum_container(259, cat({from_hex("FF"), run255,
                                                                   from_hex("00 0020 00 0000")})),
       cat({run255, ByteVec(4, run255.back())})},
      {"a run of 255 that ends the stream", gollum_container(255, cat({from_hex("FF"), run255})), run255},
      {"a run cut at the declared length", gollum_container(2, from_hex("04 41424344")), bytes("AB")},
      {"a match cut at the declared length", gollum_container(6, from_hex("01 41 8001 40")), bytes("AAAAAA")},
      {"bytes past the stream are not read", cat({gollum_container(1, from_hex("01 41")), from_hex("05")}), bytes("A")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(err(depack_gollum(c.input)), text(PackResult<ByteVec>(c.expected))) << c.name;
  }
}

// Each fault, where the decoder reports it, and the lengths it refuses to
// reserve; a stream that stops short of the declared length is an error,
// never a shorter file.
TEST(GollumDecode, Failures) {
  const ByteVec good = gollum_container(4, from_hex("04 41424344 0000"));
  const struct {
    std::string_view name;
    ByteVec input;
    std::string error;
  } cases[] = {
      {"15 bytes", ByteVec(good.begin(), good.begin() + 15), PackError(HeaderTooShort{16, 15}).debug()},
      {"another magic", gollum_container(4, from_hex("04 41424344 0000"), "GOLD"), PackError(MagicMismatch{0}).debug()},
      {"a stream past the input", ByteVec(good.begin(), good.end() - 1), corrupt_text(22, "Gollum payload truncated")},
      {"a run past the stream", gollum_container(4, from_hex("05 41424344")),
       corrupt_text(1, "literal run exceeds stream length")},
      {"one byte of a token", gollum_container(5, from_hex("01 41 00")), corrupt_text(2, "truncated match token")},
      {"a long token without its length", gollum_container(5, from_hex("01 41 8001")),
       corrupt_text(4, "truncated long match length byte")},
      {"a long distance of 0", gollum_container(5, from_hex("01 41 8000 00")),
       corrupt_text(5, "invalid long match offset")},
      {"a long distance past the output", gollum_container(5, from_hex("01 41 8002 00")),
       corrupt_text(5, "invalid long match offset")},
      {"a short distance past the output", gollum_container(5, from_hex("01 41 0040")),
       corrupt_text(4, "match offset before beginning of decompressed data")},
      {"the end token first", gollum_container(5, from_hex("01 41 0000")),
       corrupt_text(4, "Gollum stream ended before the declared length")},
      {"the end token with a length field", gollum_container(5, from_hex("01 41 001F 00")),
       corrupt_text(4, "Gollum stream ended before the declared length")},
      {"a stream of 0 bytes", gollum_container(5, {}),
       corrupt_text(0, "Gollum stream ended before the declared length")},
      {"a run of 255 at the stream's end", gollum_container(300, cat({from_hex("FF"), ByteVec(255, 7)})),
       corrupt_text(256, "Gollum stream ended before the declared length")},
      {"a stream that runs out after a match", gollum_container(9, from_hex("01 41 8001 00")),
       corrupt_text(5, "Gollum stream ended before the declared length")},
  };
  for (const auto& c : cases) EXPECT_EQ(err(depack_gollum(c.input)), c.error) << c.name;

  const ByteVec hundred = gollum_container(100, from_hex("01 41 8001 FF"));
  ByteVec huge = good;
  testing::put_be32(huge, 4, 0xFFFFFFFF);
  EXPECT_EQ(err(depack_gollum(hundred, true, 10)), PackError(OutputTooLarge{100, 10}).debug());
  EXPECT_EQ(err(depack_gollum(hundred, true, 100)), text(PackResult<ByteVec>(ByteVec(100, 'A'))));
  EXPECT_EQ(err(depack_gollum(huge)), PackError(OutputTooLarge{0xFFFFFFFF, kDefaultDepackLimit}).debug());
  EXPECT_EQ(err(depack_gollum(huge, true, 1000)), PackError(OutputTooLarge{0xFFFFFFFF, 1000}).debug());
}

// The plain rule: every earlier position of the window from the farthest,
// a candidate taking over only when strictly longer, and the search over
// once one reaches the longest possible length.
std::vector<GollumToken> reference_parse(ByteSpan in, std::uint32_t window) {
  std::vector<GollumToken> out;
  const std::size_t n = in.size();
  for (std::size_t s = 0; s < n;) {
    std::size_t best = 0;
    std::size_t best_j = 0;
    if (n - s >= 4) {
      const std::size_t most = std::min<std::size_t>(n - s, 259);
      for (std::size_t j = s > window ? s - window : 0; j < s; ++j) {
        std::size_t l = 0;
        while (l < most && in[j + l] == in[s + l]) ++l;
        if (l > best) {
          best = l;
          best_j = j;
        }
        if (best == most) break;
      }
    }
    if (best >= 4) {
      out.push_back({static_cast<std::uint32_t>(s - best_j), static_cast<std::uint32_t>(best), 0});
      s += best;
    } else {
      out.push_back({0, 0, in[s]});
      ++s;
    }
  }
  return out;
}

TEST(GollumParse, GivesTheTokensOfThePlainWalk) {
  const struct {
    std::string_view name;
    ByteVec input;
  } inputs[] = {
      {"mutated copies", testing::mutated_copies(6000)},
      {"two letters", testing::random_bytes(5000, 2, 5)},
      {"four letters", testing::random_bytes(5000, 4, 6)},
      {"random bytes", testing::random_bytes(3000, 256, 7)},
      {"zeros", ByteVec(4000, 0)},
      {"a period of 3", [] {
         ByteVec v;
         for (int i = 0; i < 3000; ++i) v.push_back(static_cast<std::uint8_t>(i % 3));
         return v;
       }()},
      {"three bytes", bytes("abc")},
      {"one byte", bytes("a")},
  };
  for (const auto& in : inputs) {
    for (const std::uint32_t window : {8u, 100u, 1023u, 1024u, kGollumWindow}) {
      EXPECT_TRUE(gollum_greedy_parse(in.input, window) == reference_parse(in.input, window))
          << in.name << ", window " << window;
    }
  }
}

// Equally long matches go to the farthest; the window ends 32767 bytes back.
TEST(GollumParse, FarthestMatchAndWindowEdge) {
  const auto tokens = gollum_greedy_parse(bytes("ABCDxABCDyABCD"));
  ASSERT_EQ(tokens.size(), 8u);
  EXPECT_EQ(tokens[5], (GollumToken{5, 4, 0}));
  EXPECT_EQ(tokens[7], (GollumToken{10, 4, 0}));

  const ByteVec key = testing::random_bytes(8, 256, 21);
  for (const std::size_t gap : {kGollumWindow - 8, kGollumWindow - 7}) {
    const ByteVec input = cat({key, testing::random_bytes(gap, 256, 22), key});
    const std::size_t at = input.size() - 8;
    std::size_t s = 0;
    GollumToken there{};
    for (const GollumToken& t : gollum_greedy_parse(input)) {
      if (s == at) there = t;
      s += t.length == 0 ? 1 : t.length;
    }
    if (at == kGollumWindow) {
      EXPECT_EQ(there, (GollumToken{kGollumWindow, 8, 0}));
    } else {
      EXPECT_EQ(there, (GollumToken{0, 0, key[0]}));
    }
  }
}

TEST(GollumPack, StreamsAsWritten) {
  const ByteVec r300 = testing::random_bytes(300, 256, 31);
  const ByteVec r255(r300.begin(), r300.begin() + 255);
  const ByteVec r10(r300.begin(), r300.begin() + 10);
  ByteVec period10 = r10;
  for (int i = 0; i < 36; ++i) period10.push_back(period10[period10.size() - 10]);
  ByteVec far_short = testing::random_bytes(1023 + 35, 256, 32);
  std::copy(far_short.begin(), far_short.begin() + 35, far_short.end() - 35);
  ByteVec far_long = testing::random_bytes(1024 + 4, 256, 33);
  std::copy(far_long.begin(), far_long.begin() + 4, far_long.end() - 4);
  const struct {
    std::string_view name;
    ByteVec input;
    ByteVec stream;
  } cases[] = {
      {"empty", {}, from_hex("00 0000")},
      {"ABCDABCD", bytes("ABCDABCD"), from_hex("04 41424344 0080 00 0000")},
      {"300 literals", r300, cat({from_hex("FF"), r255, from_hex("2D"), ByteVec(r300.begin() + 255, r300.end()),
                                  from_hex("0000")})},
      {"255 literals", r255, cat({from_hex("FF"), r255, from_hex("00 0000")})},
      {"a match of 36 at 10", period10, cat({from_hex("0A"), r10, from_hex("800A20 00 0000")})},
      {"35 bytes at 1023", far_short,
       cat({from_hex("FF"), ByteVec(far_short.begin(), far_short.begin() + 255), from_hex("FF"),
            ByteVec(far_short.begin() + 255, far_short.begin() + 510), from_hex("FF"),
            ByteVec(far_short.begin() + 510, far_short.begin() + 765), from_hex("FF"),
            ByteVec(far_short.begin() + 765, far_short.begin() + 1020), from_hex("03"),
            ByteVec(far_short.begin() + 1020, far_short.begin() + 1023), from_hex("7FFF 00 0000")})},
      {"4 bytes at 1024", far_long,
       cat({from_hex("FF"), ByteVec(far_long.begin(), far_long.begin() + 255), from_hex("FF"),
            ByteVec(far_long.begin() + 255, far_long.begin() + 510), from_hex("FF"),
            ByteVec(far_long.begin() + 510, far_long.begin() + 765), from_hex("FF"),
            ByteVec(far_long.begin() + 765, far_long.begin() + 1020), from_hex("04"),
            ByteVec(far_long.begin() + 1020, far_long.begin() + 1024), from_hex("840000 00 0000")})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(err(pack_gollum(c.input)), text(PackResult<ByteVec>(gollum_container(
                                                 static_cast<std::uint32_t>(c.input.size()), c.stream))))
        << c.name;
  }
  EXPECT_EQ(pack_gollum({})->size(), 19u);
}

TEST(GollumPack, RoundTrips) {
  std::vector<std::pair<std::string, ByteVec>> inputs = {
      {"empty", {}},
      {"one byte", {0x42}},
      {"zeros", ByteVec(100000, 0)},
      {"random bytes", testing::random_bytes(70000, 256, 41)},
      {"mutated copies", testing::mutated_copies(80000)},
  };
  VQ_LOAD_CORPUS(corpus, "packed/test_C1.raw");
  inputs.emplace_back("test_C1.raw", corpus);
  const auto programs = testing::hatari_test_programs();
  ASSERT_EQ(programs.size(), 18u);  // the GEMDOS programs of the emulator tests
  for (const auto& p : programs) inputs.emplace_back(p.name, p.bytes);
  for (const auto& [name, input] : inputs) {
    const auto packed = pack_gollum(input);
    ASSERT_TRUE(packed) << name << ": " << packed.error().debug();
    EXPECT_EQ(err(depack_gollum(*packed)), text(PackResult<ByteVec>(input))) << name;
  }
  EXPECT_LT(pack_gollum(corpus)->size(), corpus.size() * 3 / 4);

  // Every program of the emulator tests, as a packed program.
  for (const auto& p : programs) {
    const auto packed = pack_gollum_prg(p.bytes);
    ASSERT_TRUE(packed) << p.name << ": " << packed.error().debug();
    EXPECT_EQ(err(depack_gollum_prg(*packed)), text(PackResult<ByteVec>(p.bytes))) << p.name;
    const auto meta = identify_gollum_prg(*packed, "2_81");
    ASSERT_TRUE(meta) << p.name;
    EXPECT_TRUE(meta->is_program);
    EXPECT_EQ(meta->unpacked_len, p.bytes.size());
  }
}

TEST(GollumProgram, TemplateAndLayout) {
  const auto stub = gollum_prg_template();
  ASSERT_TRUE(stub) << stub.error().debug();
  ASSERT_EQ(stub->size(), 378u);
  EXPECT_EQ(be32_at(*stub, 0) >> 16, 0x601Au);
  EXPECT_EQ(be32_at(*stub, 2), 350u);
  EXPECT_EQ(ByteVec(stub->begin() + 6, stub->begin() + 28), ByteVec(22, 0));
  EXPECT_EQ(ByteVec(stub->begin() + 116, stub->begin() + 120), bytes("GOLM"));
  EXPECT_EQ(be32_at(*stub, 124), 0xA000A00Au);
  EXPECT_EQ(ByteVec(stub->begin() + 374, stub->end()), ByteVec(4, 0));

  // Programs whose containers come out odd and even.
  bool seen_odd = false;
  bool seen_even = false;
  for (std::uint32_t len = 40; len < 80 && !(seen_odd && seen_even); ++len) {
    const ByteVec program = minimal_prg(len);
    const auto c = pack_gollum(program);
    const auto packed = pack_gollum_prg(program);
    ASSERT_TRUE(c && packed) << len << ": " << err(packed);
    const std::size_t pad = c->size() % 2;
    (pad ? seen_odd : seen_even) = true;
    ASSERT_EQ(packed->size(), 378 + c->size() + pad + 4);
    const ByteSpan p = *packed;
    EXPECT_EQ(be32_at(p, 2), 350u);
    EXPECT_EQ(be32_at(p, 6), c->size() + pad);
    EXPECT_EQ(ByteVec(p.begin() + 10, p.begin() + 28), ByteVec(18, 0));
    EXPECT_EQ(ByteVec(p.begin() + 28, p.begin() + 374), ByteVec(stub->begin() + 28, stub->begin() + 374));
    EXPECT_EQ(be32_at(p, 374), *prg_load_footprint(program));
    EXPECT_EQ(ByteVec(p.begin() + 378, p.begin() + 378 + static_cast<std::ptrdiff_t>(c->size())), *c);
    EXPECT_EQ(ByteVec(p.end() - 4 - static_cast<std::ptrdiff_t>(pad), p.end()), ByteVec(4 + pad, 0));
  }
  EXPECT_TRUE(seen_odd && seen_even);
}

TEST(GollumProgram, PackRecogniseAndUnpack) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  for (const ByteVec* program : {&minimal, &gemdos}) {
    const auto packed = pack_gollum_prg(*program);
    ASSERT_TRUE(packed) << packed.error().debug();
    const std::string original = text(PackResult<ByteVec>(*program));
    EXPECT_TRUE(is_gollum_prg(*packed));
    EXPECT_EQ(err(depack_gollum_prg(*packed)), original);
    EXPECT_EQ(err(unpack_with_format(*packed, "gollum@2_80", UnpackSettings{})), original);
    EXPECT_EQ(err(unpack_with_format(*packed, std::nullopt, UnpackSettings{})), original);
    for (const std::string_view version : {"2_81", "2_80"}) {
      const auto meta = identify_gollum_prg(*packed, version);
      EXPECT_EQ(testing::meta_text(meta), fmt::format("{} packed {} unpacked {} header 394 prg", version,
                                                      be32_at(*packed, 6) - 16, program->size()));
      ASSERT_TRUE(meta);
      EXPECT_EQ(meta->packer_metadata, PackerMetadata{});
      EXPECT_EQ(meta->input_len, packed->size());
      EXPECT_EQ(meta->family, "gollum");
    }
    EXPECT_EQ(testing::hits_text(detect_gollum(*packed)), "gollum@2_81 378 0");
    // The loader takes either magic; so does the program's recognition.
    ByteVec alt = *packed;
    std::copy(kAltMagic.begin(), kAltMagic.end(), alt.begin() + 378);
    EXPECT_EQ(err(depack_gollum_prg(alt)), original);
  }
  EXPECT_EQ(testing::hits_text(detect_gollum(*pack_gollum(minimal))), "gollum@2_81 0 0");
  EXPECT_EQ(testing::hits_text(detect_gollum(minimal)), "");

  const ByteVec packed = *pack_gollum_prg(minimal);
  const std::string unknown = PackError(UnknownFormat{}).debug();
  const std::string truncated = corrupt_text(packed.size() - 8 - 378, "Gollum payload truncated");
  ByteVec other_magic = packed;
  other_magic[378] = 'X';
  const struct {
    std::string_view name;
    ByteVec input;
    std::string error;
  } others[] = {
      {"a bare container", *pack_gollum(minimal), unknown},
      {"393 bytes", ByteVec(packed.begin(), packed.begin() + 393), unknown},
      {"another magic at 378", other_magic, unknown},
      {"the unpacked program", minimal, unknown},
      {"a stream past the file", ByteVec(packed.begin(), packed.end() - 8), truncated},
  };
  for (const auto& o : others) {
    EXPECT_EQ(err(depack_gollum_prg(o.input)), o.error) << o.name;
    const auto meta = identify_gollum_prg(o.input, "2_81");
    EXPECT_EQ(meta ? std::string("identified") : meta.error().debug(), o.error) << o.name;
  }
  const std::string refused = PackError(InvalidOptions{"gollum", "PRG pack requires a GEMDOS executable input"}).debug();
  EXPECT_EQ(err(pack_gollum_prg(bytes("not a program at all, just some text"))), refused);
  EXPECT_EQ(err(pack_gollum_prg(ByteVec(minimal.begin(), minimal.begin() + 27))), refused);
}

TEST(GollumVersion, IdentifyAndDepack) {
  const ByteVec data = bytes("gollum gollum gollum, my precious gollum");
  ByteVec c = *pack_gollum(data);
  testing::put_be32(c, 12, 0x12345678);
  for (const std::string_view version : {"2_81", "2_80"}) {
    const auto& unit = *find_version(*find_packer_family("gollum"), version);
    const auto meta = unit.identify(c);
    EXPECT_EQ(testing::meta_text(meta),
              fmt::format("{} packed {} unpacked {} header 16", version, c.size() - 16, data.size()));
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->packer_metadata, PackerMetadata(GollumMetadata{0x12345678}));
    EXPECT_EQ(meta->family, "gollum");
    EXPECT_EQ(meta->codec, "gollum");
    EXPECT_EQ(meta->input_len, c.size());
    EXPECT_EQ(unit.identify(ByteSpan(c).first(15)).error(), PackError(HeaderTooShort{16, 15}));
    EXPECT_EQ(unit.identify(data).error(), PackError(MagicMismatch{0}));
    EXPECT_EQ(unit.identify(ByteSpan(c).first(c.size() - 1)).error(),
              PackError(CorruptInput{c.size() - 1, "Gollum payload truncated"}));

    ByteVec huge = c;
    testing::put_be32(huge, 4, 0xFFFFFFFF);
    const std::string format = fmt::format("gollum@{}", version);
    EXPECT_EQ(err(unit.depack(c)), text(PackResult<ByteVec>(data)));
    EXPECT_EQ(err(unit.depack_limited(c, data.size())), text(PackResult<ByteVec>(data)));
    EXPECT_EQ(err(unit.depack_limited(c, data.size() - 1)),
              PackError(OutputTooLarge{data.size(), data.size() - 1}).debug());
    EXPECT_EQ(err(unit.depack(huge)), PackError(OutputTooLarge{0xFFFFFFFF, kDefaultDepackLimit}).debug());
    EXPECT_EQ(err(unit.depack_limited(huge, 1000)), PackError(OutputTooLarge{0xFFFFFFFF, 1000}).debug());
    EXPECT_EQ(err(unpack_with_format(huge, format, UnpackSettings{})),
              PackError(OutputTooLarge{0xFFFFFFFF, kDefaultDepackLimit}).debug());
    EXPECT_EQ(err(unpack_with_format(c, format, UnpackSettings{})), text(PackResult<ByteVec>(data)));
  }
  EXPECT_EQ(testing::hits_text(detect_gollum(c)), "gollum@2_81 0 0");
  EXPECT_EQ(err(unpack_with_format(c, std::nullopt, UnpackSettings{})), text(PackResult<ByteVec>(data)));

  // A program whose container declares more than the limit is refused
  // before anything is reserved, by either unit.
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  ByteVec program = *pack_gollum_prg(minimal);
  testing::put_be32(program, 382, 0xFFFFFFFF);
  for (const std::string_view version : {"2_81", "2_80"}) {
    const auto& unit = *find_version(*find_packer_family("gollum"), version);
    EXPECT_EQ(err(unit.depack(program)), PackError(OutputTooLarge{0xFFFFFFFF, kDefaultDepackLimit}).debug());
    EXPECT_EQ(err(unit.depack_limited(program, 1000)), PackError(OutputTooLarge{0xFFFFFFFF, 1000}).debug());
  }
}

// The family's own options give the mode; another family's give it through
// their program mode. Optimal parsing and a small output bound are refused.
TEST(GollumVersion, PackSettings) {
  const ByteVec data = testing::mutated_copies(3000);
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  const auto with = [](PackOptions o, bool optimal = false) { return PackSettings{std::nullopt, o, optimal}; };
  const std::string as_data = text(pack_gollum(data));
  const std::string as_program = text(pack_gollum_prg(minimal));
  const struct {
    std::string_view name;
    ByteVec input;
    PackSettings settings;
    std::string result;
  } cases[] = {
      {"defaults", data, {}, as_data},
      {"own data", data, with(GollumOptions{PackMode::data}), as_data},
      {"own prg", minimal, with(GollumOptions{PackMode::prg}), as_program},
      {"other family's prg", minimal, with(RncOptions{PackMode::prg}), as_program},
      {"other family's data", minimal, with(RncOptions{PackMode::data}), text(pack_gollum(minimal))},
      {"prg of no program", data, with(GollumOptions{PackMode::prg}),
       PackError(InvalidOptions{"gollum", "PRG pack requires a GEMDOS executable input"}).debug()},
  };
  for (const std::string_view version : {"2_81", "2_80"}) {
    const std::string format = fmt::format("gollum@{}", version);
    for (const auto& c : cases) {
      EXPECT_EQ(err(pack_with_format(format, c.input, c.settings)), c.result) << version << ": " << c.name;
    }
    EXPECT_EQ(err(pack_with_format(format, data, with(PackOptions{}, true))),
              PackError(InvalidOptions{std::string(version), "optimal parsing is not supported for this codec / mode"})
                  .debug());
    EXPECT_EQ(err(pack_with_format(format, data, PackSettings{5999, PackOptions{}, false})),
              PackError(OutputTooLarge{6000, 5999}).debug());
    for (const ByteVec* input : std::initializer_list<const ByteVec*>{&data, &minimal}) {
      const auto r = testing::round_trip(format, *input, *input);
      EXPECT_TRUE(r.error.empty() && r.same) << version << ": " << r.error;
    }
  }
}

TEST(GollumOptions, ModeKey) {
  const auto entries = [](std::initializer_list<std::pair<const char*, const char*>> pairs) {
    std::vector<OptionEntry> out;
    for (const auto& [k, v] : pairs) out.push_back({k, v});
    return out;
  };
  const GollumOptions prg{PackMode::prg};
  const struct {
    std::vector<OptionEntry> input;
    std::string result;
  } cases[] = {
      {{}, "data"},
      {entries({{"mode", "data"}}), "data"},
      {entries({{"mode", "exe"}}), "prg"},
      {entries({{"mode", "data"}, {"mode", "prg"}}), "prg"},
      {entries({{"mode", "prg"}, {"mode", "data"}}), "data"},
      {entries({{"mode", "dat"}}), PackError(InvalidOptions{"gollum", "expected mode 'data' or 'prg', got 'dat'"}).debug()},
      {entries({{"level", "9"}}), PackError(InvalidOptions{"gollum", "unknown option key 'level'"}).debug()},
      {entries({{"mode", "prg"}, {"level", "9"}}),
       PackError(InvalidOptions{"gollum", "unknown option key 'level'"}).debug()},
  };
  for (const auto& c : cases) {
    const auto r = parse_gollum_options(c.input);
    EXPECT_EQ(r ? std::string(pack_mode_text(r->mode)) : r.error().debug(), c.result);
  }
  EXPECT_EQ(*parse_gollum_options(entries({{"mode", "prg"}})), prg);
}

TEST(GollumLoader, StoredImageIsItsSourceAssembled) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  using ::vq::testing::shell_quote;
  const auto dir = ::vq::testing::source_dir() / "libs/vq-pack-core/src/packers/gollum/loaders";
  const auto obj = scratch / "gollum.o";
  const auto bin = scratch / "gollum.bin";
  ASSERT_TRUE(::vq::testing::run_shell("m68k-linux-gnu-as -m68000 -I " + shell_quote(dir.string()) + " -o " +
                                       shell_quote(obj.string()) + " " + shell_quote((dir / "gollum.s").string())));
  ASSERT_TRUE(::vq::testing::run_shell("m68k-linux-gnu-objcopy -O binary -j .text " + shell_quote(obj.string()) + " " +
                                       shell_quote(bin.string())));
  const auto assembled = ::vq::testing::read_file(bin);
  ASSERT_TRUE(assembled);
  const auto stub = gollum_prg_template();
  ASSERT_TRUE(stub) << stub.error().debug();
  EXPECT_EQ(text(PackResult<ByteVec>(*assembled)), text(PackResult<ByteVec>(*stub)))
      << "run scripts/build-loaders after changing the source";
}

// MINIMAL.PRG writes "success" to MIDI and copies TEXT to the printer and
// the serial port; GEMDOS.PRG's outputs and files are compared with its own
// run; the check program finds its BSS cleared and, relocated, its DATA
// pointer moved. A footprint too large for the machine, a container that
// declares more than it holds, a stream cut short and a stream whose end
// token comes early must not run the program.
TEST(GollumLoaderRun, PackedProgramsRunLikeTheirOriginals) {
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
  add("MINIMAL.PRG", pack_gollum_prg(minimal));
  add("GEMDOS.PRG packed", pack_gollum_prg(gemdos));
  auto packed = pack_gollum_prg(minimal);
  ASSERT_TRUE(packed);
  ByteVec alt = *packed;
  std::copy(kAltMagic.begin(), kAltMagic.end(), alt.begin() + 378);
  add("MINIMAL.PRG under the other magic", alt);
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  add("check without relocations", pack_gollum_prg(hatari_testing::hatari_check_program(scratch, false)));
  add("check with an odd relocation stream", pack_gollum_prg(hatari_testing::hatari_check_program(scratch, true)));
  ByteVec huge = *packed;
  testing::put_be32(huge, 374, 16u << 20);
  add("footprint too large", huge);
  ByteVec longer = *packed;
  testing::put_be32(longer, 378 + 8, be32_at(longer, 378 + 8) + 64);
  add("stream past the data", longer);
  ByteVec early = *packed;
  testing::put_be32(early, 378 + 8, be32_at(early, 378 + 8) - 4);
  add("stream ends early", early);
  // The file declared one byte longer than the stream writes: the end token
  // comes first.
  ByteVec end_first = *packed;
  testing::put_be32(end_first, 378 + 4, be32_at(end_first, 378 + 4) + 1);
  testing::put_be32(end_first, 374, be32_at(end_first, 374) + 2);
  add("end token before the file's end", end_first);
  hatari_testing::expect_group_outcomes(runs, hatari_testing::hatari_run_all(runs));
}

}  // namespace
}  // namespace vq::pack
