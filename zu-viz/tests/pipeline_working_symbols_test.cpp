// The run's symbol list: generated names for named addresses, and DATA and
// BSS names that could define one label twice made unique.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/address_set.hpp"
#include "pipeline/working_symbols.hpp"

namespace zuviz {
namespace {

ProgramSymbol sym(std::string name, std::uint32_t value, SymbolSegment segment) {
  return ProgramSymbol{.name = std::move(name), .value = value, .segment = segment};
}

SectionBounds bounds() {
  return SectionBounds{.text_start = 0x10000, .text_end = 0x10100, .data_start = 0x10100,
                       .data_end = 0x10200, .bss_start = 0x10200, .bss_end = 0x10300,
                       .text_size = 0x100, .data_size = 0x100, .bss_size = 0x100,
                       .label_base = 0x10000};
}

std::vector<std::string> names(const std::vector<ProgramSymbol>& symbols) {
  std::vector<std::string> out;
  for (const auto& s : symbols) out.push_back(s.name);
  return out;
}

TEST(WorkingSymbols, DataAndBssNamesAreMadeUnique) {
  const std::vector<ProgramSymbol> program = {
      sym("buf", 0x10010, SymbolSegment::Text),       // a TEXT name keeps it
      sym("buf", 0x10120, SymbolSegment::Data),       // taken: _D0120
      sym("_D0120", 0x10130, SymbolSegment::Data),    // its own name, but now taken: _D0130
      sym("table", 0x10140, SymbolSegment::Data),
      sym("table", 0x10210, SymbolSegment::Bss),      // taken by DATA: _B0210
      sym("_B0210", 0x10220, SymbolSegment::Bss),     // taken: _B0220
  };
  const auto working = build_working_symbols(program, {}, bounds(), {});
  EXPECT_EQ(names(working), (std::vector<std::string>{"buf", "_D0120", "_D0130", "table", "_B0210",
                                                      "_B0220"}));
}

TEST(WorkingSymbols, CounterWhenTheGeneratedNameIsTaken) {
  const std::vector<ProgramSymbol> program = {
      sym("_D0120", 0x10010, SymbolSegment::Text),
      sym("x", 0x10000, SymbolSegment::Text),
      sym("x", 0x10120, SymbolSegment::Data),  // _D0120 is a TEXT name: _D0120_2
  };
  EXPECT_EQ(names(build_working_symbols(program, {}, bounds(), {})),
            (std::vector<std::string>{"_D0120", "x", "_D0120_2"}));
}

TEST(WorkingSymbols, NamedAddressesGetGeneratedEntries) {
  const std::vector<ProgramSymbol> program = {sym("start", 0x10000, SymbolSegment::Text)};
  const std::vector<std::uint32_t> named = {0x10000, 0x10150, 0x10250};
  const auto working = build_working_symbols(program, named, bounds(), {});
  // The address with a symbol gets no second entry.
  EXPECT_EQ(names(working), (std::vector<std::string>{"start", "_D0150", "_B0250"}));
}

TEST(WorkingSymbols, SelectionKeepsLabelsInTheirOwnSection) {
  const std::vector<ProgramSymbol> working = {
      sym("code", 0x10004, SymbolSegment::Text),      // an instruction start
      sym("inside", 0x10006, SymbolSegment::Text),    // not one
      sym("_T1234", 0x10008, SymbolSegment::Text),    // a table name
      sym("msg", 0x10200, SymbolSegment::Data),       // DATA end counts
      sym("far", 0x10201, SymbolSegment::Data),
      sym("abs", 0x10004, SymbolSegment::Abs),
  };
  const AddressSet starts = {0x10004, 0x10006 + 2, 0x10008};
  EXPECT_EQ(names(select_working_symbols(working, bounds(), starts)),
            (std::vector<std::string>{"code", "msg"}));
}

}  // namespace
}  // namespace zuviz
