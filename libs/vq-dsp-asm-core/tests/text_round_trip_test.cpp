#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "vq/dsp56k/decode.hpp"
#include "vq/dsp56k/encode.hpp"
#include "vq/dsp56k/text.hpp"
#include "vq/dsp_asm/ir.hpp"
#include "vq/testing/tools.hpp"

namespace vq::dsp_asm {
namespace {

struct Tally {
  std::size_t compared = 0;
  std::size_t other_encoding = 0;  // MOVEC words that say the same move another way
  std::size_t skipped = 0;  // data lines and words the encoder writes otherwise
  std::vector<std::string> mismatches;
};

// The instruction text written for decoded words assembles back into those
// words (with unforced short addresses allowed).
void round_trip(std::span<const std::uint32_t> window, std::uint32_t address, Tally& tally) {
  const dsp56k::DspInstruction record = dsp56k::decode_dsp_instruction(window, address);
  if (record.status != dsp56k::DspDecodeStatus::Decoded) {
    ++tally.skipped;
    return;
  }
  // Only words the encoder gives back for their own record: the others carry
  // bits no text can say.
  const auto canonical = dsp56k::encode_dsp_instruction(record);
  std::vector<std::uint32_t> words(window.begin(), window.begin() + std::min<std::size_t>(record.word_count, window.size()));
  for (auto& w : words) w &= 0xFFFFFF;
  if (!canonical || *canonical != words) {
    ++tally.skipped;
    return;
  }
  const std::string text = dsp56k::format_dsp_instruction(record, dsp56k::NoDspLabels{});
  // The listing writes a loop end of $10000 in 16 bits, as $0000, which no
  // DO can name.
  const auto* loop = std::get_if<dsp56k::DspLoopOperands>(&record.operands);
  if (text.starts_with("DC ") || (loop != nullptr && loop->loop_end == 0xFFFF)) {
    ++tally.skipped;
    return;
  }
  ++tally.compared;
  DspDiagnosticSink sink;
  const auto statements = dsp_parse_source(" " + text, "t.asm", sink);
  std::string got;
  if (sink.error_count != 0 || statements.size() != 1) {
    got = sink.diagnostics.empty() ? "no statement" : sink.diagnostics[0].message;
  } else {
    const DspSymbolTable none;
    const DspPassResolver resolver(none, std::nullopt, address, true);
    const auto ours = dsp_lower_and_encode(std::get<DspStmtInstruction>(statements[0].kind), resolver, false);
    if (!ours) {
      got = fmt_dsp_lower_error(ours.error());
    } else if (*ours == words) {
      return;
    } else if (record.kind == dsp56k::DspInstructionKind::Movec &&
               dsp56k::format_dsp_instruction(dsp56k::decode_dsp_instruction(*ours, address), dsp56k::NoDspLabels{}) ==
                   text) {
      // Between two control registers either may sit in the control field,
      // and an immediate has a form of its own beside the effective-address
      // form: the text names one move, the assembler picks one encoding.
      ++tally.other_encoding;
      return;
    } else {
      for (std::uint32_t w : *ours) got += fmt::format(" {:06X}", w);
    }
  }
  if (tally.mismatches.size() < 20) {
    std::string want;
    for (std::uint32_t w : words) want += fmt::format(" {:06X}", w);
    tally.mismatches.push_back(fmt::format("{} ->{} : {}", text, want, got));
  }
}

std::string report(const Tally& t) {
  std::string out = fmt::format("compared {}, other encoding {}, skipped {}\n", t.compared, t.other_encoding, t.skipped);
  for (const auto& m : t.mismatches) out += m + "\n";
  return out;
}

// Words spread over the whole 24-bit space, each with a varying second word.
TEST(DspTextRoundTrip, WordsAcrossTheInstructionSet) {
  Tally tally;
  std::uint32_t x = 1;
  for (std::uint32_t i = 0; i < 100000; ++i) {
    x = x * 1664525u + 1013904223u;
    const std::uint32_t first = x >> 8;
    const std::uint32_t window[2] = {first, (x * 2654435761u) >> 8};
    round_trip(window, i & 0xFFFF, tally);
  }
  EXPECT_TRUE(tally.mismatches.empty()) << report(tally);
  EXPECT_GT(tally.compared, 90000u) << report(tally);
  EXPECT_LT(tally.other_encoding, tally.compared / 50) << report(tally);
  RecordProperty("summary", report(tally));
}

// The same over the bytes of a real file taken as 24-bit words.
TEST(DspTextRoundTrip, WordsOfARealFile) {
  VQ_LOAD_CORPUS(image, "emutos/etos192uk.img");
  std::vector<std::uint32_t> words;
  for (std::size_t i = 0; i + 2 < image.size(); i += 3) {
    words.push_back(std::uint32_t{image[i]} << 16 | std::uint32_t{image[i + 1]} << 8 | image[i + 2]);
  }
  Tally tally;
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    round_trip(std::span(words).subspan(i, 2), static_cast<std::uint32_t>(i & 0xFFFF), tally);
  }
  EXPECT_EQ(words.size(), 65536u);
  EXPECT_TRUE(tally.mismatches.empty()) << report(tally);
  EXPECT_GT(tally.compared, 40000u) << report(tally);
  EXPECT_LT(tally.other_encoding, tally.compared / 50) << report(tally);
  RecordProperty("summary", report(tally));
}

}  // namespace
}  // namespace vq::dsp_asm
