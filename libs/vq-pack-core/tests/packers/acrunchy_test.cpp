// ACRUNCHY: the container check, the probe's header checks, the encoder's
// three passes over its work arena (its scoring, its refusals and the
// container it builds) and the version's pack operations.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "packers/acrunchy/encoder.hpp"
#include "vq/pack/packers/acrunchy.hpp"
#include "vq/pack/registry.hpp"

#include "codec_test_support.hpp"
#include "vq/testing/support.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;
using testing::from_hex;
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
  EXPECT_FALSE(pack_acrunchy(ByteVec(8, 0)));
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
