/*
 * Exercises the path-based operations of the in-memory file system: creating, removing, writing,
 * copying, renaming, linking, attributes and listings. The fixture joins a hand-set clock, a file
 * system with POSIX paths and a tree helper that plants entries without charging their bytes. Many
 * tests walk a table whose rows act on one tree in order, so a row may depend on what earlier rows
 * left behind. Results are compared as text, and the tree is then inspected without following a
 * final link. Two stress tests at the end run threads against each other to check lock order and
 * byte accounting.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "mem_test_support.hpp"
#include "vq/fs/mem/mem_fs.hpp"

namespace vq::fs {
namespace {

using testing::TreeBuilder;
using testing::bytes;
using testing::error_text;
using testing::outcome;

// Lets a check name a whole second on the test clock and compare it with a time from the metadata.
TimePoint at(std::int64_t secs) { return timestamp_to_system_time(Timestamp{secs, 0}); }

class MemOpsTest : public ::testing::Test {
 protected:
  std::shared_ptr<testing::FixedClock> clock_ = testing::fixed_clock(100);
  // The clock has to be declared before the file system that takes it, and the file system before
  // the tree helper, because members are built in that order.
  MemFs fs_{PathFlavor::posix(), clock_};
  TreeBuilder tree_{fs_};

  // "file:<content>", "dir", "link-><target>" or "missing", final links kept.
  std::string what_is(std::string_view path) const {
    // The false keeps a final link as a link instead of going on to its target. Any failure to
    // resolve reads as "missing", including a path that leads through a file, such as /f/x.
    auto r = fs_.resolve_path(path, false, 0);
    if (!r) return "missing";
    if (const auto* f = std::get_if<SharedFile>(&r->node)) {
      return "file:" + std::string((*f)->value.data.begin(), (*f)->value.data.end());
    }
    if (std::holds_alternative<SharedDir>(r->node)) return "dir";
    return "link->" + std::get<SymlinkNode>(r->node).target;
  }
  std::string text(std::string_view path) const {
    // Goes through the public read, so unlike what_is it follows links, stamps the access time and
    // can fail. A failure comes back as its error text in place of the contents.
    auto r = fs_.read_to_string(std::string(path));
    return r ? *r : error_text(r.error());
  }
};

TEST_F(MemOpsTest, CreatingDirectories) {
  tree_.file("/a/f", "x");
  tree_.link("/a/l", "/nowhere");
  tree_.dir("/a/d");
  // Keeps hold of the parent itself, so that its times can be checked after an entry has been
  // added.
  const SharedDir a = tree_.dir("/a");
  struct Case {
    const char* path;
    const char* outcome;
  };
  // An existing name is refused whatever it stands for. The link /a/l leads nowhere, yet its name
  // is taken, and the directory is not made at the link's target. A missing parent is an error as
  // well: this call makes one level only.
  const Case cases[] = {
      {"/a/d", "AlreadyExists: File or directory already exists"},
      {"/a/f", "AlreadyExists: File or directory already exists"},
      {"/a/l", "AlreadyExists: File or directory already exists"},
      {"/", "InvalidInput: Cannot perform operation on root directory"},
      {"/q/new", "NotFound: Path component not found: 'q'"},
      {"/a/new", "ok"},
  };
  // The tree was planted at 100. Moving the clock tells the new directory, stamped 200, from
  // everything that was there before.
  clock_->set({200, 0});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(outcome(fs_.create_dir(c.path)), c.outcome);
  }
  EXPECT_EQ(what_is("/a/l"), "link->/nowhere");
  const auto made = fs_.metadata("/a/new");
  ASSERT_TRUE(made);
  EXPECT_TRUE(made->is_dir);
  EXPECT_EQ(made->created, at(200));
  EXPECT_EQ(made->permissions.mode, 0755u);
  // The directory attribute is set from the start, and no other.
  EXPECT_EQ(made->dos_attributes, DosAttributes{.directory = true});
  // Adding an entry leaves the parent's times alone.
  EXPECT_EQ(a->value.modified, at(100));
}

TEST_F(MemOpsTest, CreatingDirectoryChains) {
  tree_.file("/a/f", "x");
  tree_.dir("/t/inside");
  tree_.link("/to-dir", "/t");
  tree_.link("/to-file", "/a/f");
  tree_.link("/dangling", "/none");
  struct Case {
    const char* path;
    const char* outcome;
    const char* made;  // a directory that exists afterwards
  };
  // The walk goes component by component and does not shorten the path beforehand. That is why
  // /n1/n2/../n3 leaves n2 behind as well as n3, and why /a/f/../g fails at the file f instead of
  // making /a/g. Links on the way are followed, so /to-dir/x/y appears under /t. A lone dot, a
  // doubled slash and a trailing slash add nothing.
  const Case cases[] = {
      {"/a", "ok", "/a"},
      {"/a/f/b", "NotADirectory: Path component 'f' is a file", "/a"},
      {"/to-dir/x/y", "ok", "/t/x/y"},
      {"/to-file/x", "NotADirectory: Symlink '/to-file' does not resolve to a directory", "/"},
      {"/dangling/x", "NotFound: Path component not found: 'none'", "/"},
      {"/n1/n2/../n3", "ok", "/n1/n3"},
      {"/a/f/../g", "NotADirectory: Path component 'f' is a file", "/a"},
      {"/m/./n//o/", "ok", "/m/n/o"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(outcome(fs_.create_dir_all(c.path)), c.outcome);
    EXPECT_EQ(what_is(c.made), "dir");
  }
  // The link was followed and not replaced, and the target of the dangling one was not made on the
  // way.
  EXPECT_EQ(what_is("/to-dir"), "link->/t");
  EXPECT_EQ(what_is("/a/f"), "file:x");
  EXPECT_EQ(what_is("/n1/n2"), "dir");
  EXPECT_EQ(what_is("/none"), "missing");
}

TEST_F(MemOpsTest, CreatingAChainKeepsWhatItMadeBeforeAFault) {
  // Walk paths are joined the way the tree shows its paths.
  fs_.fault()->add_rule({FaultOp::CreateDir, "/a\\b", FaultTrigger::always(), IoErrorKind::PermissionDenied});
  // Making /a passes, because the rule names only its child. The fault stops the walk there, and
  // what was already made is not rolled back.
  EXPECT_EQ(outcome(fs_.create_dir_all("/a/b/c")),
            "PermissionDenied: Injected fault: op=CreateDir, path='/a\\b', kind=PermissionDenied");
  EXPECT_EQ(what_is("/a"), "dir");
  EXPECT_EQ(what_is("/a/b"), "missing");
  // Nothing is checked for directories that are already there.
  tree_.dir("/a/b/c");
  // The rule on the child is still active, but it concerns creation, and here there is nothing to
  // create.
  EXPECT_EQ(outcome(fs_.create_dir_all("/a/b/c")), "ok");
}

TEST_F(MemOpsTest, RemovingEmptyDirectories) {
  tree_.file("/full/f", "1234");
  tree_.dir("/empty");
  tree_.file("/file", "12");
  tree_.link("/link", "/empty");
  // Matches the counter to the planted 4 + 2 bytes, so a wrong release would show at the end.
  fs_.fault()->set_used(6);
  struct Case {
    const char* path;
    const char* outcome;
    const char* after;
  };
  // A final link is not followed: /link leads to an empty directory but is refused as not being
  // one, and /empty is still there for the last row to remove.
  const Case cases[] = {
      {"/full", "DirectoryNotEmpty: Directory not empty", "dir"},
      {"/file", "NotADirectory: Target is not a directory", "file:12"},
      {"/link", "NotADirectory: Target is not a directory", "link->/empty"},
      {"/missing", "NotFound: Directory not found", "missing"},
      {"/", "InvalidInput: Cannot perform operation on root directory", "dir"},
      {"/empty", "ok", "missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(outcome(fs_.remove_dir(c.path)), c.outcome);
    EXPECT_EQ(what_is(c.path), c.after);
  }
  // Directories carry no charge, so removing one leaves the count alone.
  EXPECT_EQ(fs_.fault()->used_bytes(), 6u);
}

TEST_F(MemOpsTest, WholeFileWritesAndTheirTimes) {
  // The first write creates the file, giving it all three times from the clock and the archive
  // attribute.
  ASSERT_TRUE(fs_.write("/f", bytes("first")));
  auto m = fs_.metadata("/f");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->created, at(100));
  EXPECT_EQ(m->modified, at(100));
  EXPECT_EQ(m->accessed, at(100));
  EXPECT_EQ(m->dos_attributes, DosAttributes{.archive = true});
  EXPECT_EQ(m->permissions, (Permissions{0644, false}));

  // Overwriting keeps the creation time and stamps the other two. The charge follows the new
  // length, from 5 bytes down to 3.
  clock_->set({200, 0});
  ASSERT_TRUE(fs_.write("/f", bytes("2nd")));
  m = fs_.metadata("/f");
  EXPECT_EQ(m->created, at(100));
  EXPECT_EQ(m->modified, at(200));
  EXPECT_EQ(m->accessed, at(200));
  EXPECT_EQ(fs_.fault()->used_bytes(), 3u);

  // Reading moves the access time only. The read has to come before the metadata checks, which
  // expect its stamp.
  clock_->set({300, 0});
  EXPECT_EQ(text("/f"), "2nd");
  EXPECT_EQ(fs_.metadata("/f")->accessed, at(300));
  EXPECT_EQ(fs_.metadata("/f")->modified, at(200));

  ASSERT_TRUE(fs_.set_permissions("/f", Permissions{0444, true}));
  EXPECT_EQ(outcome(fs_.write("/f", bytes("lost"))), "PermissionDenied: Cannot overwrite read-only file");
  EXPECT_EQ(text("/f"), "2nd");

  tree_.dir("/d");
  EXPECT_EQ(outcome(fs_.write("/d", bytes("x"))), "IsADirectory: Target is an existing directory");
  EXPECT_EQ(outcome(fs_.read("/d")), "IsADirectory: '/d' is a directory");
  EXPECT_EQ(outcome(fs_.write("/none/f", bytes("x"))), "NotFound: Path component not found: 'none'");
  // The refused writes charged nothing: the count is still the three bytes of "2nd".
  EXPECT_EQ(fs_.fault()->used_bytes(), 3u);
}

TEST_F(MemOpsTest, WritesThroughLinksLandOnTheTarget) {
  tree_.file("/d/real", "old");
  // A relative target is resolved from the directory the link is in, so d/real means /d/real here.
  tree_.link("/l", "d/real");
  tree_.link("/dangling", "/d/made");
  tree_.link("/loop", "/loop");
  ASSERT_TRUE(fs_.write("/l", bytes("new")));
  EXPECT_EQ(what_is("/d/real"), "file:new");
  EXPECT_EQ(what_is("/l"), "link->d/real");
  // Writing through a dangling link creates the file at its target, provided the directory is
  // there, and leaves the link in place. A link to itself ends in an error, not in endless
  // following.
  ASSERT_TRUE(fs_.write("/dangling", bytes("made")));
  EXPECT_EQ(what_is("/d/made"), "file:made");
  EXPECT_EQ(outcome(fs_.write("/loop", bytes("x"))), "Other: Too many levels of symbolic links");
}

TEST_F(MemOpsTest, WritesAreAccountedAgainstTheLimit) {
  fs_.set_capacity_limit(10);
  ASSERT_TRUE(fs_.write("/a", bytes("123456")));
  // 6 + 5 is over the limit of 10, and the refused write must not leave an empty /b behind.
  const std::string full = outcome(fs_.write("/b", bytes("12345")));
  EXPECT_EQ(full.substr(0, 13), "StorageFull: ");
  EXPECT_EQ(what_is("/b"), "missing");
  // An overwrite is judged by the growth: from 6 to 11 bytes adds 5, which would make 11 in all.
  // The old contents survive the refusal.
  EXPECT_EQ(outcome(fs_.write("/a", bytes("12345678901"))).substr(0, 13), "StorageFull: ");
  EXPECT_EQ(what_is("/a"), "file:123456");
  ASSERT_TRUE(fs_.write("/a", bytes("1234567890")));  // reaching the limit is allowed
  ASSERT_TRUE(fs_.write("/a", bytes("12")));
  EXPECT_EQ(fs_.fault()->used_bytes(), 2u);
  // Shrinking /a to two bytes gave eight back, exactly what this write needs to reach the limit
  // again.
  ASSERT_TRUE(fs_.write("/b", bytes("12345678")));
  EXPECT_EQ(fs_.fault()->used_bytes(), 10u);
}

TEST_F(MemOpsTest, TextReadsRefuseBrokenUtf8) {
  struct Case {
    const char* name;
    std::string content;
    const char* outcome;
  };
  // The index is where the broken sequence starts; the number of bytes is how much of it was still
  // valid before the bad byte. For "ok" followed by F0 9F 98 and an A that is 3 bytes from index
  // 2. If the text ends in the middle of a sequence, it is called incomplete instead. Some
  // literals are split because a hex escape would otherwise take the following A as another digit.
  const Case cases[] = {
      {"plain", "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80", "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"stray continuation", "ab\x80", "InvalidData: invalid utf-8 sequence of 1 bytes from index 2"},
      {"byte never used", "\xFF", "InvalidData: invalid utf-8 sequence of 1 bytes from index 0"},
      {"overlong lead", "x\xC0\xAF", "InvalidData: invalid utf-8 sequence of 1 bytes from index 1"},
      {"overlong three", "\xE0\x80\x80", "InvalidData: invalid utf-8 sequence of 1 bytes from index 0"},
      {"surrogate", "\xED\xA0\x80", "InvalidData: invalid utf-8 sequence of 1 bytes from index 0"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "InvalidData: invalid utf-8 sequence of 1 bytes from index 0"},
      {"third byte bad", "\xE2\x82" "A", "InvalidData: invalid utf-8 sequence of 2 bytes from index 0"},
      {"fourth byte bad", "ok\xF0\x9F\x98" "A", "InvalidData: invalid utf-8 sequence of 3 bytes from index 2"},
      {"cut short", "a\xE2\x82", "InvalidData: incomplete utf-8 byte sequence from index 1"},
      {"cut after lead", "abc\xF0", "InvalidData: incomplete utf-8 byte sequence from index 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fs_.write("/t", bytes(c.content)));
    EXPECT_EQ(text("/t"), c.outcome);
    // A plain read does not look at the encoding and returns the same bytes unchanged.
    EXPECT_EQ(fs_.read("/t").value(), std::vector<std::uint8_t>(c.content.begin(), c.content.end()));
  }
}

TEST_F(MemOpsTest, CopyCarriesOnlyTheContents) {
  ASSERT_TRUE(fs_.write("/src", bytes("payload")));
  ASSERT_TRUE(fs_.set_dos_attributes("/src", DosAttributes{.readonly = true, .hidden = true, .system = true}));
  clock_->set({200, 0});
  // The copy is a new file: it gets the current time and the archive attribute, and none of the
  // source's read-only, hidden or system flags.
  auto n = fs_.copy("/src", "/dst");
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 7u);
  EXPECT_EQ(what_is("/dst"), "file:payload");
  const auto dst = fs_.metadata("/dst");
  EXPECT_EQ(dst->dos_attributes, DosAttributes{.archive = true});
  EXPECT_FALSE(dst->permissions.readonly);
  EXPECT_EQ(dst->created, at(200));
  // Each of the two files is charged its own 7 bytes.
  EXPECT_EQ(fs_.fault()->used_bytes(), 14u);

  // A read-only destination refuses, but only after the source was read.
  ASSERT_TRUE(fs_.set_permissions("/dst", Permissions{0444, true}));
  clock_->set({300, 0});
  ASSERT_TRUE(fs_.write("/other", bytes("zz")));
  clock_->set({400, 0});
  EXPECT_EQ(outcome(fs_.copy("/other", "/dst")), "PermissionDenied: Cannot overwrite read-only file");
  // The source was written at 300, so an access time of 400 can only come from the refused copy.
  EXPECT_EQ(fs_.metadata("/other")->accessed, at(400));
  EXPECT_EQ(what_is("/dst"), "file:payload");

  tree_.dir("/d");
  EXPECT_EQ(outcome(fs_.copy("/d", "/x")), "IsADirectory: '/d' is a directory");
  EXPECT_EQ(outcome(fs_.copy("/other", "/d")), "IsADirectory: Target is an existing directory");
  EXPECT_EQ(outcome(fs_.copy("/none", "/x")), "NotFound: Path component not found: 'none'");
}

TEST_F(MemOpsTest, Renames) {
  struct Case {
    const char* name;
    const char* from;
    const char* to;
    const char* outcome;
    const char* from_after;
    const char* to_after;
  };
  // The rows form one story. The file holding G moves to h, up to /a/h and down to /a/inner/h2,
  // where F then replaces it, and finally the whole directory moves to /moved. Refusals come first
  // and must leave the tree as it was. The check for a descendant covers files too and works on
  // the resolved place, so going through /to-a does not get past it. A missing source is an error
  // even when both names are the same.
  const Case cases[] = {
      {"into its own subtree", "/a", "/a/b", "InvalidInput: Cannot rename a directory to a descendant of itself",
       "dir", "missing"},
      {"a file into itself", "/f", "/f/x", "InvalidInput: Cannot rename a directory to a descendant of itself",
       "file:F", "missing"},
      {"onto itself", "/f", "/f", "ok", "file:F", "file:F"},
      {"onto itself by another spelling", "/a/../f", "/f", "ok", "file:F", "file:F"},
      {"missing onto itself", "/none", "/none", "NotFound: Source file not found", "missing", "missing"},
      {"missing source", "/none", "/other", "NotFound: Source file not found", "missing", "missing"},
      {"into its subtree through a link", "/a", "/to-a/inner/x",
       "InvalidInput: Cannot rename a directory to a descendant of itself", "dir", "missing"},
      {"onto a link into itself", "/a", "/to-a/new", "InvalidInput: Cannot rename a directory to a descendant of itself",
       "dir", "missing"},
      {"within a directory", "/a/inner/g", "/a/inner/h", "ok", "missing", "file:G"},
      {"up a level", "/a/inner/h", "/a/h", "ok", "missing", "file:G"},
      {"down a level", "/a/h", "/a/inner/h2", "ok", "missing", "file:G"},
      {"file over file", "/f", "/a/inner/h2", "ok", "missing", "file:F"},
      {"directory across", "/a/inner", "/moved", "ok", "missing", "dir"},
  };
  tree_.file("/f", "F");
  tree_.file("/a/inner/g", "G");
  tree_.link("/to-a", "/a");
  // Well after the tree was planted, so a rename that stamped anything would show up below.
  clock_->set({500, 0});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(fs_.rename(c.from, c.to)), c.outcome);
    EXPECT_EQ(what_is(c.from), c.from_after);
    EXPECT_EQ(what_is(c.to), c.to_after);
  }
  // The file went along inside its directory, and both keep their times from before the move.
  EXPECT_EQ(what_is("/moved/h2"), "file:F");
  EXPECT_EQ(fs_.metadata("/moved")->created, at(100));
  EXPECT_EQ(fs_.metadata("/moved/h2")->modified, at(100));
  EXPECT_EQ(fs_.fault()->used_bytes(), 0u);  // the tree was built below the accounting
}

TEST_F(MemOpsTest, RenameChecksFaultsOnBothPaths) {
  tree_.file("/f", "x");
  // Each rule fires once, so the order shows. The first rename stops at the source's Delete check
  // without using up the rule on /g, the second gets as far as the destination's Write check, and
  // the third meets no rule. Had a failed attempt moved the file, the later ones would not find
  // it.
  fs_.fault()->add_rule({FaultOp::Delete, "/f", FaultTrigger::once(), IoErrorKind::PermissionDenied});
  fs_.fault()->add_rule({FaultOp::Write, "/g", FaultTrigger::once(), IoErrorKind::NotFound});
  EXPECT_EQ(outcome(fs_.rename("/f", "/g")), "PermissionDenied: Injected fault: op=Delete, path='/f', kind=PermissionDenied");
  EXPECT_EQ(outcome(fs_.rename("/f", "/g")), "NotFound: Injected fault: op=Write, path='/g', kind=NotFound");
  EXPECT_EQ(outcome(fs_.rename("/f", "/g")), "ok");
}

TEST_F(MemOpsTest, SymbolicLinks) {
  tree_.file("/d/f", "x");
  clock_->set({700, 0});
  // The target is stored as given and need not exist. A call that follows the link finds nothing,
  // while read_link and symlink_metadata look at the link itself.
  EXPECT_EQ(outcome(fs_.symlink_file("../nowhere/x", "/d/dangling")), "ok");
  EXPECT_FALSE(fs_.exists("/d/dangling"));
  EXPECT_EQ(fs_.read_link("/d/dangling").value(), "../nowhere/x");
  const auto m = fs_.symlink_metadata("/d/dangling");
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->is_symlink);
  EXPECT_EQ(m->modified, at(700));
  EXPECT_EQ(m->created, at(700));

  EXPECT_EQ(outcome(fs_.symlink_dir("/d", "/to-d")), "ok");
  EXPECT_EQ(text("/to-d/f"), "x");
  EXPECT_EQ(outcome(fs_.symlink_file("/x", "/d/f")), "AlreadyExists: Target already exists");
  // A link that is already there blocks the name as well; it is neither followed nor replaced.
  EXPECT_EQ(outcome(fs_.symlink_file("/x", "/to-d")), "AlreadyExists: Target already exists");
  EXPECT_EQ(outcome(fs_.read_link("/d/f")), "InvalidInput: Target is not a symbolic link");
  EXPECT_EQ(outcome(fs_.read_link("/to-d")), "ok");
  EXPECT_EQ(outcome(fs_.read_link("/d")), "InvalidInput: Target is not a symbolic link");
  EXPECT_EQ(outcome(fs_.read_link("/none")), "NotFound: Path component not found: 'none'");
  // The first link is resolved away, and the result is joined with a backslash, the way the tree
  // shows its paths.
  EXPECT_EQ(fs_.canonicalize("/to-d/f").value(), "/d\\f");
  // The stored target starts from the link's own directory: /d, up one level, then nowhere, which
  // is the component reported missing.
  EXPECT_EQ(outcome(fs_.canonicalize("/d/dangling")), "NotFound: Path component not found: 'nowhere'");

  // A chain one longer than resolution follows.
  tree_.file("/end", "e");
  tree_.link("/c0", "/end");
  // Resolving /cN crosses N + 1 links, because /c0 is one already. So /c31 takes 32 and is found,
  // while /c33 takes 34 and is not.
  for (int i = 1; i <= 33; ++i) tree_.link("/c" + std::to_string(i), "/c" + std::to_string(i - 1));
  EXPECT_TRUE(fs_.exists("/c31"));
  EXPECT_FALSE(fs_.exists("/c33"));
}

TEST_F(MemOpsTest, HardLinks) {
  ASSERT_TRUE(fs_.write("/a", bytes("one")));
  tree_.dir("/d");
  EXPECT_EQ(outcome(fs_.hard_link("/d", "/d2")), "PermissionDenied: Cannot hardlink a directory");
  EXPECT_EQ(outcome(fs_.hard_link("/a", "/d")), "AlreadyExists: Destination '/d' already exists");
  EXPECT_EQ(outcome(fs_.hard_link("/none", "/x")), "NotFound: Path component not found: 'none'");
  clock_->set({900, 0});
  ASSERT_TRUE(fs_.hard_link("/a", "/d/b"));
  // A second name shares the one file, so its three bytes are charged once, and making the link
  // does not touch the modification time.
  EXPECT_EQ(fs_.fault()->used_bytes(), 3u);
  EXPECT_EQ(fs_.metadata("/d/b")->modified, at(100));
  // Writing replaces the contents of the shared file and not just the entry under this name, which
  // is why the other name shows them too.
  ASSERT_TRUE(fs_.write("/d/b", bytes("two!")));
  EXPECT_EQ(text("/a"), "two!");
  // Read-only belongs to the file: set through one name, it refuses a write through the other.
  ASSERT_TRUE(fs_.set_permissions("/a", Permissions{0400, true}));
  EXPECT_EQ(outcome(fs_.write("/d/b", bytes("x"))), "PermissionDenied: Cannot overwrite read-only file");
  for (const char* name : {"/a", "/d/b"}) {
    EXPECT_GE(fs_.metadata(name)->nlink, 2u) << name;
  }
  // Read-only stops writing but not the removal of a name. The data stays for as long as another
  // name refers to it.
  ASSERT_TRUE(fs_.remove_file("/a"));
  EXPECT_EQ(text("/d/b"), "two!");
  EXPECT_EQ(fs_.metadata("/d/b")->nlink, 1u);
}

TEST_F(MemOpsTest, PermissionsAndAttributes) {
  tree_.file("/f", "x");
  tree_.dir("/d");
  tree_.link("/lf", "/f");
  struct Case {
    const char* path;
    DosAttributes given;
    DosAttributes stored;
    bool readonly;  // as permissions report it
  };
  // The directory attribute follows what the entry is, not what is given: it is dropped for a file
  // and added for a directory. The other attributes replace the old set as a whole, so giving only
  // hidden clears read-only, and the permissions report that change too. Setting them through /lf
  // reaches /f.
  const Case cases[] = {
      {"/f", {.readonly = true, .directory = true, .archive = true}, {.readonly = true, .archive = true}, true},
      {"/f", {.hidden = true}, {.hidden = true}, false},
      {"/lf", {.system = true, .volume_label = true}, {.system = true, .volume_label = true}, false},
      {"/d", {.hidden = true}, {.hidden = true, .directory = true}, false},
      {"/d", {.readonly = true, .directory = true}, {.readonly = true, .directory = true}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_TRUE(fs_.set_dos_attributes(c.path, c.given));
    EXPECT_EQ(fs_.dos_attributes(c.path).value(), c.stored);
    EXPECT_EQ(fs_.metadata(c.path)->permissions.readonly, c.readonly);
  }
  EXPECT_EQ(what_is("/lf"), "link->/f");

  // The file's flag is what reports read: a stale attribute never shows.
  std::get<SharedFile>(fs_.resolve_path("/f", true, 0)->node)->value.dos_attributes.readonly = true;
  EXPECT_FALSE(fs_.dos_attributes("/f")->readonly);

  ASSERT_TRUE(fs_.set_permissions("/lf", Permissions{0600, true}));
  // The change went through the link to the file, and permissions and attributes agree on
  // read-only.
  EXPECT_EQ(fs_.metadata("/f")->permissions, (Permissions{0600, true}));
  EXPECT_TRUE(fs_.dos_attributes("/f")->readonly);
  // The last row above left /d read-only. Clearing it through the permissions clears the attribute
  // as well and keeps the directory one.
  ASSERT_TRUE(fs_.set_permissions("/d", Permissions{0700, false}));
  EXPECT_EQ(fs_.metadata("/d")->permissions, (Permissions{0700, false}));
  EXPECT_EQ(fs_.dos_attributes("/d").value(), DosAttributes{.directory = true});
  EXPECT_EQ(fs_.metadata("/f")->modified, at(100));
}

TEST_F(MemOpsTest, ListingsStayUnderThePathAsGiven) {
  tree_.file("/real/f", "123");
  tree_.dir("/real/sub");
  tree_.link("/real/l", "f");
  tree_.link("/view", "/real");
  auto listing = fs_.read_dir("/view");
  ASSERT_TRUE(listing);
  // Sorted by name so that the checks by position do not depend on the order of the listing.
  std::ranges::sort(*listing, {}, &DirEntry::file_name);
  ASSERT_EQ(listing->size(), 3u);
  // The entry is listed under /view, the path that was asked for, although the files are in /real.
  EXPECT_EQ((*listing)[0].path, "/view\\f");
  EXPECT_EQ((*listing)[0].metadata.len, 3u);
  EXPECT_EQ((*listing)[0].metadata.nlink, 1u);
  EXPECT_EQ((*listing)[1].path, "/view\\l");
  // Entries that are links are described as links and not as what they lead to.
  EXPECT_TRUE((*listing)[1].metadata.is_symlink);
  EXPECT_EQ((*listing)[2].file_name, "sub");
  EXPECT_TRUE((*listing)[2].metadata.is_dir);
  EXPECT_EQ(outcome(fs_.read_dir("/real/f")), "NotADirectory: Target is not a directory");
  EXPECT_EQ(outcome(fs_.read_dir("/none")), "NotFound: Path component not found: 'none'");
  EXPECT_TRUE(fs_.read_dir("/real/sub")->empty());
}

// Each operation consults the fault injector for its own kind of access and
// for no other; `exists`, `canonicalize` and `read_link` consult none.
TEST_F(MemOpsTest, EachOperationChecksItsOwnFaultKind) {
  // A checks value that is empty means the operation should pass under every rule. The operations
  // take a const MemFs because even those that change the tree can be called on one.
  struct Op {
    const char* name;
    std::optional<FaultOp> checks;
    std::function<bool(const MemFs&)> run;
  };
  const Op ops[] = {
      {"read", FaultOp::Read, [](const MemFs& fs) { return fs.read("/p/f").has_value(); }},
      {"read_dir", FaultOp::Read, [](const MemFs& fs) { return fs.read_dir("/p/d").has_value(); }},
      {"write", FaultOp::Write, [](const MemFs& fs) { return fs.write("/p/f", bytes("y")).has_value(); }},
      {"set_permissions", FaultOp::Write,
       [](const MemFs& fs) { return fs.set_permissions("/p/f", Permissions{}).has_value(); }},
      {"set_dos_attributes", FaultOp::Write,
       [](const MemFs& fs) { return fs.set_dos_attributes("/p/f", DosAttributes{}).has_value(); }},
      {"symlink_file", FaultOp::Write,
       [](const MemFs& fs) { return fs.symlink_file("/x", "/p/new").has_value() && fs.remove_file("/q/../p/new"); }},
      {"hard_link", FaultOp::Write,
       [](const MemFs& fs) { return fs.hard_link("/p/f", "/p/new").has_value() && fs.remove_file("/q/../p/new"); }},
      {"create_dir", FaultOp::CreateDir,
       [](const MemFs& fs) { return fs.create_dir("/p/new").has_value() && fs.remove_dir("/q/../p/new"); }},
      {"remove_dir", FaultOp::Delete,
       [](const MemFs& fs) { return fs.remove_dir("/p/d").has_value() && fs.create_dir("/q/../p/d"); }},
      {"metadata", FaultOp::Metadata, [](const MemFs& fs) { return fs.metadata("/p/f").has_value(); }},
      {"dos_attributes", FaultOp::Metadata, [](const MemFs& fs) { return fs.dos_attributes("/p/f").has_value(); }},
      {"exists", std::nullopt, [](const MemFs& fs) { return fs.exists("/p/f"); }},
      {"canonicalize", std::nullopt, [](const MemFs& fs) { return fs.canonicalize("/p/f").has_value(); }},
      {"read_link", std::nullopt, [](const MemFs& fs) { return fs.read_link("/p/l").has_value(); }},
  };
  tree_.file("/p/f", "x");
  tree_.dir("/p/d");
  // Needed for the undo steps, whose paths go through /q and back up.
  tree_.dir("/q");
  tree_.link("/p/l", "f");
  for (const FaultOp kind : {FaultOp::Read, FaultOp::Write, FaultOp::CreateDir, FaultOp::Delete, FaultOp::Metadata}) {
    // Only paths under /p trip the rule, so the clean-up steps pass.
    fs_.reset_faults();
    fs_.fault()->add_rule({kind, "/p/*", FaultTrigger::always(), IoErrorKind::Other});
    for (const auto& op : ops) {
      SCOPED_TRACE(std::string(op.name) + " under a " + std::string(fault_op_name(kind)) + " rule");
      // An operation should succeed exactly when the active rule is of another kind. An empty
      // checks value differs from every kind, so those operations are expected to pass each time.
      EXPECT_EQ(op.run(fs_), op.checks != kind);
    }
  }
}

// A rename moving an entry up out of a directory while another thread removes
// that directory: both take the ancestor first, so neither can wait for the
// other forever.
TEST(MemOpsStress, RenameAndRemovalTakeDirectoriesInTheSameOrder) {
  MemFs fs;
  ASSERT_TRUE(fs.create_dir_all("/a/b"));
  // Counts the threads that are done. The waiting loop reads it while they run, so it has to be
  // atomic.
  std::atomic<int> finished = 0;
  constexpr int kRounds = 3000;
  // Moves a file up out of /a/b and back, then renames the directory itself and back. Many of
  // these calls lose the race and fail, which is expected, so the results are dropped.
  std::thread mover([&] {
    for (int i = 0; i < kRounds; ++i) {
      (void)fs.rename("/a/b/x", "/a/y");
      (void)fs.rename("/a/y", "/a/b/x");
      (void)fs.rename("/a/b", "/a/c");
      (void)fs.rename("/a/c", "/a/b");
    }
    ++finished;
  });
  // Keeps rebuilding and removing what the other thread moves. remove_dir clears away an empty
  // /a/c left by a rename that was not reversed.
  std::thread remover([&] {
    for (int i = 0; i < kRounds; ++i) {
      (void)fs.create_dir_all("/a/b/sub");
      (void)fs.write("/a/b/x", bytes("12"));
      (void)fs.remove_dir_all("/a/b");
      (void)fs.remove_dir("/a/c");
    }
    ++finished;
  });
  // A deadlock would leave the threads stuck for good: end the process
  // with a clear message rather than wait out the test runner.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  // Polls before joining, because a join on a stuck thread would never return and the deadline
  // would never be looked at.
  while (finished.load() < 2) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::fputs("rename and removal deadlocked\n", stderr);
      std::abort();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  mover.join();
  remover.join();
  // Neither thread removes or renames /a itself, so it has to be there at the end.
  EXPECT_TRUE(fs.metadata("/a")->is_dir);
}

// Writes and moves into a directory that another thread removes between the
// lookup and the lock: whatever lands in the tree is counted, whatever is
// refused is not, so once everything is gone nothing is left charged.
TEST(MemOpsStress, EntriesAddedToARemovedDirectoryAreRefused) {
  MemFs fs;
  ASSERT_TRUE(fs.create_dir_all("/a/b"));
  std::atomic<int> finished = 0;
  constexpr int kRounds = 3000;
  // Tries each way of adding an entry to /a/b: writing, moving in, creating a file and creating a
  // directory. The move starts from /a/m, which is written outside the directory and so is charged
  // before the move is tried.
  std::thread writer([&] {
    for (int i = 0; i < kRounds; ++i) {
      (void)fs.write("/a/b/f", bytes("0123456789"));
      (void)fs.write("/a/m", bytes("abc"));
      (void)fs.rename("/a/m", "/a/b/m");
      (void)fs.create("/a/b/h");
      (void)fs.create_dir("/a/b/d");
    }
    ++finished;
  });
  // Removes the directory with whatever has landed in it and makes it anew, so the writer may be
  // holding a directory that is no longer part of the tree.
  std::thread remover([&] {
    for (int i = 0; i < kRounds; ++i) {
      (void)fs.remove_dir_all("/a/b");
      (void)fs.create_dir_all("/a/b");
    }
    ++finished;
  });
  writer.join();
  remover.join();
  ASSERT_EQ(finished.load(), 2);
  // Clears what the last rounds left, such as a file in /a/b or an /a/m whose move was refused.
  ASSERT_TRUE(fs.remove_dir_all("/a"));
  // A remainder would mean that a refused entry was charged, or that a removed file's bytes were
  // not given back.
  EXPECT_EQ(fs.fault()->used_bytes(), 0u);
}

}  // namespace
}  // namespace vq::fs
