/*
 * Checks the path rules that need only text: what a PathFlavor reports about itself, which paths
 * validate_path accepts under it, and how the helpers cut a path into parent, name and components.
 * The tests are tables of input and expected answer, with no file system behind them and no state
 * passed between them. Refusals are compared by their full message, so the wording of a message,
 * including the name and byte count it quotes, is part of what is held fixed.
 */
#include "vq/fs/flavor.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "vq/fs/path.hpp"

namespace vq::fs {
namespace {

// The first argument turns on 8.3 names and the second drive letters, as the debug texts below
// spell out. Being constexpr, these lines also make the compiler prove that the factory works in
// constant expressions.
constexpr PathFlavor kStrict = PathFlavor::atari_tos(true, true);
constexpr PathFlavor kDrivesOnly = PathFlavor::atari_tos(false, true);
constexpr PathFlavor kNoDrives = PathFlavor::atari_tos(false, false);
constexpr PathFlavor kStrictNoDrives = PathFlavor::atari_tos(true, false);

TEST(PathFlavor, DebugTextTemporaryRootAndCaseRule) {
  struct Case {
    PathFlavor flavor;
    const char* debug;
    const char* temp_root;
    bool folds_case;
  };
  // The Atari temporary root depends on the drive switch alone: "A:/TMP" with drive letters and
  // "/TMP" without, whether or not names are strict.
  const Case cases[] = {
      {PathFlavor::posix(), "Posix", "/tmp", false},
      {PathFlavor::windows(), "Windows", "C:/tmp", true},
      {kStrict, "AtariTos { strict_8_3: true, drive_letters: true }", "A:/TMP", true},
      {kStrictNoDrives, "AtariTos { strict_8_3: true, drive_letters: false }", "/TMP", true},
      {kDrivesOnly, "AtariTos { strict_8_3: false, drive_letters: true }", "A:/TMP", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.debug);
    EXPECT_EQ(debug_string(c.flavor), c.debug);
    EXPECT_EQ(flavor_temp_root(c.flavor), c.temp_root);
    EXPECT_EQ(c.flavor.folds_case(), c.folds_case);
  }
  // These two differ only in strict_8_3, so the switches take part in the comparison, not just the
  // kind of flavour.
  EXPECT_NE(kStrict, kDrivesOnly);
  EXPECT_NE(PathFlavor::posix(), PathFlavor::windows());
  EXPECT_EQ(PathFlavor::atari_tos(true, true), kStrict);
}

TEST(PathFlavor, ValidatePath) {
  struct Case {
    PathFlavor flavor;
    const char* path;
    const char* refusal;  // nullptr: accepted
  };
  // Drives run from A to P in either case: "P:/X" passes, and "q:/X" is refused with the letter
  // raised to upper case in the message. The components "." and ".." pass under strict names,
  // although judged as file names they would break the rules on stem and extension.
  const Case cases[] = {
      // Only the Atari flavour checks anything, and without strict names
      // only the drive.
      {PathFlavor::posix(), "D:\\A*B|X.TXTXX", nullptr},
      {PathFlavor::windows(), "D:\\A*B|X.TXTXX", nullptr},
      {kDrivesOnly, "D:\\A*B|X.TXTXX", nullptr},
      {kDrivesOnly, "Z:\\A*B|X.TXTXX", "Invalid Atari GEMDOS drive letter: Z:"},
      {kStrict, "A:", nullptr},
      {kStrict, "a:\\", nullptr},
      {kStrict, "A:\\AUTO\\..\\DESKTOP.INF", nullptr},
      {kStrict, "./AUTO/./X", nullptr},
      {kStrict, "P:/X", nullptr},
      {kStrict, "Q:/X", "Invalid Atari GEMDOS drive letter: Q:"},
      {kStrict, "q:/X", "Invalid Atari GEMDOS drive letter: Q:"},
      {kStrict, "z:", "Invalid Atari GEMDOS drive letter: Z:"},
      {kNoDrives, "D:\\X", "Drive letters disabled under this Atari TOS flavor configuration"},
      {kStrictNoDrives, "a:", "Drive letters disabled under this Atari TOS flavor configuration"},
      // A letter and colon elsewhere is no drive, and a colon is allowed.
      {kStrict, "1:/X", nullptr},
      {kNoDrives, "/X/D:", nullptr},
      {kStrictNoDrives, "/X/D:", nullptr},
      // Lower case, control characters and non-ASCII pass unchanged.
      {kStrict, "/auto/desk\x7f.inf", nullptr},
      {kStrict, "/\xc3\xa9t\xc3\xa9.txt", nullptr},
      {kStrict, "README.TXT.", "Atari 8.3 filename cannot contain multiple dots: 'README.TXT.'"},
      {kStrict, ".PROFILE", "Atari 8.3 filename stem must be 1..8 chars (got 0 chars in '')"},
      {kStrict, "NAME.", "Atari 8.3 filename extension must be 1..3 chars (got 0 chars in '')"},
      {kStrict, "LONGNAME9.PRG", "Atari 8.3 filename stem must be 1..8 chars (got 9 chars in 'LONGNAME9')"},
      {kStrict, "EIGHTCHR.PRG", nullptr},
      {kStrict, "PROGRAM.TTPX", "Atari 8.3 filename extension must be 1..3 chars (got 4 chars in 'TTPX')"},
      {kStrict, "MY FILE.TXT", "Invalid character in Atari GEMDOS filename: 'MY FILE.TXT'"},
      {kStrict, "DIR\\A+B.X", "Invalid character in Atari GEMDOS filename: 'A+B.X'"},
      // Lengths count bytes: five two-byte characters are ten.
      {kStrict, "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
       "Atari 8.3 filename stem must be 1..8 chars (got 10 chars in '\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9')"},
      // The first failing component is the one named.
      {kStrict, "/OK/B*D/LONGNAME9", "Invalid character in Atari GEMDOS filename: 'B*D'"},
      // The drive passes before the names are tested.
      {kStrict, "Q:/MY FILE", "Invalid Atari GEMDOS drive letter: Q:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(debug_string(c.flavor)) + " " + c.path);
    auto checked = validate_path(c.flavor, c.path);
    if (!c.refusal) {
      // The streamed text is evaluated only when the expectation fails, so error() is not called
      // on a success.
      EXPECT_TRUE(checked) << checked.error().message();
      continue;
    }
    // This has to stop the test, because the next lines read error(), which exists only on a
    // refusal.
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().kind(), IoErrorKind::InvalidFilename);
    EXPECT_EQ(checked.error().message(), c.refusal);
  }
}

TEST(PathFlavor, EachForbiddenCharacterIsRefused) {
  for (char c : std::string_view(" \"*+,;<=>?[]|")) {
    // Between "A" and "B" the character sits in a three-byte stem without a dot, so neither a
    // length rule nor the dot rule can be the cause of the refusal.
    const std::string name = std::string("A") + c + "B";
    SCOPED_TRACE(name);
    auto checked = validate_path(kStrict, name);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().message(), "Invalid character in Atari GEMDOS filename: '" + name + "'");
  }
}

// Lengths are taken after the replacement: "AB" plus two times three bytes is 8 and just fits,
// while "ABC" plus the same six bytes is 9 and is refused.
TEST(PathFlavor, InvalidUtf8IsCheckedAsReplacementCharacters) {
  // Two invalid bytes become two three-byte replacement characters.
  auto checked = validate_path(kStrict, std::string_view("/AB\xff\xfe.X"));
  ASSERT_TRUE(checked);
  checked = validate_path(kStrict, std::string_view("/ABC\xff\xfe.X"));
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().message(),
            "Atari 8.3 filename stem must be 1..8 chars (got 9 chars in 'ABC\xef\xbf\xbd\xef\xbf\xbd')");
}

TEST(PathRules, ParentAndFileName) {
  struct Case {
    const char* path;
    std::optional<std::string> parent;
    std::optional<std::string> file_name;
  };
  // Separators at the end are dropped before the last name is cut off, so "a/b//" gives "a" and
  // "b". Before that name only one separator goes, which is why "a//b" has the parent "a/". A
  // drive gets no special care, and ".." counts as a name like another.
  const Case cases[] = {
      {"/a", "/", "a"},
      {"a", std::nullopt, "a"},
      {"///", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"a/b//", "a", "b"},
      {"a//b", "a/", "b"},
      {"dir/name/", "dir", "name"},
      {"\\x\\y", "\\x", "y"},
      {"C:\\x", "C:", "x"},
      {"//a", "/", "a"},
      {"/a/b/..", "/a/b", ".."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(parent_path(c.path), c.parent);
    EXPECT_EQ(path_file_name(c.path), c.file_name);
  }
}

TEST(PathRules, ComponentsAbsoluteAndByteReplacement) {
  using V = std::vector<std::string>;
  // Empty and "." components vanish, but ".." is kept for the caller, because text alone cannot
  // tell where it leads once links are involved.
  EXPECT_EQ(split_path_components("/a//./b\\..\\c/"), (V{"a", "b", "..", "c"}));
  // A drive is simply the first component, with its colon.
  EXPECT_EQ(split_path_components("D:\\AUTO"), (V{"D:", "AUTO"}));
  EXPECT_EQ(split_path_components("/"), V{});
  EXPECT_EQ(split_path_components(""), V{});

  struct Case {
    const char* path;
    bool absolute;
  };
  // A path is absolute if it starts with a separator, or with a letter, a colon and a separator.
  // "D:" and "D:x" lack that separator, and the digit in "1:/x" makes no drive.
  const Case cases[] = {
      {"/x", true}, {"\\x", true}, {"D:/x", true}, {"d:\\", true}, {"D:", false},
      {"D:x", false}, {"x/y", false}, {"", false}, {"1:/x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_absolute_path(c.path), c.absolute) << c.path;

  EXPECT_EQ(replace_byte_in_text("a\\b\\c", '\\', '/'), "a/b/c");
  EXPECT_EQ(replace_byte_in_text("", '\\', '/'), "");
}

}  // namespace
}  // namespace vq::fs
