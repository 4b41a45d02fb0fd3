// A listing is at most a small multiple of its input: 64 bytes per input
// byte (plus the header lines) for what the input spells out, a line or a
// few for what it only declares.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "run_harness.hpp"

namespace zuviz::cli {
namespace {

constexpr std::size_t kBytesPerInputByte = 64;
constexpr std::size_t kHeaderRoom = 4096;

void put_be32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
}

// A GEMDOS program: header, TEXT, DATA, an empty relocation table.
std::string gemdos_program(const std::string& text, const std::string& data = {}, std::uint32_t bss = 0) {
  std::string out("\x60\x1A", 2);
  put_be32(out, static_cast<std::uint32_t>(text.size()));
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  put_be32(out, bss);
  put_be32(out, 0);  // symbols
  put_be32(out, 0);
  put_be32(out, 0);  // flags
  out += std::string(2, '\0');
  out += text + data;
  put_be32(out, 0);
  return out;
}

std::string repeated_word(std::uint16_t word, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back(static_cast<char>(word >> 8));
    out.push_back(static_cast<char>(word));
  }
  return out;
}

std::string noise(std::size_t size) {
  std::string out(size, '\0');
  std::uint32_t x = 0x1234567u;
  for (char& c : out) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 23);
  }
  return out;
}

// The words whose lines are longest for their size (calls with their
// comments, A-line words, returns with their blank lines) and noise.
TEST(ListingBounds, SpelledOutBytesCostAtMost64BytesEach) {
  struct Case {
    std::string what;
    std::string input;
    std::vector<std::string> args;
  };
  std::vector<Case> cases;
  constexpr std::uint16_t kWords[] = {0x4E41, 0x4E4D, 0x4E4E, 0xA000, 0xA00A, 0x4E75, 0x4E71, 0xF000, 0xFFFF, 0x6000};
  for (const std::uint16_t word : kWords) {
    cases.push_back({"word " + std::to_string(word), gemdos_program(repeated_word(word, 2048)), {}});
  }
  cases.push_back({"noise program", gemdos_program(noise(4096), noise(1024)), {}});
  cases.push_back({"noise image", noise(8192), {"--input-format", "raw"}});
  for (const Case& c : cases) {
    testing::RunHarness h;
    std::vector<std::string> args = {"-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(h.folder.write("in.bin", c.input));
    ASSERT_EQ(h.run(args), 0) << c.what << ": " << h.err();
    EXPECT_LE(h.out().size(), kBytesPerInputByte * c.input.size() + kHeaderRoom) << c.what;
  }
}

// Space that is only declared costs a line, whatever its size.
TEST(ListingBounds, DeclaredSpaceIsOneLine) {
  const struct {
    const char* what;
    std::string input;
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {"a BSS of 255 MiB", gemdos_program(repeated_word(0x4E75, 1), {}, 0x0FF00000), {}, "    ds.b    267386880\n"},
      {"a fill in a raw image", repeated_word(0x4E75, 1) + std::string(64 * 1024, '\x4E'), {"--input-format", "raw"},
       "    dcb.b   65536,$4E\n"},
  };
  for (const auto& c : cases) {
    testing::RunHarness h;
    std::vector<std::string> args = {"-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(h.folder.write("in.bin", c.input));
    ASSERT_EQ(h.run(args), 0) << c.what << ": " << h.err();
    EXPECT_NE(h.out().find(c.line), std::string::npos) << c.what << ":\n" << h.out();
    EXPECT_LE(h.out().size(), kHeaderRoom) << c.what;
  }
}

}  // namespace
}  // namespace zuviz::cli
