// Archives made at test time by real LHA tools: jlha writes the static-Huffman
// methods with every header level, lhasa extracts whatever the tests build.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "lzh_fixtures.hpp"
#include "vq/lzh/archive.hpp"
#include "vq/lzh/crc16.hpp"
#include "vq/lzh/lh1.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

namespace vq::lzh {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using vq::testing::read_file;
using vq::testing::ScratchFolder;
using vq::testing::shell_quote;

struct InputFile {
  std::string path;
  Bytes data;
};

// Random bytes over a small alphabet with copies from up to 60,000 bytes
// back, so that the larger windows of -lh6- and -lh7- are used.
Bytes structured_noise(std::size_t size) {
  std::uint32_t x = 0x2545F491;
  const auto next = [&] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  Bytes out;
  while (out.size() < size) {
    if (out.size() > 300 && next() % 3 == 0) {
      const std::size_t distance = 1 + next() % std::min<std::size_t>(out.size(), 60000);
      const std::size_t length = 3 + next() % 250;
      const std::size_t from = out.size() - distance;
      for (std::size_t i = 0; i < length && out.size() < size; ++i) out.push_back(out[from + i]);
    } else {
      out.push_back(static_cast<std::uint8_t>(next() % 23 * 11));
    }
  }
  return out;
}

bool write_inputs(const fs::path& dir, const std::vector<InputFile>& inputs) {
  for (const auto& f : inputs) {
    fs::create_directories((dir / f.path).parent_path());
    if (!vq::testing::write_file(dir / f.path, f.data)) return false;
  }
  return true;
}

// lhasa's extraction of `archive` into a new folder `out`.
void lhasa_extract(const fs::path& archive, const fs::path& out) {
  fs::create_directories(out);
  ASSERT_TRUE(vq::testing::run_shell("lhasa xfqw=" + shell_quote(out.string()) + " " + shell_quote(archive.string())))
      << "lhasa refused " << archive;
}

TEST(LzhOracle, JlhaArchivesOfEveryLevelAndMethod) {
  VQ_REQUIRE_TOOL("jlha");
  VQ_REQUIRE_TOOL("java");
  VQ_REQUIRE_TOOL("lhasa");
  VQ_LOAD_CORPUS(text, "packed/test_C1.raw");
  ScratchFolder tmp;
  ASSERT_TRUE(tmp.ok());
  const std::vector<InputFile> inputs = {
      {"text.txt", text},
      {"sub/noise.bin", structured_noise(200000)},
      {"sub/empty.dat", {}},
      {"one.bin", {0x42}},
  };
  ASSERT_TRUE(write_inputs(tmp / "in", inputs));

  const struct {
    const char* option;
    const char* method;
  } methods[] = {{"o5", "-lh5-"}, {"o6", "-lh6-"}, {"o7", "-lh7-"}, {"z", "-lh0-"}};
  int archives = 0;
  for (int level = 0; level <= 2; ++level) {
    for (const auto& m : methods) {
      const std::string tag = std::to_string(level) + m.option;
      SCOPED_TRACE(tag);
      const fs::path archive = tmp / ("a" + tag + ".lzh");
      ASSERT_TRUE(vq::testing::run_shell("cd " + shell_quote((tmp / "in").string()) + " && jlha a" + tag + " " +
                                         shell_quote(archive.string()) + " text.txt sub one.bin"));
      const auto bytes = read_file(archive);
      ASSERT_TRUE(bytes);
      const auto read = read_lzh_archive(*bytes);
      ASSERT_TRUE(read) << read.error().message();
      EXPECT_TRUE(std::ranges::any_of(read->members, [](const LzhMember& x) { return x.method == "-lhd-"; }));
      for (const LzhMember& member : read->members) EXPECT_EQ(member.level, level) << member.name;
      EXPECT_EQ(find_lzh_member(*read, "text.txt")->method, m.method);

      const fs::path out = tmp / ("x" + tag);
      lhasa_extract(archive, out);
      for (const auto& f : inputs) {
        SCOPED_TRACE(f.path);
        const auto ours = extract_lzh_member_named(*read, f.path);
        ASSERT_TRUE(ours) << ours.error().message();
        EXPECT_TRUE(*ours == f.data);
        EXPECT_EQ(read_file(out / f.path), *ours) << "lhasa disagrees";
      }
      const auto all = extract_all_lzh_members(*bytes);
      ASSERT_TRUE(all) << all.error().message();
      EXPECT_EQ(all->size(), inputs.size());
      ++archives;
    }
  }
  EXPECT_EQ(archives, 12);
}

// No tool at hand writes "-lh1-" or "-lz5-" members; lhasa reads them, so
// archives built here around real and hand-made streams are checked by it.
TEST(LzhOracle, LhasaReadsTheAdaptiveAndLArcMembersAsWeDo) {
  VQ_REQUIRE_TOOL("lhasa");
  VQ_LOAD_CORPUS(jam, "packed/test_C1.jam4.0_lzh");
  ASSERT_GE(jam.size(), 12u);
  // The JAM "LZH!" member's stream, stored reversed behind a 12-byte header,
  // read forwards is an "-lh1-" stream of the reversed text.
  Bytes lh1_stream(jam.begin() + 12, jam.end());
  std::reverse(lh1_stream.begin(), lh1_stream.end());
  VQ_LOAD_CORPUS(raw, "packed/test_C1.raw");
  const Bytes reversed_text(raw.rbegin(), raw.rend());

  const auto pair = [](unsigned position, unsigned length) {
    return Bytes{static_cast<std::uint8_t>(position), static_cast<std::uint8_t>(((position >> 8) << 4) | (length - 3))};
  };
  Bytes lz5_stream{0x00};
  unsigned lz5_size = 0;
  for (const auto& [position, length] : std::vector<std::pair<unsigned, unsigned>>{
           {856, 4}, {3328 + 'a', 18}, {3584 + 3, 10}, {3960, 18}, {4090, 12}, {0, 18}, {2000, 7}, {4078, 18}}) {
    const Bytes p = pair(position, length);
    lz5_stream.insert(lz5_stream.end(), p.begin(), p.end());
    lz5_size += length;
  }
  // Flags 0b101: a literal, a match into the bytes just written, a literal.
  lz5_stream.insert(lz5_stream.end(), {0x05, 'a', 0xF0, 0xF2, 'b'});
  lz5_size += 1 + 5 + 1;

  const auto lh1 = testing::spec("-lh1-", testing::bytes_of("text.rev"), lh1_stream,
                                 static_cast<std::uint32_t>(raw.size()), crc16_arc(reversed_text));
  const auto lz5_data = decode_lz5(lz5_stream, lz5_size);
  ASSERT_TRUE(lz5_data) << lz5_data.error().message();
  const auto lz5 = testing::spec("-lz5-", testing::bytes_of("ring.bin"), lz5_stream, lz5_size,
                                 crc16_arc(*lz5_data));
  ScratchFolder tmp;
  ASSERT_TRUE(tmp.ok());
  const Bytes archive = testing::join({testing::level0_member(lh1), testing::level0_member(lz5)});
  ASSERT_TRUE(vq::testing::write_file(tmp / "built.lzh", archive));
  lhasa_extract(tmp / "built.lzh", tmp / "out");

  const auto read = read_lzh_archive(archive);
  ASSERT_TRUE(read);
  for (const auto& member : read->members) {
    SCOPED_TRACE(member.name);
    const auto ours = extract_lzh_member(*read, member);
    ASSERT_TRUE(ours) << ours.error().message();
    EXPECT_EQ(read_file(tmp / "out" / member.name), *ours) << "lhasa disagrees";
  }
  EXPECT_TRUE(*extract_lzh_member_named(*read, "text.rev") == reversed_text);
}

}  // namespace
}  // namespace vq::lzh
