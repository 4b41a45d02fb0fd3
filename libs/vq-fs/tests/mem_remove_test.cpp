/*
 * Exercises removing, moving, opening, flagging and duplicating entries of an in-memory file
 * system, checking outcome text and the count of used bytes held by its fault object. TreeBuilder
 * puts nodes into the tree without charging that count, so tests set it by hand and then watch how
 * an operation changes it. what_is reads the tree back without following a final link, which tells
 * a link from its target. One table of moves drives two tests, against the in-memory functions and
 * against the host's rename, so both must agree. The last tests check that changes to a duplicate
 * leave its original alone and that the count survives concurrent use.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "fs_test_support.hpp"
#include "mem_test_support.hpp"
#include "vq/fs/mem/mem_fs.hpp"
#include "vq/fs/real_fs.hpp"

namespace vq::fs {
namespace {

using testing::TreeBuilder;
using testing::bytes;
using testing::error_text;
using testing::outcome;

constexpr OpenOptions kRead{.read = true};

// "file:<content>", "dir", "link-><target>" or "missing", final links kept.
std::string what_is(const MemFs& fs, std::string_view path) {
  // A failed lookup of whatever kind reads as "missing", so this helper cannot tell an absent
  // entry from another resolution error.
  auto r = fs.resolve_path(path, false, 0);
  if (!r) return "missing";
  if (const auto* f = std::get_if<SharedFile>(&r->node)) {
    // The data is read here without taking the node's lock, so call this only while no other
    // thread writes to the file.
    return "file:" + std::string((*f)->value.data.begin(), (*f)->value.data.end());
  }
  if (std::holds_alternative<SharedDir>(r->node)) return "dir";
  // With files and directories ruled out, the node must be a link; another kind of node would make
  // std::get throw.
  return "link->" + std::get<SymlinkNode>(r->node).target;
}

// One rename to try: the entry from_key in from_dir goes to to_key in to_dir. The outcome is "ok"
// or the error kind, a colon and its message; the host test uses the kind alone.
struct MoveCase {
  const char* name;
  const char* from_dir;
  const char* from_key;
  const char* to_dir;
  const char* to_key;
  const char* outcome;
  std::uint64_t used_after;  // used bytes start at 100
};

// A move releases only the bytes of a file it replaces, never those of the file moved. Putting
// /s/f over the 3 bytes of /t/g gives 100 - 3 = 97, and /t/g over the 1 byte of /t/h gives 99.
// Replacing a link or an empty directory releases nothing, and neither does a refused move or a
// move onto itself.
const MoveCase kMoves[] = {
    {"file onto file", "/s", "f", "/t", "g", "ok", 97},
    {"file onto a link", "/s", "f", "/t", "l", "ok", 100},
    {"file onto nothing", "/s", "f", "/t", "new", "ok", 100},
    {"link onto file", "/s", "l", "/t", "g", "ok", 97},
    {"dir onto empty dir", "/s", "sub", "/t", "empty", "ok", 100},
    {"dir onto full dir", "/s", "sub", "/t", "full", "DirectoryNotEmpty: Destination directory is not empty", 100},
    {"dir onto its own parent", "/s/sub", "inner", "/", "s", "DirectoryNotEmpty: Destination directory is not empty",
     100},
    {"dir onto file", "/s", "sub", "/t", "g", "NotADirectory: Cannot overwrite non-directory with directory", 100},
    {"dir onto link", "/s", "sub", "/t", "l", "NotADirectory: Cannot overwrite non-directory with directory", 100},
    {"file onto dir", "/s", "f", "/t", "empty", "IsADirectory: Cannot overwrite directory with non-directory", 100},
    {"missing source", "/s", "none", "/t", "new", "NotFound: Source file not found", 100},
    {"within, file onto file", "/t", "g", "/t", "h", "ok", 99},
    {"within, onto itself", "/t", "g", "/t", "g", "ok", 100},
};

// Treats the root as an empty prefix, so "/" and "s" give "/s" rather than "//s".
std::string joined(const char* dir, const char* key) {
  return std::string(std::string_view(dir) == "/" ? "" : dir) + "/" + key;
}

// Members are initialised in declaration order, and each needs the one before: fs_ takes clock_,
// and tree_ works on fs_. The clock is shared with fs_, so a test can change the time after the
// file system exists.
class MemRemoveTest : public ::testing::Test {
 protected:
  std::shared_ptr<testing::FixedClock> clock_ = testing::fixed_clock(50);
  MemFs fs_{PathFlavor::posix(), clock_};
  TreeBuilder tree_{fs_};

  // A tree whose used bytes match its files.
  void populate() {
    const SharedFile shared = tree_.file("/a/f", "12345");
    // The same node goes in under a second name, which makes /a/hard a hard link to /a/f.
    tree_.put("/a/hard", shared);
    tree_.file("/d/x/y/deep", "1234567");
    tree_.file("/d/top", "12");
    tree_.dir("/empty");
    tree_.link("/a/to-dir", "/d");
    tree_.link("/a/dangling", "/nowhere");
    // The shared file counts once here although it has two names: 5 + 7 + 2 = 14.
    fs_.fault()->set_used(5 + 7 + 2);
  }
};

TEST_F(MemRemoveTest, RemovingEntries) {
  populate();
  struct Case {
    bool dir;  // remove_dir_entry, else remove_file_entry
    const char* path;
    const char* outcome;
    std::uint64_t used_after;
  };
  // The rows run in order on one tree, so each used_after builds on the removals above it.
  // Removing /a/hard takes 14 to 9, and /d releases its 7 + 2 bytes, leaving 0. /a/f then releases
  // 5 more, and the count must stay at 0 instead of wrapping around.
  const Case cases[] = {
      {false, "/a/missing", "NotFound: File not found", 14},
      {true, "/a/missing", "NotFound: Directory not found", 14},
      {false, "/d", "IsADirectory: Cannot remove a directory using remove_file", 14},
      {true, "/a/f", "NotADirectory: Target is not a directory", 14},
      {false, "/", "InvalidInput: Cannot perform operation on root directory", 14},
      {true, "/", "InvalidInput: Cannot perform operation on root directory", 14},
      {false, "/q/f", "NotFound: Path component not found: 'q'", 14},
      // Links go, never what they lead to.
      {false, "/a/to-dir", "ok", 14},
      {true, "/a/dangling", "ok", 14},
      // One of two names: the whole length is released, the other name keeps the data.
      {false, "/a/hard", "ok", 9},
      {true, "/d", "ok", 0},
      {true, "/empty", "ok", 0},
      {false, "/a/f", "ok", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dir ? "remove_dir_entry " : "remove_file_entry ") + c.path);
    // remove_dir_entry takes a directory with all its contents: /d still holds a file and a
    // subtree when its row runs.
    auto r = c.dir ? fs_.remove_dir_entry(c.path, true) : fs_.remove_file_entry(c.path, true);
    EXPECT_EQ(outcome(r), c.outcome);
    EXPECT_EQ(fs_.fault()->used_bytes(), c.used_after);
    if (std::string_view(c.path) == "/a/hard") {
      EXPECT_EQ(what_is(fs_, "/a/f"), "file:12345");
    }
    if (std::string_view(c.path) == "/a/to-dir") {
      EXPECT_EQ(what_is(fs_, "/d/top"), "file:12");
    }
  }
  for (const char* gone : {"/a/hard", "/a/to-dir", "/a/dangling", "/d", "/empty", "/a/f"}) {
    EXPECT_EQ(what_is(fs_, gone), "missing") << gone;
  }
  EXPECT_EQ(what_is(fs_, "/a"), "dir");
}

TEST_F(MemRemoveTest, LinkToDirectoryIsRemovedAsALinkBothWays) {
  tree_.file("/d/f", "x");
  tree_.link("/l1", "/d");
  tree_.link("/l2", "/d");
  // A link is accepted by both calls, without the IsADirectory or NotADirectory error that a real
  // entry of the wrong kind gets.
  ASSERT_TRUE(fs_.remove_file_entry("/l1", true));
  ASSERT_TRUE(fs_.remove_dir_entry("/l2", true));
  EXPECT_EQ(what_is(fs_, "/d/f"), "file:x");
}

TEST_F(MemRemoveTest, FaultsAndFlavourComeFirst) {
  populate();
  fs_.fault()->add_rule({FaultOp::Delete, "/a/*", FaultTrigger::always(), IoErrorKind::PermissionDenied});
  EXPECT_EQ(outcome(fs_.remove_file_entry("/a/f", true)),
            "PermissionDenied: Injected fault: op=Delete, path='/a/f', kind=PermissionDenied");
  // remove_file has to meet the same Delete rule as remove_file_entry, with the same path in the
  // message.
  EXPECT_EQ(outcome(fs_.remove_file(std::filesystem::path("/a/f"))),
            "PermissionDenied: Injected fault: op=Delete, path='/a/f', kind=PermissionDenied");
  EXPECT_EQ(what_is(fs_, "/a/f"), "file:12345");
  // The clean-up of temporary entries is not to be sabotaged.
  EXPECT_TRUE(fs_.remove_path("/a/f", false));
  EXPECT_TRUE(remove_path(fs_, "/a/hard", false));
  // The wider rule covers /d too: remove_dir_all is stopped by it, while the free remove_path
  // still deletes the whole directory.
  fs_.fault()->add_rule({FaultOp::Delete, "*", FaultTrigger::always(), IoErrorKind::PermissionDenied});
  EXPECT_FALSE(fs_.remove_dir_all("/d"));
  EXPECT_TRUE(remove_path(fs_, "/d", true));
  EXPECT_EQ(what_is(fs_, "/d"), "missing");
  EXPECT_EQ(what_is(fs_, "/a/hard"), "missing");

  MemFs atari(PathFlavor::atari_tos(true, true), testing::fixed_clock(0));
  TreeBuilder(atari).file("/LONGNAME9.PRG", "x");
  // Nine characters before the dot break the 8.3 form, so the name is rejected as such. The name
  // with eight passes that check and fails only because no such file exists.
  EXPECT_EQ(atari.remove_file_entry("/LONGNAME9.PRG", false).error().kind(), IoErrorKind::InvalidFilename);
  EXPECT_EQ(atari.remove_path("/LONGNAME9.PRG", false).error().kind(), IoErrorKind::InvalidFilename);
  EXPECT_TRUE(atari.remove_path("/longname.prg", false).error().kind() == IoErrorKind::NotFound);
}

TEST_F(MemRemoveTest, DeepTreesAreRemovedAndCopiedWithoutRecursion) {
  // Deep enough that one stack frame per level would be likely to exhaust the stack, be it in
  // copying, removing, counting or destroying the tree.
  constexpr int kDepth = 100'000;
  SharedDir at = tree_.dir("/deep");
  for (int i = 0; i < kDepth; ++i) {
    SharedDir child = new_directory_node({0, 0});
    // Children are linked straight into the parent's entries, which avoids resolving an ever
    // longer path. The map gets its own reference before child is moved into at.
    at->value.entries.emplace("d", child);
    at = std::move(child);
  }
  at->value.entries.emplace("f", new_file_buffer({1, 2, 3}, {0, 0}));
  // Drops the last outside reference, so the tree alone owns the deepest directory and removing it
  // frees the whole chain.
  at.reset();
  // The file was inserted directly and never charged, so its 3 bytes are entered by hand.
  fs_.fault()->set_used(3);
  const auto twin = fs_.duplicate();
  EXPECT_EQ(twin->fault()->used_bytes(), 3u);
  ASSERT_TRUE(fs_.remove_dir_entry("/deep", true));
  EXPECT_EQ(fs_.fault()->used_bytes(), 0u);
  // The twin must keep its own nodes after the original chain is gone. It is destroyed at the end
  // of the test, which exercises the teardown of a deep tree once more.
  EXPECT_EQ(subtree_bytes(twin->root()), 3u);
}

TEST_F(MemRemoveTest, EntryMoves) {
  for (const auto& c : kMoves) {
    SCOPED_TRACE(c.name);
    MemFs fs(PathFlavor::posix(), testing::fixed_clock(0));
    const TreeBuilder t(fs);
    const SharedFile moved = t.file("/s/f", "moved");
    t.link("/s/l", "somewhere");
    t.file("/s/sub/inner/x", "sub");
    t.file("/t/g", "gg!");
    t.file("/t/h", "h");
    t.link("/t/l", "elsewhere");
    t.dir("/t/empty");
    t.file("/t/full/x", "x");
    // A round figure unrelated to the real sizes in the tree, so used_after shows just the change
    // made by the move.
    fs.fault()->set_used(100);
    const SharedDir from = t.dir(c.from_dir);
    const SharedDir to = t.dir(c.to_dir);
    IoResult<void> r;
    {
      // As a rename holds them: both directories locked, or one for a move within.
      std::unique_lock from_lock(from->lock);
      // The same directory on both sides must be locked once only, since a second lock from the
      // same thread could block forever. The locks are released at the end of this block, before
      // the checks walk the tree.
      if (from == to) {
        r = move_entry_within(c.from_key, c.to_key, *from, *fs.fault());
      } else {
        std::unique_lock to_lock(to->lock);
        r = move_entry_between(*from, c.from_key, c.to_key, *to, *fs.fault());
      }
    }
    EXPECT_EQ(outcome(r), c.outcome);
    EXPECT_EQ(fs.fault()->used_bytes(), c.used_after);
    const std::string source = joined(c.from_dir, c.from_key);
    const std::string dest = joined(c.to_dir, c.to_key);
    // A move onto itself succeeds but leaves the entry in place, so it goes to the other branch
    // with the refused moves, where the source must still exist. The "none" row is left out there
    // because its source never did.
    if (r && source != dest) {
      EXPECT_EQ(what_is(fs, source), "missing");
      EXPECT_NE(what_is(fs, dest), "missing");
    } else if (std::string_view(c.from_key) != "none") {
      EXPECT_NE(what_is(fs, source), "missing");
    }
    if (r && std::string_view(c.from_key) == "f") {
      // The node itself moves: its handles and links follow it.
      const auto reached = fs.resolve_path(dest, false, 0);
      ASSERT_TRUE(reached);
      // Comparing pointers proves that the node was moved, not copied. The lookup does not follow
      // a final link, so in the row where the file lands on /t/l this also shows that the link
      // itself was replaced.
      EXPECT_EQ(std::get<SharedFile>(reached->node), moved);
    }
  }
}

// The host's rename refuses and replaces as the moves do.
class MemMovesAgainstHost : public testing::ScratchDir {};

TEST_F(MemMovesAgainstHost, RenameAgrees) {
  namespace stdfs = std::filesystem;
  for (const auto& c : kMoves) {
    SCOPED_TRACE(c.name);
    // The row's index in kMoves names its directory, so no case sees what an earlier one left
    // behind.
    const stdfs::path root = at(std::string("case-") + std::to_string(&c - kMoves));
    stdfs::create_directories(root / "s/sub/inner");
    stdfs::create_directories(root / "t/empty");
    stdfs::create_directories(root / "t/full");
    put(root / "s/f", "moved");
    put(root / "s/sub/inner/x", "sub");
    put(root / "t/g", "gg!");
    put(root / "t/h", "h");
    put(root / "t/full/x", "x");
    stdfs::create_symlink("somewhere", root / "s/l");
    stdfs::create_symlink("elsewhere", root / "t/l");
    // The leading slash is cut off because joining an absolute path with operator/ would discard
    // root and rename entries at the top of the host's file system.
    auto host = RealFs().rename(root / joined(c.from_dir, c.from_key).substr(1),
                                root / joined(c.to_dir, c.to_key).substr(1));
    const std::string_view wanted = c.outcome;
    // For "ok" find returns npos and substr keeps the whole text; "NotFound: Source file not
    // found" becomes "NotFound".
    const std::string expected(wanted.substr(0, wanted.find(':')));  // the kind alone
    EXPECT_EQ(host ? "ok" : std::string(io_error_kind_name(host.error().kind())), expected);
  }
}

TEST_F(MemRemoveTest, OpeningFiles) {
  struct Case {
    const char* name;
    const char* path;
    OpenOptions options;
    const char* outcome;
    const char* after;  // what the path's write target holds afterwards
  };
  // create_new fails on a dangling link too, and its target stays absent, whereas plain create
  // makes the target. A read-only file may be opened for writing, but not truncated. Truncate
  // without write is accepted and changes nothing.
  const Case cases[] = {
      {"create_new on a file", "/f", {.write = true, .create_new = true},
       "AlreadyExists: File already exists with create_new", "file:abc"},
      {"create_new on a dir", "/d", {.write = true, .create_new = true},
       "AlreadyExists: File already exists with create_new", "dir"},
      {"create_new on a link", "/dangling", {.write = true, .create_new = true},
       "AlreadyExists: File already exists with create_new", "missing"},
      {"a directory", "/d", {.read = true}, "IsADirectory: Cannot open a directory as a file", "dir"},
      {"missing, no create", "/none", {.read = true, .write = true}, "NotFound: File not found", "missing"},
      {"missing parent", "/none/x", {.write = true, .create = true}, "NotFound: Path component not found: 'none'",
       "missing"},
      {"missing, create", "/new", {.write = true, .create = true}, "ok", "file:"},
      {"missing, create_new", "/new", {.write = true, .create_new = true}, "ok", "file:"},
      {"truncate", "/f", {.write = true, .truncate = true}, "ok", "file:"},
      {"truncate without write", "/f", {.read = true, .truncate = true}, "ok", "file:abc"},
      {"read-only, truncate", "/ro", {.write = true, .truncate = true},
       "PermissionDenied: Cannot truncate read-only file", "file:xyz"},
      {"read-only, no truncate", "/ro", {.write = true}, "ok", "file:xyz"},
      {"dangling link, create", "/dangling", {.write = true, .create = true}, "ok", "file:"},
      {"dangling link, no create", "/dangling", {.read = true}, "NotFound: File not found", "missing"},
      {"link to a file", "/to-f", {.write = true, .truncate = true}, "ok", "file:"},
      {"link loop", "/loop", {.read = true}, "Other: Too many levels of symbolic links", "missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemFs fs(PathFlavor::posix(), testing::fixed_clock(9));
    const TreeBuilder t(fs);
    t.file("/f", "abc");
    t.file("/ro", "xyz")->value.readonly = true;
    t.dir("/d");
    t.link("/dangling", "target");
    t.link("/to-f", "f");
    t.link("/loop", "/loop");
    // The two files, /f and /ro, hold 3 bytes each.
    fs.fault()->set_used(6);
    auto handle = fs.open_file(c.path, c.options);
    EXPECT_EQ(outcome(handle), c.outcome);
    // The write target is the path a link finally leads to, /target for /dangling, and a handle
    // must report that path rather than the one it was opened by.
    auto target = fs.resolve_write_target(c.path);
    EXPECT_EQ(target ? what_is(fs, *target) : "missing", c.after);
    if (handle) {
      EXPECT_EQ((*handle)->path(), target.value_or("?"));
    }
    const bool truncated = handle && c.options.truncate && c.options.write;
    // Only a successful open with both write and truncate empties a file, and the files truncated
    // in the table hold 3 bytes, so 6 drops to 3.
    EXPECT_EQ(fs.fault()->used_bytes(), truncated ? 3u : 6u);
  }
}

TEST_F(MemRemoveTest, OpenSlotsAndNewFileStamps) {
  tree_.file("/f", "abc");
  // The time moves on after /f is built, so the stamp of 77 can only come from creating /new.
  clock_->set({77, 0});
  auto created = fs_.create("/new");
  ASSERT_TRUE(created);
  ASSERT_TRUE((*created)->write_all(bytes("hi")));
  const Metadata m = *fs_.metadata("/new");
  EXPECT_EQ(m.created, timestamp_to_system_time({77, 0}));
  EXPECT_EQ(m.len, 2u);
  EXPECT_EQ(m.dos_attributes, (DosAttributes{.archive = true}));
  auto reader = fs_.open_read("/f");
  ASSERT_TRUE(reader);
  std::string text;
  ASSERT_TRUE((*reader)->read_to_string(text));
  EXPECT_EQ(text, "abc");
  EXPECT_FALSE((*reader)->write(bytes("x")));
  // Only the "hi" written through a handle is counted; the 3 bytes of /f came from TreeBuilder,
  // and the refused write adds nothing.
  EXPECT_EQ(fs_.fault()->used_bytes(), 2u);

  fs_.fault()->add_rule({FaultOp::Open, "/f", FaultTrigger::once(), IoErrorKind::NotFound});
  EXPECT_EQ(outcome(fs_.open("/f", kRead)), "NotFound: Injected fault: op=Open, path='/f', kind=NotFound");
  // The rule fires once, so the same open now goes through.
  EXPECT_TRUE(fs_.open("/f", kRead));
}

TEST_F(MemRemoveTest, ReadOnlyFlag) {
  tree_.file("/f", "abc");
  tree_.link("/l", "f");
  tree_.dir("/d");
  ASSERT_TRUE(fs_.set_file_readonly("/l", true));  // through the link
  Metadata m = *fs_.metadata("/f");
  EXPECT_TRUE(m.permissions.readonly);
  // One flag shows in both places, the permissions and the DOS attributes.
  EXPECT_TRUE(m.dos_attributes.readonly);
  ASSERT_TRUE(fs_.set_file_readonly("/f", false));
  EXPECT_FALSE(fs_.metadata("/f")->dos_attributes.readonly);
  EXPECT_EQ(outcome(fs_.set_file_readonly("/d", true)), "InvalidInput: Not a regular file");
  // Here even the last name is reported as a path component, unlike open_file, which says "File
  // not found" for the same path.
  EXPECT_EQ(outcome(fs_.set_file_readonly("/none", true)), "NotFound: Path component not found: 'none'");
}

TEST_F(MemRemoveTest, Duplicates) {
  MemFs fs(PathFlavor::windows(), clock_);
  const TreeBuilder t(fs);
  const SharedFile shared = t.file("/a/f", "12345");
  t.put("/a/hard", shared);
  shared->value.readonly = true;
  shared->value.mode = 0400;
  t.file("/b/c/g", "12");
  t.link("/b/l", "../a/f");
  const SharedDir b = t.dir("/b");
  b->value.mode = 0700;
  b->value.dos_attributes.hidden = true;
  ASSERT_TRUE(fs.set_current_dir("/b/c"));
  fs.set_capacity_limit(1000);
  // Deliberately far from the real total, to show that the duplicate counts its files afresh: 5 +
  // 5 + 2 = 12.
  fs.fault()->set_used(999);
  // Added after set_current_dir, this rule matches all operations and paths. Had the duplicate
  // inherited it, the opening, flag change and removal on the twin below would be refused.
  fs.fault()->add_rule({FaultOp::All, "*", FaultTrigger::always(), IoErrorKind::Other});

  const auto twin = fs.duplicate();
  EXPECT_EQ(twin->flavor(), PathFlavor::windows());
  EXPECT_EQ(twin->clock(), fs.clock());
  EXPECT_EQ(twin->current_dir_path(), "/b/c");
  EXPECT_FALSE(twin->fault()->capacity_limit());
  EXPECT_TRUE(twin->fault()->rule_hits().empty());
  EXPECT_EQ(twin->fault()->used_bytes(), 12u);  // both names of the shared file count

  for (const char* p : {"/a/f", "/a/hard", "/b/c/g", "/b/l", "/b", "/b/c", "/missing"}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(what_is(*twin, p), what_is(fs, p));
    auto mine = fs.resolve_path(p, false, 0);
    auto theirs = twin->resolve_path(p, false, 0);
    // For /missing the comparison above is the whole check, as there is no node to read.
    if (!mine) continue;
    const Metadata a = node_metadata(mine->node, {0, 0});
    const Metadata z = node_metadata(theirs->node, {0, 0});
    EXPECT_EQ(a.permissions, z.permissions);
    EXPECT_EQ(a.dos_attributes, z.dos_attributes);
    EXPECT_EQ(a.created, z.created);
    EXPECT_EQ(a.modified, z.modified);
    EXPECT_EQ(a.accessed, z.accessed);
  }
  // From /b, where the link lives, "../a/f" is /a/f; from the current directory /b/c it would be
  // /b/a/f, which does not exist. The path comes back in the Windows flavour's form, in upper case
  // with a backslash.
  auto through_link = twin->resolve_path("/b/l", true, 0);  // the current directory has no say in a link
  ASSERT_TRUE(through_link);
  EXPECT_EQ(through_link->path, "/A\\F");

  // The copy lives apart: writing to it leaves the original alone, and its
  // two names are two files now.
  auto h = twin->open_file("/a/hard", {.write = true});
  ASSERT_TRUE(h);
  ASSERT_TRUE(twin->set_file_readonly("/a/hard", false));
  ASSERT_TRUE((*h)->write_all(bytes("XY")));
  EXPECT_EQ(what_is(*twin, "/a/hard"), "file:XY345");
  EXPECT_EQ(what_is(*twin, "/a/f"), "file:12345");
  EXPECT_EQ(what_is(fs, "/a/hard"), "file:12345");
  ASSERT_TRUE(twin->remove_dir_entry("/b", true));
  EXPECT_EQ(what_is(fs, "/b/c/g"), "file:12");
}

// Several threads open, grow, read, list and remove files of one tree at
// once; the byte count must come out as the files left say.
TEST(MemFsThreads, SharedTreeStaysConsistent) {
  MemFs fs(PathFlavor::windows(), testing::fixed_clock(0));
  TreeBuilder(fs).dir("/shared");
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  {
    // The vector lives in an inner block so that the jthread destructors join before the count is
    // compared with the tree.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&fs, t] {
        for (int i = 0; i < kRounds; ++i) {
          // Each thread cycles through five names of its own, so files are created, overwritten
          // and recreated after removal, while the lookups below reach into other threads' files.
          const std::string mine = "/shared/t" + std::to_string(t) + "-" + std::to_string(i % 5);
          auto h = fs.open_file(mine, {.read = true, .write = true, .create = true});
          if (!h) continue;
          (void)(*h)->write_all(bytes("0123456789"));
          (void)fs.metadata("/SHARED");
          (void)fs.resolve_path("/shared/t0-0/../t1-1", true, 0);
          // The handle is still open when its file is removed. If all opens and writes succeed,
          // rounds 195 and 198 remove their files last, leaving three files of 10 bytes per
          // thread, 120 in all.
          if (i % 3 == 0) (void)fs.remove_file_entry(mine, true);
          if (i % 7 == 0) (void)fs.duplicate();
        }
      });
    }
  }
  EXPECT_EQ(fs.fault()->used_bytes(), subtree_bytes(fs.root()));
}

}  // namespace
}  // namespace vq::fs
