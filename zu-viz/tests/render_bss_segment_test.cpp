#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/program_symbols.hpp"
#include "input/tos_loader.hpp"
#include "render/bss_segment.hpp"
#include "core/listing_writer.hpp"

namespace zuviz {
namespace {

constexpr std::uint32_t kBssStart = 0x10100;

struct Bss {
  TosProgram program;
  std::vector<ProgramSymbol> symbols;

  explicit Bss(std::uint32_t size) {
    program.bss_start = kBssStart;
    program.bss_size = size;
    program.bss_end = kBssStart + size;
  }
  Bss& at(std::string name, std::uint32_t offset, SymbolSegment segment = SymbolSegment::Bss) {
    symbols.push_back({std::move(name), kBssStart + offset, 0, false, segment});
    return *this;
  }
  std::string run(ListingWriter& w, std::string_view indent = "    ",
                  ListingDialect dialect = ListingDialect::VqAsm, bool lower = false) const {
    emit_bss_segment(w, program, symbols, indent, dialect, lower);
    return w.text;
  }
  std::string run(std::string_view indent = "    ", ListingDialect dialect = ListingDialect::VqAsm,
                  bool lower = false) const {
    ListingWriter w;
    return run(w, indent, dialect, lower);
  }
};

TEST(BssSegment, ReservationsFillTheGapsBetweenLabels) {
  struct Case {
    std::string_view what;
    Bss bss;
    std::string_view listing;
  };
  const Case cases[] = {
      {"symbols at 0, 10 and 10", Bss(100).at("a", 0).at("b", 10).at("c", 10),
       "\n    .bss\na:\n    ds.b    10\nb:\nc:\n    ds.b    90\n"},
      {"a symbol exactly at the end", Bss(16).at("end", 16),
       "\n    .bss\n    ds.b    16\nend:\n"},
      {"a symbol past the end", Bss(16).at("far", 20),
       "\n    .bss\n    ; BSS symbol `far` at offset 0x14 past bss_size 0x10 \u2014 omitted\n"
       "    ds.b    16\n"},
      {"no symbols", Bss(48), "\n    .bss\n    ds.b    48\n"},
      {"empty, no symbols", Bss(0), "\n    .bss\n    ; (empty)\n"},
      {"empty with symbols", Bss(0).at("y", 0).at("x", 8), "\n    .bss\ny:\nx:\n"},
      {"equal values keep table order, the rest by value",
       Bss(8).at("z", 4).at("late", 6).at("a", 4).at("first", 0),
       "\n    .bss\nfirst:\n    ds.b    4\nz:\na:\n    ds.b    2\nlate:\n    ds.b    2\n"},
      {"only usable BSS names at or above the start",
       Bss(8).at(".hidden", 2).at("D0", 2).at("data", 2, SymbolSegment::Data).at("ok", 2),
       "\n    .bss\n    ds.b    2\nok:\n    ds.b    6\n"},
      {"names are made safe", Bss(4).at("x\ry", 2).at("p\nq", 9),
       "\n    .bss\n    ds.b    2\nx\xEF\xBF\xBDy:\n"
       "    ; BSS symbol `p\\u{a}q` at offset 0x9 past bss_size 0x4 \u2014 omitted\n"
       "    ds.b    2\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.bss.run(), c.listing) << c.what;

  Bss below(8);
  below.symbols.push_back({"below", kBssStart - 2, 0, false, SymbolSegment::Bss});
  EXPECT_EQ(below.run(), "\n    .bss\n    ds.b    8\n");
}

TEST(BssSegment, LayoutFollowsIndentDialectAndCase) {
  const Bss bss = Bss(6).at("Buf", 2);
  EXPECT_EQ(bss.run("\t", ListingDialect::PureC, false), "\n\tSECTION BSS,bss\n\tds.b\t2\nBuf:\n\tds.b\t4\n");
  EXPECT_EQ(bss.run("  ", ListingDialect::Aztec, true), "\n  bss\n  ds.b    2\nbuf:\n  ds.b    4\n");
}

TEST(BssSegment, ReservationsCarryTheirAddresses) {
  const Bss bss = Bss(100).at("a", 0).at("b", 10);
  ListingWriter w;
  w.track_addresses = true;
  bss.run(w);
  using A = std::optional<std::uint32_t>;
  const std::vector<A> expected = {std::nullopt,  std::nullopt, std::nullopt,
                                   A{kBssStart},  std::nullopt, A{kBssStart + 10}};
  EXPECT_EQ(w.line_addresses, expected);
}

}  // namespace
}  // namespace zuviz
