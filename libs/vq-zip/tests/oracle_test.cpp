// The reader and the decoder against the real tools, over real files: gzip
// and gunzip for raw DEFLATE streams, zip and unzip for archives. Every
// archive and stream is made here, at test time, from the corpus.
#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"
#include "vq/zip/crc32.hpp"
#include "vq/zip/inflate.hpp"
#include "vq/zip/reader.hpp"
#include "oracle_support.hpp"

namespace vq::zip {
namespace {

namespace stdfs = std::filesystem;
using testing::Bytes;
using testing::parse_gzip;
using ::vq::testing::ScratchFolder;
using ::vq::testing::shell_output;
using ::vq::testing::shell_quote;

// Inflates the body of a gzip file with its declared size as the limit and
// checks it against the reference bytes and the trailer's CRC.
void expect_gunzips_to(const Bytes& gz, const Bytes& expected) {
  const auto member = parse_gzip(gz);
  ASSERT_TRUE(member.has_value()) << "not a gzip file";
  auto out = inflate(member->body, member->size);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_EQ(out->size(), member->size);
  EXPECT_TRUE(*out == expected) << "inflated bytes differ from the reference";
  EXPECT_EQ(crc32(*out), member->crc);
}

std::vector<stdfs::path> corpus_files_under(const stdfs::path& root) {
  std::vector<stdfs::path> files;
  std::error_code ec;
  for (stdfs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file()) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The floppy images of the corpus are gzip files: their bodies are raw
// DEFLATE streams written by a tool nobody here wrote.
TEST(GzipOracle, FloppyImagesInflateToTheGunzipBytes) {
  VQ_REQUIRE_TOOL("gunzip");
  VQ_REQUIRE_CORPUS();
  std::size_t found = 0;
  for (const auto& p : corpus_files_under(::vq::testing::corpus_dir() / "hatari-tests" / "tosboot")) {
    if (!p.string().ends_with(".st.gz")) continue;
    ++found;
    SCOPED_TRACE(p.string());
    const auto gz = ::vq::testing::read_file(p);
    ASSERT_TRUE(gz.has_value());
    const auto reference = shell_output("gunzip -c " + shell_quote(p.string()));
    ASSERT_TRUE(reference.has_value());
    expect_gunzips_to(*gz, *reference);
  }
  EXPECT_EQ(found, 3U);
}

// Every gzip level over the corpus text, and the default level over every
// corpus file (programs, packed data, pictures, a ROM image).
TEST(GzipOracle, EveryLevelOverCorpusFiles) {
  VQ_REQUIRE_TOOL("gzip");
  VQ_REQUIRE_CORPUS();
  const stdfs::path text = ::vq::testing::corpus_dir() / "packed" / "test_C1.raw";
  VQ_LOAD_CORPUS(raw, "packed/test_C1.raw");
  for (int level = 1; level <= 9; ++level) {
    SCOPED_TRACE(level);
    const auto gz = shell_output("gzip -n -" + std::to_string(level) + " -c " + shell_quote(text.string()));
    ASSERT_TRUE(gz.has_value());
    expect_gunzips_to(*gz, raw);
  }

  const auto files = corpus_files_under(::vq::testing::corpus_dir());
  EXPECT_GE(files.size(), 72U);
  for (const auto& p : files) {
    SCOPED_TRACE(p.string());
    const auto bytes = ::vq::testing::read_file(p);
    ASSERT_TRUE(bytes.has_value());
    const auto gz = shell_output("gzip -n -c " + shell_quote(p.string()));
    ASSERT_TRUE(gz.has_value());
    expect_gunzips_to(*gz, *bytes);
  }
}

// zip -r over the corpus tree, then unzip as the reference for the listing
// (names, order, directories) and for every member's bytes.
std::optional<Bytes> zip_corpus(const stdfs::path& archive, const std::string& options) {
  const std::string cmd = "cd " + shell_quote(::vq::testing::corpus_dir().string()) + " && zip -q -r -X " + options + " " +
                          shell_quote(archive.string()) + " hatari-tests packed emutos README.md >/dev/null";
  if (!shell_output(cmd)) return std::nullopt;
  return ::vq::testing::read_file(archive);
}

std::vector<std::string> unzip_names(const stdfs::path& archive) {
  std::vector<std::string> names;
  const auto listing = shell_output("unzip -Z1 " + shell_quote(archive.string()));
  if (!listing) return names;
  std::string line;
  for (const std::uint8_t c : *listing) {
    if (c == '\n') {
      names.push_back(line);
      line.clear();
    } else {
      line.push_back(static_cast<char>(c));
    }
  }
  return names;
}

TEST(ZipOracle, EveryMemberEqualsUnzip) {
  VQ_REQUIRE_TOOL("zip");
  VQ_REQUIRE_TOOL("unzip");
  VQ_REQUIRE_CORPUS();
  std::size_t corpus_files = 0;
  for (const char* sub : {"hatari-tests", "packed", "emutos"}) {
    corpus_files += corpus_files_under(::vq::testing::corpus_dir() / sub).size();
  }
  ++corpus_files;  // README.md
  EXPECT_GE(corpus_files, 72U);

  for (const char* options : {"-0", "-9"}) {
    SCOPED_TRACE(options);
    ScratchFolder tmp;
    const stdfs::path archive = tmp.path() / "corpus.zip";
    const auto bytes = zip_corpus(archive, options);
    ASSERT_TRUE(bytes.has_value()) << "zip failed";
    auto zip = read_zip_archive(*bytes);
    ASSERT_TRUE(zip.has_value()) << zip.error().message();

    std::vector<std::string> names;
    for (const auto& e : zip->entries) names.push_back(e.name);
    EXPECT_EQ(names, unzip_names(archive));

    std::size_t files = 0;
    std::size_t dirs = 0;
    std::size_t deflated = 0;
    ExtractBudget budget;  // one budget for the whole archive, as a caller would share it
    for (const auto& e : zip->entries) {
      SCOPED_TRACE(e.name);
      if (zip_entry_is_dir(e)) {
        ++dirs;
        EXPECT_TRUE(e.name.ends_with('/'));
        continue;
      }
      ++files;
      if (e.method == 8) ++deflated;
      auto ours = extract_zip_entry(*zip, e, budget);
      ASSERT_TRUE(ours.has_value()) << ours.error().message();
      const auto reference = shell_output("unzip -p " + shell_quote(archive.string()) + " " + shell_quote(e.name));
      ASSERT_TRUE(reference.has_value());
      EXPECT_TRUE(*ours == *reference) << "member bytes differ from unzip -p";
    }
    EXPECT_EQ(files, corpus_files);
    EXPECT_GE(dirs, 3U);
    if (std::string_view(options) == "-0") {
      EXPECT_EQ(deflated, 0U);
    } else {
      EXPECT_GT(deflated, files / 2);
    }
  }
}

TEST(ZipOracle, LongArchiveCommentIsSkipped) {
  VQ_REQUIRE_TOOL("zip");
  VQ_REQUIRE_CORPUS();
  ScratchFolder tmp;
  const stdfs::path archive = tmp.path() / "commented.zip";
  const stdfs::path text = ::vq::testing::corpus_dir() / "packed" / "test_C1.raw";
  ASSERT_TRUE(shell_output("zip -q -j " + shell_quote(archive.string()) + " " + shell_quote(text.string())));
  // zip -z reads the comment from standard input up to its end.
  ASSERT_TRUE(shell_output("yes 'an archive comment line' | head -c 60000 | zip -q -z " + shell_quote(archive.string())));
  const auto bytes = ::vq::testing::read_file(archive);
  ASSERT_TRUE(bytes.has_value());
  auto zip = read_zip_archive(*bytes);
  ASSERT_TRUE(zip.has_value()) << zip.error().message();
  ASSERT_EQ(zip->entries.size(), 1U);
  VQ_LOAD_CORPUS(raw, "packed/test_C1.raw");
  auto out = extract_zip_entry_by_name_default(*zip, "test_C1.raw");
  ASSERT_TRUE(out.has_value()) << out.error().message();
  EXPECT_TRUE(*out == raw);
}

TEST(ZipOracle, RefusedArchives) {
  VQ_REQUIRE_TOOL("zip");
  VQ_REQUIRE_CORPUS();
  const stdfs::path text = ::vq::testing::corpus_dir() / "packed" / "test_C1.raw";
  const stdfs::path prog = ::vq::testing::corpus_dir() / "hatari-tests" / "cpu" / "int_test.tos";

  ScratchFolder tmp;
  const stdfs::path encrypted = tmp.path() / "encrypted.zip";
  ASSERT_TRUE(shell_output("zip -q -j -e -P secret " + shell_quote(encrypted.string()) + " " + shell_quote(text.string()) + " " +
                  shell_quote(prog.string())));
  const auto enc_bytes = ::vq::testing::read_file(encrypted);
  ASSERT_TRUE(enc_bytes.has_value());
  auto enc = read_zip_archive(*enc_bytes);
  ASSERT_TRUE(enc.has_value()) << enc.error().message();
  ASSERT_EQ(enc->entries.size(), 2U);
  for (const auto& e : enc->entries) {
    EXPECT_TRUE(e.encrypted);
    auto r = extract_zip_entry_default(*enc, e);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "entry '" + e.name + "' is encrypted (unsupported)");
  }

  const stdfs::path forced = tmp.path() / "zip64.zip";
  ASSERT_TRUE(shell_output("zip -q -j -fz " + shell_quote(forced.string()) + " " + shell_quote(text.string())));
  const auto z64 = ::vq::testing::read_file(forced);
  ASSERT_TRUE(z64.has_value());
  auto r = read_zip_archive(*z64);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, ZipErrorKind::Zip64Unsupported);
}

}  // namespace
}  // namespace vq::zip
