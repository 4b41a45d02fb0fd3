#include "vq/objfmt/dri_symbol.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vq/objfmt/dri_object.hpp"

namespace vq::objfmt {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(DriSymbolRecord, RoundTripsEdgeRecords) {
  const DriSymbolRecord cases[] = {
      {},
      {.name = dri_name_field(bytes_of("_buf")), .type = kDriDefined | kDriGlobal | kDriData, .value = 0x1234},
      {.name = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, .type = 0xFFFF, .value = 0xFFFFFFFF},
      {.name = dri_name_field(bytes_of("pad     ")), .type = kDriDefined | kDriEquated, .value = 1},
  };
  for (const DriSymbolRecord& r : cases) {
    const auto bytes = encode_dri_symbol(r);
    EXPECT_EQ(decode_dri_symbol(bytes), r);
  }
  const std::vector<std::uint8_t> expected = {0x5F, 0x62, 0x75, 0x66, 0, 0, 0, 0, 0xA4, 0x00, 0, 0, 0x12, 0x34};
  const auto bytes = encode_dri_symbol(cases[1]);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), expected);
  EXPECT_FALSE(decode_dri_symbol(std::span(expected).first(13)));
}

TEST(DriSymbolRecord, NameFieldCutsAndPads) {
  EXPECT_EQ(dri_name_field(bytes_of("longer_than_8")), dri_name_field(bytes_of("longer_t")));
  const auto field = dri_name_field(bytes_of("ab"));
  const auto name = dri_name_bytes(field);
  EXPECT_EQ(std::string(name.begin(), name.end()), "ab");
  const auto full = dri_name_field(bytes_of("12345678"));
  EXPECT_EQ(dri_name_bytes(full).size(), kDriNameSize);
}

TEST(DriLongName, DecodeOfEncodeIsTheName) {
  struct Case {
    std::size_t length;
    bool close;
    std::size_t records;  // head included
  };
  const Case cases[] = {
      {1, true, 1},   {8, true, 1},            // plain records
      {9, true, 2},   {20, true, 2},           // one short continuation
      {22, true, 3},  {22, false, 2},          // a full continuation: closed by a zero record, or not
      {36, true, 4},  {35, true, 3},           // two full pieces; one byte short of that
      {8 + 14 * 18, true, 20}, {255, false, 19},  // long names
  };
  for (const Case& c : cases) {
    std::string name;
    for (std::size_t i = 0; i < c.length; ++i) name.push_back(static_cast<char>('a' + i % 26));
    std::vector<std::uint8_t> table;
    append_dri_long_name_symbol(table, bytes_of(name), kDriDefined | kDriText, 0x00C0FFEE, c.close);
    const std::size_t written = table.size() / kDriSymbolSize;
    EXPECT_EQ(written, c.records) << c.length;
    EXPECT_EQ(table.size() % kDriSymbolSize, 0u) << c.length;
    const auto head = decode_dri_symbol(table);
    EXPECT_EQ(head->value, 0x00C0FFEEu);
    EXPECT_EQ(head->type, c.length > kDriNameSize ? kDriDefined | kDriText | kDriLongName : kDriDefined | kDriText);
    // A record after it is not taken for more of the name: where the run
    // ends with a zero byte, not even one whose type byte reads as text;
    // after an open full run only one with the defined bit stops the name.
    const bool open_run = !c.close && c.length > kDriNameSize && (c.length - kDriNameSize) % kDriSymbolSize == 0;
    append_dri_symbol(table, {.name = dri_name_field(bytes_of("next")),
                              .type = static_cast<std::uint16_t>(open_run ? kDriDefined | kDriText : kDriText)});
    if (c.length <= kDriNameSize) continue;
    const DriLongName back = decode_dri_long_name(table, 0);
    EXPECT_EQ(back.name, name) << c.length;
    EXPECT_EQ(back.records, c.records) << c.length;
  }
}

TEST(DriLongName, ContinuationRunEndsWhereTheReadersEndIt) {
  std::vector<std::uint8_t> table(4 * kDriSymbolSize, 'x');
  // Whole records of text run to the end of the table; a piece of a record
  // at the end is no record.
  EXPECT_EQ(dri_continuation_records(table, 0), 4u);
  EXPECT_EQ(dri_continuation_records(std::span(table).first(3 * kDriSymbolSize + 5), 0), 3u);
  // A zero byte anywhere makes its record the last.
  table[kDriSymbolSize + 13] = 0;
  EXPECT_EQ(dri_continuation_records(table, 0), 2u);
  // A record whose type byte has the defined bit is a symbol.
  table[kDriSymbolSize + 13] = 'x';
  table[2 * kDriSymbolSize + kDriTypeOffset] = 0x80;
  EXPECT_EQ(dri_continuation_records(table, 0), 2u);
  EXPECT_EQ(dri_continuation_records(table, table.size()), 0u);
  EXPECT_EQ(dri_continuation_records(table, table.size() + 1), 0u);
}

TEST(DriRelocWord, RoundTripsEveryCodeAndTheLargestSymbol) {
  for (std::uint16_t code = 0; code <= kDriRelocCodeMask; ++code) {
    for (const std::uint16_t symbol : {std::uint16_t{0}, std::uint16_t{1}, kDriRelocMostSymbol}) {
      const DriRelocWord word{.code = code, .symbol = symbol};
      const auto encoded = encode_dri_reloc_word(word);
      ASSERT_TRUE(encoded);
      EXPECT_EQ(decode_dri_reloc_word(*encoded), word);
    }
  }
  // The external reference to symbol 1 is 4 + 8.
  EXPECT_EQ(encode_dri_reloc_word({.code = kDriRelocExternal, .symbol = 1}), 12);
  EXPECT_FALSE(encode_dri_reloc_word({.code = 8}));
  EXPECT_FALSE(encode_dri_reloc_word({.code = kDriRelocExternal, .symbol = kDriRelocMostSymbol + 1}));
}

}  // namespace
}  // namespace vq::objfmt
