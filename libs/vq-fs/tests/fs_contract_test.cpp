// One contract, two file systems: every case runs on the host, in a fresh
// scratch folder, and on an in-memory tree with POSIX paths, and both must
// answer alike (same outcome, same error kind; the message texts differ).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <type_traits>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mem_test_support.hpp"
#include "vq/fs/mem/mem_fs.hpp"
#include "vq/fs/real_fs.hpp"

namespace vq::fs {
namespace {

using testing::bytes;

// "ok" or the error's kind name: what both file systems must agree on.
template <class T>
std::string kind_of(const IoResult<T>& r) {
  // The value itself is thrown away, so calls with different result types can share one table
  // column.
  return r ? "ok" : std::string(io_error_kind_name(r.error().kind()));
}

// Owns one scratch folder from construction to destruction. An empty `root` means the folder could
// not be made; a constructor cannot stop a test with ASSERT, so the fixture's SetUp looks at
// `root` instead.
struct HostBackend {
  HostBackend() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vq-fs-contract-XXXXXX").string();
    // mkdtemp writes the final name over the six X characters in place, so it needs the string's
    // own buffer, and `tmpl` names a real folder only after it succeeds.
    if (::mkdtemp(tmpl.data()) != nullptr) root = tmpl;
  }
  ~HostBackend() {
    std::error_code ec;
    // The overload with an error_code reports failure without throwing, which matters in a
    // destructor. Leftovers in the scratch folder do not fail a test.
    if (!root.empty()) std::filesystem::remove_all(root, ec);
  }
  // A copy would hold the same `root`, and whichever object was destroyed first would remove the
  // folder under the other.
  HostBackend(const HostBackend&) = delete;
  HostBackend& operator=(const HostBackend&) = delete;

  RealFs fs;
  std::string root;
};

// Offers the same two members as HostBackend, which is all the fixture relies on. No clean-up is
// needed, since the tree ends with `fs`.
struct MemBackend {
  MemBackend() {
    // Working below "/w" and not in "/" gives both backends the same shape: a folder that exists,
    // with the cases' entries directly inside. A failure leaves `root` empty, as on the host.
    if (fs.create_dir("/w")) root = "/w";
  }
  MemFs fs{PathFlavor::posix()};
  std::string root;
};

template <class Backend>
class FsContract : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no case ever builds paths on an
  // empty root, which would point at "/" on the host.
  void SetUp() override { ASSERT_FALSE(backend_.root.empty()); }
  // Handing out the common interface keeps the cases to calls that both file systems offer.
  const FileSystem& fs() const { return backend_.fs; }
  std::string at(std::string_view name) const { return backend_.root + "/" + std::string(name); }
  // Gives the content or, on failure, the error's kind in one string, so a single comparison
  // covers both. File contents in these tests must therefore not read like a kind name.
  std::string text(std::string_view name) const {
    auto r = fs().read_to_string(at(name));
    return r ? *r : kind_of(r);
  }

  Backend backend_;
};

using Backends = ::testing::Types<HostBackend, MemBackend>;

// Supplies the suffix for the suite's name, so results show "Host" or "Mem" where GoogleTest would
// otherwise print the type's index.
class BackendNames {
 public:
  template <class T>
  static std::string GetName(int) {
    return std::is_same_v<T, HostBackend> ? "Host" : "Mem";
  }
};

TYPED_TEST_SUITE(FsContract, Backends, BackendNames);

TYPED_TEST(FsContract, WholeFiles) {
  // In a typed test the fixture is a base class that depends on the type parameter, so its members
  // are found only through `this->`.
  const FileSystem& fs = this->fs();
  ASSERT_EQ(kind_of(fs.write(this->at("f"), bytes("hello"))), "ok");
  EXPECT_EQ(this->text("f"), "hello");
  // The second text is shorter on purpose: a write that did not cut the file first would leave
  // "hillo".
  ASSERT_EQ(kind_of(fs.write(this->at("f"), bytes("hi"))), "ok");
  EXPECT_EQ(this->text("f"), "hi");
  EXPECT_EQ(fs.metadata(this->at("f"))->len, 2u);
  // 0xFF is never valid in UTF-8, so reading as text fails with InvalidData, while the raw read
  // still returns both bytes.
  ASSERT_EQ(kind_of(fs.write(this->at("bad"), bytes("a\xFF"))), "ok");
  EXPECT_EQ(this->text("bad"), "InvalidData");
  EXPECT_EQ(fs.read(this->at("bad"))->size(), 2u);

  ASSERT_EQ(kind_of(fs.write(this->at("empty"), {})), "ok");
  // Copying nothing must still create the target. The empty text read back shows that, since a
  // missing file would read as "NotFound".
  auto copied = fs.copy(this->at("empty"), this->at("copy"));
  ASSERT_TRUE(copied);
  EXPECT_EQ(*copied, 0u);
  EXPECT_EQ(this->text("copy"), "");
  // Copying replaces an existing target. The fallback 99 is a count that a correct copy of "hi"
  // cannot return, so a failed copy shows up as a mismatch.
  EXPECT_EQ(fs.copy(this->at("f"), this->at("copy")).value_or(99), 2u);
  EXPECT_EQ(this->text("copy"), "hi");

  struct Case {
    const char* what;
    std::function<std::string()> run;
    const char* kind;
  };
  ASSERT_EQ(kind_of(fs.create_dir(this->at("d"))), "ok");
  // These calls are all refused, so their order does not matter. The two bad parents are told
  // apart: a missing folder gives NotFound, a file in a folder's place gives NotADirectory.
  const Case cases[] = {
      {"read a missing file", [&] { return kind_of(fs.read(this->at("none"))); }, "NotFound"},
      {"read a directory", [&] { return kind_of(fs.read(this->at("d"))); }, "IsADirectory"},
      {"write under a missing folder", [&] { return kind_of(fs.write(this->at("none/f"), bytes("x"))); }, "NotFound"},
      {"write onto a directory", [&] { return kind_of(fs.write(this->at("d"), bytes("x"))); }, "IsADirectory"},
      {"write under a file", [&] { return kind_of(fs.write(this->at("f/x"), bytes("x"))); }, "NotADirectory"},
      {"copy a missing file", [&] { return kind_of(fs.copy(this->at("none"), this->at("x"))); }, "NotFound"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.run(), c.kind) << c.what;
}

// A temporary file's contents go through the handle that created it, never
// through its name: whatever stands at the name by the time of the write
// (here a decoy moved in after the file was moved away) is left alone.
TYPED_TEST(FsContract, TempFileIsWrittenThroughItsOwnHandle) {
  const FileSystem& fs = this->fs();
  TempOptions options;
  // The temporary file is made next to the rename's target, because a rename on the host cannot
  // cross from one file system to another.
  options.parent = this->backend_.root;
  auto temp = fs.create_temp_file(options);
  ASSERT_TRUE(temp);
  // After this step the handle and the name part ways: the open file is now called "moved", and
  // the name in temp->path() is free for the decoy.
  ASSERT_EQ(kind_of(fs.rename(temp->path(), this->at("moved"))), "ok");
  ASSERT_EQ(kind_of(fs.write(temp->path(), bytes("decoy"))), "ok");
  ASSERT_EQ(kind_of(temp->write_whole(bytes("contents"))), "ok");
  EXPECT_EQ(this->text("moved"), "contents");
  EXPECT_EQ(fs.read_to_string(temp->path()).value_or("?"), "decoy");
  // The handle is spent once written.
  const auto again = temp->write_whole(bytes("more"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), IoErrorKind::InvalidInput);
  EXPECT_EQ(this->text("moved"), "contents");
}

TYPED_TEST(FsContract, Directories) {
  const FileSystem& fs = this->fs();
  ASSERT_EQ(kind_of(fs.write(this->at("f"), bytes("x"))), "ok");
  // Each row holds a call, not a result, so the calls run in the loop and in table order. Later
  // rows depend on earlier ones: "d" is full because the chain "d/e/g" was created, and removing
  // "d/e/g" still leaves "d/e", so the tree removal has something to descend into.
  struct Case {
    const char* what;
    std::function<std::string()> run;
    const char* kind;
  };
  // An existing folder is an error for create_dir but a success for create_dir_all, which only has
  // to make sure the chain is there.
  const Case cases[] = {
      {"create", [&] { return kind_of(fs.create_dir(this->at("d"))); }, "ok"},
      {"create again", [&] { return kind_of(fs.create_dir(this->at("d"))); }, "AlreadyExists"},
      {"create over a file", [&] { return kind_of(fs.create_dir(this->at("f"))); }, "AlreadyExists"},
      {"create under a missing folder", [&] { return kind_of(fs.create_dir(this->at("none/d"))); }, "NotFound"},
      {"create a chain that exists", [&] { return kind_of(fs.create_dir_all(this->at("d"))); }, "ok"},
      {"create a chain", [&] { return kind_of(fs.create_dir_all(this->at("d/e/g"))); }, "ok"},
      {"create a chain through a file", [&] { return kind_of(fs.create_dir_all(this->at("f/e"))); }, "NotADirectory"},
      {"list", [&] { return kind_of(fs.read_dir(this->at("d"))); }, "ok"},
      {"list a file", [&] { return kind_of(fs.read_dir(this->at("f"))); }, "NotADirectory"},
      {"list a missing folder", [&] { return kind_of(fs.read_dir(this->at("none"))); }, "NotFound"},
      {"remove a full folder", [&] { return kind_of(fs.remove_dir(this->at("d"))); }, "DirectoryNotEmpty"},
      {"remove a file as a folder", [&] { return kind_of(fs.remove_dir(this->at("f"))); }, "NotADirectory"},
      {"remove a missing folder", [&] { return kind_of(fs.remove_dir(this->at("none"))); }, "NotFound"},
      {"remove a folder as a file", [&] { return kind_of(fs.remove_file(this->at("d"))); }, "IsADirectory"},
      {"remove an empty folder", [&] { return kind_of(fs.remove_dir(this->at("d/e/g"))); }, "ok"},
      {"remove a tree", [&] { return kind_of(fs.remove_dir_all(this->at("d"))); }, "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.run(), c.kind) << c.what;
  // The tree is gone, and the file survived being listed, built through and removed as a folder.
  EXPECT_FALSE(fs.exists(this->at("d")));
  EXPECT_TRUE(fs.exists(this->at("f")));

  ASSERT_EQ(kind_of(fs.create_dir_all(this->at("l/sub"))), "ok");
  ASSERT_EQ(kind_of(fs.write(this->at("l/a"), bytes("1"))), "ok");
  auto listing = fs.read_dir(this->at("l"));
  ASSERT_TRUE(listing);
  std::vector<std::string> names;
  for (const auto& e : *listing) names.push_back(e.file_name);
  // The host lists entries in no fixed order, so the names are sorted before they are compared.
  std::ranges::sort(names);
  // Only direct children are listed, without "." and "..".
  EXPECT_EQ(names, (std::vector<std::string>{"a", "sub"}));
  EXPECT_TRUE(fs.read_dir(this->at("l/sub"))->empty());
}

TYPED_TEST(FsContract, RenamesAndLinks) {
  const FileSystem& fs = this->fs();
  ASSERT_EQ(kind_of(fs.write(this->at("f"), bytes("one"))), "ok");
  ASSERT_EQ(kind_of(fs.write(this->at("g"), bytes("two"))), "ok");
  ASSERT_EQ(kind_of(fs.create_dir_all(this->at("d/inner"))), "ok");
  ASSERT_EQ(kind_of(fs.create_dir(this->at("empty"))), "ok");
  struct Case {
    const char* what;
    std::function<std::string()> run;
    const char* kind;
  };
  // Each row starts from the tree the row before it left. The first rename puts "one" into "g" and
  // takes "f" away, which is why the second finds no source. Moving "g" into "d" makes "d" a full
  // folder, and "d/inner" is still free to replace the empty one later. A folder cannot move below
  // itself, since that would cut its subtree off from the root.
  const Case cases[] = {
      {"file onto file", [&] { return kind_of(fs.rename(this->at("f"), this->at("g"))); }, "ok"},
      {"missing source", [&] { return kind_of(fs.rename(this->at("f"), this->at("x"))); }, "NotFound"},
      {"file onto itself", [&] { return kind_of(fs.rename(this->at("g"), this->at("g"))); }, "ok"},
      {"into a folder", [&] { return kind_of(fs.rename(this->at("g"), this->at("d/g"))); }, "ok"},
      {"folder into itself", [&] { return kind_of(fs.rename(this->at("d"), this->at("d/inner/x"))); }, "InvalidInput"},
      {"folder onto a full folder", [&] { return kind_of(fs.rename(this->at("empty"), this->at("d"))); },
       "DirectoryNotEmpty"},
      {"folder onto a file", [&] { return kind_of(fs.rename(this->at("empty"), this->at("d/g"))); }, "NotADirectory"},
      {"file onto a folder", [&] { return kind_of(fs.rename(this->at("d/g"), this->at("empty"))); }, "IsADirectory"},
      {"folder onto an empty folder", [&] { return kind_of(fs.rename(this->at("d/inner"), this->at("empty"))); },
       "ok"},
      {"dangling link", [&] { return kind_of(fs.symlink_file(this->at("nowhere"), this->at("dl"))); }, "ok"},
      {"link over an entry", [&] { return kind_of(fs.symlink_file(this->at("d"), this->at("dl"))); },
       "AlreadyExists"},
      {"link to a folder", [&] { return kind_of(fs.symlink_dir(this->at("d"), this->at("ld"))); }, "ok"},
      {"hard link", [&] { return kind_of(fs.hard_link(this->at("d/g"), this->at("h"))); }, "ok"},
      {"hard link over an entry", [&] { return kind_of(fs.hard_link(this->at("d/g"), this->at("h"))); },
       "AlreadyExists"},
      {"hard link to a folder", [&] { return kind_of(fs.hard_link(this->at("d"), this->at("hd"))); },
       "PermissionDenied"},
      {"read a file as a link", [&] { return kind_of(fs.read_link(this->at("h"))); }, "InvalidInput"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.run(), c.kind) << c.what;

  // "two" was lost when "f" replaced "g"; it is the content of "f" that travelled on into "d".
  EXPECT_EQ(this->text("d/g"), "one");
  EXPECT_EQ(this->text("ld/g"), "one");
  // Both exists and metadata follow the link and find nothing, whereas symlink_metadata looks at
  // the link itself and succeeds.
  EXPECT_FALSE(fs.exists(this->at("dl")));
  EXPECT_EQ(kind_of(fs.metadata(this->at("dl"))), "NotFound");
  EXPECT_TRUE(fs.symlink_metadata(this->at("dl"))->is_symlink);
  // The stored target comes back as it was given, though nothing stands there yet.
  EXPECT_EQ(fs.read_link(this->at("dl")).value(), this->at("nowhere"));
  // Two names of one file must show the same bytes, so a write has to change the shared file in
  // place. Putting a new file under "h" would leave "d/g" at "one" and bring its link count down
  // to 1.
  ASSERT_EQ(kind_of(fs.write(this->at("h"), bytes("three"))), "ok");
  EXPECT_EQ(this->text("d/g"), "three");
  EXPECT_EQ(fs.metadata(this->at("d/g"))->nlink, 2u);
  // Writing through a dangling link creates the target it names and leaves the link a link.
  ASSERT_EQ(kind_of(fs.write(this->at("dl"), bytes("made"))), "ok");
  EXPECT_EQ(this->text("nowhere"), "made");
  EXPECT_TRUE(fs.symlink_metadata(this->at("dl"))->is_symlink);
}

TYPED_TEST(FsContract, PermissionsAndHandles) {
  const FileSystem& fs = this->fs();
  ASSERT_EQ(kind_of(fs.write(this->at("f"), bytes("keep"))), "ok");
  auto meta = fs.metadata(this->at("f"));
  ASSERT_TRUE(meta);
  EXPECT_TRUE(meta->is_file);
  EXPECT_FALSE(meta->permissions.readonly);
  // The mode and the flag are passed in agreement: 0444 has no write bit, so `readonly` is true,
  // and 0644 gives the owner's back.
  ASSERT_EQ(kind_of(fs.set_permissions(this->at("f"), Permissions{0444, true})), "ok");
  EXPECT_TRUE(fs.metadata(this->at("f"))->permissions.readonly);
  // Write permission has to return before create() below, which the host would otherwise refuse to
  // an ordinary user.
  ASSERT_EQ(kind_of(fs.set_permissions(this->at("f"), Permissions{0644, false})), "ok");
  EXPECT_FALSE(fs.metadata(this->at("f"))->permissions.readonly);

  // create_new demands that the name is still free, so the existing file makes the open fail.
  EXPECT_EQ(kind_of(fs.open(this->at("f"), OpenOptions{.write = true, .create_new = true})), "AlreadyExists");
  {
    // Opening alone empties the file: nothing is written through the handle, yet "keep" is gone.
    auto h = fs.create(this->at("f"));
    ASSERT_TRUE(h);
  }
  EXPECT_EQ(this->text("f"), "");
  {
    // The inner block ends the handle before the file is read back, so the check does not depend
    // on when an open handle makes its bytes visible.
    auto h = fs.open(this->at("new"), OpenOptions{.write = true, .create_new = true});
    ASSERT_TRUE(h);
    ASSERT_TRUE((*h)->write_all(bytes("abc")));
  }
  EXPECT_EQ(this->text("new"), "abc");
  EXPECT_EQ(kind_of(fs.open_read(this->at("none"))), "NotFound");

  // Only success is compared, because the canonical text is a host path in one case and a path
  // under "/w" in the other.
  EXPECT_EQ(fs.canonicalize(this->at("new")).has_value(), true);
  EXPECT_EQ(kind_of(fs.canonicalize(this->at("none"))), "NotFound");
  // A file or a gap on the way gives a plain false, not an error.
  EXPECT_FALSE(fs.exists(this->at("new/x")));
  EXPECT_FALSE(fs.exists(this->at("none/x")));
}

}  // namespace
}  // namespace vq::fs
