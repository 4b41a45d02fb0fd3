// ACRUNCHY: the container check, the probe's header checks, the rules of one
// decoder pass and the three passes nested, the decoder's limits, detection,
// the encoder's three passes over its work arena (its scoring, its refusals
// and the container it builds) and the version's operations.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "packers/acrunchy/decoder.hpp"
#include "packers/acrunchy/encoder.hpp"
#include "vq/pack/packers/acrunchy.hpp"
#include "vq/pack/registry.hpp"
#include "vq/pack/unpack_chain.hpp"

#include "tests/packers/codec_test_support.hpp"
#include "vq/testing/support.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;
using testing::from_hex;
using testing::hits_text;
using testing::meta_text;
using testing::put_be32;
using testing::text;

ByteVec aqc_container(std::uint32_t stream_len, std::size_t len) {
  ByteVec c(len, 0);
  std::copy_n("AQC!", 4, c.begin());
  put_be32(c, 4, stream_len);
  return c;
}

// The container read back as its format tables describe it, to check what
// the encoder builds: each pass's flags (a set bit takes the next stored
// byte, a clear one gives 0), the seven skipped bytes, the tail that
// replaces the last flagged byte and continues to the pass's last offset,
// and a running sum between the passes; a byte at exactly the end of a
// pass's bytes reads as 0. None when the container does not hold together.
std::optional<ByteVec> aqc_read_back(ByteSpan container) {
  if (container.size() < 8 || !std::equal(container.begin(), container.begin() + 4, "AQC!")) return std::nullopt;
  ByteVec pass(container.begin() + 4, container.end());
  std::uint64_t plain = 0;
  for (int p = 0; p < 3; ++p) {
    const std::uint64_t region = pass.size();
    if (region < 8) return std::nullopt;
    const auto word = [&](std::size_t at) {
      return std::uint64_t{pass[at]} << 24 | std::uint64_t{pass[at + 1]} << 16 | std::uint64_t{pass[at + 2]} << 8 |
             pass[at + 3];
    };
    const std::uint64_t last = word(0);
    const std::uint64_t control_end = word(4);
    if (control_end < 9 || control_end > region || last > region) return std::nullopt;
    std::uint64_t pos = control_end + 7;
    bool bad = false;
    const auto at = [&](std::uint64_t i) -> std::uint8_t {
      if (i > region) bad = true;
      return i < region ? pass[i] : 0;
    };
    ByteVec out;
    for (std::uint64_t q = 8; q < control_end; ++q) {
      for (int b = 0; b < 8; ++b) out.push_back((pass[q] >> b & 1) != 0 ? at(pos++) : 0);
    }
    bool tail = false;
    for (; pos <= last; ++pos) {
      if (!tail) {
        out.back() = at(pos);
      } else {
        out.push_back(at(pos));
      }
      tail = true;
    }
    if (tail) out.push_back(0);
    if (bad) return std::nullopt;
    plain = 8 * (control_end - 8);
    if (p < 2) {
      for (std::size_t k = 1; k < out.size(); ++k) out[k] = static_cast<std::uint8_t>(out[k] + out[k - 1]);
    }
    pass = std::move(out);
  }
  pass.resize(plain);
  return pass;
}

std::string aqc_trace_text(const acrunchy_detail::PassTrace& t) {
  return fmt::format("[L {} z {} c {} K {} T {}]", t.data_last, t.zeros_in, t.cut, t.flag_bytes, t.last);
}

std::string aqc_traces_text(const acrunchy_detail::PassTraces& traces) {
  std::string s;
  for (const auto& t : traces) s += aqc_trace_text(t);
  return s;
}

InvalidOptions aqc_refusal(std::string_view detail) { return InvalidOptions{"acrunchy", std::string(detail)}; }

TEST(AcrunchyTest, ContainerHeaderChecks) {
  ByteVec magic = aqc_container(4, 8);
  magic[3] = '?';
  const auto exceeds = [] { return PackError(CorruptInput{4, "AQC! stream length exceeds the container"}); };
  struct Case {
    std::string_view name;
    ByteVec input;
    PackResult<std::uint32_t> header;
  };
  const std::vector<Case> cases = {
      {"stream length = length - 4", aqc_container(16, 20), 16u},
      {"zero stream length", aqc_container(0, 8), 0u},
      {"seven bytes", {'A', 'Q', 'C', '!', 0, 0, 0}, std::unexpected(PackError(HeaderTooShort{8, 7}))},
      {"empty", {}, std::unexpected(PackError(HeaderTooShort{8, 0}))},
      {"one past length - 4", aqc_container(17, 20), std::unexpected(exceeds())},
      {"0xFFFFFFFF", aqc_container(0xFFFFFFFF, 20), std::unexpected(exceeds())},
      {"wrong magic", magic, std::unexpected(PackError(MagicMismatch{0}))},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_acrunchy_header(c.input), c.header) << c.name;
    // The probe makes the same checks before it decodes anything.
    if (!c.header) {
      EXPECT_EQ(identify_acrunchy(c.input).error(), c.header.error()) << c.name;
    }
  }
}

// A pass buffer that gives `plain` (a multiple of 8 bytes long) back: a set
// control bit for each non-zero byte, those bytes as data, and no tail.
ByteVec aqc_literal_pass(ByteSpan plain) {
  const std::size_t groups = plain.size() / 8;
  ByteVec b(8 + groups + 7, 0);
  put_be32(b, 4, static_cast<std::uint32_t>(8 + groups));
  for (std::size_t i = 0; i < plain.size(); ++i) {
    if (plain[i] == 0) continue;
    b[8 + i / 8] = static_cast<std::uint8_t>(b[8 + i / 8] | 1u << (i % 8));
    b.push_back(plain[i]);
  }
  return b;
}

// `times` outer passes around the pass buffer `inner`, then "AQC!": each
// outer pass gives the byte differences of the buffer inside it, padded
// with 1 to 8 zero bytes to whole control bytes (the running sum turns the
// padding into copies of the buffer's last byte, which its pass never reads).
ByteVec aqc_wrap(ByteVec inner, int times) {
  for (int t = 0; t < times; ++t) {
    ByteVec delta(inner.size() / 8 * 8 + 8, 0);
    for (std::size_t k = 0; k < inner.size(); ++k) {
      delta[k] = static_cast<std::uint8_t>(inner[k] - (k == 0 ? 0 : inner[k - 1]));
    }
    inner = aqc_literal_pass(delta);
  }
  ByteVec c = {'A', 'Q', 'C', '!'};
  c.insert(c.end(), inner.begin(), inner.end());
  return c;
}

ByteVec aqc_nest(ByteSpan plain) { return aqc_wrap(aqc_literal_pass(plain), 2); }

std::string aqc_pass_text(const PackResult<acrunchy_detail::PassOutput>& r) {
  if (!r) return r.error().debug();
  return fmt::format("{} plain {}", text(r->bytes), r->plaintext_len);
}

TEST(AcrunchyDecode, OnePass) {
  // Buffers laid out as the format tables give them: last, control_end,
  // the control bytes, seven gap bytes, the data bytes.
  struct Case {
    std::string_view name;
    unsigned pass;
    std::string_view buffer;
    std::uint64_t bound;
    std::string expected;
  };
  const std::string sixty_four_zeros = "=" + std::string(128, '0') + " plain 64";
  const Case cases[] = {
      {"clear bits give zeros", 0, "00000000 00000009 00 00000000000000", 64, "=0000000000000000 plain 8"},
      // The gap is never read.
      {"set bits take the data bytes, bit 0 first", 0, "00000000 00000009 05 EEEEEEEEEEEEEE 4142", 64,
       "=4100420000000000 plain 8"},
      // The read at the region's end advances: the position passes last.
      {"a read at the region's end gives 0", 0, "00000011 00000009 03 00000000000000 41", 64,
       "=4100000000000000 plain 8"},
      {"a read past the region's end", 1, "00000000 00000009 07 00000000000000 41", 64,
       "CorruptInput { offset: 18, detail: \"AQC! pass 1 ran past the 17-byte region\" }"},
      {"one tail byte replaces the last byte and adds a 0", 0, "00000011 00000009 01 00000000000000 4154", 64,
       "=410000000000005400 plain 8"},
      {"a longer tail", 0, "00000013 00000009 01 00000000000000 41545556", 64,
       "=41000000000000545556" "00 plain 8"},
      {"the position past last: no tail and no 0", 0, "00000010 00000009 01 00000000000000 4154", 64,
       "=4100000000000000 plain 8"},
      {"last at the region's end: the tail ends with a 0 read", 0, "00000012 00000009 01 00000000000000 4154", 64,
       "=41000000000000540000 plain 8"},
      {"control bytes up to the region's end", 0, "00000000 00000010 0000000000000000", 64, sixty_four_zeros},
      {"control_end 8", 0, "00000000 00000008 00 00000000000000", 64,
       "CorruptInput { offset: 4, detail: \"AQC! pass 0 field 8 is not a control region inside 16 bytes\" }"},
      {"control_end past the region", 1, "00000000 00000011 00 00000000000000", 64,
       "CorruptInput { offset: 4, detail: \"AQC! pass 1 field 17 is not a control region inside 16 bytes\" }"},
      {"last past the region", 2, "00000011 00000009 00 00000000000000", 64,
       "CorruptInput { offset: 0, detail: \"AQC! pass 2 stream length 17 exceeds the 16 byte region\" }"},
      {"control_end is checked before last", 2, "FFFFFFFF 00000000 00 00000000000000", 64,
       "CorruptInput { offset: 4, detail: \"AQC! pass 2 field 0 is not a control region inside 16 bytes\" }"},
      {"seven bytes", 0, "00000000 000000", 64, "HeaderTooShort { need: 8, got: 7 }"},
      {"plaintext at the bound", 0, "00000000 00000009 00 00000000000000", 8, "=0000000000000000 plain 8"},
      {"plaintext past the bound", 0, "00000000 00000009 00 00000000000000", 7,
       "OutputTooLarge { unpacked: 8, limit: 7 }"},
      {"tail at the bound", 0, "00000011 00000009 01 00000000000000 4154", 9, "=410000000000005400 plain 8"},
      {"tail past the bound", 0, "00000011 00000009 01 00000000000000 4154", 8,
       "OutputTooLarge { unpacked: 9, limit: 8 }"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(aqc_pass_text(acrunchy_detail::undo_pass(c.pass, from_hex(c.buffer), c.bound)), c.expected) << c.name;
  }
}

TEST(AcrunchyDecode, ThreeNestedPasses) {
  std::mt19937 rng(11);
  ByteVec random(4096);
  for (auto& b : random) b = static_cast<std::uint8_t>(rng());
  const struct {
    std::string_view name;
    ByteVec plain;
  } cases[] = {{"text", testing::bytes("ACRUNCHY")},
               {"zeros", ByteVec(64, 0)},
               {"random bytes (the running sums matter)", random}};
  for (const auto& c : cases) {
    const ByteVec container = aqc_nest(c.plain);
    EXPECT_EQ(depack_acrunchy_plain(container), PackResult<ByteVec>(c.plain)) << c.name;
    EXPECT_EQ(meta_text(identify_acrunchy(container)), fmt::format("1_0 packed 0 unpacked {} header 8", c.plain.size()))
        << c.name;
    // Detected and decoded with no format named.
    EXPECT_EQ(unpack_with_format(container, std::nullopt, UnpackSettings{}), PackResult<ByteVec>(c.plain)) << c.name;
  }

  // The first pass's last may reach the input's end; the one read there
  // gives 0 and so a 0 in place of the padding the outer pass ends with.
  ByteVec at_end = aqc_nest(testing::bytes("ACRUNCHY"));
  put_be32(at_end, 4, static_cast<std::uint32_t>(at_end.size() - 4));
  EXPECT_EQ(depack_acrunchy_plain(at_end), PackResult<ByteVec>(testing::bytes("ACRUNCHY")));
  put_be32(at_end, 4, static_cast<std::uint32_t>(at_end.size() - 3));
  EXPECT_EQ(depack_acrunchy_plain(at_end).error(),
            PackError(CorruptInput{4, "AQC! stream length exceeds the container"}));

  // 8 to 11 bytes pass the container checks; the first pass buffer is short.
  for (std::size_t n = 8; n < 12; ++n) {
    ByteVec c = aqc_container(0, n);
    EXPECT_EQ(depack_acrunchy(c).error(), PackError(HeaderTooShort{8, n - 4})) << n;
  }

  // A fault of an inner pass names its pass; its region is the outer
  // pass's output, whole control bytes.
  ByteVec bad_inner = aqc_literal_pass(testing::bytes("ACRUNCHY"));
  put_be32(bad_inner, 4, 8);
  const auto region = [](const ByteVec& inner) { return inner.size() / 8 * 8 + 8; };
  EXPECT_EQ(depack_acrunchy(aqc_wrap(bad_inner, 1)).error(),
            PackError(CorruptInput{4, fmt::format("AQC! pass 1 field 8 is not a control region inside {} bytes",
                                                  region(bad_inner))}));
  EXPECT_EQ(depack_acrunchy(aqc_wrap(bad_inner, 2)).error(),
            PackError(CorruptInput{4, fmt::format("AQC! pass 2 field 8 is not a control region inside {} bytes",
                                                  region(bad_inner))}));
}

TEST(AcrunchyDecode, PlaintextLengthAndLimits) {
  // The innermost pass has a tail: its output is longer than its plaintext.
  const ByteVec container = aqc_wrap(from_hex("00000013 00000009 01 00000000000000 41545556"), 2);
  const ByteVec output = from_hex("41000000000000545556" "00");
  const ByteVec plain(output.begin(), output.begin() + 8);
  EXPECT_EQ(depack_acrunchy(container), (PackResult<AcrunchyDecoded>(AcrunchyDecoded{output, 8})));
  EXPECT_EQ(depack_acrunchy_plain(container), PackResult<ByteVec>(plain));
  const PackError over_limit = PackFailed{"AQC! plaintext length 8 exceeds the 7 byte limit"};
  struct Case {
    std::string_view name;
    PackResult<ByteVec> result;
    PackResult<ByteVec> expected;
  };
  const Case cases[] = {
      {"limited: no limit", depack_acrunchy_limited(container, std::nullopt), plain},
      {"limited: limit = plaintext", depack_acrunchy_limited(container, 8), plain},
      {"limited: one less", depack_acrunchy_limited(container, 7), std::unexpected(over_limit)},
      {"exact: output length - 1", depack_acrunchy_exact(container, 10),
       ByteVec(output.begin(), output.begin() + 10)},
      {"exact: plaintext length", depack_acrunchy_exact(container, 8), plain},
      {"exact: output length", depack_acrunchy_exact(container, 11),
       std::unexpected(PackError(
           CorruptInput{11, "AQC! plaintext length 11 exceeds the 11-byte region the container determines"}))},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.name;

  // The version's operations: the entry holds the declared length to the
  // caller's limit, the limited depack refuses a plaintext above it.
  const auto resolved = lookup_packer_version("acrunchy");
  ASSERT_TRUE(resolved);
  const PackerVersion& v = *resolved->version;
  EXPECT_EQ(v.depack(container), PackResult<ByteVec>(plain));
  EXPECT_EQ(v.depack_limited(container, 7).error(), over_limit);
  EXPECT_EQ(v.depack_explicit(container, UnpackSettings{8, {}, false}), PackResult<ByteVec>(plain));
  EXPECT_EQ(v.depack_explicit(container, UnpackSettings{7, {}, false}).error(), PackError(OutputTooLarge{8, 7}));
  EXPECT_EQ(v.depack_detected(container, UnpackSettings{7, {}, false}).error(), PackError(OutputTooLarge{8, 7}));
}

TEST(AcrunchyDecode, AnExpansionPastTheDefaultLimitIsRefused) {
  // 8 MiB + 1 control bytes of zeros make 64 MiB + 8 zeros; two outer
  // passes shrink the container to about 128 KiB. Nothing of that output is
  // reserved: the pass is refused from its control_end.
  ByteVec inner(8 + 0x800001 + 7, 0);
  put_be32(inner, 4, 8 + 0x800001);
  const ByteVec container = aqc_wrap(std::move(inner), 2);
  ASSERT_LT(container.size(), 200000u);
  const PackError too_large = OutputTooLarge{0x4000008, 0x4000000};
  EXPECT_EQ(depack_acrunchy_plain(container).error(), too_large);
  EXPECT_EQ(identify_acrunchy(container).error(), too_large);
  // A smaller limit does not shrink the bound of the passes below the
  // default: an inner pass may be longer than the plaintext.
  EXPECT_EQ(depack_acrunchy_limited(container, 100).error(), too_large);
}

TEST(AcrunchyDetect, Hits) {
  ByteVec wrong = aqc_container(0, 8);
  wrong[0] = 'a';
  const struct {
    std::string_view name;
    ByteVec input;
    std::string hits;
  } cases[] = {
      {"8 bytes", aqc_container(0, 8), "acrunchy@1_0 0 0"},
      {"a damaged container is still a hit", aqc_container(0xFFFFFFFF, 40), "acrunchy@1_0 0 0"},
      {"7 bytes", ByteVec{'A', 'Q', 'C', '!', 0, 0, 0}, ""},
      {"another magic", wrong, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(hits_text(detect_acrunchy(c.input)), c.hits) << c.name;
}

TEST(AcrunchyTest, EncoderRefusals) {
  ByteVec six_zeros(16, 0x01);
  std::fill_n(six_zeros.begin(), 6, 0);
  // Eight zeros with the appended one, but so late that the flags cost more.
  ByteVec late_zeros(207, 0x01);
  std::fill_n(late_zeros.end() - 7, 7, 0);
  // One zero in every eight bytes scores 1 at every 64 bytes, so the whole
  // input is chosen and nearly all of it stored: the stream outgrows 16 bits.
  ByteVec sparse(65536, 0x5A);
  for (std::size_t i = 0; i < sparse.size(); i += 8) sparse[i] = 0;
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string_view detail;
  };
  const std::vector<Case> cases = {
      {"empty", {}, "original data encoding requires 1..=65536 input bytes"},
      {"65537 bytes", ByteVec(65537, 0), "original data encoding requires 1..=65536 input bytes"},
      {"one byte passes the length check", ByteVec(1, 0), "original first search leaves D4 dependent on the file handle"},
      {"no zero byte", ByteVec(16, 0x01), "original first search leaves D4 dependent on the file handle"},
      {"seven zeros with the appended one", six_zeros, "original first search leaves D4 dependent on the file handle"},
      {"scores below 0", late_zeros, "original first search leaves D4 dependent on the file handle"},
      {"stream above 0xFFFF", sparse, "original DBRA copy length is outside its defined bounded operation"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(pack_acrunchy(c.input)), PackError(aqc_refusal(c.detail)).debug()) << c.name;
  }
  // 65536 bytes pass the length check.
  EXPECT_TRUE(acrunchy_detail::encode_candidate(ByteVec(65536, 0)));
}

TEST(AcrunchyTest, EightZerosThroughTheThreePasses) {
  // Worked by hand from the pass rules. The zero counter is carried: pass 1
  // ends with one zero counted, so pass 2 scores at its seventh zero
  // (position 11; a fresh count would give 12). Each later pass's stream is
  // longer than the input, so the clears of passes 2 and 3 wipe the start of
  // the stream area and pass 3's flag bytes, lying in its own data, are read
  // back as literals: the container keeps those faults.
  acrunchy_detail::PassTraces traces;
  const auto candidate = acrunchy_detail::encode_candidate(ByteVec(8, 0), &traces);
  ASSERT_TRUE(candidate) << candidate.error().debug();
  EXPECT_EQ(aqc_traces_text(traces), "[L 9 z 0 c 8 K 1 T 18][L 18 z 1 c 11 K 2 T 29][L 29 z 7 c 25 K 4 T 27]");
  EXPECT_EQ(text(*candidate),
            text(from_hex("41514321 000000000000000000000000000000 0C02 0000000000000000 0C02")));
  EXPECT_EQ(aqc_read_back(*candidate), std::nullopt);
  EXPECT_FALSE(depack_acrunchy(*candidate));
  EXPECT_EQ(text(pack_acrunchy(ByteVec(8, 0))),
            PackError(aqc_refusal("original length-free stream does not recover this input exactly")).debug());
}

TEST(AcrunchyTest, ThirtyTwoThousandZerosComeBack) {
  const ByteVec zeros(32000, 0);
  acrunchy_detail::PassTraces traces;
  const auto candidate = acrunchy_detail::encode_candidate(zeros, &traces);
  ASSERT_TRUE(candidate) << candidate.error().debug();
  // Pass 1 stores nothing but its 4000 flag bytes. Pass 2 carries one zero
  // in and so scores first at position 13, every eight zeros after that.
  EXPECT_EQ(aqc_trace_text(traces[0]), "[L 32001 z 0 c 32000 K 4000 T 4017]");
  EXPECT_EQ(aqc_trace_text(traces[1]), "[L 4017 z 1 c 4013 K 502 T 528]");
  std::uint32_t word = 0;
  for (int i = 4; i < 8; ++i) word = word << 8 | (*candidate)[static_cast<std::size_t>(i)];
  EXPECT_EQ(word, candidate->size() - 4);
  EXPECT_EQ(aqc_read_back(*candidate), std::optional<ByteVec>(zeros));
  // The packer hands out what its check decoded back, and the registry
  // detects and decodes it with no format named.
  EXPECT_EQ(pack_acrunchy(zeros), PackResult<ByteVec>(*candidate));
  EXPECT_EQ(unpack_with_format(*candidate, std::nullopt, UnpackSettings{}), PackResult<ByteVec>(zeros));
}

TEST(AcrunchyTest, ACarriedPositionBeyondTheNextPassIsRefused) {
  // One non-zero byte in each group of eight, at the group's number modulo
  // 8, with the value group + 1: pass 1 chooses position 511 and writes a
  // 146-byte stream. After the delta its flags and literals hold no zero, so
  // pass 2's only group of eight zeros (the header's, the carried one and
  // the gap's) ends at position 75 and scores -2: pass 2 keeps 511.
  ByteVec input(512, 0);
  for (std::size_t g = 0; g < 64; ++g) input[8 * g + g % 8] = static_cast<std::uint8_t>(g + 1);
  acrunchy_detail::PassTraces traces;
  EXPECT_EQ(text(acrunchy_detail::encode_candidate(input, &traces)),
            PackError(aqc_refusal("original carried search position is outside the current input")).debug());
  EXPECT_EQ(aqc_trace_text(traces[0]), "[L 513 z 0 c 511 K 64 T 145]");
}

TEST(AcrunchyTest, ATailThatRunsIntoItselfCopiesWhatItHasJustWritten) {
  // 200 bytes with one zero byte in eight, found by a search for a third
  // pass whose tail is copied to a place inside its own source. The copy
  // goes upwards a byte at a time, so its last bytes repeat its first ones
  // (0xD9 0x4E, which the copy back of the stream also puts at offset 24);
  // a copy that read its whole source first would find the cleared area and
  // leave zeros in all three places.
  const ByteVec input = from_hex(
      "B4093B66C1006B680D12103913E6874594CB7212F1605E134800E200003BB4D6D7EAF47BB3AEB77CAFA176016AC5730044A9"
      "B25DDBF42F008D4765A0B756D300B41E1D00000A40E007CD8EA8B5C77F2E58800200AD1FE85042EBF65D598B82C391A600DE"
      "7E55C9E863086DB0CBA3114EB500E84061ACEBE7C9DAE500E3F03FE5001CA40FE300EB4D40A0E00C00A1523735020081549F"
      "47D700BF0000EFD22EC200EE36E4D39D7FB06B190BBAA4005000159E038CE3DAD10740CE008AF8E65D8A7A32E30000551E24");
  acrunchy_detail::PassTraces traces;
  const auto candidate = acrunchy_detail::encode_candidate(input, &traces);
  ASSERT_TRUE(candidate) << candidate.error().debug();
  const std::uint64_t stream_at = 202;
  EXPECT_LE(stream_at + traces[2].tail_to, traces[2].data_last);
  EXPECT_LE(8 * traces[2].flag_bytes - 1, traces[2].data_last);
  ASSERT_EQ(candidate->size(), 231u);
  EXPECT_EQ((*candidate)[28], 0xD9);
  EXPECT_EQ((*candidate)[29], 0x4E);
  EXPECT_EQ(candidate->back(), 0xD9);
}

TEST(AcrunchyTest, TheCorpusPicturesComeBack) {
  // Screens that end in zero bytes, of a length that is a multiple of 8:
  // the first pass chooses a position within the last eight bytes.
  std::size_t found = 0;
  for (const char* name : {"packed/test_neo.raw", "packed/test_neo2.raw"}) {
    auto picture = vq::testing::read_file(vq::testing::corpus_dir() / name);
    if (!picture) continue;
    ++found;
    const auto candidate = acrunchy_detail::encode_candidate(*picture);
    ASSERT_TRUE(candidate) << name << ": " << candidate.error().debug();
    EXPECT_LT(candidate->size(), picture->size() / 3) << name;
    EXPECT_EQ(aqc_read_back(*candidate), std::optional<ByteVec>(*picture)) << name;
    const auto r = testing::round_trip("acrunchy", *picture, *picture);
    EXPECT_EQ(r.error, "") << name;
    EXPECT_TRUE(r.same) << name;
    EXPECT_EQ(r.packed, *candidate) << name;
  }
  if (found == 0 && !vq::testing::in_ci()) GTEST_SKIP() << "corpus pictures missing";
  EXPECT_EQ(found, 2u);
}

TEST(AcrunchyTest, OnlyLengthsThatAreMultiplesOfEightCanComeBack) {
  // The decoded length is eight times the innermost flag count: whatever
  // the passes do, these cannot come back.
  for (const std::size_t n : {12u, 4095u, 32004u, 65535u}) {
    const ByteVec zeros(n, 0);
    const auto candidate = acrunchy_detail::encode_candidate(zeros);
    ASSERT_TRUE(candidate) << n << ": " << candidate.error().debug();
    // A short input's passes overrun their own stream (it does not hold
    // together at all); a longer one reads back to whole groups of eight.
    const auto back = aqc_read_back(*candidate);
    EXPECT_NE(back, std::optional<ByteVec>(zeros)) << n;
    if (back) {
      EXPECT_EQ(back->size() % 8, 0u) << n;
    }
    EXPECT_EQ(back.has_value(), n > 12) << n;
    const auto decoded = depack_acrunchy_plain(*candidate);
    EXPECT_EQ(decoded.has_value(), back.has_value()) << n;
    if (decoded && back) {
      EXPECT_EQ(*decoded, *back) << n;
    }
    EXPECT_FALSE(pack_acrunchy(zeros)) << n;
  }
}

TEST(AcrunchyTest, VersionPackOperations) {
  const auto resolved = lookup_packer_version("acrunchy@aqc");
  ASSERT_TRUE(resolved);
  const PackerVersion& v = *resolved->version;
  EXPECT_EQ(v.version_id(), "1_0");
  EXPECT_EQ(std::vector<std::string_view>(v.aliases().begin(), v.aliases().end()),
            (std::vector<std::string_view>{"1.0", "10", "acrunchy", "aquarium", "aqc"}));
  const ByteVec input(64, 0x01);
  const PackOptions prg{AcrunchyOptions{PackMode::prg}};
  const PackError unsupported = PackNotSupported{"acrunchy"};
  const PackError not_optimal = InvalidOptions{"1_0", "optimal parsing is not supported for this codec / mode"};
  struct Case {
    std::string_view name;
    bool with_settings;
    PackSettings settings;
    PackError error;
  };
  const std::vector<Case> cases = {
      {"pack: prg", false, PackSettings{std::nullopt, prg, true}, unsupported},
      {"pack: optimal", false, PackSettings{std::nullopt, PackOptions{}, true},
       aqc_refusal("only the original fresh-launch data operation is established")},
      {"pack: data reaches the encoder", false, PackSettings{},
       aqc_refusal("original first search leaves D4 dependent on the file handle")},
      {"settings: optimal first", true, PackSettings{1, prg, true}, not_optimal},
      {"settings: the limit before the mode", true, PackSettings{127, prg, false}, OutputTooLarge{128, 127}},
      {"settings: prg", true, PackSettings{128, prg, false}, unsupported},
      {"settings: data reaches the encoder", true, PackSettings{128, PackOptions{}, false},
       aqc_refusal("original first search leaves D4 dependent on the file handle")},
  };
  for (const Case& c : cases) {
    const auto r = c.with_settings ? v.pack_with_settings(input, c.settings) : v.pack(input, c.settings);
    EXPECT_EQ(text(r), c.error.debug()) << c.name;
  }
  // The depack entries probe first: a bad header is the probe's error.
  EXPECT_EQ(v.depack_explicit(aqc_container(5, 8), UnpackSettings{}).error(),
            PackError(CorruptInput{4, "AQC! stream length exceeds the container"}));
}

}  // namespace
}  // namespace vq::pack
