/*
 * Feeds argument lists through the command line parser and checks the JSON record that
 * cli_command_record makes of the resulting Cli. Parser and record are tested together, so a
 * changed default, alias or value spelling in either shows up here. The second argument is the
 * input name, and nullopt is recorded as null.
 */
#include "main/command_record.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "main/cli.hpp"

namespace zuviz::cli {
namespace {

// A parse failure is reported with the parser's text, and a default Cli is returned so that the
// empty optional is not dereferenced.
Cli parsed(std::vector<std::string> args) {
  args.insert(args.begin(), "zu-viz");
  CommandLine line = read_command_line(args);
  EXPECT_TRUE(line.cli.has_value()) << line.err_text;
  return line.cli ? *line.cli : Cli{};
}

TEST(CliCommandRecord, ValuesAsHeldAfterParsing) {
  struct Case {
    std::vector<std::string> args;
    std::string key;
    nlohmann::json value;
  };
  // Numbers are recorded as numbers whatever their notation ("0x10" gives 16), and a bare
  // --inspect gives an empty array.
  const std::vector<Case> cases = {
      {{}, "arch", "Auto"},
      {{"--arch", "dsp"}, "arch", "Dsp"},
      {{"--color", "always"}, "color", "always"},
      {{}, "banner", nullptr},
      {{"--banner", "logo"}, "banner", "logo"},
      {{"--cpu", "coldfire"}, "cpu", "ColdFire"},
      {{"--fpu", "68881"}, "fpu", "M68881"},
      {{"--input-format", "ar"}, "input_format", "Ar"},
      {{"--inspect"}, "inspect", nlohmann::json::array()},
      {{"--inspect", "regions,cpu"}, "inspect", {"regions", "cpu"}},
      {{}, "offset", 0},
      {{}, "len", nullptr},
      {{"--len", "0x10"}, "len", 16},
      {{"--org", "$10000"}, "org", 0x10000},
      {{"--label", "$10=A", "--label", "$12=B", "--labels", "t.lbl"}, "label", {"$10=A", "$12=B"}},
      {{"--label", "$10=A", "--labels", "t.lbl"}, "labels", {"t.lbl"}},
      {{"--no-annotate"}, "annotate_externs", false},
      {{"--no-annotate-externs"}, "annotate_externs", false},
      {{"--annotate"}, "annotate_offsets", true},
      {{"--annotate-offsets"}, "annotate_offsets", true},
      {{"--annotate", "--no-annotate-offsets"}, "annotate_offsets", false},
      {{"--normalise"}, "normalize", true},
      {{"--space", "x"}, "space", "X"},
      {{"--imm-format", "dec"}, "imm_format", "dec"},
      {{"--float-format", "raw"}, "float_format", "raw"},
  };
  for (const Case& c : cases) {
    const nlohmann::json record = cli_command_record(parsed(c.args), std::nullopt);
    EXPECT_EQ(record[c.key], c.value) << c.key << " after " << (c.args.empty() ? "" : c.args[0]);
  }
}

TEST(CliCommandRecord, AlwaysTheSameKeysInByteOrder) {
  const nlohmann::json bare = cli_command_record(parsed({}), std::nullopt);
  const nlohmann::json full = cli_command_record(parsed({"--json", "--org", "0", "F"}), "F");
  // Unset options stay in the record as null, so both sizes agree; a new recorded option raises
  // both numbers.
  ASSERT_EQ(bare.size(), 45U);
  ASSERT_EQ(full.size(), 45U);
  // nlohmann::json sorts object keys, so the first and last entries are the smallest and largest
  // names.
  EXPECT_EQ(bare.begin().key(), "annotate_externs");
  EXPECT_EQ((--bare.end()).key(), "unused_equates");
  EXPECT_TRUE(bare["input"].is_null());
  EXPECT_EQ(full["input"], "F");
  // Comments, dialects and strings settings have no member.
  EXPECT_FALSE(bare.contains("comment"));
  EXPECT_FALSE(bare.contains("dialect"));
}

TEST(CliCommandRecord, InvalidPathBytesBecomeReplacementCharacters) {
  // The byte FF cannot occur in UTF-8, and dump() would throw on it, so the record must already
  // hold U+FFFD (EF BF BD).
  const nlohmann::json record = cli_command_record(parsed({"--sym", std::string("a\xff.sym")}), std::nullopt);
  EXPECT_EQ(record["sym"], "a\xef\xbf\xbd.sym");
  EXPECT_NO_THROW((void)record.dump());
}

}  // namespace
}  // namespace zuviz::cli
