// The disk report of the corpus floppies and of the MSA forms hmsa makes of
// them, against golden texts whose file rows mdir confirms.
#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <algorithm>
#include <iterator>
#include <sstream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "disk/image.hpp"
#include "disk/report_builders.hpp"
#include "disk/report_json.hpp"
#include "disk/report_text.hpp"
#include "disk_fixtures.hpp"
#include "report/dos_text.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

namespace zuviz::disk {
namespace {

using testing::ByteVec;

constexpr const char* kFloppies[] = {"bootauto", "bootdesk", "blank-a"};

// A golden file that can't be read gives a placeholder text with its name, so the comparison fails
// and shows which file is absent instead of stopping on an empty optional.
std::string golden(const std::string& name) {
  const auto bytes = vq::testing::read_file(vq::testing::source_dir() / "zu-viz/tests/golden/disk" / name);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<missing golden " + name + ">");
}

// An image that doesn't open yields its error message as the text. It then shows up as a
// difference from the golden file, and the caller needs no separate check.
std::string report_text(const ByteVec& container) {
  const auto image = open_disk_image(container);
  if (!image) return image.error().message();
  return render_disk_report(build_image_report(*image, container));
}

TEST(DiskReportGolden, CorpusFloppiesAndTheirMsaForms) {
  VQ_REQUIRE_TOOL("hmsa");
  vq::testing::ScratchFolder dir;
  ASSERT_TRUE(dir.ok());
  int compared = 0;
  // The array holds plain C strings. Taking each one as std::string is what lets the lines below
  // join it to literals with +.
  for (const std::string name : kFloppies) {
    SCOPED_TRACE(name);
    VQ_LOAD_CORPUS_GZ(st, "hatari-tests/tosboot/" + name + ".st.gz");
    const auto msa = testing::hmsa(dir, name + ".st", st);
    ASSERT_TRUE(msa);
    EXPECT_EQ(report_text(st), golden(name + ".st.txt"));
    EXPECT_EQ(report_text(*msa), golden(name + ".msa.txt"));
    compared += 2;
  }
  // Three floppies with two comparisons each make 6, so a name that was passed over can't go
  // unnoticed.
  EXPECT_EQ(compared, 6);
}

// (path, size or -1 for a directory, date) of every live file and folder.
using Row = std::tuple<std::string, long long, std::string>;

// Tests the shape only: 1980-01-01 passes, and so would 1980-99-99. The length comes first because
// t[4] and t[7] need ten characters.
bool is_date(const std::string& t) {
  return t.size() == 10 && t[4] == '-' && t[7] == '-' &&
         std::all_of(t.begin(), t.end(), [](char c) { return c == '-' || (c >= '0' && c <= '9'); });
}

// mdir's listing: "Directory for ::/DIR" headings, then rows of name,
// extension (when there is one), size or <DIR>, date and time.
std::set<Row> mdir_rows(const std::filesystem::path& image) {
  // The set stays empty when mdir fails, so a caller has to check for that before comparing.
  std::set<Row> rows;
  // -/ descends into folders and -a includes hidden files, which the report lists as well.
  const auto out = vq::testing::shell_output(vq::testing::mtools("mdir -/ -a", image) + "::");
  if (!out) return rows;
  const std::string text(out->begin(), out->end());
  const std::string heading = "Directory for ::/";
  std::string folder;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // rfind with position 0 tests for a prefix. The root's heading leaves folder empty, and the
    // rows after a heading belong to that folder until the next one.
    if (line.rfind(heading, 0) == 0) {
      folder = line.substr(heading.size());
      continue;
    }
    std::istringstream words(line);
    std::vector<std::string> t{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
    // Reading from the end copes with the optional extension: README TXT 1234 1980-01-01 0:00 has
    // five words, and a name without extension gives four. The count is tested first, so the index
    // can't run off the front. Headings and totals have no date in that place and drop out.
    if (t.size() < 4 || t.size() > 5 || !is_date(t[t.size() - 2])) continue;
    const std::string& size = t[t.size() - 3];
    const std::string name = t.size() == 5 ? t[0] + "." + t[1] : t[0];
    if (name == "." || name == "..") continue;
    // Folders get -1 as their size, the same marker that the test gives its own rows, so the two
    // sets compare directly.
    rows.emplace(folder.empty() ? name : folder + "/" + name, size == "<DIR>" ? -1 : std::stoll(size),
                 t[t.size() - 2]);
  }
  return rows;
}

TEST(DiskReportGolden, FileRowsAgreeWithMdir) {
  VQ_REQUIRE_TOOL("mdir");
  vq::testing::ScratchFolder dir;
  ASSERT_TRUE(dir.ok());
  int volumes = 0;
  for (const std::string name : {"bootauto", "bootdesk"}) {
    SCOPED_TRACE(name);
    VQ_LOAD_CORPUS_GZ(st, "hatari-tests/tosboot/" + name + ".st.gz");
    ASSERT_TRUE(vq::testing::write_file(dir / "disk.st", st));
    const auto image = open_disk_image(st);
    ASSERT_TRUE(image);
    const DiskReport report = build_image_report(*image, st);
    ASSERT_TRUE(report.volume);
    std::set<Row> ours;
    for (const auto& row : report.volume->files) {
      // mdir gives no rows for deleted entries or the volume label, so they are left out of our
      // side too.
      if (row.deleted || (row.attributes & vq::fat12::kAttrVolumeLabel) != 0) continue;
      const bool is_dir = (row.attributes & vq::fat12::kAttrDirectory) != 0;
      ours.emplace(row.path, is_dir ? -1 : static_cast<long long>(row.size), format_dos_date(row.date));
    }
    const std::set<Row> theirs = mdir_rows(dir / "disk.st");
    // Without this, a failed mdir run would only show up as a puzzling difference between the
    // sets.
    EXPECT_FALSE(theirs.empty());
    EXPECT_EQ(ours, theirs);
    const auto& v = *report.volume;
    // Free space is clusters times bytes per cluster, for example 713 clusters of 1,024 bytes are
    // 730,112 bytes. The first factor is widened so that the product is formed in 64 bits.
    EXPECT_EQ(vq::testing::mdir_free_bytes(dir / "disk.st"),
              std::uint64_t{v.stats.free_clusters} * v.geometry.bytes_per_sector * v.geometry.sectors_per_cluster);
    ++volumes;
  }
  EXPECT_EQ(volumes, 2);
}

// Every object of a record has its members in ascending byte order.
bool keys_ascend(const nlohmann::ordered_json& value) {
  // Arrays have no order of their own to check, but objects inside them do, so the test recurses
  // into each element.
  if (value.is_array()) return std::all_of(value.begin(), value.end(), keys_ascend);
  if (!value.is_object()) return true;
  std::string previous;
  bool first = true;
  for (const auto& [key, member] : value.items()) {
    // The first flag is needed because previous starts out empty, and an empty first key would not
    // compare greater than it.
    if (!first && !(previous < key)) return false;
    if (!keys_ascend(member)) return false;
    previous = key;
    first = false;
  }
  return true;
}

TEST(DiskReportGolden, JsonRecordsReparseInKeyOrder) {
  int records = 0;
  for (const std::string name : kFloppies) {
    SCOPED_TRACE(name);
    VQ_LOAD_CORPUS_GZ(st, "hatari-tests/tosboot/" + name + ".st.gz");
    const auto image = open_disk_image(st);
    ASSERT_TRUE(image);
    const std::string text = disk_report_json(build_image_report(*image, st)).dump();
    // ordered_json keeps members in the order of the text. The plain json type sorts its keys
    // while parsing, and would hide a wrong order.
    const auto parsed = nlohmann::ordered_json::parse(text);
    EXPECT_TRUE(keys_ascend(parsed)) << text;
    EXPECT_EQ(parsed["kind"], "DiskReport");
    ++records;
  }
  EXPECT_EQ(records, 3);
}

}  // namespace
}  // namespace zuviz::disk
