/*
 * Checks the steps around the passes: how diagnostics are worded and split, how the output writers
 * deal with memory spaces and holes, and how a finished run maps its diagnostics back to source
 * lines. Most programs are built by hand from word maps, so no source text is parsed. write()
 * wraps dsp_write_output() and collects both the bytes and the messages. The last test feeds
 * dsp_finish_run() a prepared sink and a line table.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vq/dsp_asm/assembler.hpp"
#include "vq/dsp_dis/readers.hpp"

namespace vq::dsp_asm {
namespace {

std::vector<std::string> texts(const std::vector<DspAsmDiagnostic>& ds) {
  std::vector<std::string> out;
  for (const auto& d : ds) out.push_back(d.text());
  return out;
}

using V = std::vector<std::string>;

TEST(DspDriver, DiagnosticText) {
  EXPECT_EQ(dsp_error("a.asm", 12, "bad").text(), "a.asm:12: error: bad");
  EXPECT_EQ(dsp_error("a.asm", 0, "bad").text(), "a.asm: error: bad");
  EXPECT_EQ(dsp_warning("a.asm", 3, "hm").text(), "a.asm:3: warning: hm");
  DspDiagnosticSink sink;
  push_dsp_diagnostic(sink, dsp_warning("a", 1, "w"));
  push_dsp_error(sink, "a", 2, "e1");
  push_dsp_error_owned(sink, "a", 3, std::string("e2"));
  // Just the two errors count; the warning is in the list but not in error_count.
  EXPECT_EQ(sink.error_count, 2u);
  const auto split = split_dsp_diagnostics(sink.diagnostics);
  EXPECT_EQ(texts(split.errors), (V{"a:2: error: e1", "a:3: error: e2"}));
  EXPECT_EQ(texts(split.warnings), (V{"a:1: warning: w"}));
}

TEST(DspDriver, BinWritesOneSpaceWithHolesAsZeros) {
  // With P words present, the X word is ignored. Output begins at the lowest P address, $10, not
  // at 0.
  DspAssembledProgram p;
  p.p_words = {{0x10, 0x123456}, {0x12, 0xABCDEF}};
  p.x_words = {{0, 1}};
  const auto bin = write_dsp_bin(p);
  EXPECT_EQ(bin, (std::vector<std::uint8_t>{0x12, 0x34, 0x56, 0, 0, 0, 0xAB, 0xCD, 0xEF}));
  // The raw-image reader places the words back from the origin.
  const auto back = dsp_dis::read_raw_dsp_image(bin, 0x10, dsp_dis::DspMemorySpace::P);
  ASSERT_TRUE(back);
  // The trip is not exact: the hole at $11 comes back as a real word of value 0.
  EXPECT_EQ(back->p_words, (dsp_dis::DspWordMap{{0x10, 0x123456}, {0x11, 0}, {0x12, 0xABCDEF}}));

  DspAssembledProgram only_y;
  only_y.y_words = {{5, 7}};
  // Without P and X words the writer falls back to Y. Address 5 leaves no padding in front, so
  // there are just three bytes.
  EXPECT_EQ(write_dsp_bin(only_y), (std::vector<std::uint8_t>{0, 0, 7}));
  EXPECT_TRUE(write_dsp_bin(DspAssembledProgram{}).empty());
}

// bytes stays empty when the format refuses the program, which differs from a present but empty
// vector.
struct Written {
  std::optional<std::vector<std::uint8_t>> bytes;
  V diagnostics;
};

Written write(const DspAssembledProgram& p, DspOutputFormat format) {
  DspAsmOptions options;
  options.format = format;
  DspDiagnosticSink sink;
  Written out;
  out.bytes = dsp_write_output(p, options, "s.asm", sink);
  out.diagnostics = texts(sink.diagnostics);
  return out;
}

TEST(DspDriver, FormatChecks) {
  DspAssembledProgram xy;
  xy.x_words = {{0, 1}};
  xy.y_words = {{0, 2}};
  const Written c3 = write(xy, DspOutputFormat::C3);
  EXPECT_FALSE(c3.bytes);
  // The warning about left-out spaces comes first and is still given when the missing P words then
  // fail the write.
  EXPECT_EQ(c3.diagnostics,
            (V{"s.asm:1: warning: output format 'c.3' only preserves program (P) space; X and Y memory spaces omitted",
               "s.asm:1: error: output format 'c.3' requires program (P) space words; input contains no P: memory"}));

  // "bin" writes X here, so only Y is left out.
  const Written bin = write(xy, DspOutputFormat::Bin);
  ASSERT_TRUE(bin.bytes);
  EXPECT_EQ(*bin.bytes, (std::vector<std::uint8_t>{0, 0, 1}));
  EXPECT_EQ(bin.diagnostics,
            (V{"s.asm:1: warning: output format 'bin' only preserves program (P) space; Y memory space omitted"}));

  DspAssembledProgram px;
  px.p_words = {{0, 1}};
  px.x_words = {{0, 1}};
  EXPECT_EQ(write(px, DspOutputFormat::Bin).diagnostics,
            (V{"s.asm:1: warning: output format 'bin' only preserves program (P) space; X memory space omitted"}));
  DspAssembledProgram only_x;
  only_x.x_words = {{0, 1}};
  // X is the space being written here, so nothing is left out and no warning is due.
  EXPECT_TRUE(write(only_x, DspOutputFormat::Bin).diagnostics.empty());

  // An empty program as "bin": empty and silent.
  const Written empty = write(DspAssembledProgram{}, DspOutputFormat::Bin);
  ASSERT_TRUE(empty.bytes);
  EXPECT_TRUE(empty.bytes->empty());
  EXPECT_TRUE(empty.diagnostics.empty());
}

TEST(DspDriver, SpanCapOfGapFillingWriters) {
  DspAssembledProgram wide;
  // Addresses 0 to $1000000 are one word more than the $1000000 that a gap-filling format accepts.
  wide.p_words = {{0, 1}, {0x1000000, 2}};
  EXPECT_FALSE(write(wide, DspOutputFormat::Bin).bytes);
  EXPECT_EQ(write(wide, DspOutputFormat::Bin).diagnostics,
            (V{"s.asm:1: error: output format 'bin' cannot hold the address span $0-$1000000"}));
  DspAssembledProgram widest;
  // This span has 2^32 words. End minus start plus one, kept in 32 bits, would wrap to 0 and slip
  // under the cap.
  widest.y_words = {{0, 1}, {0xFFFFFFFF, 2}};
  EXPECT_EQ(write(widest, DspOutputFormat::Dsp).diagnostics,
            (V{"s.asm:1: error: output format 'dsp' cannot hold the address span $0-$FFFFFFFF"}));
  DspAssembledProgram fits;
  // Exactly $1000000 words, the largest span allowed. The test really builds these 48 MiB.
  fits.p_words = {{0, 1}, {0xFFFFFF, 2}};
  const Written ok = write(fits, DspOutputFormat::Bin);
  ASSERT_TRUE(ok.bytes);
  EXPECT_EQ(ok.bytes->size(), 3u * 0x1000000);
}

TEST(DspDriver, FinishMapsOnlyLaterDiagnostics) {
  const auto a = std::make_shared<const std::string>("a.asm");
  const auto inc = std::make_shared<const std::string>("inc.asm");
  const std::vector<DspLineOrigin> origins = {{a, 1}, {inc, 7}, {a, 3}};
  // Both runs below need the same starting list, so each gets a newly filled sink.
  const auto make_sink = [] {
    DspDiagnosticSink sink;
    push_dsp_error(sink, "pre.asm", 2, "from the preprocessor");
    push_dsp_diagnostic(sink, dsp_warning("s.asm", 2, "warned"));
    push_dsp_error(sink, "s.asm", 3, "third");
    push_dsp_error(sink, "s.asm", 4, "past the end");
    push_dsp_error(sink, "s.asm", 0, "no line");
    return sink;
  };
  const auto failed = dsp_finish_run(make_sink(), 1, origins, std::nullopt);
  ASSERT_FALSE(failed);
  EXPECT_EQ(texts(failed.error()), (V{"pre.asm:2: error: from the preprocessor", "a.asm:3: error: third",
                                      "s.asm:4: error: past the end", "s.asm: error: no line"}));
  // Having bytes decides success, not the error count: the same sink with its errors now gives a
  // result that carries all diagnostics, the mapped warning included.
  const auto ok = dsp_finish_run(make_sink(), 1, origins, std::vector<std::uint8_t>{1});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->bytes, std::vector<std::uint8_t>{1});
  EXPECT_EQ(texts(ok->diagnostics),
            (V{"pre.asm:2: error: from the preprocessor", "inc.asm:7: warning: warned", "a.asm:3: error: third",
               "s.asm:4: error: past the end", "s.asm: error: no line"}));
}

}  // namespace
}  // namespace vq::dsp_asm
