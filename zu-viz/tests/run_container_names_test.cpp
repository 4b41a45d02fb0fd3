// Member names come from the archive: a character that would act on a
// terminal or hide or turn the text around it is shown escaped, in the
// text listing as "\u{hex}" and in JSON as a \u escape.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "container_fixtures.hpp"
#include "main/delivery.hpp"
#include "run_harness.hpp"
#include "vq/testing/json.hpp"

namespace zuviz::cli::testing {
namespace {

TEST(RunContainerNames, InvisibleAndControlCharactersAreEscaped) {
  struct Case {
    const char* what;
    std::string name;
    std::string text;  // the line of the text listing
    std::string json;  // the name as it stands in the JSON document
  };
  const Case cases[] = {
      {"C1 CSI", "A\xC2\x9B" "1m.PRG", "A\\u{9b}1m.PRG", "\"A\\u009b1m.PRG\""},
      {"right-to-left override", "GPJ\xE2\x80\xAE.PRG", "GPJ\\u{202e}.PRG", "\"GPJ\\u202e.PRG\""},
      {"zero-width space", "A\xE2\x80\x8B" "B.PRG", "A\\u{200b}B.PRG", "\"A\\u200bB.PRG\""},
      {"first strong isolate", "X\xE2\x81\xA8.PRG", "X\\u{2068}.PRG", "\"X\\u2068.PRG\""},
      {"byte order mark", "\xEF\xBB\xBFY.PRG", "\\u{feff}Y.PRG", "\"\\ufeffY.PRG\""},
      {"plain text beside them stays", "caf\xC3\xA9 \xE2\x80\x94 ok.PRG", "caf\xC3\xA9 \xE2\x80\x94 ok.PRG",
       "\"caf\xC3\xA9 \xE2\x80\x94 ok.PRG\""},
  };
  for (const Case& c : cases) {
    const auto zip = zuviz::testing::zip_archive({{c.name, std::string("\x4E\x75", 2)}});
    RunHarness text;
    const std::string path = text.folder.write("a.zip", std::string(zip.begin(), zip.end()));
    ASSERT_EQ(text.run({"-q", "--container", path}), 0) << c.what << ": " << text.err();
    EXPECT_EQ(text.out(), c.text + "\n") << c.what;

    RunHarness json;
    ASSERT_EQ(json.run({"-q", "--json", "--container", path}), 0) << c.what << ": " << json.err();
    EXPECT_NE(json.out().find(c.json), std::string::npos) << c.what << ": " << json.out();
    // The escapes stand for the name itself.
    const auto doc = vq::testing::parse_json_or_discarded(json.out());
    ASSERT_FALSE(doc.is_discarded()) << c.what;
    EXPECT_NE(doc.dump().find(c.name), std::string::npos) << c.what;

    // The name as the listing shows it names the member.
    RunHarness member;
    EXPECT_EQ(member.run({"-q", "--input-format", "raw", "--container", path, c.text}), 0)
        << c.what << ": " << member.err();
    EXPECT_NE(member.out().find("RTS"), std::string::npos) << c.what;
  }
}

// A FAT12 entry whose name bytes make no 8.3 name is listed under them, read
// in the ST's character set, with a warning; control bytes are escaped where
// they are shown, the path separators so that the name stays one part; the
// name as shown opens the file.
TEST(RunContainerNames, Fat12EntriesWithoutAnEightThreeNameAreListed) {
  struct Case {
    const char* what;
    std::string bytes;  // the 11 name bytes of the root entry
    std::string text;   // the line of the text listing
  };
  const Case cases[] = {
      {"an escape sequence", std::string("\x1b[2J    PRG", 11), "\\u{1b}[2J.PRG"},
      {"a byte of the ST's upper half", std::string("A\x9b" "1     PRG", 11), "A\xC2\xA2" "1.PRG"},
      {"two dots", "..EVIL  PRG", "..EVIL.PRG"},
      {"a path separator", "A/B     PRG", "A\\x{2f}B.PRG"},
      {"blanks alone", "           ", " "},
  };
  for (const Case& c : cases) {
    auto image = zuviz::testing::fat12_floppy("PROG.PRG", std::string("\x4E\x75", 2), "INNER.TXT", "inner");
    const std::string slot = "PROG    PRG";
    const auto at = std::search(image.begin(), image.end(), slot.begin(), slot.end());
    ASSERT_NE(at, image.end()) << c.what;
    std::copy(c.bytes.begin(), c.bytes.end(), at);
    RunHarness list;
    const std::string path = list.folder.write("a.st", std::string(image.begin(), image.end()));
    ASSERT_EQ(list.run({"--container", path}), 0) << c.what << ": " << list.err();
    EXPECT_EQ(list.out().substr(0, list.out().find('\n')), c.text) << c.what;
    EXPECT_NE(list.out().find("SUB/INNER.TXT"), std::string::npos) << c.what;
    EXPECT_NE(list.err().find("has no valid 8.3 name"), std::string::npos) << c.what << ": " << list.err();

    RunHarness member;
    EXPECT_EQ(member.run({"-q", "--input-format", "raw", "--container", path, c.text}), 0)
        << c.what << ": " << member.err();
    EXPECT_NE(member.out().find("RTS"), std::string::npos) << c.what;
  }
}

TEST(RunContainerNames, JsonEscapeLeavesOtherTextAlone) {
  EXPECT_EQ(escape_invisible_json("{\"a\":\"b\"}"), "{\"a\":\"b\"}");
  EXPECT_EQ(escape_invisible_json("\"\xC2\x85\xE2\x80\xA8\xE2\x80\x8F\xE2\x80\x90\""), "\"\\u0085\\u2028\\u200f\xE2\x80\x90\"");
  // A truncated sequence at the end is left as it is.
  EXPECT_EQ(escape_invisible_json("\"\xE2\x80"), "\"\xE2\x80");
}

}  // namespace
}  // namespace zuviz::cli::testing
