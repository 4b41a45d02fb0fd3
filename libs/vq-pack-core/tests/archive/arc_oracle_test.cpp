// Archives written at test time by the real `arc` tool, one per way it
// stores a member.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "vq/pack/archive/arc.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

namespace vq::pack {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using vq::testing::shell_quote;

class XorShift {
 public:
  std::uint32_t next() {
    x_ ^= x_ << 13;
    x_ ^= x_ >> 17;
    x_ ^= x_ << 5;
    return x_;
  }

 private:
  std::uint32_t x_ = 0x9E3779B9;
};

// Inputs for which arc picks each of its methods: long text for the LZW
// methods, text with random bytes mixed in and four letters for Huffman
// squeezing, random bytes with runs for run-length packing, and two bytes
// that nothing makes smaller.
struct Inputs {
  Bytes big, mixed, dna, runs, tiny;
};

Inputs make_inputs(const Bytes& text) {
  XorShift rng;
  Inputs in;
  // Text, then the text with the case of every seventh letter changed: some
  // 300 KB over which the LZW table fills up and is cleared many times.
  in.big = text;
  for (std::size_t i = 0; i < text.size(); ++i) in.big.push_back(i % 7 == 0 ? text[i] ^ 0x20 : text[i]);
  // 340 KB that arc squeezes; its stream ends without the end value.
  in.mixed = text;
  for (std::size_t i = 0; i < text.size(); ++i) {
    in.mixed.push_back(text[i]);
    if (rng.next() % 4 == 0) in.mixed.push_back(static_cast<std::uint8_t>(rng.next()));
  }
  for (int i = 0; i < 2000; ++i) in.dna.push_back("ACGT"[rng.next() % 4]);
  while (in.runs.size() < 8000) {
    for (int i = 0; i < 50; ++i) in.runs.push_back(static_cast<std::uint8_t>(rng.next()));
    in.runs.insert(in.runs.end(), 30, static_cast<std::uint8_t>(rng.next()));
  }
  in.tiny = {'a', 'b'};
  return in;
}

TEST(ArcOracle, EveryMethodArcWrites) {
  VQ_REQUIRE_TOOL("arc");
  VQ_LOAD_CORPUS(text, "packed/test_C1.raw");
  vq::testing::ScratchFolder tmp;
  ASSERT_TRUE(tmp.ok());
  const Inputs in = make_inputs(text);
  const struct {
    const char* name;
    const Bytes* data;
  } files[] = {{"BIG.TXT", &in.big},
               {"MIXED.BIN", &in.mixed},
               {"DNA.TXT", &in.dna},
               {"RUNS.BIN", &in.runs},
               {"TINY.TXT", &in.tiny}};
  for (const auto& f : files) ASSERT_TRUE(vq::testing::write_file(tmp / f.name, *f.data));

  const struct {
    const char* command;  // arc's command letters
    std::vector<std::pair<std::string, std::uint8_t>> expected;  // member and method
  } archives[] = {
      {"a", {{"BIG.TXT", 8}, {"MIXED.BIN", 4}, {"DNA.TXT", 4}, {"RUNS.BIN", 3}, {"TINY.TXT", 2}}},
      {"aq", {{"BIG.TXT", 9}}},
      {"as", {{"BIG.TXT", 2}}},
  };
  int members = 0;
  for (const auto& a : archives) {
    SCOPED_TRACE(a.command);
    const fs::path archive = tmp / (std::string("t") + a.command + ".arc");
    std::string command = "cd " + shell_quote(tmp.path().string()) + " && arc " + a.command + " " +
                          shell_quote(archive.string());
    for (const auto& [name, method] : a.expected) command += " " + name;
    ASSERT_TRUE(vq::testing::run_shell(command));
    const auto bytes = vq::testing::read_file(archive);
    ASSERT_TRUE(bytes);
    const auto read = read_arc_archive(*bytes);
    ASSERT_TRUE(read) << read.error().message();
    ASSERT_EQ(read->members.size(), a.expected.size());
    for (const ArcMember& m : read->members) {
      SCOPED_TRACE(m.name);
      const auto want = std::ranges::find(a.expected, m.name, [](const auto& e) { return e.first; });
      ASSERT_NE(want, a.expected.end());
      EXPECT_EQ(m.method, want->second);
      const auto data = extract_arc_member(*bytes, m);
      ASSERT_TRUE(data) << data.error().message();
      const auto original = std::ranges::find(files, m.name, [](const auto& f) { return std::string(f.name); });
      EXPECT_TRUE(*data == *original->data);
      ++members;
    }
  }
  EXPECT_EQ(members, 7);
}

}  // namespace
}  // namespace vq::pack
