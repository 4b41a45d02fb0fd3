#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "packers/pompey/reference.hpp"
#include "vq/pack/packers/detect_rules.hpp"
#include "vq/pack/packers/pompey.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"

#include "tests/hatari_run.hpp"
#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;
using testing::from_hex;
using testing::text;

// "POPI" in hexadecimal.
ByteVec blob(std::string_view hex) { return from_hex(std::string(hex) + "504F5049"); }

const std::string kBefore = "CorruptInput { offset: 0, detail: \"Pompey bitstream reads before the packed payload\" }";

// Hand-made blobs, each showing one rule of the decoder, in both forms.
TEST(PompeyDecode, HandMadeBlobs) {
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string v15;
    std::string v19;
  };
  const Case cases[] = {
      // The start byte 02 holds one bit (a literal), then the raw byte 41.
      {"one literal", blob("4102 0000000E 00000001"), "=41", "=41"},
      // A literal, 1111 and the none value (the previous byte again), a run of 2.
      {"1.5 form", blob("803B410E 00000010 00000004"), "=41414141", kBefore},
      {"1.9 form", blob("803F410E 00000010 00000004"), kBefore, "=41414141"},
      {"nothing declared", blob("0000000C 00000000"), "=", "="},
      {"no stream byte", blob("0000000C 00000001"), kBefore, kBefore},
      {"only zero stream bytes", blob("0000 0000000E 00000001"), kBefore, kBefore},
      // 1 0 1 and the raw distance 5 as the first token.
      {"copy past the end", blob("050D 0000000E 00000002"),
       "CorruptInput { offset: 6, detail: \"Pompey string copy reads before the output start\" }",
       "CorruptInput { offset: 6, detail: \"Pompey string copy reads before the output start\" }"},
      {"copy of distance 0", blob("000D 0000000E 00000002"), "=0000", "=0000"},
      // A literal, then a run of 3 with 1 byte left.
      {"copy longer than the room", blob("00404112 00000010 00000002"),
       "CorruptInput { offset: 2, detail: \"Pompey string copy writes before the output start\" }",
       "CorruptInput { offset: 2, detail: \"Pompey string copy writes before the output start\" }"},
      // 1111 0 11 first: the previous byte before any.
      {"repeat before any byte", blob("EF00 0000000E 00000001"),
       "CorruptInput { offset: 0, detail: \"Pompey repeat previous byte reads past output end\" }", kBefore},
      {"length word one short", blob("4102 0000000D 00000001"),
       "CorruptInput { offset: 2, detail: \"Pompey packed_len does not match the blob length\" }",
       "CorruptInput { offset: 2, detail: \"Pompey packed_len does not match the blob length\" }"},
      {"no magic", from_hex("4102 0000000E 00000001 504F5050"), "MagicMismatch { offset: 10 }",
       "MagicMismatch { offset: 10 }"},
      {"short", from_hex("0000000B 00 504F5049"), "HeaderTooShort { need: 12, got: 9 }",
       "HeaderTooShort { need: 12, got: 9 }"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(depack_pompey(c.input, kDefaultDepackLimit, false)), c.v15) << c.name;
    EXPECT_EQ(text(depack_pompey(c.input, kDefaultDepackLimit, true)), c.v19) << c.name;
  }
}

TEST(PompeyDecode, TrailerBeforeLimit) {
  // The length word is checked before the declared length meets the limit.
  EXPECT_EQ(text(depack_pompey(blob("4102 0000000D 00000001"), 0, false)),
            "CorruptInput { offset: 2, detail: \"Pompey packed_len does not match the blob length\" }");
  EXPECT_EQ(text(depack_pompey(blob("4102 0000000E 00000001"), 0, false)), "OutputTooLarge { unpacked: 1, limit: 0 }");
  EXPECT_EQ(text(depack_pompey(blob("4102 0000000E FFFFFFFF"), kDefaultDepackLimit, false)),
            "OutputTooLarge { unpacked: 4294967295, limit: 67108864 }");
}

TEST(PompeyPack, KnownBlobs) {
  struct Case {
    ByteVec input;
    std::string greedy15;
    std::string greedy19;
    std::string optimal;  // either form
  };
  const Case cases[] = {
      {{}, "=0000000C00000000504F5049", "=0000000C00000000504F5049", "=0000000C00000000504F5049"},
      {from_hex("41"), "=41020000000E00000001504F5049", "=41020000000E00000001504F5049",
       "=41020000000E00000001504F5049"},
      // Greedy: a run of 2, a repeat-previous literal and a plain one;
      // optimal: a literal and a run of 3, the padding in front.
      {from_hex("41414141"), "=803B410E0000001000000004504F5049", "=803F410E0000001000000004504F5049",
       "=004041120000001000000004504F5049"},
      // Seven bits in the marker byte, then padding (behind, or in front).
      {from_hex("80"), "=F7000000000E00000001504F5049", "=F7000000000E00000001504F5049",
       "=00F70000000E00000001504F5049"},
      {from_hex("00"), "=3B000000000E00000001504F5049", "=3B000000000E00000001504F5049",
       "=003B0000000E00000001504F5049"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(pack_pompey(c.input, false)), c.greedy15);
    EXPECT_EQ(text(pack_pompey(c.input, true)), c.greedy19);
    EXPECT_EQ(text(pack_pompey_optimal(c.input, false)), c.optimal);
    EXPECT_EQ(text(pack_pompey_optimal(c.input, true)), c.optimal);
  }
}

// Inputs that reach every token decode back to themselves in their form.
TEST(PompeyPack, RoundTrips) {
  std::vector<std::pair<std::string, ByteVec>> inputs;
  ByteVec mixed;
  for (int i = 0; i < 6000; ++i) {
    const int k = i % 600;
    mixed.push_back(static_cast<std::uint8_t>(k < 100 ? 0 : k < 150 ? 1 << (i % 8) : k < 400 ? "pompey "[i % 7] : i * 31));
  }
  inputs.emplace_back("mixed", mixed);
  ByteVec far;
  for (int i = 0; i < 12000; ++i) far.push_back(static_cast<std::uint8_t>((i * 2654435761u) >> 11));
  for (int i = 0; i < 5; ++i) std::copy_n(far.begin() + 10 + 20 * i, 3 + i, far.begin() + 5000 + 300 * i);
  std::copy_n(far.begin() + 100, 300, far.begin() + 11000);  // lengths above 64 at distances above 4096
  inputs.emplace_back("far", far);
  inputs.emplace_back("long run", ByteVec(70000, 0x55));
  for (const auto& [name, input] : inputs) {
    for (const bool v19 : {false, true}) {
      const auto greedy = pack_pompey(input, v19);
      ASSERT_TRUE(greedy) << name;
      EXPECT_EQ(depack_pompey(*greedy, kDefaultDepackLimit, v19), input) << name << " greedy v19 " << v19;
      const auto optimal = pack_pompey_optimal(input, v19);
      ASSERT_TRUE(optimal) << name;
      EXPECT_EQ(depack_pompey(*optimal, kDefaultDepackLimit, v19), input) << name << " optimal v19 " << v19;
      EXPECT_LT(optimal->size(), input.size()) << name;
    }
  }
}

// Matches reach 65,535 bytes back at most: a block repeated 70,000 bytes
// on packs like a block seen nowhere, and like a repeat only nearer.
TEST(PompeyPack, FarRepeatsStayLiterals) {
  ByteVec ascending;
  ByteVec descending;
  for (int i = 1; i < 256; ++i) {
    ascending.push_back(static_cast<std::uint8_t>(i));
    descending.push_back(static_cast<std::uint8_t>(256 - i));
  }
  const auto sizes = [&](std::size_t gap) {
    const ByteVec repeated = vq::testing::concat({ascending, ByteVec(gap, 0), ascending});
    const ByteVec fresh = vq::testing::concat({ascending, ByteVec(gap, 0), descending});
    return std::array<std::size_t, 4>{pack_pompey(repeated, false)->size(), pack_pompey(fresh, false)->size(),
                                      pack_pompey_optimal(repeated, false)->size(),
                                      pack_pompey_optimal(fresh, false)->size()};
  };
  const auto far = sizes(70000);
  EXPECT_EQ(far[0], far[1]);
  EXPECT_EQ(far[2], far[3]);
  const auto near = sizes(60000);
  EXPECT_LT(near[0] + 200, near[1]);
  EXPECT_LT(near[2] + 200, near[3]);
}

TEST(PompeyPack, MatchCosts) {
  struct Case {
    std::uint64_t length;
    std::uint64_t distance;
    std::optional<std::uint32_t> cost;
  };
  const Case cases[] = {
      {2, 300, 23}, {3, 10, 9},     {17, 1, 15},  {16, 1, 11},  {257, 100, {}}, {2, 65536, {}},
      {2, 0, {}},   {1, 5, {}},     {2, 15, 11},  {2, 255, 11}, {3, 4095, 17},  {3, 4096, 27},
      {4, 16, 15},  {5, 65535, 23}, {6, 2, 15},   {64, 300, 25}, {65, 4096, 31}, {256, 65535, 31},
  };
  for (const Case& c : cases) EXPECT_EQ(pompey_match_cost(c.length, c.distance), c.cost) << c.length << " " << c.distance;
}

// Damaged blobs end in an error or some output, never a crash; a blob cut
// at the front runs out before its output is complete.
TEST(PompeyDecode, DamagedBlobsEndCleanly) {
  ByteVec input;
  for (int i = 0; i < 3000; ++i) input.push_back(static_cast<std::uint8_t>("pompey data "[i % 12] ^ (i / 40)));
  const ByteVec packed = *pack_pompey(input, true);
  std::size_t cuts = 0;
  std::size_t failed = 0;
  for (std::size_t at = 1; at + 12 < packed.size(); at += 5) {
    ByteVec flipped = packed;
    flipped[at] ^= 0xA5;
    (void)depack_pompey(flipped, kDefaultDepackLimit, true);
    ByteVec cut(packed.begin() + static_cast<std::ptrdiff_t>(at), packed.end());
    testing::put_be32(cut, cut.size() - 12, static_cast<std::uint32_t>(cut.size()));
    ++cuts;
    failed += depack_pompey(cut, kDefaultDepackLimit, true) ? 0 : 1;
  }
  EXPECT_EQ(failed, cuts);
}

std::string pompey_hits(const std::vector<DetectHit>& hits) {
  std::string s;
  for (const DetectHit& h : hits) s += fmt::format("{}@{} {}; ", h.family, h.version.value_or("-"), h.detail);
  return s;
}

TEST(PompeyVersions, DetectAndIdentify) {
  const ByteVec good = blob("803B410E 00000010 00000004");
  EXPECT_EQ(pompey_hits(detect_pompey(good)), "pompey@1_5 12; pompey@1_9 12; pompey@1_9a 12; ");
  const auto m = identify_with_format("pompey@1_9a", good);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->version, "1_9a");
  EXPECT_EQ(m->packed_len, 4u);
  EXPECT_EQ(m->unpacked_len, 4u);
  EXPECT_EQ(m->header_len, 12u);
  EXPECT_EQ(m->packer_metadata, PackerMetadata(PompeyMetadata{4, 16}));
  EXPECT_FALSE(m->is_program);

  const ByteVec short_word = blob("803B410E 0000000F 00000004");
  EXPECT_EQ(pompey_hits(detect_pompey(short_word)), "");
  EXPECT_EQ(identify_with_format("pompey", short_word).error().message(),
            "corrupt or truncated input at offset 0x4: Pompey packed_len does not match the blob length");
  EXPECT_EQ(pompey_hits(detect_pompey(from_hex("504F5049"))), "");
  EXPECT_EQ(pompey_hits(detect_pompey({})), "");
}

TEST(PompeyVersions, ChainAndLimits) {
  // The chain tries the three releases in order; 1.5 decodes its own blob.
  const ByteVec v15 = blob("803B410E 00000010 00000004");
  EXPECT_EQ(text(unpack_with_format(v15, std::nullopt, UnpackSettings{})), "=41414141");
  EXPECT_EQ(text(unpack_with_format(v15, "pompey@1_9", UnpackSettings{})), kBefore);
  EXPECT_EQ(text(unpack_with_format(v15, "pompey@1_5", UnpackSettings{3, {}, false})),
            "OutputTooLarge { unpacked: 4, limit: 3 }");
  EXPECT_EQ(text(lookup_packer_version("pompey@1.9a")->version->depack_limited(v15, 3)),
            "OutputTooLarge { unpacked: 4, limit: 3 }");
  // 1_9 and 1_9a read the same form alike: one answer, named after 1_9.
  const ByteVec v19 = blob("803F410E 00000010 00000004");
  EXPECT_EQ(text(unpack_with_format(v19, std::nullopt, UnpackSettings{})), "=41414141");
  auto layer = detect_and_unpack_layer(v19, UnpackSettings{}, kMaxCandidates, kLayerDecodeBudget);
  ASSERT_TRUE(layer) << layer.error().debug();
  EXPECT_EQ(layer->version, "1_9");
}

TEST(PompeyVersions, PackSettings) {
  const ByteVec input = from_hex("41414141");
  const PackSettings prg_optimal{std::nullopt, PompeyOptions{PackMode::prg, false}, true};
  EXPECT_EQ(text(pack_with_format("pompey@1_9", input, prg_optimal)),
            "InvalidOptions { id: \"1_9\", detail: \"optimal parsing is not supported for this codec / mode\" }");
  const PackSettings prg{std::nullopt, PompeyOptions{PackMode::prg, false}, false};
  EXPECT_EQ(text(pack_with_format("pompey@1_5", input, prg)),
            "InvalidOptions { id: \"pompey\", detail: \"PRG pack requires a GEMDOS executable input\" }");
  // Equal lengths: the optimal blob is kept.
  EXPECT_EQ(text(pack_with_format("pompey", input, PackSettings{std::nullopt, {}, true})),
            "=004041120000001000000004504F5049");
  EXPECT_EQ(text(pack_with_format("pompey@1.9", input, PackSettings{})), "=803F410E0000001000000004504F5049");
}

// A packed program's blob sits behind one of the two loaders (at 456) or
// behind another loader (at 444), up to the end of text and data.
TEST(PompeyProgram, PayloadLocator) {
  ByteVec loader15(456, 0x4E);
  loader15[0] = 0x60;
  loader15[1] = 0x1A;
  loader15[124] = 0x65;
  ByteVec loader19 = loader15;
  loader19[124] = 0x64;
  const ByteVec packed = *pack_pompey(from_hex("41414141"), true);  // 16 bytes
  const auto program = [&](const ByteVec& loader, std::uint32_t text_len, std::uint32_t data_len) {
    ByteVec p = loader;
    testing::put_be32(p, 2, text_len);
    testing::put_be32(p, 6, data_len);
    p.insert(p.end(), packed.begin(), packed.end());
    p.insert(p.end(), 4, 0);
    return p;
  };
  ByteVec other = loader15;
  other[200] = 0;
  const ByteVec other_prg = program(other, 428 + 16, 0);
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string expect;  // offset and length, or "-"
  };
  const Case cases[] = {
      {"1.5 loader", program(loader15, 428 + 16, 0), "456 16"},
      {"1.9 loader", program(loader19, 428 + 16, 0), "456 16"},
      {"another loader", program(other, 428 + 16, 0), "444 28"},
      {"blob split over text and data", program(loader19, 428, 16), "456 16"},
      {"segments end inside the loader", program(loader15, 427, 0), "-"},
      {"segments end past the input", program(loader15, 428 + 16, 5), "-"},
      {"fewer than 12 bytes", program(loader15, 428 + 11, 0), "-"},
      {"shorter than a loader", ByteVec(other_prg.begin(), other_prg.begin() + 400), "-"},
      {"not a program", ByteVec(500, 0x60), "-"},
  };
  for (const Case& c : cases) {
    const auto found = pompey_prg_find_payload_with(c.input, loader15, loader19);
    EXPECT_EQ(found ? fmt::format("{} {}", found->offset, found->bytes.size()) : "-", c.expect) << c.name;
  }
  const ByteVec prg = program(loader19, 428 + 16, 0);
  const auto span = pompey_prg_blob(pompey_prg_find_payload_with(prg, loader15, loader19));
  ASSERT_TRUE(span);
  const auto m = identify_pompey_prg_at(prg, *span, "1_9");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->packed_len, 4u);
  EXPECT_EQ(m->header_len, 456u + 12);
  EXPECT_EQ(m->input_len, prg.size());
  EXPECT_TRUE(m->is_program);
  EXPECT_EQ(depack_pompey(span->bytes, kDefaultDepackLimit, true), from_hex("41414141"));
  // The 444 span of another loader is 12 bytes longer than its blob.
  const auto wide = pompey_prg_blob(pompey_prg_find_payload_with(other_prg, loader15, loader19));
  ASSERT_TRUE(wide);
  const auto refused = identify_pompey_prg_at(other_prg, *wide, "1_5");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().debug(),
            "CorruptInput { offset: 16, detail: \"Pompey packed_len does not match the blob length\" }");
}

// The greedy search walks two-byte chains, nearest first, and steps over
// runs whole; comparing every distance byte by byte must choose the same
// tokens.
TEST(PompeyPack, ChainedSearchChoosesAsFullScan) {
  struct Case {
    std::string_view name;
    ByteVec input;
  };
  ByteVec period2;
  for (int i = 0; i < 6000; ++i) period2.push_back(i % 2 == 0 ? 0x12 : 0x34);
  ByteVec runs;
  for (int i = 0; i < 40; ++i) runs.insert(runs.end(), static_cast<std::size_t>(1 + (i * 37) % 300), static_cast<std::uint8_t>(i % 3));
  std::vector<Case> cases = {
      {"zeros", ByteVec(3000, 0)},
      {"runs of every length", runs},
      {"period 2", period2},
      {"random bytes", testing::random_bytes(4000, 256, 11)},
      {"four-letter alphabet", testing::random_bytes(4000, 4, 5)},
      {"mutated copies", testing::mutated_copies(6000)},
  };
  // The full scan grows with the square of the input: the corpus text's
  // first 12 KiB.
  if (const auto raw = ::vq::testing::read_file(::vq::testing::corpus_dir() / "packed/test_C1.raw")) {
    cases.push_back({"test_C1.raw", ByteVec(raw->begin(), raw->begin() + std::min<std::size_t>(raw->size(), 12288))});
  } else if (::vq::testing::in_ci()) {
    FAIL() << "packed/test_C1.raw missing";
  }
  for (const Case& c : cases) {
    for (const bool v19 : {false, true}) {
      EXPECT_EQ(text(pack_pompey(c.input, v19)), text(pack_pompey_full_scan(c.input, v19))) << c.name << " " << v19;
    }
  }
}

// The program packer: the relocation check of every self-extractor, then
// the blob behind the loader of its form.
TEST(PompeyProgram, PackChecksAndLayout) {
  ByteVec plain(28, 0);
  plain[0] = 0x60;
  plain[1] = 0x1A;
  testing::put_be32(plain, 2, 64);
  for (int i = 0; i < 64; ++i) plain.push_back(static_cast<std::uint8_t>(i % 9 < 4 ? 0 : i));
  ByteVec unterminated = plain;
  unterminated.insert(unterminated.end(), {0, 0, 0, 4, 6});
  ByteVec no_stream = plain;
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string expect;
  };
  const Case cases[] = {
      {"no end byte", unterminated,
       "PackFailed { detail: \"PRG self-extractor requires a 0x00-terminated relocation table\" }"},
      {"no relocation stream", no_stream,
       "PackFailed { detail: \"PRG self-extractor requires a 0x00-terminated relocation table\" }"},
      {"not a program", ByteVec(40, 0x41),
       "InvalidOptions { id: \"pompey\", detail: \"PRG pack requires a GEMDOS executable input\" }"},
  };
  for (const Case& c : cases) {
    for (const bool v19 : {false, true}) {
      EXPECT_EQ(text(pack_pompey_prg(c.input, v19)), c.expect) << c.name;
    }
  }
  // Loader-sized blocks made here, the two forms differing at 124.
  ByteVec loader15(456, 0x4E);
  std::fill_n(loader15.begin(), 28, 0);
  loader15[0] = 0x60;
  loader15[1] = 0x1A;
  testing::put_be32(loader15, 2, 428);
  loader15[124] = 0x65;
  ByteVec loader19 = loader15;
  loader19[124] = 0x64;
  const auto programs = testing::hatari_test_programs();
  if (programs.empty() && !vq::testing::in_ci()) GTEST_SKIP() << "corpus programs missing";
  ASSERT_EQ(programs.size(), 18u);
  for (const auto& p : programs) {
    ASSERT_TRUE(check_prg_relocations(p.bytes)) << p.name;
    for (const bool v19 : {false, true}) {
      SCOPED_TRACE(fmt::format("{} {}", p.name, v19 ? "1.9" : "1.5"));
      const auto built = build_pompey_prg(p.bytes, v19 ? loader19 : loader15, v19);
      ASSERT_TRUE(built) << built.error().debug();
      const ByteVec blob = *pack_pompey(p.bytes, v19);
      const ByteVec& o = *built;
      ASSERT_EQ(o.size(), 456 + blob.size() + 4);
      EXPECT_EQ(testing::be32_at(o, 2), 456 + blob.size() - 28);
      EXPECT_EQ(o[124], v19 ? 0x64 : 0x65);
      EXPECT_TRUE(std::equal(blob.begin(), blob.end(), o.begin() + 456));
      EXPECT_EQ(testing::be32_at(o, o.size() - 4), 0u);
      const auto span = pompey_prg_blob(pompey_prg_find_payload_with(o, loader15, loader19));
      ASSERT_TRUE(span);
      EXPECT_EQ(span->offset, 456u);
      EXPECT_EQ(text(depack_pompey(span->bytes, kDefaultDepackLimit, v19)), text(PackResult<ByteVec>(p.bytes)));
    }
  }
  EXPECT_EQ(text(build_pompey_prg(plain, ByteVec(455, 0), false)),
            "PackFailed { detail: \"internal: the Pompey loader is not 456 bytes long\" }");
}

// Each stored loader is its source assembled: 456 bytes, the header text
// length 428 with every other field 0, the two differing only at 124.
TEST(PompeyLoader, StoredTextsAreTheirSources) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  const auto dir = ::vq::testing::source_dir() / "libs/vq-pack-core/src/packers/pompey/loaders";
  EXPECT_EQ(hatari_testing::loader_source_count(dir), 2u);
  const auto v15 = pompey_prg_stub_v15();
  const auto v19 = pompey_prg_stub_v19();
  ASSERT_TRUE(v15 && v19);
  struct Case {
    std::string_view source;
    const ByteVec& stored;
    std::uint8_t at124;
  };
  const Case cases[] = {{"v1_5", *v15, 0x65}, {"v1_9", *v19, 0x64}};
  for (const Case& c : cases) {
    const auto assembled = hatari_testing::assemble_loader_source(scratch, dir / (std::string(c.source) + ".s"));
    ASSERT_TRUE(assembled);
    EXPECT_EQ(text(PackResult<ByteVec>(*assembled)), text(PackResult<ByteVec>(c.stored))) << "run scripts/build-loaders";
    ASSERT_EQ(c.stored.size(), 456u);
    EXPECT_EQ(testing::be32_at(c.stored, 2), 428u);
    EXPECT_TRUE(std::all_of(c.stored.begin() + 6, c.stored.begin() + 28, [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(c.stored[124], c.at124) << c.source;
  }
  for (std::size_t i = 0; i < 456; ++i) {
    if (i != 124) {
      EXPECT_EQ((*v15)[i], (*v19)[i]) << i;
    }
  }
}

// A packed program begins with the loader of its form; it is not a data
// blob (it ends in its empty relocation table) and is found through its
// payload: three hits at the payload's "POPI", the version entries and the
// chain read it back.
TEST(PompeyProgram, StoredLoadersRecognised) {
  const auto programs = testing::hatari_test_programs();
  if (programs.empty() && !vq::testing::in_ci()) GTEST_SKIP() << "corpus programs missing";
  ASSERT_EQ(programs.size(), 18u);
  struct Form {
    std::string_view format;
    bool v19;
    std::uint8_t at124;
  };
  const Form forms[] = {{"pompey@1_5", false, 0x65}, {"pompey@1_9", true, 0x64}, {"pompey@1_9a", true, 0x64}};
  std::size_t chained = 0;
  for (const auto& p : programs) {
    for (const Form& f : forms) {
      SCOPED_TRACE(fmt::format("{} {}", p.name, f.format));
      const auto packed = pack_with_format(f.format, p.bytes, PackSettings{std::nullopt, PompeyOptions{PackMode::prg, false}, false});
      ASSERT_TRUE(packed) << packed.error().debug();
      const ByteVec& o = *packed;
      EXPECT_EQ(o[124], f.at124);
      EXPECT_EQ(testing::be32_at(o, o.size() - 4), 0u);
      EXPECT_FALSE(read_pompey_trailer(o));
      const std::size_t popi = o.size() - 8;
      EXPECT_EQ(testing::hits_text(detect_pompey(o)),
                fmt::format("pompey@1_5 {0} 0; pompey@1_9 {0} 0; pompey@1_9a {0} 0", popi));
      const auto m = identify_pompey(o, f.format.substr(7));
      ASSERT_TRUE(m) << m.error().debug();
      EXPECT_TRUE(m->is_program);
      EXPECT_EQ(m->header_len, 456u + 12);
      EXPECT_EQ(text(unpack_with_format(o, f.format, UnpackSettings{})), text(PackResult<ByteVec>(p.bytes)));
    }
    // The chain, no format named, gives the program back, or (when the
    // other form decodes the blob too, to other bytes) says it cannot
    // choose: never the wrong bytes.
    const auto packed = pack_pompey_prg(p.bytes, true);
    ASSERT_TRUE(packed);
    const auto found = unpack_with_format(*packed, std::nullopt, UnpackSettings{});
    if (found) {
      EXPECT_EQ(*found, p.bytes) << p.name;
      ++chained;
    } else {
      EXPECT_NE(found.error().debug().find("AmbiguousFormat"), std::string::npos) << p.name;
    }
  }
  EXPECT_GT(chained, programs.size() / 2);
}

// MINIMAL.PRG behind the 1.5 loader writes "success" to MIDI and copies
// TEXT to the printer and the serial port; GEMDOS.PRG behind the 1.9
// loader leaves what its own run leaves; behind each loader the check
// program finds its BSS cleared (at an odd address too) and its DATA
// pointer relocated from a stream at an odd offset. A blob declaring more
// than memory holds must not run.
TEST(PompeyLoaderRun, PackedProgramsRunLikeTheirOriginals) {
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
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  add("MINIMAL.PRG 1.5", pack_pompey_prg(minimal, false));
  add("GEMDOS.PRG 1.9", pack_pompey_prg(gemdos, true));
  for (const bool v19 : {false, true}) {
    const std::string form = v19 ? " 1.9" : " 1.5";
    add("check without relocations" + form, pack_pompey_prg(hatari_testing::hatari_check_program(scratch, false), v19));
    add("check with an odd relocation stream" + form,
        pack_pompey_prg(hatari_testing::hatari_check_program(scratch, true), v19));
    add("check with an odd BSS start" + form, pack_pompey_prg(hatari_testing::hatari_odd_bss_program(scratch), v19));
  }
  auto packed = pack_pompey_prg(minimal, false);
  ASSERT_TRUE(packed);
  ByteVec huge = *packed;
  testing::put_be32(huge, huge.size() - 12, 16u << 20);
  add("file too large", huge);
  hatari_testing::expect_group_outcomes(runs, hatari_testing::hatari_run_all(runs));
}

// The corpus has no Pompey file: its text goes through both forms (1_9a
// shares the 1_9 codec), both parsers, and back.
TEST(PompeyVersions, CorpusTextRoundTrips) {
  VQ_LOAD_CORPUS(raw, "packed/test_C1.raw");
  EXPECT_EQ(testing::greedy_and_optimal_round_trips({"pompey@1_5", "pompey@1_9"}, raw), std::vector<std::string>{});
}

}  // namespace
}  // namespace vq::pack
