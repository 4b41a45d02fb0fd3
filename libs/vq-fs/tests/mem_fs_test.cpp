/*
 * Tests the in-memory tree from the bottom up: joining and normalising path text, walking the tree
 * through links, drives and "..", and then what rests on that walk, such as the current directory,
 * write targets, byte sums and metadata. TreeBuilder plants the nodes, and most outcomes are
 * turned into one line of text, so node, path and error message are compared together. Normalised
 * paths use "/", while resolved ones are joined from lookup keys with backslashes. The last test
 * replays links on the host through RealFs and expects the same answers.
 */
#include "vq/fs/mem/mem_fs.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fs_test_support.hpp"
#include "mem_test_support.hpp"
#include "vq/fs/real_fs.hpp"

namespace vq::fs {
namespace {

using testing::TreeBuilder;
using testing::error_text;

// "file:<content> <path>", "dir <path>", "link-><target> <path>" or
// "<Kind>: <message>".
std::string describe(const IoResult<Resolved>& r) {
  if (!r) return error_text(r.error());
  // The node is a variant. What is neither file nor directory is taken for a link, and std::get
  // below would throw if it were something else.
  if (const auto* f = std::get_if<SharedFile>(&r->node)) {
    return "file:" + std::string((*f)->value.data.begin(), (*f)->value.data.end()) + " " + r->path;
  }
  if (std::holds_alternative<SharedDir>(r->node)) return "dir " + r->path;
  return "link->" + std::get<SymlinkNode>(r->node).target + " " + r->path;
}

TEST(MemPathRules, JoinAndParent) {
  struct JoinCase {
    const char* base;
    const char* addition;
    const char* joined;
  };
  // A rooted addition replaces the base but keeps its drive: "D:/y" and "/x" give "D:/x". An
  // addition with its own drive wins outright, even without a separator, as "d:t" does. The
  // separator put in is a backslash, and it is left out after a bare drive or a base that already
  // ends in one.
  const JoinCase joins[] = {
      {"/", "A", "/A"},       {"/A", "B", "/A\\B"},  {"D:/y", "/x", "D:/x"}, {"/y", "/x", "/x"},
      {"/y", "D:/t", "D:/t"}, {"/y", "d:t", "d:t"},  {"D:", "x", "D:x"},     {"", "x", "x"},
      {"/a\\", "b", "/a\\b"}, {"D:\\y", "\\x", "D:\\x"},
  };
  for (const auto& c : joins) EXPECT_EQ(mem_join(c.base, c.addition), c.joined) << c.base << " + " << c.addition;

  struct ParentCase {
    const char* path;
    std::optional<std::string> parent;
  };
  // A root has no parent, with or without a drive, and neither has the empty path. A single
  // relative name does have one, the empty string. Whole runs of separators are dropped, so
  // "/a//b//" gives "/a" with no slash left over.
  const ParentCase parents[] = {
      {"/", std::nullopt}, {"D:", std::nullopt}, {"D:/", std::nullopt}, {"", std::nullopt},
      {"/A", "/"},         {"/A\\B", "/A"},       {"D:/x", "D:/"},       {"D:x", "D:"},
      {"/a//b//", "/a"},   {"a", ""},
  };
  for (const auto& c : parents) EXPECT_EQ(mem_parent(c.path), c.parent) << c.path;
}

TEST(MemPathRules, NormalizeAndSplit) {
  const PathFlavor posix = PathFlavor::posix();
  const PathFlavor windows = PathFlavor::windows();
  struct Case {
    PathFlavor flavor;
    const char* cwd;
    const char* path;
    const char* normal;
    // The keys under which the tree looks entries up. They are folded where the flavour ignores
    // case, while `normal` keeps the caller's spelling: "a\\b" on Windows gives "/a/b" but the
    // keys A and B.
    std::vector<std::string> keys;
  };
  // On a drive, ".." is worked out in the text and stops at the drive, so "D:/../../x" becomes
  // "D:/x". In the POSIX rows without a drive it is kept, because a link before it may lead
  // elsewhere and only the walk through the tree can tell.
  const Case cases[] = {
      {posix, "/", "", "/", {}},
      {posix, "/w", "", "/w", {"w"}},
      {posix, "/w", ".", "/w", {"w"}},
      {posix, "/w", "./", "/w", {"w"}},
      {posix, "/w", "/..", "/..", {".."}},
      {posix, "/", "a/b", "/a/b", {"a", "b"}},
      {posix, "/", "a\\b", "/a/b", {"a", "b"}},
      {windows, "/", "a\\b", "/a/b", {"A", "B"}},
      {posix, "/", "//a///b/./", "/a/b", {"a", "b"}},
      {windows, "/", "D:\\FOO\\..\\BAR", "D:/BAR", {"D:", "BAR"}},
      {posix, "/", "D:/FOO/../BAR", "D:/BAR", {"D:", "BAR"}},
      {windows, "/", "d:/..", "d:/", {"D:"}},
      {windows, "/", "D:/../../x", "D:/x", {"D:", "X"}},
      {posix, "/", "/a/b/../c", "/a/b/../c", {"a", "b", "..", "c"}},
      {posix, "/w", "../x", "/w/../x", {"w", "..", "x"}},
      {posix, "D:/y", "/x", "D:/x", {"D:", "x"}},
      {posix, "D:/y", "x", "D:/y/x", {"D:", "y", "x"}},
      {windows, "D:/y", "C:x", "C:/x", {"C:", "X"}},
      {posix, "/", "/\xff", "/\xef\xbf\xbd", {"\xef\xbf\xbd"}},
      {windows, "/", "/\xc3\xa9" "a", "/\xc3\xa9" "a", {"\xc3\xa9" "A"}},  // only ASCII letters fold
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(debug_string(c.flavor) + " cwd " + c.cwd + " path " + c.path);
    const std::string normal = normalize_path(c.flavor, c.cwd, c.path);
    EXPECT_EQ(normal, c.normal);
    // The split gets the normalised text, not the raw path, because the current directory and the
    // drive have been worked in by then.
    EXPECT_EQ(split_components(c.flavor, normal), c.keys);
  }
}

class MemFsTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so both trees start empty. The fixed
  // clock makes time stamps predictable.
  MemFs posix_{PathFlavor::posix(), testing::fixed_clock(7)};
  MemFs windows_{PathFlavor::windows(), testing::fixed_clock(7)};
};

TEST_F(MemFsTest, ConstructionAndState) {
  for (const MemFs* fs : {&posix_, &windows_}) {
    EXPECT_EQ(fs->current_dir_path(), "/");
    EXPECT_TRUE(fs->root()->value.entries.empty());
    EXPECT_EQ(fs->root()->value.created, timestamp_to_system_time({7, 0}));
    EXPECT_EQ(fs->fault()->used_bytes(), 0u);
    EXPECT_FALSE(fs->is_host());
  }
  EXPECT_EQ(debug_string(posix_),
            "MemFs { root: DirectoryNode { entries: 0 }, flavor: Posix, current_dir: \"/\", fault: FaultInjector, "
            "clock: FixedClock, ns_lock: Mutex }");
  EXPECT_EQ(posix_.temp_dir(), "/tmp");
  EXPECT_EQ(MemFs::with_flavor(PathFlavor::atari_tos(true, false)).temp_dir(), "/TMP");
  EXPECT_EQ(MemFs::new_mem_fs().flavor(), PathFlavor::posix());
  EXPECT_EQ(debug_string(*shared_atari_mem_fs()).find("flavor: AtariTos { strict_8_3: true, drive_letters: true }") !=
                std::string::npos,
            true);
  EXPECT_EQ(debug_string(*shared_posix_mem_fs()).find("flavor: Posix, ") != std::string::npos, true);

  posix_.set_capacity_limit(10);
  posix_.fault()->add_used(8);
  // 8 bytes in use plus 3 more is 11, one over the limit of 10.
  EXPECT_TRUE(posix_.fault()->check_capacity(3));
  posix_.reset_faults();
  EXPECT_FALSE(posix_.fault()->capacity_limit());
  EXPECT_EQ(posix_.fault()->used_bytes(), 0u);
  // Resetting the faults clears the limit and the count, but the clock keeps its time.
  EXPECT_EQ(posix_.clock_now(), (Timestamp{7, 0}));
}

TEST_F(MemFsTest, ResolvesThroughTheTree) {
  const TreeBuilder t(posix_);
  t.file("/a/b/f", "abf");
  t.file("/x/y/g", "xyg");
  t.file("/x/c", "xc");
  t.file("/Foo/bar.txt", "lower");
  t.file("/FOO/BAR.TXT", "upper");
  t.file("/f", "plain");
  t.dir("/d");
  t.link("/a/l", "/x/y");
  t.link("/a/rel", "b/f");  // relative to the link's own directory
  t.link("/a/up", "../x/c");
  t.link("/a/to-link", "l");
  t.link("/dangling", "/nowhere");
  // This link and the ping and pong pair never reach an end, so only the limit on followed links
  // stops the walk.
  t.link("/self", "/self");
  t.link("/ping", "/pong");
  t.link("/pong", "/ping");
  t.dir("/w");
  // With the current directory away from the root, "" and "." can be told from "/". The folder
  // must exist first, as set_current_dir refuses a missing one.
  ASSERT_TRUE(posix_.set_current_dir("/w"));

  struct Case {
    const char* path;
    // Governs the last component only. Links earlier on the way are followed regardless, so
    // "/a/to-link/g" reaches the file with this set to false.
    bool follow_final;
    const char* expect;
  };
  // In "/a/l/../c" the link leads to /x/y, ".." goes up to /x, and the file found is /x/c. Folding
  // the text first would ask for /a/c, which does not exist. At the root, ".." stays where it is.
  const Case cases[] = {
      {"", true, "dir /w"},
      {".", true, "dir /w"},
      {"./", true, "dir /w"},
      {"/..", true, "dir /"},
      {"/../..", true, "dir /"},
      {"/", true, "dir /"},
      {"../a/b/f", true, "file:abf /a\\b\\f"},
      {"/a\\b\\f", true, "file:abf /a\\b\\f"},
      {"/Foo/bar.txt", true, "file:lower /Foo\\bar.txt"},
      {"/FOO/BAR.TXT", true, "file:upper /FOO\\BAR.TXT"},
      {"/foo/bar.txt", true, "NotFound: Path component not found: 'foo'"},
      // ".." goes up from where a link led, not from the link's name.
      {"/a/l/../c", true, "file:xc /x\\c"},
      {"/a/l/g", true, "file:xyg /x\\y\\g"},
      {"/a/rel", true, "file:abf /a\\b\\f"},
      {"/a/up", true, "file:xc /x\\c"},
      {"/a/l", false, "link->/x/y /a\\l"},
      {"/a/l", true, "dir /x\\y"},
      // A link reached through a link that was itself not followed at the end.
      {"/a/to-link", false, "link->l /a\\to-link"},
      {"/a/to-link", true, "dir /x\\y"},
      {"/a/to-link/g", false, "file:xyg /x\\y\\g"},
      {"/dangling", false, "link->/nowhere /dangling"},
      {"/dangling", true, "NotFound: Path component not found: 'nowhere'"},
      {"/f/x", true, "NotADirectory: Component 'x' is not a directory"},
      {"/d/x", true, "NotFound: Path component not found: 'x'"},
      {"/self", true, "Other: Too many levels of symbolic links"},
      {"/self", false, "link->/self /self"},
      {"/ping", true, "Other: Too many levels of symbolic links"},
      {"/ping/x", false, "Other: Too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    // The last argument is the number of links already followed, so a walk from scratch starts at
    // 0.
    EXPECT_EQ(describe(posix_.resolve_path(c.path, c.follow_final, 0)), c.expect)
        << c.path << (c.follow_final ? "" : " (final link kept)");
  }
}

TEST_F(MemFsTest, CaseFoldingFlavoursShareOneEntry) {
  const TreeBuilder t(windows_);
  t.file("/Foo/bar.txt", "one");
  t.file("/FOO/BAR.TXT", "two");  // the same key: replaces the first
  t.file("/f", "plain");
  t.dir("/d");
  struct Case {
    const char* path;
    const char* expect;
  };
  // Results and errors name the folded key, not the spelling asked for, so "/f/x" complains about
  // 'X'. In the POSIX tree above the same two names are separate files.
  const Case cases[] = {
      {"/Foo/bar.txt", "file:two /FOO\\BAR.TXT"},
      {"/foo\\BAR.txt", "file:two /FOO\\BAR.TXT"},
      {"/f/x", "NotADirectory: Component 'X' is not a directory"},
      {"/d/x", "NotFound: Path component not found: 'X'"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(windows_.resolve_path(c.path, true, 0)), c.expect) << c.path;
}

TEST_F(MemFsTest, LinkChainsStopAtTheDepthLimit) {
  const TreeBuilder t(posix_);
  t.file("/end", "end");
  // /c1 -> /c2 -> ... -> /cN -> /end: N links on the way.
  const auto chain = [&](int n) {
    // Building a longer chain rewrites the old one: after chain(33), /c32 no longer points to /end
    // but to /c33.
    for (int i = 1; i <= n; ++i) {
      t.link("/c" + std::to_string(i), i == n ? "/end" : "/c" + std::to_string(i + 1));
    }
  };
  // 32 links is the longest chain that still resolves.
  chain(32);
  EXPECT_EQ(describe(posix_.resolve_path("/c1", true, 0)), "file:end /end");
  // Link counts of nested resolutions add up along one way.
  EXPECT_EQ(describe(posix_.resolve_path("/c1", true, 1)), "Other: Too many levels of symbolic links");
  chain(33);
  EXPECT_EQ(describe(posix_.resolve_path("/c1", true, 0)), "Other: Too many levels of symbolic links");
  // Starting one link later leaves 32 links of the 33, so this way is within the limit again.
  EXPECT_EQ(describe(posix_.resolve_path("/c2", true, 0)), "file:end /end");
}

TEST_F(MemFsTest, LinkTargetsAndDrives) {
  const TreeBuilder t(windows_);
  // Drives are ordinary entries named "D:" or "C:" under the one root, so the builder reaches them
  // by a rooted path.
  t.file("/D:/d/t", "dt");
  t.file("/D:/t", "drive-d");
  t.file("/C:/t", "drive-c");
  t.file("/t", "root");
  t.link("/D:/d/rel", "t");
  t.link("/D:/d/abs", "C:/t");
  t.link("/D:/d/rooted", "/t");  // keeps the drive of the link's directory
  t.link("/plain", "/t");
  struct Case {
    const char* path;
    const char* expect;
  };
  // The same target "/t" leads to two files: from a link under D: it finds that drive's "t", from
  // "/plain" the one in the root. A resolved path shows no separator after the drive, as in "D:T",
  // which matches how mem_join treats a bare drive. On a drive, ".." stops at the drive and does
  // not reach the root above it.
  const Case cases[] = {
      {"D:/d/rel", "file:dt D:D\\T"},
      {"d:\\d\\abs", "file:drive-c C:T"},
      {"D:/d/rooted", "file:drive-d D:T"},
      {"/plain", "file:root /T"},
      {"D:/", "dir D:"},
      {"D:/..", "dir D:"},
      {"D:/d/..", "dir D:"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(windows_.resolve_path(c.path, true, 0)), c.expect) << c.path;

  // A current directory under a drive lends its drive to rooted paths.
  ASSERT_TRUE(windows_.set_current_dir("D:/d"));
  EXPECT_EQ(windows_.current_dir_path(), "D:/d");
  EXPECT_EQ(windows_.absolute_path("/x"), "D:/x");
  EXPECT_EQ(windows_.absolute_path("x"), "D:/d/x");
  // Before the change of directory a rooted "/t" meant the root's own file; now it reads the one
  // on D:.
  EXPECT_EQ(describe(windows_.resolve_path("/t", true, 0)), "file:drive-d D:T");
  EXPECT_EQ(describe(windows_.resolve_path("t", true, 0)), "file:dt D:D\\T");
}

TEST_F(MemFsTest, ParentResolution) {
  const TreeBuilder t(posix_);
  t.dir("/a/b");
  t.file("/f", "plain");
  t.link("/l", "/a");
  for (MemFs* fs : {&posix_, &windows_}) {
    const TreeBuilder tw(*fs);
    tw.dir("/a/b");
  }
  struct Case {
    MemFs* fs;
    const char* path;
    const char* expect;  // "<parent path> <key>" or the error
  };
  // A final ".." is resolved before the path is split into parent and key. "/a/b/.." is the folder
  // a, hence parent "/" and key "a", while "/a/.." is the root, which has no parent to change. The
  // folder before ".." must exist, so "/q/.." fails although its text folds to "/". The key is
  // folded by flavour even when, as with "c", there is no such entry yet.
  const Case cases[] = {
      {&posix_, "/", "InvalidInput: Cannot perform operation on root directory"},
      {&posix_, "/a/..", "InvalidInput: Cannot perform operation on root directory"},
      {&posix_, "/a/../..", "InvalidInput: Cannot perform operation on root directory"},
      {&posix_, "/a/b/..", "/ a"},
      {&windows_, "/a/b/..", "/ A"},
      {&posix_, "/a/b/c", "/a\\b c"},
      {&windows_, "/a/b/c", "/A\\B C"},
      {&posix_, "/l/b/new", "/a\\b new"},  // links on the way are followed
      {&posix_, "/l", "/ l"},              // the final name is not
      {&posix_, "/f/x", "NotADirectory: Parent '/f' is a file, not a directory"},
      {&posix_, "/q/x", "NotFound: Path component not found: 'q'"},
      {&posix_, "/q/..", "NotFound: Path component not found: 'q'"},
  };
  for (const auto& c : cases) {
    auto r = c.fs->resolve_parent(c.path);
    const std::string got = r ? r->parent_path + " " + r->key
                              : error_text(r.error());
    EXPECT_EQ(got, c.expect) << debug_string(c.fs->flavor()) << " " << c.path;
  }
  auto parent = posix_.resolve_parent_dir("/a/b/c");
  ASSERT_TRUE(parent);
  // The builder returns the existing folder here, and the two handles must be equal: a caller adds
  // or removes entries through this node, so a copy would not do.
  EXPECT_EQ(parent->first, t.dir("/a/b"));
  EXPECT_EQ(parent->second, "c");
}

TEST_F(MemFsTest, CurrentDirectory) {
  const TreeBuilder t(posix_);
  t.dir("/x/y");
  t.file("/f", "plain");
  t.link("/l", "/x/y");
  t.link("/dangling", "/none");

  ASSERT_TRUE(posix_.set_current_dir("/l"));
  EXPECT_EQ(posix_.current_dir_path(), "/l");  // the link's own path, not where it leads
  EXPECT_EQ(describe(posix_.resolve_path("", true, 0)), "dir /x\\y");
  // ".." leaves from where the link led: /x/y/.. is /x.
  EXPECT_FALSE(posix_.set_current_dir("../x"));
  // The link led to /x/y, so ".." is /x, which holds "y" but no "x". That is why this change
  // succeeds and the one before it fails.
  ASSERT_TRUE(posix_.set_current_dir("../y"));
  // The text keeps its "..": folded to "/y" it would name a folder that does not exist.
  EXPECT_EQ(posix_.current_dir_path(), "/l/../y");
  EXPECT_EQ(describe(posix_.resolve_path(".", true, 0)), "dir /x\\y");

  struct Case {
    const char* path;
    const char* error;
  };
  const Case refused[] = {
      {"/f", "NotADirectory: Cannot set CWD to a non-directory"},
      {"/dangling", "NotFound: Path component not found: 'none'"},
      {"/missing", "NotFound: Path component not found: 'missing'"},
  };
  for (const auto& c : refused) {
    auto r = posix_.set_current_dir(c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(error_text(r.error()), c.error);
    EXPECT_EQ(posix_.current_dir_path(), "/l/../y");  // unchanged
  }
}

TEST_F(MemFsTest, WriteTargets) {
  const TreeBuilder t(posix_);
  t.dir("/d");
  t.file("/d/f", "x");
  t.link("/d/dangling", "new");
  t.link("/d/abs", "/d/dangling");
  t.link("/d/sub", "../e/g");
  t.dir("/e");
  t.link("/loop", "/loop");
  t.link("/d/to-dir", "/d");
  struct Case {
    const char* path;
    const char* expect;
  };
  // The answer is the path at which a write would land. From "/d/abs" the walk goes to
  // "/d/dangling" and, by the relative target "new", on to "/d/new". A link's target is joined to
  // the link's folder without folding, hence "/d/../e/g". A folder is not refused at this stage,
  // but a missing folder on the way is.
  const Case cases[] = {
      {"/d/missing", "/d/missing"},
      {"/d/f", "/d/f"},
      {"/d/dangling", "/d/new"},
      {"/d/abs", "/d/new"},
      {"/d/sub", "/d/../e/g"},  // the final name need not exist
      {"/d/to-dir", "/d"},
      {"/loop", "Other: Too many levels of symbolic links"},
      {"/", "InvalidInput: Cannot perform operation on root directory"},
      {"/none/x", "NotFound: Path component not found: 'none'"},
  };
  for (const auto& c : cases) {
    auto r = posix_.resolve_write_target(c.path);
    const std::string got =
        r ? *r : error_text(r.error());
    EXPECT_EQ(got, c.expect) << c.path;
  }
}

TEST_F(MemFsTest, SubtreeBytes) {
  const TreeBuilder t(posix_);
  t.file("/a/f", "12345");
  t.file("/a/b/g", "123");
  t.file("/a/b/c/h", "1");
  t.link("/a/l", "/a/f");
  // The handle is kept so that the very same file node can be given a second name on the next
  // line.
  const SharedFile shared = t.file("/other", "1234567");
  t.put("/a/b/hard", shared);  // a second name of /other counts its bytes again
  // f has 5 bytes, g 3, h 1 and the second name of /other 7, which makes 16. The link adds
  // nothing.
  EXPECT_EQ(subtree_bytes(t.dir("/a")), 16u);
  EXPECT_EQ(subtree_bytes(t.dir("/a/b/c")), 1u);
  // The 16 bytes below /a and 7 more for /other under its own name.
  EXPECT_EQ(subtree_bytes(posix_.root()), 23u);
  EXPECT_EQ(subtree_bytes(t.dir("/empty")), 0u);
}

TEST_F(MemFsTest, DeepTreesNeitherRecurseNorOverflow) {
  // One frame per level would overflow the stack well before this depth.
  constexpr int kDepth = 100'000;
  {
    MemFs fs(PathFlavor::posix(), testing::fixed_clock(0));
    SharedDir at = fs.root();
    for (int i = 0; i < kDepth; ++i) {
      SharedDir child = new_directory_node({0, 0});
      // Each level is hung directly on the node above it, so building this deep tree needs no path
      // walk.
      at->value.entries.emplace("d", child);
      at->value.entries.emplace("f", new_file_buffer({1, 2}, {0, 0}));
      at = std::move(child);
    }
    // Gives up the test's hold on the deepest folder, so the tree alone owns its nodes when `fs`
    // is destroyed.
    at.reset();
    // One two-byte file per level over 100,000 levels gives 200,000 bytes.
    EXPECT_EQ(subtree_bytes(fs.root()), 2u * kDepth);
  }  // the whole tree goes with the file system
}

TEST_F(MemFsTest, MetadataAndExists) {
  const TreeBuilder t(posix_);
  t.file("/a/f", "12345");
  t.link("/a/l", "f");
  t.link("/a/dangling", "/none");
  t.dir("/a/s1");
  struct Case {
    const char* path;
    bool exists;
    // No value means that the call failed. metadata follows links, so "/a/l" reports the 5 bytes
    // of its target and "/a/dangling" has no length.
    std::optional<std::uint64_t> len;     // metadata
    // symlink_metadata stops at the link itself, so a dangling link still answers true here.
    std::optional<bool> is_symlink;       // symlink_metadata
  };
  const Case cases[] = {
      {"/a/f", true, 5, false},
      {"/a/l", true, 5, true},
      {"/a/dangling", false, std::nullopt, true},
      {"/a", true, 0, false},
      {"/a/f/x", false, std::nullopt, std::nullopt},
      {"/none", false, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(posix_.exists(c.path), c.exists);
    auto m = posix_.metadata(c.path);
    EXPECT_EQ(m ? std::optional(m->len) : std::nullopt, c.len);
    auto s = posix_.symlink_metadata(c.path);
    EXPECT_EQ(s ? std::optional(s->is_symlink) : std::nullopt, c.is_symlink);
  }
  // The query's own copy of a file is not one of its links.
  EXPECT_EQ(posix_.metadata("/a/f")->nlink, 1u);
  // A folder counts two links of its own plus one for each subfolder, here s1. The file and the
  // links inside add none.
  EXPECT_EQ(posix_.metadata("/a")->nlink, 3u);

  // Faults are checked on the path as passed; `exists` checks none.
  posix_.fault()->add_rule({FaultOp::Metadata, "a/*", FaultTrigger::always(), IoErrorKind::PermissionDenied});
  auto m = posix_.metadata("/a/f");
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().message(), "Injected fault: op=Metadata, path='/a/f', kind=PermissionDenied");
  // Both metadata calls are checked as the same kind, Metadata, so the one rule stops this call
  // too.
  EXPECT_FALSE(posix_.symlink_metadata("/a/l"));
  EXPECT_TRUE(posix_.exists("/a/f"));
  ASSERT_TRUE(posix_.set_current_dir("/a"));
  EXPECT_TRUE(posix_.metadata("f"));  // "f" does not match "a/*"

  // The flavour check comes first.
  MemFs atari(PathFlavor::atari_tos(true, true), testing::fixed_clock(0));
  // The builder plants a name that the strict flavour refuses, so the file is really there and the
  // refusal cannot come from a failed lookup. exists skips the name check as well and finds the
  // file by its folded key.
  TreeBuilder(atari).file("/LONGNAME9.PRG", "x");
  auto refused = atari.metadata("/LONGNAME9.PRG");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), IoErrorKind::InvalidFilename);
  EXPECT_TRUE(atari.exists("/longname9.prg"));
}

// The host resolves ".." after a link from where the link led, and relative
// targets from the link's own directory, as the in-memory tree does.
class MemFsAgainstHost : public testing::ScratchDir {};

TEST_F(MemFsAgainstHost, LinksAndParentsResolveAlike) {
  MemFs mem(PathFlavor::posix(), testing::fixed_clock(0));
  const TreeBuilder t(mem);
  namespace stdfs = std::filesystem;
  const auto host_file = [&](const std::string& p, std::string_view content) {
    // The leading slash has to go, because joining a std::filesystem path with an absolute one
    // drops the left side, and the file would land outside the scratch folder.
    stdfs::create_directories((dir_ / p.substr(1)).parent_path());
    put(dir_ / p.substr(1), content);
    t.file(p, content);
  };
  const auto both_link = [&](const std::string& p, const std::string& target) {
    // The host needs the link's folder to exist before the link can be made.
    stdfs::create_directories((dir_ / p.substr(1)).parent_path());
    // Absolute targets point into the scratch folder on the host.
    stdfs::create_symlink(target.starts_with("/") ? (dir_ / target.substr(1)).string() : target, dir_ / p.substr(1));
    t.link(p, target);
  };
  host_file("/a/b/f", "abf");
  host_file("/x/y/g", "xyg");
  host_file("/x/c", "xc");
  host_file("/plain", "plain");
  stdfs::create_directories(dir_ / "empty");
  t.dir("/empty");
  both_link("/a/l", "/x/y");
  both_link("/a/rel", "b/f");
  both_link("/a/up", "../x/c");
  both_link("/a/chain", "l");
  both_link("/self", "/self");

  // The last path climbs from where the link led, /x/y, through /x to the root and down again to
  // /a/b/f. No path may climb further: the tree would stop at its root, but the host would leave
  // the scratch folder.
  const char* paths[] = {"/a/l/../c", "/a/l/g",     "/a/rel",       "/a/up",    "/a/chain/g", "/a/chain/../c",
                         "/a/b/f",    "/plain/x",   "/empty/x",     "/self",    "/a/l/../../a/b/f"};
  const RealFs host;
  for (const char* p : paths) {
    SCOPED_TRACE(p);
    auto on_host = host.read_to_string(dir_ / (p + 1));
    auto in_mem = mem.resolve_path(p, true, 0);
    ASSERT_EQ(on_host.has_value(), in_mem.has_value());
    // A link loop is the one failure named differently: the tree reports it as Other, so its kind
    // is not compared.
    if (!on_host) {
      // Kinds agree where the host has one of the tree's own.
      if (on_host.error().kind() != IoErrorKind::FilesystemLoop) {
        EXPECT_EQ(in_mem.error().kind(), on_host.error().kind());
      }
      continue;
    }
    // The paths that resolve here all lead to files, so a folder or a link at this point is a
    // failure.
    const auto* file = std::get_if<SharedFile>(&in_mem->node);
    ASSERT_NE(file, nullptr);
    // The files all have different contents, so equal text shows that both sides reached the same
    // one.
    EXPECT_EQ(std::string((*file)->value.data.begin(), (*file)->value.data.end()), *on_host);
  }
}

}  // namespace
}  // namespace vq::fs
