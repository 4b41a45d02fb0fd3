/*
 * Checks the annotation rows built from a program's P words: rows naming the interrupt vector
 * slots, and rows naming the host and control registers that instructions touch. Words are placed
 * through rows_of, and the address decides which kind can appear: low addresses give vector rows,
 * while the register cases sit at $0100. The last test covers the JSON form of finished rows.
 */
#include "vq/dsp_dis/annotation_rows.hpp"

#include <gtest/gtest.h>

#include "word_fixtures.hpp"

#include <nlohmann/json.hpp>

namespace vq::dsp_dis {
namespace {

using testing::put;

std::vector<DspAnnotationRow> rows_of(std::uint32_t at, const std::vector<std::uint32_t>& words) {
  DspProgram p;
  put(p.p_words, at, words);
  return build_dsp_annotation_rows(p);
}

TEST(DspAnnotationRows, VectorSlots) {
  auto rows = rows_of(0, {0x0AF080, 0x000040});
  // The JMP fills both words of the slot, yet only its first word gets a row.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (DspAnnotationRow{"P:$0000", "RESET", "Vector: RESET - Hardware RESET vector",
                                       "Hardware RESET vector", std::nullopt, "vector"}));
  rows = rows_of(0x25, {0x000000});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (DspAnnotationRow{"P:$0025", "Host Command 0", "Vector: Host Command 0 (word 2)",
                                       "Host Command interrupt vector 0 second instruction word", std::nullopt,
                                       "vector"}));
  // Host command slots start at $24 and take two words each: ($3E - $24) / 2 = 13. An odd address
  // such as $25 is the second word of its slot.
  rows = rows_of(0x3E, {0x000000});
  EXPECT_EQ(rows[0].detail, "Host Command interrupt vector 13 (P:$003E)");
  rows = rows_of(0x03, {0x000000});
  EXPECT_EQ(rows[0].text, "Vector: STACK_ERROR (word 2)");
  EXPECT_EQ(rows[0].detail, "STACK_ERROR interrupt vector second instruction word");
  // An illegal word keeps its vector row and nothing else.
  rows = rows_of(0x10, {0x000005});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "SSI_TX");
  // $40 is the first address past the vector slots, and a NOP touches no register, so nothing is
  // left to report.
  EXPECT_TRUE(rows_of(0x40, {0x000000}).empty());
  EXPECT_TRUE(build_dsp_annotation_rows({}).empty());
}

TEST(DspAnnotationRows, RegisterAccesses) {
  struct Case {
    std::vector<std::uint32_t> words;
    std::vector<std::string> texts;
  };
  // The same address $FFEB is HRX when read and HTX when written, so the direction of the move
  // picks the name. Bit instructions add a field only where the bit has a name: bit 3 of HSR gives
  // HF0, bit 5 the bare register. The last case moves between two registers and yields a row for
  // each, in the order expected here.
  const Case cases[] = {
      {{0x084E2B}, {"HRX - Host Receive Data Register (read data from host)"}},     // MOVEP X:$FFEB,A
      {{0x08CE2B}, {"HTX - Host Transmit Data Register (write data to host)"}},     // MOVEP A,X:$FFEB
      {{0x56F000, 0x00FFEB}, {"HRX - Host Receive Data Register (read data from host)"}},
      {{0x567000, 0x00FFEB}, {"HTX - Host Transmit Data Register (write data to host)"}},
      {{0x5E7000, 0x00FFEB}, {}},                                                     // Y space
      {{0x56F000, 0x00FFC5}, {}},
      {{0x56F000, 0x00FFF8}, {}},
      {{0x0BA925}, {"HSR - Host Status Register"}},                                   // bit 5: no field
      {{0x0BA923}, {"HSR.HF0 - Host Flag 0 (input flag from host)"}},
      {{0x0A7020, 0x00FFE8}, {"HCR.HRIE - Host Receive Interrupt Enable"}},
      {{0x0A5817}, {}},                                                               // BCLR X:(R0)+
      {{0x05F039, 0x00FFEB}, {"HRX - Host Receive Data Register (read data from host)"}},
      {{0x057039, 0x00FFEB}, {"HTX - Host Transmit Data Register (write data to host)"}},
      {{0x08F4BF, 0x000007}, {"IPR - Interrupt Priority Register"}},
      {{0x08D860}, {"PBC - Port B Control Register (Host Interface enable)"}},
      {{0x0858FF}, {"IPR - Interrupt Priority Register"}},
      {{0x087080, 0x00FFE0}, {"PBC - Port B Control Register (Host Interface enable)"}},
      {{0x0870AB, 0x00FFE0}, {"HRX - Host Receive Data Register (read data from host)",
                              "PBC - Port B Control Register (Host Interface enable)"}},
  };
  for (const Case& c : cases) {
    // $0100 lies above the vector slots, so vector rows cannot mix with the register rows.
    const auto rows = rows_of(0x100, c.words);
    std::vector<std::string> texts;
    for (const auto& r : rows) {
      texts.push_back(r.text);
      EXPECT_EQ(r.kind, "hardware");
      EXPECT_EQ(r.addr, "P:$0100");
    }
    EXPECT_EQ(texts, c.texts) << fmt::format("${:06X}", c.words[0]);
  }
  // The text joins register and field as HSR.HF0, while name and field keep them apart and detail
  // carries the description alone.
  const auto field = rows_of(0x100, {0x0BA923});
  EXPECT_EQ(field[0].field, "HF0");
  EXPECT_EQ(field[0].name, "HSR");
  EXPECT_EQ(field[0].detail, "Host Flag 0 (input flag from host)");
}

TEST(DspAnnotationRows, JsonForm) {
  const DspAnnotationRow vector{"P:$0000", "RESET", "Vector: RESET - x", "x", std::nullopt, "vector"};
  // An unset field leaves its key out instead of writing null. The keys come out in alphabetical
  // order because nlohmann::json sorts object keys by default.
  EXPECT_EQ(serialize_dsp_annotation_row(vector).dump(),
            R"({"addr":"P:$0000","detail":"x","kind":"vector","name":"RESET","text":"Vector: RESET - x"})");
  const DspAnnotationRow field{"P:$0100", "HSR", "HSR.HF0 - \"q\"\n", "d", "HF0", "hardware"};
  EXPECT_EQ(serialize_dsp_annotation_row(field).dump(),
            R"({"addr":"P:$0100","detail":"d","field":"HF0","kind":"hardware","name":"HSR","text":"HSR.HF0 - \"q\"\n"})");
  // No rows must still give an array; a default-constructed json value would dump as null.
  EXPECT_EQ(serialize_dsp_annotation_rows({}).dump(), "[]");
  EXPECT_EQ(serialize_dsp_annotation_rows({vector, field}).size(), 2u);
}

}  // namespace
}  // namespace vq::dsp_dis
