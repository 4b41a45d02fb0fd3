/*
 * Checks the shared building blocks that packer versions are assembled from: reading a big-endian
 * word, the unpack entry with its length limits, the settings check before packing, packing once
 * or twice, and finding a container inside a program. The tests are mostly tables of cases run
 * through one loop, with the case name printed on failure. Callbacks stand in for the codec and
 * record what they were given, so a test can tell a refusal made before the codec ran from one
 * made after it. The order of checks is part of what is tested: an early fault must leave the
 * codec uncalled.
 */
#include "vq/pack/version_blocks.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tests/registry/fake_packers.hpp"
#include "vq/pack/bytes.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

// HeaderTooShort carries the length needed and the length present. With 5 bytes, offset 1 is the
// last that works (1 + 4 = 5), and offset 2 reports 6 needed.
TEST(BytesReadBeU32, BoundsIncludeTheWholeWord) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const ByteVec data = {0x12, 0x34, 0x56, 0x78, 0x9A};
  EXPECT_EQ(bytes_read_be_u32(data, 0), 0x12345678u);
  EXPECT_EQ(bytes_read_be_u32(data, 1), 0x3456789Au);
  EXPECT_EQ(bytes_read_be_u32(data, 2), std::unexpected(PackError(HeaderTooShort{6, 5})));
  EXPECT_EQ(bytes_read_be_u32(data, 1000), std::unexpected(PackError(HeaderTooShort{1004, 5})));
  // The end of this word, kMax - 2 + 4, does not fit in 64 bits. A wrapped sum would be 1 and pass
  // as inside the input, so the needed length is expected to stop at kMax.
  EXPECT_EQ(bytes_read_be_u32(data, kMax - 2), std::unexpected(PackError(HeaderTooShort{kMax, 5})));
  EXPECT_EQ(bytes_read_be_u32(ByteVec{}, 0), std::unexpected(PackError(HeaderTooShort{4, 0})));
}

// Each case fixes what the probe reports and what the decoder yields, then states the answer and
// the limit the decoder should have received. The declared length is compared with the limit
// before decoding, the real length after it, and both failures give OutputTooLarge with the
// offending length first.
TEST(DepackEntry, LengthChecksComeBeforeAndAfterDecoding) {
  constexpr std::uint64_t kDefault = kDefaultDepackLimit;
  struct Case {
    std::string_view name;
    // Empty means the caller set no limit, and kDefaultDepackLimit then applies. A value of 0 is a
    // real limit that admits only empty output.
    std::optional<std::uint64_t> max_output;
    PackResult<PackMetadata> identified;
    PackResult<std::size_t> produced;  // bytes the decoder returns, or its error
    bool discard;
    PackResult<ByteVec> expected;
    std::optional<std::uint64_t> decoder_limit;  // none: the decoder must not run
  };
  // Builds a successful probe result. Passing std::nullopt gives a header that states no unpacked
  // length, which leaves only the check after decoding.
  const auto declared = [](std::optional<std::uint64_t> n) { return PackMetadata{.unpacked_len = n}; };
  const auto fails = [](PackError e) { return std::unexpected(std::move(e)); };
  const PackError broken = CorruptInput{7, "broken stream"};
  const Case cases[] = {
      {"identify fails", 100, fails(MagicMismatch{0}), 0, false, fails(MagicMismatch{0}), std::nullopt},
      // The probe's fault wins over every limit, even a limit of 0.
      {"truncated header, limit 0", 0, fails(HeaderTooShort{12, 5}), 0, false, fails(HeaderTooShort{12, 5}),
       std::nullopt},
      // No declared length: decoded within the limit in force, refused only
      // when the output really passes it.
      {"no declared length", std::nullopt, declared(std::nullopt), 3, false, ByteVec(3, 0xAB), kDefault},
      {"no declared length, output at the limit", 100, declared(std::nullopt), 100, false, ByteVec(100, 0xAB), 100},
      {"no declared length, output past the limit", 100, declared(std::nullopt), 101, false,
       fails(OutputTooLarge{101, 100}), 100},
      {"no declared length, limit 0", 0, declared(std::nullopt), 0, false, ByteVec{}, 0},
      {"declared above the limit", 100, declared(101), 0, false, fails(OutputTooLarge{101, 100}), std::nullopt},
      {"declared above the default", std::nullopt, declared(kDefault + 1), 0, false,
       fails(OutputTooLarge{kDefault + 1, kDefault}), std::nullopt},
      {"declared at the default", std::nullopt, declared(kDefault), 2, false, ByteVec(2, 0xAB), kDefault},
      {"declared 0, limit 0", 0, declared(0), 0, false, ByteVec{}, 0},
      {"declared 1, limit 0", 0, declared(1), 0, false, fails(OutputTooLarge{1, 0}), std::nullopt},
      // A limit above the default raises it.
      {"declared 100,000,000 = limit", 100'000'000, declared(100'000'000), 4, false, ByteVec(4, 0xAB),
       100'000'000},
      {"decoder overruns", 100, declared(100), 101, false, fails(OutputTooLarge{101, 100}), 100},
      {"at the limit", 100, declared(100), 100, false, ByteVec(100, 0xAB), 100},
      {"default limit", std::nullopt, declared(3), 3, false, ByteVec(3, 0xAB), kDefault},
      // Fewer or more bytes than declared are the codec's business.
      {"fewer than declared", 100, declared(50), 10, false, ByteVec(10, 0xAB), 100},
      {"more than declared", 100, declared(50), 60, false, ByteVec(60, 0xAB), 100},
      // The codec's own errors pass unchanged, its OutputTooLarge included.
      {"decoder fails", 100, declared(5), fails(broken), false, fails(broken), 100},
      {"decoder's own limit error", 100, declared(5), fails(OutputTooLarge{7, 6}), false,
       fails(OutputTooLarge{7, 6}), 100},
      // Discarding still decodes and checks.
      {"discarded", 100, declared(5), 5, true, ByteVec{}, 100},
      {"discarded, broken stream", 100, declared(5), fails(broken), true, fails(broken), 100},
      {"discarded, past the limit", 100, declared(5), 101, true, fails(OutputTooLarge{101, 100}), 100},
      {"discarded, declared past the limit", 100, declared(101), 5, true, fails(OutputTooLarge{101, 100}),
       std::nullopt},
  };
  // The options are not the frame's: any of them gives the same answers.
  const PackOptions option_sets[] = {PackOptions{}, IceOptions{.mode = PackMode::prg}};
  // The contents do not matter, because both callbacks ignore them. The vector has to outlive the
  // calls, since its address is compared with the spans the callbacks saw.
  const ByteVec input = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  for (const PackOptions& options : option_sets) {
    for (const Case& c : cases) {
      // Stays empty unless the decoder callback runs. One comparison with decoder_limit therefore
      // checks both whether the decoder ran and which limit it got.
      std::optional<std::uint64_t> seen_limit;
      ByteSpan probed;
      ByteSpan decoded;
      // Address of the decoder's buffer, noted before the vector is returned. Moving a vector
      // keeps its buffer, so an equal address at the end shows that the bytes were not copied on
      // the way out.
      const std::uint8_t* produced_at = nullptr;
      const UnpackSettings settings{.max_output = c.max_output, .options = options, .discard_output = c.discard};
      auto out = run_depack_entry(
          input, settings,
          [&](ByteSpan in) {
            probed = in;
            return c.identified;
          },
          [&](ByteSpan in, std::uint64_t limit) -> PackResult<ByteVec> {
            seen_limit = limit;
            decoded = in;
            // The limit and the span are recorded before this failure return, so cases with a
            // failing decoder can still check that it was called with the right input.
            if (!c.produced) return std::unexpected(c.produced.error());
            ByteVec bytes(*c.produced, 0xAB);
            produced_at = bytes.data();
            return bytes;
          });
      EXPECT_EQ(out, c.expected) << c.name;
      EXPECT_EQ(seen_limit, c.decoder_limit) << c.name;
      // Probe and decoder see the whole input, undivided.
      EXPECT_EQ(probed.data(), input.data()) << c.name;
      EXPECT_EQ(probed.size(), input.size()) << c.name;
      // When the decoder was not called, `decoded` is still a default span and has nothing to
      // compare.
      if (seen_limit) {
        EXPECT_EQ(decoded.data(), input.data()) << c.name;
        EXPECT_EQ(decoded.size(), input.size()) << c.name;
      }
      // An expected failure has already been compared above, and reading `out->` on an error would
      // be undefined.
      if (!out) continue;
      if (c.discard) {
        // Capacity is tested rather than size because a vector that was just cleared would be
        // empty and still hold its memory.
        EXPECT_EQ(out->capacity(), 0u) << c.name;  // the empty answer holds nothing
      } else if (!out->empty()) {
        // Empty output is left out, since the data pointer of an empty vector says nothing about
        // where the bytes came from.
        EXPECT_EQ(out->data(), produced_at) << c.name << ": the decoder's bytes are moved out, not copied";
      }
    }
  }
}

// Runs the overload that takes a version object instead of callbacks. The fake declares and
// produces twice the input length, so 10 bytes become 20, which is exactly the first limit and one
// more than the second.
TEST(DepackEntry, UsesTheVersionsOwnIdentifyAndLimitedDepack) {
  testing::FakeVersion version("1_0");
  version.on_identify = [](ByteSpan in) { return PackMetadata{.unpacked_len = in.size() * 2}; };
  version.on_depack = [](ByteSpan in, const UnpackSettings&) { return PackResult<ByteVec>(ByteVec(in.size() * 2, 1)); };
  const ByteVec input(10, 0);
  auto out = depack_entry(input, UnpackSettings{.max_output = 20}, version);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->size(), 20u);
  ASSERT_EQ(version.depack_settings.size(), 1u);
  // The limit has to reach the version itself, so that its decoder can stop early instead of
  // having its output measured afterwards.
  EXPECT_EQ(version.depack_settings[0].max_output, 20u);
  EXPECT_EQ(version.calls["depack_limited"], 1);

  // A header that declares more than the limit is refused before any output.
  auto refused = depack_entry(input, UnpackSettings{.max_output = 19}, version);
  EXPECT_EQ(refused, std::unexpected(PackError(OutputTooLarge{20, 19})));
  // The count is unchanged from the first call: 20 declared against a limit of 19 is settled from
  // the header.
  EXPECT_EQ(version.calls["depack_limited"], 1);
}

// The space required is twice the input length, but at least 100 bytes. So 75 bytes need 150 and
// fit a limit of 150, 76 need 152 and fail, and an empty input still needs 100 and fails against
// 99. Without a limit no size is refused.
TEST(CheckPackSettings, OptimalFlagAndSizeCheck) {
  using enum PackSettingsCheck;
  struct Case {
    std::uint64_t input_len;
    std::optional<std::uint64_t> max_output;
    bool optimal;
    PackOptions options;
    // Decides how the optimal flag is treated. RefuseOptimal rejects it even in data mode, while
    // RefuseOptimalInPrg and KeepShorter accept it in data mode and reject it in PRG mode. A
    // cleared flag passes in each case here.
    PackSettingsCheck variant;
    PackResult<void> expected;
  };
  const PackResult<void> ok{};
  // The version string in the error is the one handed to check_pack_settings, so it must match the
  // "2.40" in the loop below.
  const auto refused = std::unexpected(
      PackError(InvalidOptions{"2.40", "optimal parsing is not supported for this codec / mode"}));
  const PackOptions prg = IceOptions{.mode = PackMode::prg};
  const Case cases[] = {
      {60, 150, false, {}, RefuseOptimal, ok},
      {40, 150, false, {}, RefuseOptimal, ok},
      {75, 150, false, {}, KeepShorter, ok},
      {76, 150, false, {}, KeepShorter, std::unexpected(PackError(OutputTooLarge{152, 150}))},
      {50, 99, false, {}, RefuseOptimal, std::unexpected(PackError(OutputTooLarge{100, 99}))},
      {0, 99, false, {}, RefuseOptimalInPrg, std::unexpected(PackError(OutputTooLarge{100, 99}))},
      {50, 100, false, {}, RefuseOptimal, ok},
      {1u << 30, std::nullopt, true, {}, KeepShorter, ok},
      {10, std::nullopt, true, {}, RefuseOptimal, refused},
      {10, std::nullopt, true, {}, RefuseOptimalInPrg, ok},
      {10, std::nullopt, true, prg, RefuseOptimalInPrg, refused},
      {10, std::nullopt, true, prg, KeepShorter, refused},
      {10, std::nullopt, false, prg, RefuseOptimal, ok},
      // The optimal refusal comes before the size check.
      {10, 1, true, {}, RefuseOptimal, refused},
  };
  for (const Case& c : cases) {
    const PackSettings settings{.max_output = c.max_output, .options = c.options, .optimal = c.optimal};
    EXPECT_EQ(check_pack_settings(c.input_len, settings, "2.40", c.variant), c.expected)
        << c.input_len << " / " << c.max_output.value_or(0) << " / " << c.optimal;
  }
}

// With KeepShorter and the optimal flag set, the callback runs first with the flag and then
// without it, and the second result replaces the first only if it is strictly shorter. A failed
// first pack ends the work, while a failed second pack leaves the first result standing.
TEST(PackWithCheckedSettings, KeepShorterPacksTwiceInDataMode) {
  using enum PackSettingsCheck;
  struct Case {
    std::string_view name;
    PackSettingsCheck variant;
    bool optimal;
    // Returned when the callback sees the optimal flag set; greedy_result is returned otherwise.
    // Distinct fill bytes, A and B, show which of the two was kept even when the lengths are
    // equal.
    PackResult<ByteVec> optimal_result;
    PackResult<ByteVec> greedy_result;
    PackResult<ByteVec> expected;
    // The expected number of callback runs. It separates cases whose output alone would look the
    // same, such as a single pack and a second pack whose result was dropped.
    int packs;
  };
  const ByteVec a(10, 'A');
  const ByteVec b10(10, 'B');
  const ByteVec b9(9, 'B');
  const auto failed = std::unexpected(PackError(PackFailed{"boom"}));
  const Case cases[] = {
      {"tie keeps the first", KeepShorter, true, a, b10, a, 2},
      {"strictly shorter second", KeepShorter, true, a, b9, b9, 2},
      {"second failure dropped", KeepShorter, true, a, failed, a, 2},
      {"first failure returned", KeepShorter, true, failed, b9, failed, 1},
      {"no optimal: one pack", KeepShorter, false, a, b9, b9, 1},
      {"own optimal packer: one pack", RefuseOptimalInPrg, true, a, b9, a, 1},
  };
  const ByteVec input(20, 0);
  for (const Case& c : cases) {
    int packs = 0;
    auto out = pack_with_checked_settings(input, PackSettings{.optimal = c.optimal}, "1_0", c.variant,
                                          [&](ByteSpan, const PackSettings& s) {
                                            ++packs;
                                            return s.optimal ? c.optimal_result : c.greedy_result;
                                          });
    EXPECT_EQ(out, c.expected) << c.name;
    EXPECT_EQ(packs, c.packs) << c.name;
  }
  // A settings fault stops before the first pack.
  int packs = 0;
  // The 20-byte input needs max(2 * 20, 100) = 100 bytes, so the error reports 100 and not 40. The
  // settings are checked before packing, which leaves the counter at 0.
  auto out = pack_with_checked_settings(input, PackSettings{.max_output = 39}, "1_0", KeepShorter,
                                        [&](ByteSpan, const PackSettings&) {
                                          ++packs;
                                          return PackResult<ByteVec>(a);
                                        });
  EXPECT_EQ(out, std::unexpected(PackError(OutputTooLarge{100, 39})));
  EXPECT_EQ(packs, 0);
}

// Builds a GEMDOS program: a 28-byte header, then the text and data bytes. The declared sizes
// `text` and `data` are independent of the bytes really appended, so a caller can build headers
// that disagree with the file. Header fields not written here stay zero.
ByteVec versioned_program(std::uint32_t text, std::uint32_t data, std::size_t text_bytes, const ByteVec& data_bytes) {
  ByteVec p(28, 0);
  p[0] = 0x60;
  p[1] = 0x1A;
  for (int i = 0; i < 4; ++i) {
    // Stores the size big-endian: i = 0 to 3 shifts by 24, 16, 8 and 0. The text size goes to
    // offsets 2 to 5 and the data size to offsets 6 to 9.
    p[2 + i] = static_cast<std::uint8_t>(text >> (24 - 8 * i));
    p[6 + i] = static_cast<std::uint8_t>(data >> (24 - 8 * i));
  }
  p.insert(p.end(), text_bytes, 0x4E);
  p.insert(p.end(), data_bytes.begin(), data_bytes.end());
  return p;
}

// A container is accepted at the start of the input or as the data segment of a program. Input
// shorter than the minimum of 12 gives HeaderTooShort; a program whose segment is unusable gives
// the same MagicMismatch{0} as unknown data.
TEST(LocatePrgContainer, DataSegmentOrWholeInput) {
  constexpr std::string_view kMagics[] = {"ICE!", "Ice!"};
  // Exactly the minimum length, and its magic is the second of kMagics, so a search that stopped
  // at the first would fail.
  const ByteVec container = {'I', 'c', 'e', '!', 0, 0, 0, 16, 0, 0, 0, 32};
  ByteVec data_form = container;
  struct Case {
    std::string_view name;
    ByteVec input;
    PackResult<LocatedContainer> expected;  // spans compared by offset and length
  };
  // The data segment starts at 28 + 6 = 34 and its 12 bytes end the file at 46, which gives the
  // expected offset and length.
  const ByteVec prg = versioned_program(6, 12, 6, container);
  const ByteVec short_segment = versioned_program(6, 11, 6, ByteVec(container.begin(), container.end() - 1));
  // Declares 13 data bytes where 12 exist: 34 + 13 = 47 runs one byte past the 46-byte file.
  const ByteVec past_end = versioned_program(6, 13, 6, container);
  // In 32-bit arithmetic 28 + 0xFFFFFFFF wraps to 27, and adding the data size gives 26, which
  // would appear to lie inside the file. The sums need a wider type for this case to be refused.
  const ByteVec huge = versioned_program(0xFFFFFFFF, 0xFFFFFFFF, 6, container);
  const Case cases[] = {
      {"11 bytes", ByteVec(11, 'I'), std::unexpected(PackError(HeaderTooShort{12, 11}))},
      {"12 bytes, wrong magic", ByteVec(12, 'x'), std::unexpected(PackError(MagicMismatch{0}))},
      {"data form", data_form, LocatedContainer{ByteSpan(data_form), 0, false}},
      {"program", prg, LocatedContainer{ByteSpan(prg).subspan(34, 12), 34, true}},
      {"segment below the minimum", short_segment, std::unexpected(PackError(MagicMismatch{0}))},
      {"segment past the end", past_end, std::unexpected(PackError(MagicMismatch{0}))},
      {"sizes that wrap 32 bits", huge, std::unexpected(PackError(MagicMismatch{0}))},
  };
  for (const Case& c : cases) {
    auto r = locate_prg_container(c.input, kMagics, 12);
    // Must stop the test on a mismatch, because the lines below read the value or the error
    // according to this answer.
    ASSERT_EQ(r.has_value(), c.expected.has_value()) << c.name;
    if (!r) {
      EXPECT_EQ(r.error(), c.expected.error()) << c.name;
      continue;
    }
    EXPECT_EQ(r->offset, c.expected->offset) << c.name;
    EXPECT_EQ(r->in_program, c.expected->in_program) << c.name;
    // The contents are compared, not the addresses: each Case holds its own copy of the input,
    // while the expected span points into the local vector it was built from.
    EXPECT_EQ(ByteVec(r->container.begin(), r->container.end()),
              ByteVec(c.expected->container.begin(), c.expected->container.end()))
        << c.name;
  }
}

}  // namespace
}  // namespace vq::pack
