// A small GEMDOS program listed through the whole tool: header, processor
// line, TEXT, DATA and BSS in their order, and no name used without its
// definition.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/listing_writer.hpp"
#include "report/verify.hpp"
#include "run_harness.hpp"
#include "vq/testing/json.hpp"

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

// The first line of `listing` that starts with `start`, empty when none does.
std::string line_of(const std::string& listing, std::string_view start) {
  for (std::size_t pos = 0; pos < listing.size();) {
    const std::size_t nl = std::min(listing.find('\n', pos), listing.size());
    const std::string_view line(listing.data() + pos, nl - pos);
    if (line.starts_with(start)) return std::string(line);
    pos = nl + 1;
  }
  return {};
}

TEST(ProgramListing, UserCommentsLandOnTheirLines) {
  RunHarness h;
  const auto path = h.folder.write("hello.prg", hello_program());
  // $4 is an offset into the program (the RTS at $10004); $10000 is absolute.
  ASSERT_EQ(h.run({"--quiet", "--comment", "$4=back", "--comment", "$10000=point at it", "--comment",
                   "$10000=then return", path}),
            0)
      << h.err();
  const std::string listing = h.out();
  EXPECT_TRUE(line_of(listing, "    LEA ").ends_with("; point at it \u00B7 then return")) << listing;
  EXPECT_TRUE(line_of(listing, "    RTS ").ends_with("; back")) << listing;
  EXPECT_EQ(h.err().find("warning"), std::string::npos) << h.err();
}

TEST(ProgramListing, PerLineOffsetsOnlyWhenAsked) {
  for (const bool offsets : {false, true}) {
    RunHarness h;
    const auto path = h.folder.write("hello.prg", hello_program());
    std::vector<std::string> args = {"--json", path};
    if (offsets) args.insert(args.begin(), "--annotate-offsets");
    ASSERT_EQ(h.run(args), 0) << h.err();
    const auto envelope = vq::testing::parse_json(h.out());
    const auto& listing = envelope.at("listings").at(0);
    if (!offsets) {
      EXPECT_FALSE(listing.contains("offsets")) << listing.dump();
      continue;
    }
    const std::string text = listing.at("text").get<std::string>();
    const auto& values = listing.at("offsets").at("values");
    ASSERT_EQ(values.size(), count_listing_lines(text));
    // Lines are numbered from 0.
    std::size_t line = 0;
    std::size_t pos = 0;
    std::optional<std::size_t> first_text;
    bool in_text = false;
    while (pos < text.size()) {
      const std::size_t nl = text.find('\n', pos);
      const std::string_view l(text.data() + pos, nl - pos);
      // The first TEXT line: the first after ".text" that is not a comment
      // line of the C view.
      if (l == "    .text") {
        in_text = true;
      } else if (in_text && !first_text && !l.starts_with(";")) {
        first_text = line;
      }
      if (l.empty() || l.ends_with(":") || l.starts_with(";") || l.starts_with("    .")) {
        EXPECT_TRUE(values[line].is_null()) << line << ": " << l;
      }
      pos = nl + 1;
      ++line;
    }
    ASSERT_TRUE(first_text.has_value()) << text;
    EXPECT_EQ(values[*first_text], 0) << text;
    EXPECT_EQ(values[*first_text + 1], 4) << text;
  }
}

}  // namespace
}  // namespace zuviz::cli::testing
