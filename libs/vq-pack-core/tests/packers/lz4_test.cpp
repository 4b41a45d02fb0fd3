// The LZ4 packer's sequences at both levels, its round trips, the lz4 tool
// reading what it writes and writing what the decoder reads, the header
// probes, and the self-extracting program around a loader-sized block.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/short_header_families.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

using testing::bytes;
using testing::from_hex;
using testing::text;
using vq::testing::shell_quote;

ByteVec lz4_cat(std::initializer_list<ByteVec> parts) { return vq::testing::concat(parts); }

// The 12-byte header in front of `sequences`.
ByteVec lz4_test_container(std::uint32_t unpacked, const ByteVec& sequences) {
  ByteVec out;
  write_lz4_header(unpacked, static_cast<std::uint32_t>(sequences.size()), out);
  out.insert(out.end(), sequences.begin(), sequences.end());
  return out;
}

ByteVec lz4_pack_at(ByteSpan input, std::uint8_t level) {
  auto packed = pack_lz4(input, Lz4Options{PackMode::data, level});
  EXPECT_TRUE(packed) << packed.error().debug();
  return packed ? *packed : ByteVec{};
}

TEST(Lz4Pack, Sequences) {
  ByteVec fifteen;
  for (std::uint8_t b = 0; b < 15; ++b) fifteen.push_back(b);
  const ByteVec repeat = bytes("abcdefghabcdefgh12345");
  struct Case {
    std::string_view name;
    ByteVec input;
    std::uint8_t level;
    ByteVec expect;
  };
  const Case cases[] = {
      {"empty, greedy", {}, 1, from_hex("4C5A3431 00000000 00000001 00")},
      {"empty, optimal", {}, 9, from_hex("4C5A3431 00000000 00000001 00")},
      {"under 12 bytes", bytes("abcde"), 1, lz4_test_container(5, from_hex("50 6162636465"))},
      // Position 0 is never a source: two literals, 13 at distance 1 up to
      // length - 5, five literals.
      {"20 equal bytes, greedy", ByteVec(20, 0), 1, lz4_test_container(20, from_hex("29 0000 0100 50 0000000000"))},
      {"20 equal bytes, level 6", ByteVec(20, 0), 6, lz4_test_container(20, from_hex("29 0000 0100 50 0000000000"))},
      {"20 equal bytes, level 7", ByteVec(20, 0), 7, lz4_test_container(20, from_hex("1A 00 0100 50 0000000000"))},
      {"20 equal bytes, optimal", ByteVec(20, 0), 9, lz4_test_container(20, from_hex("1A 00 0100 50 0000000000"))},
      {"15 literals", fifteen, 1, lz4_test_container(15, lz4_cat({from_hex("F0 00"), fifteen}))},
      {"match of 19", ByteVec(26, 0), 1, lz4_test_container(26, from_hex("2F 0000 0100 00 50 0000000000"))},
      {"match of 274", ByteVec(281, 0), 1, lz4_test_container(281, from_hex("2F 0000 0100 FF 00 50 0000000000"))},
      // The repeat of the first eight bytes starts at 0: the greedy parse
      // finds only its tail from position 1, the optimal one all of it.
      {"repeat of the start, greedy", repeat, 1,
       lz4_test_container(21, lz4_cat({from_hex("93"), bytes("abcdefgha"), from_hex("0800 50"), bytes("12345")}))},
      {"repeat of the start, optimal", repeat, 8,
       lz4_test_container(21, lz4_cat({from_hex("84"), bytes("abcdefgh"), from_hex("0800 50"), bytes("12345")}))},
  };
  for (const Case& c : cases) EXPECT_EQ(text(lz4_pack_at(c.input, c.level)), text(c.expect)) << c.name;
}

TEST(Lz4Pack, SequenceWriterCounts) {
  struct Case {
    std::size_t literals;
    std::uint64_t match;
    std::string expect;  // the bytes written, literals left out
  };
  const Case cases[] = {
      {0, 0, "00"},       {14, 0, "E0"},         {15, 0, "F000"},       {269, 0, "F0FE"},  {270, 0, "F0FF00"},
      {0, 4, "000100"},   {0, 18, "0E0100"},     {0, 19, "0F010000"},   {0, 273, "0F0100FE"},
      {0, 274, "0F0100FF00"}, {15, 19, "FF00010000"},
  };
  for (const Case& c : cases) {
    ByteVec out;
    const ByteVec literals(c.literals, 0xAA);
    emit_lz4_sequence(literals, c.match, 1, out);
    ByteVec shown;
    for (std::uint8_t b : out) {
      if (b != 0xAA) shown.push_back(b);
    }
    EXPECT_EQ(text(shown), "=" + c.expect) << c.literals << " " << c.match;
  }
}

// Inputs every packer output must come back from, at both levels; the
// optimal parse takes the first 64 KiB of the longer ones.
std::vector<std::pair<std::string, ByteVec>> lz4_round_trip_inputs() {
  std::vector<std::pair<std::string, ByteVec>> inputs = {
      {"empty", {}},
      {"one byte", {0x42}},
      {"zeros", ByteVec(100000, 0)},
      {"random", testing::random_bytes(70000, 256, 3)},
      {"four-value random", testing::random_bytes(30000, 4, 4)},
      {"copies", testing::mutated_copies(90000)},
  };
  auto corpus = vq::testing::read_file(vq::testing::corpus_dir() / "packed" / "test_C1.raw");
  if (corpus) inputs.emplace_back("corpus text", *corpus);
  return inputs;
}

TEST(Lz4Pack, RoundTrips) {
  const auto inputs = lz4_round_trip_inputs();
  if (inputs.size() < 7 && vq::testing::in_ci()) FAIL() << "corpus text missing";
  for (const auto& [name, full] : inputs) {
    for (const std::uint8_t level : std::initializer_list<std::uint8_t>{1, 9}) {
      SCOPED_TRACE(name + " level " + std::to_string(level));
      const ByteSpan input = level >= 7 && full.size() > kLz4OptimalMaxInput
                                 ? ByteSpan(full).first(kLz4OptimalMaxInput)
                                 : ByteSpan(full);
      const ByteVec packed = lz4_pack_at(input, level);
      const auto back = depack_lz4(packed, 0x4000000);
      ASSERT_TRUE(back) << back.error().debug();
      EXPECT_TRUE(std::equal(back->begin(), back->end(), input.begin(), input.end()));
      // The last five bytes are literals: the stream ends with them.
      if (input.size() >= 12) {
        EXPECT_TRUE(std::equal(input.end() - 5, input.end(), packed.end() - 5));
      }
      const PackSettings settings{std::nullopt, Lz4Options{PackMode::data, level}, false};
      const auto chained = testing::round_trip("lz4", input, input, settings);
      EXPECT_EQ(chained.error, "");
      EXPECT_TRUE(chained.same);
      // As --unpack finds it: by detection, no format named.
      const auto detected = unpack_with_format(packed, std::nullopt, UnpackSettings{});
      ASSERT_TRUE(detected) << detected.error().debug();
      EXPECT_TRUE(std::equal(detected->begin(), detected->end(), input.begin(), input.end()));
    }
  }
}

// The greedy parse crosses bytes that do not compress in growing steps;
// a long repeat after them is still met within a few steps and packed as a
// match, and so is each one after further noise.
TEST(Lz4Pack, GreedyStepsOverNoiseAndStillFindsTheRepeatsAfterIt) {
  ByteVec input;
  for (unsigned part = 0; part < 2; ++part) {
    const ByteVec noise = testing::random_bytes(20000, 256, 10 + part);
    input.insert(input.end(), noise.begin(), noise.end());
    input.insert(input.end(), 10000, static_cast<std::uint8_t>(part));
  }
  const ByteVec packed = lz4_pack_at(input, 1);
  // The header, the noise as literals (with its 0.4 % of extension bytes),
  // and of each fill at most the hundred bytes a step may pass before a
  // probe lands in it: 20,000 bytes of noise take the step to 25 bytes.
  EXPECT_LT(packed.size(), 12u + 40000u + 40000u / 255 + 2 * 100);
  const auto back = depack_lz4(packed, 0x4000000);
  ASSERT_TRUE(back) << back.error().debug();
  EXPECT_EQ(*back, input);
}

// The optimal parse reuses a candidate's count from the position before;
// the reference compares every candidate again. Their bytes must agree.
TEST(Lz4Pack, OptimalCountsAgreeWithTheReference) {
  std::vector<ByteVec> inputs = {ByteVec(3000, 7), testing::mutated_copies(6000), testing::random_bytes(5000, 3, 9),
                                 bytes("abababababababababababababababababababcabcabcabcabcabcabcabcabcxyz")};
  ByteVec periods;
  for (int run = 1; run < 60; ++run) {
    periods.insert(periods.end(), static_cast<std::size_t>(run * 7), static_cast<std::uint8_t>(run % 3));
  }
  inputs.push_back(periods);
  auto corpus = vq::testing::read_file(vq::testing::corpus_dir() / "packed" / "test_C1.raw");
  if (corpus) {
    inputs.emplace_back(corpus->begin(), corpus->begin() + std::min<std::ptrdiff_t>(8192, std::ssize(*corpus)));
  }
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const auto reference = pack_lz4_optimal_reference(inputs[i]);
    ASSERT_TRUE(reference) << reference.error().debug();
    EXPECT_EQ(text(lz4_pack_at(inputs[i], 9)), text(*reference)) << "input " << i;
  }
}

TEST(Lz4Pack, OptimalInputCap) {
  const ByteVec at_cap(kLz4OptimalMaxInput, 0);
  const ByteVec above(kLz4OptimalMaxInput + 1, 0);
  const auto ok = pack_lz4(at_cap, Lz4Options{PackMode::data, 9});
  ASSERT_TRUE(ok) << ok.error().debug();
  EXPECT_EQ(text(pack_lz4(above, Lz4Options{PackMode::data, 7})),
            "PackFailed { detail: \"lz4 optimal parse takes at most 65536 bytes; levels 1-6 pack any length\" }");
  EXPECT_TRUE(pack_lz4(above, Lz4Options{PackMode::data, 6}));
}

// The sequences decoded by the lz4 tool as the one block of a frame (4 MiB
// blocks, no checksums; 73 is the descriptor's checksum), and blocks the
// tool makes decoded by depack_lz4.
TEST(Lz4Oracle, ToolReadsOurBlocksAndWritesOurs) {
  VQ_REQUIRE_CORPUS();
  VQ_REQUIRE_TOOL("lz4");
  vq::testing::ScratchFolder tmp;
  ASSERT_TRUE(tmp.ok());
  std::size_t checked = 0;
  for (const auto& [name, full] : lz4_round_trip_inputs()) {
    const ByteSpan input = ByteSpan(full).first(std::min<std::size_t>(full.size(), 65536));
    for (const std::uint8_t level : std::initializer_list<std::uint8_t>{1, 9}) {
      SCOPED_TRACE(name + " level " + std::to_string(level));
      const ByteVec packed = lz4_pack_at(input, level);
      ASSERT_GE(packed.size(), 13u);
      ByteVec frame = from_hex("04224D18 607073");
      const ByteVec block(packed.begin() + 12, packed.end());
      const auto size = static_cast<std::uint32_t>(block.size());
      for (int i = 0; i < 4; ++i) frame.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
      frame.insert(frame.end(), block.begin(), block.end());
      frame.insert(frame.end(), 4, 0);
      ASSERT_TRUE(vq::testing::write_file(tmp / "ours.lz4", frame));
      const auto back = vq::testing::shell_output("lz4 -dc " + shell_quote((tmp / "ours.lz4").string()));
      ASSERT_TRUE(back);
      EXPECT_TRUE(std::equal(back->begin(), back->end(), input.begin(), input.end()));
      ++checked;
    }
    if (input.empty()) continue;
    ASSERT_TRUE(vq::testing::write_file(tmp / "in.bin", input));
    for (const char* level : {"-1", "-12"}) {
      SCOPED_TRACE(name + " lz4 " + level);
      const auto frame = vq::testing::shell_output(std::string("lz4 -c -B4 --no-frame-crc ") + level + " " +
                                                   shell_quote((tmp / "in.bin").string()));
      ASSERT_TRUE(frame);
      // Magic, descriptor (no content size), then the first block's size;
      // a block stored raw has the top bit set and is no sequence data.
      ASSERT_GE(frame->size(), 11u);
      ASSERT_EQ((*frame)[4] & 0x08, 0);
      const std::uint32_t size = (*frame)[7] | (*frame)[8] << 8 | (*frame)[9] << 16 | std::uint32_t{(*frame)[10]} << 24;
      if (size & 0x80000000u) continue;
      ASSERT_LE(11 + std::uint64_t{size}, frame->size());
      const ByteVec block(frame->begin() + 11, frame->begin() + 11 + size);
      const auto out = depack_lz4(lz4_test_container(static_cast<std::uint32_t>(input.size()), block), 0x4000000);
      ASSERT_TRUE(out) << out.error().debug();
      EXPECT_TRUE(std::equal(out->begin(), out->end(), input.begin(), input.end()));
      ++checked;
    }
  }
  EXPECT_GE(checked, 20u);
}

// A match length grown by 300 extension bytes is summed in full before it
// meets the declared length, and the decoder stops there.
TEST(Lz4Codec, LongExtensionsMeetTheLimit) {
  ByteVec match = from_hex("1F 61 0100");
  match.insert(match.end(), 300, 0xFF);
  match.push_back(0);
  EXPECT_EQ(text(depack_lz4(lz4_test_container(10, match), 0x4000000)),
            "OutputTooLarge { unpacked: 76520, limit: 10 }");
  ByteVec literals = from_hex("F0");
  literals.insert(literals.end(), 300, 0xFF);
  literals.push_back(7);
  EXPECT_EQ(text(depack_lz4(lz4_test_container(10, literals), 0x4000000)),
            "CorruptInput { offset: 302, detail: \"truncated literal run of 76522 bytes\" }");
}

// The block format decoded one byte at a time, as it reads: the oracle for
// the decoder's word-sized copies and its checks made once per sequence.
// Appends to `out`; the error is the decoder's, at the same position.
PackResult<void> lz4_reference_decode(ByteSpan data, ByteVec& out, std::uint64_t limit) {
  const auto count = [&](std::size_t& p, std::uint64_t n) {
    for (std::uint8_t b = 255; b == 255 && p < data.size();) n += b = data[p++];
    return n;
  };
  const auto over = [&](std::uint64_t length) {
    return std::unexpected(PackError(pack_errors::OutputTooLarge{length, limit}));
  };
  std::size_t p = 0;
  while (p < data.size()) {
    const std::uint8_t token = data[p++];
    const std::uint64_t literals = (token >> 4) == 15 ? count(p, 15) : token >> 4;
    if (data.size() - p < literals) {
      return std::unexpected(PackError(
          pack_errors::CorruptInput{p, "truncated literal run of " + std::to_string(literals) + " bytes"}));
    }
    if (out.size() + literals > limit) return over(out.size() + literals);
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(p),
               data.begin() + static_cast<std::ptrdiff_t>(p + literals));
    p += literals;
    if (p == data.size()) break;
    if (data.size() - p < 2) return std::unexpected(PackError(pack_errors::CorruptInput{p, "truncated match offset"}));
    const std::size_t offset = data[p] | data[p + 1] << 8;
    if (offset == 0 || offset > out.size()) {
      return std::unexpected(PackError(pack_errors::CorruptInput{
          p, "invalid match offset " + std::to_string(offset) + " (out len " + std::to_string(out.size()) + ")"}));
    }
    p += 2;
    const std::uint64_t length = (token & 15) == 15 ? count(p, 19) : (token & 15) + 4;
    if (out.size() + length > limit) return over(out.size() + length);
    for (std::uint64_t k = 0; k < length; ++k) out.push_back(out[out.size() - offset]);
  }
  return {};
}

void put_lz4_count(ByteVec& to, std::uint64_t rest) {
  for (; rest >= 255; rest -= 255) to.push_back(255);
  to.push_back(static_cast<std::uint8_t>(rest));
}

// A valid block of random sequences that makes about `size` bytes: mostly
// short counts (the decoder's quick path), with long runs and matches (a few
// runs of thousands, which the decoder appends whole), every distance below
// 20 and far ones among them, and the closing literal run.
ByteVec lz4_random_block(std::mt19937& rng, std::size_t size) {
  ByteVec block;
  std::uint64_t made = 0;
  const auto pick = [&](std::uint32_t n) { return static_cast<std::uint64_t>(rng() % n); };
  while (made < size) {
    std::uint64_t literals = pick(15);
    if (made < 20) {
      literals = 20;
    } else if (pick(60) == 0) {
      literals = 4000 + pick(300);
    } else if (pick(8) == 0) {
      literals = 15 + pick(300);
    }
    const std::uint64_t length = pick(8) == 0 ? 19 + pick(600) : 4 + pick(15);
    const std::uint64_t reach = std::min<std::uint64_t>(made + literals, 65535);
    const std::uint64_t offset = pick(2) == 0 ? 1 + pick(static_cast<std::uint32_t>(std::min<std::uint64_t>(reach, 20)))
                                              : 1 + pick(static_cast<std::uint32_t>(reach));
    block.push_back(static_cast<std::uint8_t>(std::min<std::uint64_t>(literals, 15) << 4 |
                                              std::min<std::uint64_t>(length - 4, 15)));
    if (literals >= 15) put_lz4_count(block, literals - 15);
    for (std::uint64_t i = 0; i < literals; ++i) block.push_back(static_cast<std::uint8_t>(rng()));
    block.push_back(static_cast<std::uint8_t>(offset));
    block.push_back(static_cast<std::uint8_t>(offset >> 8));
    if (length >= 19) put_lz4_count(block, length - 19);
    made += literals + length;
  }
  const std::uint64_t last = pick(40);
  block.push_back(static_cast<std::uint8_t>(std::min<std::uint64_t>(last, 15) << 4));
  if (last >= 15) put_lz4_count(block, last - 15);
  for (std::uint64_t i = 0; i < last; ++i) block.push_back(static_cast<std::uint8_t>(rng()));
  return block;
}

std::string lz4_outcome(const PackResult<void>& r, const ByteVec& out) {
  return r ? text(PackResult<ByteVec>(out)) : r.error().debug();
}

// Valid blocks decode as the byte loop decodes them, bare and after earlier
// output (where matches may reach into it and the output grows as it goes);
// then each block broken (bytes changed, cut short, a limit below its
// length) fails or decodes exactly as the byte loop says.
TEST(Lz4Codec, DecodesAsTheByteLoopDoes) {
  std::mt19937 rng(7);
  const ByteVec prefix = testing::random_bytes(100, 256, 5);
  for (int round = 0; round < 150; ++round) {
    SCOPED_TRACE(round);
    const ByteVec block = lz4_random_block(rng, 50 + rng() % 3000);
    ByteVec expect;
    ASSERT_TRUE(lz4_reference_decode(block, expect, 0x4000000));
    const auto whole = depack_lz4(lz4_test_container(static_cast<std::uint32_t>(expect.size()), block), 0x4000000);
    ASSERT_TRUE(whole) << whole.error().debug();
    ASSERT_EQ(text(whole), text(PackResult<ByteVec>(expect)));
    ByteVec after = prefix;
    const auto appended = depack_lz4_stream(block, after, 0x4000000);
    ByteVec expect_after = prefix;
    ASSERT_TRUE(lz4_reference_decode(block, expect_after, 0x4000000));
    EXPECT_EQ(lz4_outcome(appended, after), lz4_outcome({}, expect_after));

    ByteVec broken = block;
    for (int flips = 1 + static_cast<int>(rng() % 3); flips > 0; --flips) {
      broken[rng() % broken.size()] = static_cast<std::uint8_t>(rng());
    }
    if (rng() % 2 == 0) broken.resize(rng() % broken.size());
    const std::uint64_t limit = rng() % 2 == 0 ? 0x4000000 : rng() % (expect.size() + 1);
    ByteVec got;
    ByteVec want;
    const auto decoded = depack_lz4_stream(broken, got, limit);
    const auto reference = lz4_reference_decode(broken, want, limit);
    EXPECT_EQ(decoded ? lz4_outcome(decoded, got) : decoded.error().debug(),
              reference ? lz4_outcome(reference, want) : reference.error().debug());
  }
}

// Wrong sequences met where the decoder takes its quick path (more than 32
// bytes of data after them and room in the output) report what the byte
// loop reports: the position of the offset and the output length before it.
TEST(Lz4Codec, WrongSequencesAmongShortOnes) {
  // 20 literals and a match of 4: 24 bytes of output from 24 of data.
  ByteVec good = from_hex("F0 05");
  for (std::uint8_t i = 0; i < 20; ++i) good.push_back(i);
  good.insert(good.end(), {0x04, 0x00});
  const ByteVec tail = lz4_cat({from_hex("F0 19"), ByteVec(40, 0x33)});
  struct Case {
    std::string_view name;
    ByteVec sequence;
    std::uint64_t limit;
    std::string expect;
  };
  const Case cases[] = {
      {"offset zero", from_hex("30 414243 0000"), 1000,
       "CorruptInput { offset: 28, detail: \"invalid match offset 0 (out len 27)\" }"},
      {"offset past the output", from_hex("30 414243 1C00"), 1000,
       "CorruptInput { offset: 28, detail: \"invalid match offset 28 (out len 27)\" }"},
      {"offset at the output's start", from_hex("30 414243 1B00"), 1000, ""},
      // Within 32 bytes of the limit a sequence of short counts is checked
      // as any other.
      {"match passes the limit", from_hex("3E 414243 0100"), 44, "OutputTooLarge { unpacked: 45, limit: 44 }"},
      {"match meets the limit", from_hex("3E 414243 0100"), 45, "OutputTooLarge { unpacked: 85, limit: 45 }"},
      {"literals pass the limit", from_hex("E0 4142434445464748494A4B4C4D4E"), 30,
       "OutputTooLarge { unpacked: 38, limit: 30 }"},
  };
  for (const Case& c : cases) {
    const ByteVec block = lz4_cat({good, c.sequence, tail});
    ByteVec want;
    const auto reference = lz4_reference_decode(block, want, c.limit);
    ByteVec got;
    const auto decoded = depack_lz4_stream(block, got, c.limit);
    EXPECT_EQ(decoded ? std::string() : decoded.error().debug(), c.expect) << c.name;
    EXPECT_EQ(lz4_outcome(decoded, got), lz4_outcome(reference, want)) << c.name;
  }
}

TEST(Lz4Probes, HeaderAndStream) {
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string header;
    bool stream;
  };
  const Case cases[] = {
      {"empty", {}, "HeaderTooShort { need: 12, got: 0 }", false},
      {"magic alone", bytes("LZ41"), "HeaderTooShort { need: 12, got: 4 }", true},
      {"three bytes", bytes("LZ4"), "HeaderTooShort { need: 12, got: 3 }", false},
      {"11 bytes", from_hex("4C5A3431 00000000 000000"), "HeaderTooShort { need: 12, got: 11 }", true},
      {"other magic", from_hex("4C5A3432 00000001 00000002"), "MagicMismatch { offset: 0 }", false},
      {"lowercase", from_hex("6C7A3431 00000001 00000002"), "MagicMismatch { offset: 0 }", false},
      {"header", from_hex("4C5A3431 01020304 FFFFFFFF"), "16909060 4294967295", true},
  };
  for (const Case& c : cases) {
    const auto h = parse_lz4_header(c.input);
    EXPECT_EQ(h ? std::to_string(h->unpacked_len) + " " + std::to_string(h->packed_len) : h.error().debug(), c.header)
        << c.name;
    EXPECT_EQ(is_lz4_stream(c.input), c.stream) << c.name;
  }
}

// A GEMDOS program with `data` as its DATA segment behind 8 bytes of text.
ByteVec lz4_data_program(const ByteVec& data, std::uint32_t declared) {
  ByteVec out(36, 0x4E);
  out[0] = 0x60;
  out[1] = 0x1A;
  testing::put_be32(out, 2, 8);
  testing::put_be32(out, 6, declared);
  for (std::size_t i = 10; i < 28; ++i) out[i] = 0;
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

TEST(Lz4Probes, Programs) {
  const ByteVec header = from_hex("4C5A3431 00000009 00000004");
  struct Case {
    std::string_view name;
    ByteVec input;
    bool program;
    std::string identify;
  };
  const Case cases[] = {
      {"data of 3 bytes", lz4_data_program(bytes("LZ4"), 3), false, ""},
      {"data without the magic", lz4_data_program(bytes("LZ42abcdefghijkl"), 16), false, ""},
      {"data past the file", lz4_data_program(header, 13), false, ""},
      {"no program magic", [&] { ByteVec p = lz4_data_program(header, 12); p[1] = 0x1B; return p; }(), false, ""},
      {"data of 4 bytes", lz4_data_program(bytes("LZ41"), 4), true, "HeaderTooShort { need: 12, got: 4 }"},
      {"data of 11 bytes", lz4_data_program(bytes("LZ41abcdefg"), 11), true, "HeaderTooShort { need: 12, got: 11 }"},
      {"data of 12 bytes", lz4_data_program(header, 12), true, "1_0 packed 12 unpacked 9 header 48 prg"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_lz4_prg(c.input), c.program) << c.name;
    if (c.program) {
      EXPECT_EQ(testing::meta_text(identify_lz4_prg(c.input)), c.identify) << c.name;
    }
  }
}

// A block of the loader's size: the builder takes it as it is, with the
// two words filled in.
ByteVec lz4_loader_block() {
  ByteVec stub(kLz4LoaderSize, 0);
  stub[0] = 0x60;
  stub[1] = 0x1A;
  for (std::size_t i = 28; i < 378; ++i) stub[i] = static_cast<std::uint8_t>(i * 7);
  return stub;
}

std::uint32_t lz4_be32(const ByteVec& b, std::size_t at) { return *bytes_read_be_u32(b, at); }

TEST(Lz4Program, Layout) {
  const ByteVec loader = lz4_loader_block();
  bool odd_seen = false;
  bool even_seen = false;
  for (std::uint32_t len = 1000; !(odd_seen && even_seen); ++len) {
    ASSERT_LT(len, 1100u);
    SCOPED_TRACE(len);
    ByteVec input = minimal_prg(len);
    testing::put_be32(input, 10, 101);
    const auto container = pack_lz4(input, Lz4Options{PackMode::prg, 1});
    ASSERT_TRUE(container);
    const std::size_t odd = container->size() & 1;
    (odd ? odd_seen : even_seen) = true;
    const auto built = build_lz4_prg(loader, input, Lz4Options{PackMode::prg, 1});
    ASSERT_TRUE(built) << built.error().debug();
    ASSERT_EQ(built->size(), 386 + container->size() + odd + 4);
    EXPECT_EQ(lz4_be32(*built, 2), 358u);
    EXPECT_EQ(lz4_be32(*built, 6), container->size() + odd);
    for (const std::size_t at : {10u, 14u, 18u, 22u}) EXPECT_EQ(lz4_be32(*built, at), 0u) << at;
    EXPECT_EQ(lz4_be32(*built, 378), 102u);
    EXPECT_EQ(lz4_be32(*built, 382), len);
    EXPECT_TRUE(std::equal(loader.begin() + 28, loader.begin() + 378, built->begin() + 28));
    EXPECT_TRUE(std::equal(container->begin(), container->end(), built->begin() + 386));
    EXPECT_TRUE(std::all_of(built->end() - 4 - static_cast<std::ptrdiff_t>(odd), built->end(),
                            [](std::uint8_t b) { return b == 0; }));
    // Recognised, identified and unpacked back to the input file.
    EXPECT_TRUE(is_lz4_prg(*built));
    EXPECT_EQ(testing::meta_text(identify_lz4_prg(*built)),
              fmt::format("1_0 packed {} unpacked {} header 398 prg", container->size() + odd, len));
    const auto back = unpack_with_format(*built, "lz4", UnpackSettings{});
    ASSERT_TRUE(back) << back.error().debug();
    EXPECT_TRUE(*back == input);
  }
}

TEST(Lz4Program, Refusals) {
  const ByteVec loader = lz4_loader_block();
  const ByteVec good = minimal_prg(200);
  ByteVec huge_bss = good;
  testing::put_be32(huge_bss, 10, 0xFFFFFFFF);
  ByteVec bad_relocation = good;
  testing::put_be32(bad_relocation, bad_relocation.size() - 4, 0x00010000);
  const std::string not_program =
      "InvalidOptions { id: \"lz4\", detail: \"PRG pack requires a GEMDOS executable input\" }";
  struct Case {
    std::string_view name;
    ByteVec loader;
    ByteVec input;
    std::string expect;
  };
  const Case cases[] = {
      {"27 bytes", loader, ByteVec(good.begin(), good.begin() + 27), not_program},
      {"no program magic", loader, bytes(std::string(40, 'x')), not_program},
      // The relocation gate runs first and already finds the segments
      // past the 32-bit address space.
      {"BSS of 0xFFFFFFFF", loader, huge_bss,
       "PackFailed { detail: \"PRG loaded segments exceed the address space\" }"},
      {"loader of another size", ByteVec(loader.begin(), loader.end() - 2), good,
       "PackFailed { detail: \"internal: lz4 loader is not 386 bytes\" }"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(build_lz4_prg(c.loader, c.input, Lz4Options{PackMode::prg, 1})), c.expect) << c.name;
  }
  // A relocation stream that points outside the program fails as the
  // shared gate reports it.
  const auto gate = check_prg_relocations(bad_relocation);
  ASSERT_FALSE(gate);
  EXPECT_EQ(text(build_lz4_prg(loader, bad_relocation, Lz4Options{PackMode::prg, 1})), gate.error().debug());
  // The producer is the same build around the stored loader, through the
  // registry too, and refuses as it does.
  const auto stored = build_lz4_stub_template();
  ASSERT_TRUE(stored) << stored.error().debug();
  for (const std::uint8_t level : {std::uint8_t{1}, std::uint8_t{9}}) {
    const auto expected = build_lz4_prg(*stored, good, Lz4Options{PackMode::prg, level});
    ASSERT_TRUE(expected) << expected.error().debug();
    const auto direct = pack_lz4_prg(good, Lz4Options{PackMode::prg, level});
    const auto registry = pack_with_format("lz4", good, PackSettings{std::nullopt, Lz4Options{PackMode::prg, level}, false});
    ASSERT_TRUE(direct) << direct.error().debug();
    ASSERT_TRUE(registry) << registry.error().debug();
    EXPECT_TRUE(*direct == *expected) << int{level};
    EXPECT_TRUE(*registry == *expected) << int{level};
  }
  EXPECT_EQ(text(pack_lz4_prg(huge_bss, Lz4Options{PackMode::prg, 1})),
            "PackFailed { detail: \"PRG loaded segments exceed the address space\" }");
}

}  // namespace
}  // namespace vq::pack
