// Archives written at test time by the real `arj` tool, one per method, and
// the hand-made fixtures of the reader's tests checked by the same tool.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/archive/arj_fixtures.hpp"
#include "vq/pack/archive/arj.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

namespace vq::pack {
namespace {

using arj_fixture::Bytes;
using vq::testing::shell_quote;

// Text, text with random bytes mixed in (long matches and literals far
// apart), a run of zeros that needs long back-references, and an empty file.
std::map<std::string, Bytes> make_inputs(const Bytes& text) {
  // Xorshift with a fixed seed, so each run packs the same bytes. The state must start non-zero,
  // because zero maps to itself and would yield zeros for ever.
  std::uint32_t x = 0x2545F491;
  const auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  std::map<std::string, Bytes> in;
  in["text.txt"] = text;
  Bytes& mixed = in["mixed.bin"];
  for (std::size_t i = 0; i < text.size(); ++i) {
    mixed.push_back(text[i]);
    // Two draws per hit: the first decides, for about one text byte in three, whether a byte goes
    // in, and the second supplies its value.
    if (next() % 3 == 0) mixed.push_back(static_cast<std::uint8_t>(next()));
  }
  in["zeros.bin"] = Bytes(70000, 0);
  in["empty.txt"] = {};
  return in;
}

// SetUp fills a scratch folder with the inputs, arj() packs them there with the real tool, and
// each test reads the result back and compares it with the copies kept in inputs_.
class ArjOracle : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.ok());
    auto text = vq::testing::read_file(vq::testing::corpus_dir() / "packed/test_C1.raw");
    // A missing corpus file fails the run in CI but only skips the test elsewhere, so a broken
    // checkout can't pass unseen in CI.
    if (!text) {
      if (vq::testing::in_ci()) FAIL() << "corpus file missing: packed/test_C1.raw";
      GTEST_SKIP() << "corpus file missing: packed/test_C1.raw";
    }
    inputs_ = make_inputs(*text);
    for (const auto& [name, data] : inputs_) ASSERT_TRUE(vq::testing::write_file(tmp_ / name, data));
  }

  // The archive arj writes of every input with `switches`.
  std::optional<Bytes> arj(const std::string& switches) {
    // The counter gives each call a new file name (t1.arj, t2.arj). `arj a` adds to an archive
    // that already exists, so a reused name would mix the members of two methods.
    const std::string out = (tmp_ / ("t" + std::to_string(++count_) + ".arj")).string();
    // The command runs inside the scratch folder and names the inputs without a path, so the
    // stored member names equal the keys of inputs_.
    std::string cmd = "cd " + shell_quote(tmp_.path().string()) + " && arj a -y " + switches + " " + shell_quote(out);
    for (const auto& [name, data] : inputs_) cmd += " " + shell_quote(name);
    if (!vq::testing::run_shell(cmd)) return std::nullopt;
    return vq::testing::read_file(out);
  }

  vq::testing::ScratchFolder tmp_;
  std::map<std::string, Bytes> inputs_;
  int count_ = 0;
};

TEST_F(ArjOracle, MethodsZeroToThreeExtract) {
  VQ_REQUIRE_TOOL("arj");
  for (const char* method : {"-m0", "-m1", "-m2", "-m3"}) {
    SCOPED_TRACE(method);
    const auto bytes = arj(method);
    ASSERT_TRUE(bytes) << "arj could not write the archive";
    const auto archive = read_arj_archive(*bytes);
    ASSERT_TRUE(archive.has_value()) << archive.error().message();
    ASSERT_EQ(archive->members.size(), inputs_.size());
    bool packed = false;
    // The name lookup and the byte comparison cover each member; the count checked before the loop
    // keeps a missing input from going unnoticed.
    for (std::size_t i = 0; i < archive->members.size(); ++i) {
      const ArjMember& m = archive->members[i];
      SCOPED_TRACE(m.name);
      ASSERT_TRUE(inputs_.contains(m.name));
      EXPECT_EQ(m.host_os, 2);  // written on Unix
      // Only one member has to be packed, since the tool may store an input that gains nothing
      // from packing, such as the empty file. With -m0 none may be packed.
      packed = packed || m.method != 0;
      const auto out = extract_arj_member(*archive, i, 1 << 20);
      ASSERT_TRUE(out.has_value()) << out.error().message();
      EXPECT_EQ(*out, inputs_.at(m.name));
    }
    EXPECT_EQ(packed, std::string(method) != "-m0");
  }
}

// Reading the archive must succeed, because the headers are plain in both cases; the refusal comes
// from extraction and carries the method and flags that caused it.
TEST_F(ArjOracle, MethodFourAndGarbledMembersAreRefused) {
  VQ_REQUIRE_TOOL("arj");
  const struct {
    const char* switches;
    std::uint8_t method;
    std::uint8_t flag;
  } rows[] = {{"-m4", 4, 0}, {"-m1 -gsecret", 1, 0x01}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.switches);
    const auto bytes = arj(r.switches);
    ASSERT_TRUE(bytes) << "arj could not write the archive";
    const auto archive = read_arj_archive(*bytes);
    ASSERT_TRUE(archive.has_value()) << archive.error().message();
    // The member count stands for "not found", so the ASSERT_LT after the loop fails when text.txt
    // is absent.
    std::size_t text = archive->members.size();
    for (std::size_t i = 0; i < archive->members.size(); ++i) {
      if (archive->members[i].name == "text.txt") text = i;
    }
    ASSERT_LT(text, archive->members.size());
    const auto out = extract_arj_member(*archive, text, 1 << 20);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().kind, ArjErrorKind::UnsupportedContract) << out.error().message();
    EXPECT_EQ(out.error().method, r.method);
    // Only bit 0, the garbled flag, is compared; other flag bits the tool may set don't matter
    // here.
    EXPECT_EQ(out.error().flags & 0x01, r.flag);
  }
}

// Guards the fixtures themselves: if the builders and the reader shared a mistake, the reader's
// own tests would still pass, but the real tool would reject the bytes.
TEST_F(ArjOracle, HandMadeFixturesPassTheRealTool) {
  VQ_REQUIRE_TOOL("arj");
  arj_fixture::Member dir = arj_fixture::stored("SUB", "");
  dir.file_type = 3;
  const Bytes bytes =
      arj_fixture::archive({arj_fixture::stored("A.TXT", "hello"), arj_fixture::stored("B.TXT", "world"), dir});
  ASSERT_TRUE(vq::testing::write_file(tmp_ / "made.arj", bytes));
  EXPECT_TRUE(vq::testing::run_shell("cd " + shell_quote(tmp_.path().string()) + " && arj t -y made.arj"));
  const auto archive = read_arj_archive(bytes);
  ASSERT_TRUE(archive.has_value()) << archive.error().message();
  EXPECT_EQ(archive->members.size(), 3u);
}

}  // namespace
}  // namespace vq::pack
