/*
 * Checks how the in-memory file system names, places and removes temporary entries. A table first
 * drives make_temp_name with chosen counter values; the fixture tests then create files and
 * directories and follow the guards that come back. Numbers come from temp_name_counter, which the
 * whole process shares, so a test that expects an exact path reads the counter first and must run
 * before anything else takes a number. The fixture is built anew for each test, so directory sizes
 * count just what that test made.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mem_test_support.hpp"
#include "vq/fs/mem/mem_fs.hpp"
#include "vq/fs/temp.hpp"

namespace vq::fs {
namespace {

using testing::error_text;
using testing::outcome;

// The parent stays at its default, which puts the entries in the flavor's temp folder.
TempOptions hints(std::string prefix, std::string suffix) {
  TempOptions options;
  options.prefix = std::move(prefix);
  options.suffix = std::move(suffix);
  return options;
}

TEST(MemTempNames, MadeFromPrefixCounterAndSuffix) {
  const PathFlavor strict = PathFlavor::atari_tos(true, false);
  struct Case {
    PathFlavor flavor;
    TempOptions options;
    std::uint64_t n;
    const char* name;  // or the error
  };
  // In the 8.3 rows the counter is kept whole and the prefix gives way. Suffix "abcdef" takes six
  // of the eight stem characters and "5" one, so a single letter of "pre" is left: P5ABCDEF. With
  // "abcdefg" no prefix fits, and eight letters leave no place for a digit, which is an error. The
  // first dot of a suffix starts the extension; later dots are dropped before it is cut to three
  // characters.
  const Case cases[] = {
      {PathFlavor::posix(), {}, 0, "vq-fs-0"},
      {PathFlavor::posix(), hints("Ab ", ".Tar.gz"), 42, "Ab 42.Tar.gz"},
      {PathFlavor::atari_tos(false, true), hints("long-prefix-", ".tar.gz"), 9, "long-prefix-9.tar.gz"},
      {strict, {}, 0, "VQ-FS-0"},
      {strict, {}, 123, "VQ-FS123"},
      {strict, {}, 18446744073709551615u,
       "InvalidInput: temp name suffix '' leaves no room for the name counter in an 8.3 stem"},
      {strict, hints("ab", ".tmp"), 7, "AB7.TMP"},
      {strict, hints("vq-fs-", ".tar.gz"), 1, "VQ-FS-1.TAR"},
      {strict, hints("x", "."), 3, "X3"},
      {strict, hints("x", ".!!"), 3, "X3"},
      {strict, hints("a.b", "_z.t-x.y"), 4, "AB4_Z.T-X"},
      {strict, hints("pre", "abcdefgh"), 0,
       "InvalidInput: temp name suffix 'abcdefgh' leaves no room for the name counter in an 8.3 stem"},
      {strict, hints("pre", "a.b.c.d.e.f.g.h."), 0, "PRE0A.BCD"},
      {strict, hints("pre", "abcdefg"), 5, "5ABCDEFG"},
      {strict, hints("pre", "abcdef"), 5, "P5ABCDEF"},
      {strict, hints("###", ""), 12, "VQFS12"},
      {strict, hints("", "~~"), 99999, "VQF99999"},
      {strict, hints("", ""), 123456, "VQ123456"},
      {strict, hints("a\\b", ""), 1, "InvalidInput: temp name hint 'a\\b' contains a path separator"},
      {PathFlavor::posix(), hints("", "x/y"), 1, "InvalidInput: temp name hint 'x/y' contains a path separator"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto name = make_temp_name(c.flavor, c.options, c.n);
    // Name and error share one string column, so a failing row prints the error text itself.
    EXPECT_EQ(name ? *name : error_text(name.error()), c.name);
  }
}

// The file system is held by shared_ptr so that a test can drop this reference while a guard still
// uses it.
class MemTempTest : public ::testing::Test {
 protected:
  std::shared_ptr<MemFs> fs_ = std::make_shared<MemFs>(PathFlavor::posix(), testing::fixed_clock(10));
};

TEST_F(MemTempTest, EntriesAreNumberedFromTheProcessCounter) {
  // The counter is shared by the whole process: names follow its value.
  const std::uint64_t n = temp_name_counter().load();
  auto file = fs_->create_temp_file(default_temp_options());
  ASSERT_TRUE(file) << error_text(file.error());
  // Folder and name are joined with a backslash even under the posix flavor; lookups accept the
  // mixed path, as the read below shows.
  EXPECT_EQ(file->path(), "/tmp\\vq-fs-" + std::to_string(n));
  auto dir = fs_->create_temp_dir(hints("d-", ".x"));
  ASSERT_TRUE(dir);
  EXPECT_EQ(dir->path(), "/tmp\\d-" + std::to_string(n + 1) + ".x");
  EXPECT_EQ(fs_->read(file->path()).value(), std::vector<std::uint8_t>{});
  EXPECT_TRUE(fs_->metadata(dir->path())->is_dir);
  EXPECT_TRUE(fs_->metadata("/tmp")->is_dir);
  EXPECT_EQ(debug_string(*file->location()), "Mem { fs: " + debug_string(*fs_) + ", path: \"/tmp\\\\vq-fs-" +
                                                 std::to_string(n) + "\", kind: File }");

  // Numbers never repeat between threads.
  std::vector<std::optional<TempFileGuard>> made(8);
  std::vector<std::thread> threads;
  // The vector has its full size before the threads start, so each one fills its own slot and no
  // element moves.
  for (auto& slot : made) {
    threads.emplace_back([&slot, this] { slot.emplace(fs_->create_temp_file(default_temp_options()).value()); });
  }
  for (auto& t : threads) t.join();
  // Eight files from the threads plus the file and directory above, whose guards are all still
  // alive.
  EXPECT_EQ(fs_->read_dir("/tmp")->size(), 10u);
}

TEST_F(MemTempTest, GuardsRemoveTheirEntries) {
  std::string file_path;
  std::string dir_path;
  {
    auto file = fs_->create_temp_file(default_temp_options()).value();
    auto dir = fs_->create_temp_dir(default_temp_options()).value();
    file_path = file.path().native();
    dir_path = dir.path().native();
    // Content in the directory makes its guard remove a tree, not just an empty entry.
    ASSERT_TRUE(fs_->write(dir_path + "/inner", std::vector<std::uint8_t>{1, 2, 3}));
    // A fault on removal does not stop a guard's own end.
    fs_->fault()->add_rule({FaultOp::Delete, "*", FaultTrigger::always(), IoErrorKind::PermissionDenied});
  }
  EXPECT_FALSE(fs_->exists(file_path));
  EXPECT_FALSE(fs_->exists(dir_path));
  EXPECT_EQ(fs_->fault()->used_bytes(), 0u);

  // `close` reports the fault; the entry stays.
  auto closing = fs_->create_temp_file(default_temp_options()).value();
  const std::string closing_path = closing.path().native();
  // The kind's 16 letters and ": " make the 18 characters compared.
  EXPECT_EQ(outcome(closing.close()).substr(0, 18), "PermissionDenied: ");
  EXPECT_TRUE(fs_->exists(closing_path));
  fs_->reset_faults();

  auto kept = fs_->create_temp_dir(default_temp_options()).value();
  EXPECT_EQ(kept.keep().value(), kept.path());
  auto persisted = fs_->create_temp_file(default_temp_options()).value();
  ASSERT_TRUE(fs_->write(persisted.path(), std::vector<std::uint8_t>{7}));
  EXPECT_EQ(persisted.persist("/final").value(), "/final");
  EXPECT_EQ(fs_->read("/final").value(), std::vector<std::uint8_t>{7});
  // The guard still reports its old path after the move, which lets the test see that nothing is
  // left there.
  EXPECT_FALSE(fs_->exists(persisted.path()));
  EXPECT_TRUE(fs_->exists(kept.path()));

  // A failed move cleans the entry up.
  auto failing = fs_->create_temp_file(default_temp_options()).value();
  EXPECT_EQ(outcome(failing.persist("/none/x")), "NotFound: Path component not found: 'none'");
  EXPECT_FALSE(fs_->exists(failing.path()));
}

TEST_F(MemTempTest, TheEntryKeepsItsFileSystemAlive) {
  auto guard = fs_->create_temp_file(default_temp_options()).value();
  const auto& entry = std::get<MemTempEntry>(*guard.location());
  // Copied out before the fixture lets go, since the checks need the file system both before and
  // after the guard closes.
  const std::shared_ptr<FileSystem> held = entry.fs;
  fs_.reset();
  EXPECT_TRUE(held->exists(guard.path()));
  ASSERT_TRUE(guard.close());
  EXPECT_FALSE(held->exists(guard.path()));
}

TEST_F(MemTempTest, WrongKindPersistLeavesTheEntry) {
  auto dir = fs_->create_temp_dir(default_temp_options()).value();
  const std::filesystem::path path = dir.path();
  TempFileGuard wrong(path, std::get<MemTempEntry>(*dir.location()));
  // Two guards name this directory now; releasing the first leaves the outcome to the mismatched
  // one.
  ASSERT_TRUE(dir.keep());
  auto r = wrong.persist("/elsewhere");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), IoErrorKind::InvalidInput);
  // The guard is disarmed although persist failed, and the directory stays. A failed move of the
  // right kind, in contrast, removes the entry.
  EXPECT_FALSE(wrong.armed());
  EXPECT_TRUE(fs_->metadata(path)->is_dir);
  EXPECT_FALSE(fs_->exists("/elsewhere"));
}

TEST_F(MemTempTest, Folders) {
  struct Case {
    PathFlavor flavor;
    const char* folder;
    const char* prefix;  // of the entry's path
  };
  // The counter's value is unknown here, and in an 8.3 stem its digits eat into the prefix, so the
  // strict rows compare no further than "VQ".
  const Case cases[] = {
      {PathFlavor::atari_tos(true, true), "A:/TMP", "A:/TMP\\VQ"},
      {PathFlavor::atari_tos(true, false), "/TMP", "/TMP\\VQ"},
      {PathFlavor::windows(), "C:/tmp", "C:/tmp\\vq-fs-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    MemFs fs(c.flavor, testing::fixed_clock(0));
    EXPECT_FALSE(fs.exists(c.folder));
    auto guard = fs.create_temp_file(default_temp_options());
    ASSERT_TRUE(guard) << error_text(guard.error());
    EXPECT_TRUE(fs.metadata(c.folder)->is_dir);
    EXPECT_EQ(guard->path().native().substr(0, std::string_view(c.prefix).size()), c.prefix);
  }

  // A parent given must be there already; a bad hint fails after the
  // default folder was made, before any entry.
  TempOptions elsewhere;
  elsewhere.parent = "/nope";
  EXPECT_EQ(outcome(fs_->create_temp_file(elsewhere)), "NotFound: temp parent '/nope' does not exist");
  // A missing parent is not replaced by the default folder.
  EXPECT_FALSE(fs_->exists("/tmp"));
  EXPECT_EQ(outcome(fs_->create_temp_dir(hints("a/b", ""))),
            "InvalidInput: temp name hint 'a/b' contains a path separator");
  EXPECT_TRUE(fs_->read_dir("/tmp")->empty());

  ASSERT_TRUE(fs_->create_dir("/work"));
  // A parent that ends in a separator gets no second one: "/work/" and "vq-" are the nine
  // characters compared below.
  elsewhere.parent = "/work/";
  auto placed = fs_->create_temp_dir(elsewhere);
  ASSERT_TRUE(placed);
  EXPECT_EQ(placed->path().native().substr(0, 9), "/work/vq-");
  EXPECT_EQ(fs_->read_dir("/work")->size(), 1u);

  // Faults other than a taken name end the attempt at once.
  fs_->fault()->add_rule({FaultOp::CreateDir, "/work*", FaultTrigger::always(), IoErrorKind::StorageFull});
  EXPECT_EQ(outcome(fs_->create_temp_dir(elsewhere)).substr(0, 13), "StorageFull: ");
  EXPECT_EQ(fs_->read_dir("/work")->size(), 1u);
}

TEST_F(MemTempTest, GivesUpAfterSixteenTakenNames) {
  ASSERT_TRUE(fs_->create_dir("/p"));
  TempOptions options;
  options.parent = "/p";
  const std::uint64_t n = temp_name_counter().load();
  // Directories occupy the names n to n+15, though a file is asked for: a name of either kind
  // counts as taken.
  for (std::uint64_t i = 0; i < 16; ++i) {
    ASSERT_TRUE(fs_->create_dir("/p/vq-fs-" + std::to_string(n + i)));
  }
  EXPECT_EQ(outcome(fs_->create_temp_file(options)), "AlreadyExists: could not find a free temp name");
  // Failed tries use up their numbers too, so the next call starts at n+16, past the taken names,
  // and succeeds at once.
  EXPECT_EQ(temp_name_counter().load(), n + 16);
  auto next = fs_->create_temp_file(options);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->path(), "/p\\vq-fs-" + std::to_string(n + 16));
}

}  // namespace
}  // namespace vq::fs
