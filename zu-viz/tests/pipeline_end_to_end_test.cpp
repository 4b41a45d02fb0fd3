// A small GEMDOS program listed through the whole tool: header, processor
// line, TEXT, DATA and BSS in their order, and no name used without its
// definition.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "report/verify.hpp"
#include "run_harness.hpp"

namespace zuviz::cli::testing {
namespace {

void put32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
}

// TEXT: LEA msg(PC),A0 / RTS. DATA: "Hello",0 and a relocated long that
// points at it. BSS: 4 bytes. One relocation, at the long.
std::string hello_program() {
  const std::string text("\x41\xFA\x00\x04\x4E\x75", 6);
  std::string data("Hello\0", 6);
  put32(data, 6);
  std::string file("\x60\x1A", 2);
  for (const std::uint32_t v : {std::uint32_t(text.size()), std::uint32_t(data.size()), 4u, 0u, 0u,
                                0u}) {
    put32(file, v);
  }
  file += std::string(2, '\0');
  file += text + data;
  put32(file, 12);  // the long in DATA
  file.push_back('\0');
  return file;
}

TEST(ProgramListing, SectionsComeInOrderAndEveryNameIsDefined) {
  RunHarness h;
  const auto path = h.folder.write("hello.prg", hello_program());
  ASSERT_EQ(h.run({path}), 0) << h.err();
  const std::string listing = h.out();

  // The lines that must appear, in this order (others may come between).
  const std::vector<std::string_view> expected = {
      "; zu-viz disassembly -- re-assemblable m68k source",
      "    .cpu    68000",
      "",
      "    .text",
      "    LEA       STR_HELLO(PC),A0",
      "    RTS     ",
      "",
      "    .data",
      "STR_HELLO:",
      "    dc.b    \"Hello\",$00",
      "    dc.l    STR_HELLO",
      "",
      "    .bss",
      "    ds.b    4",
  };
  std::size_t at = 0;
  for (const auto line : expected) {
    const auto found = listing.find(std::string(line) + "\n", at);
    ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ": \"" << line
                                        << "\"\n" << listing;
    ASSERT_TRUE(found == 0 || listing[found - 1] == '\n') << line;
    at = found + line.size() + 1;
  }
  EXPECT_EQ(at, listing.size()) << "lines after the BSS:\n" << listing.substr(at);

  // Read back, the listing refers to nothing it does not define.
  EXPECT_TRUE(collect_listing_symbols(listing).empty()) << listing;
}

}  // namespace
}  // namespace zuviz::cli::testing
