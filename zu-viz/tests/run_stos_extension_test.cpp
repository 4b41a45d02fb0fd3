// Whole runs over a STOS compiler extension (.EC file): every label its
// layout gives reaches the listing, on standard output and inside the JSON
// envelope, at its own line, including those where nothing refers to the
// address (the parameter area inside the header data).
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "run_harness.hpp"
#include "vq/testing/json.hpp"

namespace zuviz::cli {
namespace {

using testing::RunHarness;

void put16(std::string& b, std::uint16_t v) {
  b.push_back(static_cast<char>(v >> 8));
  b.push_back(static_cast<char>(v & 0xFF));
}
void put32(std::string& b, std::uint32_t v) {
  put16(b, static_cast<std::uint16_t>(v >> 16));
  put16(b, static_cast<std::uint16_t>(v & 0xFFFF));
}

// An extension with two routines the catalogue does not know: the header
// (para at 16, init at 20, libr at 22), the length table, the routine count
// and one token, an init of RTS, then each routine's header words, the zero
// word and its code.
std::string two_routine_extension() {
  std::string text;
  put32(text, 16);
  put32(text, 20);
  put32(text, 22);
  put16(text, 8);
  put16(text, 10);
  put16(text, 2);
  put16(text, 1);
  put16(text, 0x4E75);
  // move.l (a6)+,d0 / rts, then moveq #1,d0 / rts, each behind its header
  const std::initializer_list<std::uint16_t> routines = {0x0001, 0x0000, 0x201E, 0x4E75,
                                                         0x0002, 0x0003, 0x0000, 0x7001, 0x4E75};
  for (const std::uint16_t w : routines) put16(text, w);
  std::string file(28, '\0');
  file[0] = '\x60', file[1] = '\x1A';
  file[5] = static_cast<char>(text.size());
  return file + text;
}

// The label lines of a listing, in order, each with the line that follows.
std::vector<std::pair<std::string, std::string>> labels_of(const std::string& listing) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < listing.size();) {
    const std::size_t nl = listing.find('\n', at);
    const std::size_t end = nl == std::string::npos ? listing.size() : nl;
    lines.push_back(listing.substr(at, end - at));
    at = end + 1;
  }
  std::vector<std::pair<std::string, std::string>> out;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (!lines[i].empty() && lines[i].back() == ':' && lines[i].front() != ' ') {
      out.emplace_back(lines[i], lines[i + 1]);
    }
  }
  return out;
}

TEST(RunStosExtension, EveryLayoutLabelHasItsLine) {
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"STOS_EXT_HEADER:", "    dc.l    $00000010,$00000014,$00000016,$0008000A"},
      {"STOS_EXT_PARA:", "    dc.w    $0002,$0001"},
      {"STOS_EXT_INIT:", "    RTS                                   ; .ECx Init (2 routines, 1 tokens)"},
      {"STOS_EXT_R0:", "    MOVE.L    (A6)+,D0                    ; .ECx routine 0 (8 bytes)"},
      {"STOS_EXT_R1:", "    MOVEQ     #1,D0                       ; .ECx routine 1 (10 bytes)"},
  };
  RunHarness h;
  const std::string path = h.folder.write("TEST.ECA", two_routine_extension());
  ASSERT_EQ(h.run({path}), 0) << h.err();
  EXPECT_EQ(labels_of(h.out()), expected) << h.out();

  RunHarness j;
  const std::string again = j.folder.write("TEST.ECA", two_routine_extension());
  ASSERT_EQ(j.run({"--json", again}), 0) << j.err();
  const auto doc = vq::testing::parse_json(j.out());
  ASSERT_EQ(doc.at("listings").size(), 1u);
  EXPECT_EQ(labels_of(doc.at("listings").at(0).at("text").get<std::string>()), expected);
}

}  // namespace
}  // namespace zuviz::cli
