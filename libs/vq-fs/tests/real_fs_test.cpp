/*
 * Runs RealFs against the host's own file system, inside the fixture's scratch directory. Tests
 * mostly prepare state with std::filesystem, chmod or the fixture's put, act through RealFs, and
 * look at the result with host calls again, so that RealFs is not its own witness. Failures are
 * mostly compared by error kind, with the OS code or message added where it matters. The steps
 * inside a test build on each other, because files and modes left by one step are the starting
 * point of the next.
 */
#include "vq/fs/real_fs.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "fs_test_support.hpp"

namespace vq::fs {
namespace {

namespace stdfs = std::filesystem;

class RealFsTest : public testing::ScratchDir {
 protected:
  RealFs fs;

  // Asks stat directly, so links are followed and RealFs is not involved. The mask keeps the
  // permission, set-id and sticky bits and drops the file type. If stat fails, the test is marked
  // as failed and the zeroed struct gives mode 0.
  static std::uint32_t host_mode(const stdfs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
  }
};

TEST_F(RealFsTest, DescribesItself) {
  EXPECT_TRUE(fs.is_host());
  EXPECT_EQ(debug_string(fs), "RealFs");
  EXPECT_EQ(debug_string(*new_shared_real_fs()), "RealFs");
}

TEST_F(RealFsTest, WholeFileReadWriteAndHostErrors) {
  ASSERT_TRUE(fs.write(at("a.bin"), bytes("hello")));
  EXPECT_EQ(get(at("a.bin")), "hello");
  ASSERT_TRUE(fs.write(at("a.bin"), bytes("hi")));  // cut, not overwritten in place
  auto back = fs.read(at("a.bin"));
  ASSERT_TRUE(back);
  EXPECT_EQ(std::string(back->begin(), back->end()), "hi");

  // Larger than any internal chunk, to cross buffer growth.
  std::string big(300'000, 'x');
  big[299'999] = 'y';
  ASSERT_TRUE(fs.write(at("big"), bytes(big)));
  EXPECT_EQ(fs.read_to_string(at("big")), big);

  auto missing = fs.read(at("missing"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), IoErrorKind::NotFound);
  EXPECT_EQ(missing.error().os_code(), ENOENT);
  // The message is exactly the one built from the OS code; no path is added to it.
  EXPECT_EQ(missing.error().message(), IoError::from_os(ENOENT).message());

  // The byte 0xFF cannot occur in valid UTF-8, so reading succeeds and the decoding step is what
  // fails.
  put(at("bad.txt"), "ok\xFF");
  auto text = fs.read_to_string(at("bad.txt"));
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().kind(), IoErrorKind::InvalidData);
  EXPECT_EQ(text.error().message(), "stream did not contain valid UTF-8");

  // The host API would stop at the NUL and touch "a.bin" instead.
  auto nul = fs.write(stdfs::path(std::string(at("a.bin").native()) + std::string("\0x", 2)), bytes("!"));
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().kind(), IoErrorKind::InvalidInput);
  EXPECT_EQ(get(at("a.bin")), "hi");
}

TEST_F(RealFsTest, CopyRenameAndRemove) {
  put(at("empty"), "");
  // The result is the number of bytes copied, so 0 is a success here, and the empty target must
  // still be created.
  EXPECT_EQ(fs.copy(at("empty"), at("empty2")), 0u);
  EXPECT_TRUE(stdfs::exists(at("empty2")));
  EXPECT_EQ(stdfs::file_size(at("empty2")), 0u);

  put(at("src"), "12345");
  ::chmod(at("src").c_str(), 0640);
  put(at("dst"), "a much longer old content");
  // The target is longer than the source, so a copy that did not cut it would leave old text after
  // "12345". The mode of the source is carried over to the existing target as well.
  EXPECT_EQ(fs.copy(at("src"), at("dst")), 5u);
  EXPECT_EQ(get(at("dst")), "12345");
  EXPECT_EQ(host_mode(at("dst")), 0640u);

  // Copying a file onto itself must not destroy it.
  auto self = fs.copy(at("src"), at("src"));
  ASSERT_FALSE(self);
  EXPECT_EQ(get(at("src")), "12345");
  EXPECT_FALSE(fs.copy(dir_, at("x")));

  put(at("old"), "old");
  // Rename replaces an existing target file instead of refusing.
  ASSERT_TRUE(fs.rename(at("src"), at("old")));
  EXPECT_EQ(get(at("old")), "12345");
  EXPECT_FALSE(stdfs::exists(at("src")));

  stdfs::create_directory(at("d"));
  auto refuse = fs.remove_file(at("d"));
  ASSERT_FALSE(refuse);
  EXPECT_TRUE(stdfs::exists(at("d")));
  ASSERT_TRUE(fs.remove_file(at("old")));
  EXPECT_FALSE(stdfs::exists(at("old")));
  put(at("d/f"), "");
  // Unlike remove_dir_all, remove_dir takes an empty directory only; the same call succeeds once
  // "f" is gone.
  EXPECT_EQ(fs.remove_dir(at("d")).error().kind(), IoErrorKind::DirectoryNotEmpty);
  ASSERT_TRUE(fs.remove_file(at("d/f")));
  EXPECT_TRUE(fs.remove_dir(at("d")));
}

TEST_F(RealFsTest, RemoveDirAllNeverFollowsLinks) {
  stdfs::create_directories(at("outside/keep"));
  put(at("outside/keep/precious"), "x");
  stdfs::create_directories(at("tree/a/b/c"));
  put(at("tree/a/b/c/f"), "1");
  put(at("tree/top"), "2");
  // The links, one to a directory and one to a file, sit at different depths and lead out of the
  // tree. Descending through the first would delete "precious".
  stdfs::create_directory_symlink(at("outside"), at("tree/a/link_to_outside"));
  stdfs::create_symlink(at("outside/keep/precious"), at("tree/a/b/file_link"));

  ASSERT_TRUE(fs.remove_dir_all(at("tree")));
  EXPECT_FALSE(stdfs::exists(at("tree")));
  EXPECT_EQ(get(at("outside/keep/precious")), "x");

  // A link named directly goes as a link.
  stdfs::create_directory_symlink(at("outside"), at("direct"));
  ASSERT_TRUE(fs.remove_dir_all(at("direct")));
  // is_symlink looks at the link itself, so it would also notice a link left behind with its
  // target gone; exists would follow it.
  EXPECT_FALSE(stdfs::is_symlink(at("direct")));
  EXPECT_TRUE(stdfs::exists(at("outside/keep/precious")));

  // Trailing separators name the same directory.
  stdfs::create_directories(at("t2/x"));
  ASSERT_TRUE(fs.remove_dir_all(stdfs::path(at("t2").native() + "/")));
  EXPECT_FALSE(stdfs::exists(at("t2")));

  // A missing path is an error here, not a removal that is already done. A plain file is refused
  // too and stays in place.
  EXPECT_EQ(fs.remove_dir_all(at("nothing")).error().kind(), IoErrorKind::NotFound);
  put(at("plain"), "");
  EXPECT_EQ(fs.remove_dir_all(at("plain")).error().kind(), IoErrorKind::NotADirectory);
  EXPECT_TRUE(stdfs::exists(at("plain")));
}

TEST_F(RealFsTest, DirectoryCreation) {
  ASSERT_TRUE(fs.create_dir(at("one")));
  auto again = fs.create_dir(at("one"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), IoErrorKind::AlreadyExists);
  // An existing directory satisfies create_dir_all, while create_dir above reports AlreadyExists
  // for the same path.
  EXPECT_TRUE(fs.create_dir_all(at("one")));
  EXPECT_EQ(fs.create_dir(at("no/parent")).error().kind(), IoErrorKind::NotFound);

  ASSERT_TRUE(fs.create_dir_all(at("p/q/r/s")));
  EXPECT_TRUE(stdfs::is_directory(at("p/q/r/s")));
  // "p/q" is there already, so only "t" is new; the doubled separator at the end must not count as
  // another component.
  ASSERT_TRUE(fs.create_dir_all(stdfs::path(at("p/q/t").native() + "//")));
  EXPECT_TRUE(stdfs::is_directory(at("p/q/t")));

  put(at("file"), "");
  // A plain file blocks the path both as its last component and as a parent.
  EXPECT_FALSE(fs.create_dir_all(at("file")));
  EXPECT_FALSE(fs.create_dir_all(at("file/sub")));
}

TEST_F(RealFsTest, ExistsAndMetadataAroundLinks) {
  put(at("f"), "abc");
  stdfs::create_symlink(at("gone"), at("dangling"));
  stdfs::create_symlink(at("f"), at("good"));
  EXPECT_TRUE(fs.exists(at("f")));
  EXPECT_TRUE(fs.exists(at("good")));
  EXPECT_FALSE(fs.exists(at("missing")));
  EXPECT_FALSE(fs.exists(at("missing/deeper")));
  // Looking below a regular file gives a different OS error from a missing name, yet exists
  // answers false for both.
  EXPECT_FALSE(fs.exists(at("f/under_a_file")));
  EXPECT_FALSE(fs.exists(at("dangling")));

  // metadata follows the link and finds nothing, while symlink_metadata describes the link itself,
  // which is neither file nor directory and carries no archive or directory attribute.
  EXPECT_EQ(fs.metadata(at("dangling")).error().kind(), IoErrorKind::NotFound);
  auto link = fs.symlink_metadata(at("dangling"));
  ASSERT_TRUE(link);
  EXPECT_TRUE(link->is_symlink);
  EXPECT_FALSE(link->is_file || link->is_dir);
  EXPECT_FALSE(link->dos_attributes.archive || link->dos_attributes.directory);

  auto followed = fs.metadata(at("good"));
  ASSERT_TRUE(followed);
  EXPECT_TRUE(followed->is_file);
  EXPECT_EQ(followed->len, 3u);

  struct stat st {};
  ASSERT_EQ(::stat(at("f").c_str(), &st), 0);
  auto m = fs.metadata(at("f"));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->dev, static_cast<std::uint64_t>(st.st_dev));
  EXPECT_EQ(m->ino, static_cast<std::uint64_t>(st.st_ino));
  EXPECT_EQ(m->nlink, 1u);
  EXPECT_EQ(m->permissions.mode, st.st_mode & 07777);
  // Seconds and nanoseconds are both compared, so a timestamp cut to whole seconds would fail.
  EXPECT_EQ(m->modified.time_since_epoch(),
            std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec));
  EXPECT_EQ(m->ctime.time_since_epoch(),
            std::chrono::seconds(st.st_ctim.tv_sec) + std::chrono::nanoseconds(st.st_ctim.tv_nsec));

  ASSERT_TRUE(fs.hard_link(at("f"), at("f2")));
  // Both names share one inode, so the link count rises to 2. `m` was read before the link was
  // made and still holds the old inode number to compare with.
  EXPECT_EQ(fs.metadata(at("f"))->nlink, 2u);
  EXPECT_EQ(fs.metadata(at("f2"))->ino, m->ino);

  ASSERT_TRUE(fs.symlink_dir(dir_, at("dirlink")));
  EXPECT_EQ(fs.read_link(at("dirlink")), dir_);
  EXPECT_TRUE(fs.metadata(at("dirlink"))->is_dir);
  // The expected side is canonicalized as well, since the scratch directory may itself be reached
  // through a link.
  EXPECT_EQ(fs.canonicalize(at("dirlink/good")), stdfs::canonical(at("f")));
  // The path exists but is no link, hence InvalidInput and not NotFound.
  EXPECT_EQ(fs.read_link(at("f")).error().kind(), IoErrorKind::InvalidInput);
}

TEST_F(RealFsTest, PermissionsFollowTheOwnerWriteBit) {
  put(at("f"), "");
  stdfs::create_directory(at("d"));

  struct Case {
    const char* name;
    Permissions asked;
    std::uint32_t host_mode;
    bool readonly;
  };
  // Where flag and mode disagree, the flag decides the owner write bit: 0644 asked as read-only
  // becomes 0444, and 0444 asked as writable becomes 0644. The rows for "f" run in order on one
  // file, so the third also shows that a read-only file can be made writable again.
  const Case cases[] = {
      {"f", {0755, false}, 0755, false},
      {"f", {0644, true}, 0444, true},
      // "writable" with a mode lacking the owner write bit: the flag wins.
      {"f", {0444, false}, 0644, false},
      {"d", {0555, true}, 0555, true},
      {"d", {0700, false}, 0700, false},
  };
  for (const auto& c : cases) {
    // The mode is printed in decimal: 0755 shows up as 493.
    SCOPED_TRACE(::testing::PrintToString(c.asked.mode));
    ASSERT_TRUE(fs.set_permissions(at(c.name), c.asked));
    EXPECT_EQ(host_mode(at(c.name)), c.host_mode);
    auto m = fs.metadata(at(c.name));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->permissions.mode, c.host_mode);
    EXPECT_EQ(m->permissions.readonly, c.readonly);
    EXPECT_EQ(m->dos_attributes.readonly, c.readonly);
  }
  EXPECT_EQ(fs.set_permissions(at("missing"), {}).error().kind(), IoErrorKind::NotFound);
}

TEST_F(RealFsTest, DosAttributeMapping) {
  put(at("f.txt"), "");
  ::chmod(at("f.txt").c_str(), 0644);
  stdfs::create_directory(at("d"));
  stdfs::create_symlink(at("d"), at("l"));

  // A regular file has the archive bit, 0x20, and a directory 0x10. Clearing the write bits
  // further down adds 0x01, which gives 0x21.
  EXPECT_EQ(fs.dos_attributes(at("f.txt"))->to_byte(), 0x20);
  EXPECT_EQ(fs.dos_attributes(at("d"))->to_byte(), 0x10);
  EXPECT_EQ(fs.dos_attributes(at("l"))->to_byte(), 0x10);  // followed
  EXPECT_EQ(fs.symlink_metadata(at("l"))->dos_attributes.to_byte(), 0x00);
  // A pipe counts as a file, but not as a regular one.
  ASSERT_EQ(::mkfifo(at("p").c_str(), 0644), 0);
  // metadata must not open the path: opening a pipe for reading would normally block until a
  // writer came.
  const auto pipe = fs.metadata(at("p"));
  ASSERT_TRUE(pipe);
  EXPECT_TRUE(pipe->is_file);
  EXPECT_EQ(pipe->dos_attributes.to_byte(), 0x00);
  ::chmod(at("f.txt").c_str(), 0444);
  EXPECT_EQ(fs.dos_attributes(at("f.txt"))->to_byte(), 0x21);
  ::chmod(at("f.txt").c_str(), 0644);
}

TEST_F(RealFsTest, SetDosAttributes) {
  put(at("f.txt"), "data");
  ::chmod(at("f.txt").c_str(), 0640);
  stdfs::create_directory(at("d"));

  // The wish is 0x20 + 0x02 + 0x01 = 0x23. The host can show archive and read-only, 0x21, but has
  // no place for hidden. The change is refused as a whole: the read-only part is not left applied,
  // and the mode is still 0640.
  auto refused = fs.set_dos_attributes(at("f.txt"), {.readonly = true, .hidden = true, .archive = true});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), IoErrorKind::Unsupported);
  EXPECT_EQ(refused.error().message(), "host filesystem cannot represent GEMDOS attribute change on " +
                                           at("f.txt").string() + ": wanted 0x23, host reports 0x21");
  EXPECT_EQ(host_mode(at("f.txt")), 0640u);

  struct Case {
    const char* name;
    DosAttributes wanted;
    bool ok;
    std::uint32_t mode_after;
  };
  // Rows run in order, and each starts from the mode the one before it left on that file: 0640
  // goes to 0440 and back. Archive follows from the file type, so it can be neither cleared on a
  // file nor set on a directory. The last row leaves out the directory bit and still succeeds,
  // because that bit is not compared.
  const Case cases[] = {
      {"f.txt", {.archive = true}, true, 0640},                     // exactly current: untouched
      {"f.txt", {.directory = true, .archive = true}, true, 0640},  // directory is not compared
      {"f.txt", {.readonly = true, .archive = true}, true, 0440},
      {"f.txt", {.readonly = false, .archive = true}, true, 0640},
      {"f.txt", {}, false, 0640},  // clearing archive of a file
      {"f.txt", {.system = true, .archive = true}, false, 0640},
      {"f.txt", {.volume_label = true, .archive = true}, false, 0640},
      {"d", {.directory = true, .archive = true}, false, 0755},
      {"d", {.readonly = true}, true, 0555},
  };
  ::chmod(at("d").c_str(), 0755);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + debug_string(c.wanted));
    EXPECT_EQ(fs.set_dos_attributes(at(c.name), c.wanted).has_value(), c.ok);
    // Checked for refused rows too, so a refusal that had already changed the mode would show.
    EXPECT_EQ(host_mode(at(c.name)), c.mode_after);
  }
  EXPECT_EQ(get(at("f.txt")), "data");
  ::chmod(at("d").c_str(), 0755);
  EXPECT_EQ(fs.set_dos_attributes(at("missing"), {}).error().kind(), IoErrorKind::NotFound);
}

TEST_F(RealFsTest, ReadDir) {
  stdfs::create_directory(at("empty"));
  auto none = fs.read_dir(at("empty"));
  ASSERT_TRUE(none);
  // The entries "." and ".." are not reported.
  EXPECT_TRUE(none->empty());

  stdfs::create_directory(at("d"));
  put(at("d/file"), "xy");
  stdfs::create_directory(at("d/sub"));
  // The target does not exist, so the listing can include this entry only by describing the link
  // without following it.
  stdfs::create_symlink(at("nowhere"), at("d/link"));
  // A host name may hold bytes that are not UTF-8. The hex escape ends before "n" because that is
  // no hex digit; a following letter from a to f would become part of it.
  put(at("d/bad\xFFname"), "");
  auto list = fs.read_dir(at("d"));
  ASSERT_TRUE(list);
  // The host lists entries in no fixed order, so names are compared as a set.
  std::set<std::string> names;
  for (const auto& e : *list) {
    names.insert(e.file_name);
    EXPECT_EQ(e.path.parent_path(), at("d"));
    EXPECT_EQ(dir_entry_file_name(e), e.file_name);
    if (e.file_name == "file") {
      EXPECT_TRUE(e.metadata.is_file);
      EXPECT_EQ(e.metadata.len, 2u);
    }
    if (e.file_name == "sub") {
      EXPECT_TRUE(e.metadata.is_dir);
    }
    if (e.file_name == "link") {
      EXPECT_TRUE(e.metadata.is_symlink);
    }
  }
  // The bytes EF BF BD are the UTF-8 form of U+FFFD, the replacement character that stands for the
  // bad byte.
  EXPECT_EQ(names, (std::set<std::string>{"file", "sub", "link", "bad\xEF\xBF\xBDname"}));
  // The raw name is kept in the path even where the text is lossy.
  EXPECT_TRUE(std::any_of(list->begin(), list->end(),
                          [&](const DirEntry& e) { return e.path == at("d/bad\xFFname"); }));

  EXPECT_EQ(fs.read_dir(at("missing")).error().kind(), IoErrorKind::NotFound);
  EXPECT_EQ(fs.read_dir(at("d/file")).error().kind(), IoErrorKind::NotADirectory);
}

TEST_F(RealFsTest, OpenFlags) {
  put(at("f"), "content");
  auto clash = fs.open(at("f"), {.write = true, .create_new = true});
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().kind(), IoErrorKind::AlreadyExists);

  // Truncation needs write access; a read-only open leaves the file intact.
  ASSERT_TRUE(fs.open(at("f"), {.read = true, .truncate = true}));
  EXPECT_EQ(get(at("f")), "content");
  // Append-only never truncates either.
  {
    // The handle lives in its own block so that it is closed before the content is read back.
    auto h = fs.open(at("f"), {.append = true, .truncate = true});
    ASSERT_TRUE(h);
    ASSERT_TRUE((*h)->write_all(bytes("+")));
  }
  EXPECT_EQ(get(at("f")), "content+");

  // Creating needs write or append access. These combinations are turned down before the host is
  // touched, so no file may appear.
  const OpenOptions refused[] = {{.create = true}, {.read = true, .create = true}, {.read = true, .create_new = true}};
  for (const auto& o : refused) {
    SCOPED_TRACE(debug_string(o));
    auto r = fs.open(at("made?"), o);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), IoErrorKind::InvalidInput);
    EXPECT_FALSE(stdfs::exists(at("made?")));
  }

  // create empties a file that exists already, unlike the opens above that kept its content.
  ASSERT_TRUE(fs.create(at("f")));
  EXPECT_EQ(get(at("f")), "");

  auto missing = fs.open_read(at("missing"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().os_code(), ENOENT);

  auto fresh = fs.open(at("new"), {.read = true, .write = true, .create_new = true});
  ASSERT_TRUE(fresh);
  ASSERT_TRUE((*fresh)->write_all(bytes("abcdef")));
  EXPECT_EQ((*fresh)->stream_len(), 6u);
  EXPECT_EQ((*fresh)->stream_position(), 6u);
  ASSERT_TRUE((*fresh)->seek(SeekPosition::start(2)));
  std::array<std::uint8_t, 2> two{};
  ASSERT_TRUE((*fresh)->read_exact(two));
  EXPECT_EQ(two[0], 'c');
  // The seek to 2 and the read of "cd" leave the position at 4, so moving by -3 lands on 1.
  ASSERT_TRUE((*fresh)->seek_relative(-3));
  // One before the end of six bytes is 5. From there -100 would fall before the start, which must
  // be an error and not a clamp to 0.
  EXPECT_EQ((*fresh)->seek(SeekPosition::end(-1)), 5u);
  EXPECT_FALSE((*fresh)->seek(SeekPosition::current(-100)));
  // Growing the file fills the new bytes with zeros: after the rewind ten bytes are read, and the
  // last of them is 0.
  ASSERT_TRUE((*fresh)->set_len(10));
  EXPECT_EQ((*fresh)->metadata()->len, 10u);
  ASSERT_TRUE((*fresh)->rewind());
  std::vector<std::uint8_t> all;
  EXPECT_EQ((*fresh)->read_to_end(all), 10u);
  EXPECT_EQ(all[9], 0);
  EXPECT_TRUE((*fresh)->sync_all());
  EXPECT_TRUE((*fresh)->sync_data());
  EXPECT_TRUE((*fresh)->flush());
  EXPECT_NE((*fresh)->debug_string().find("RealFileHandle { file: "), std::string::npos);

  // Descriptors are not inherited by programs the tool starts.
  auto* real = dynamic_cast<RealFileHandle*>(fresh->get());
  ASSERT_NE(real, nullptr);
  EXPECT_NE(::fcntl(real->fd(), F_GETFD) & FD_CLOEXEC, 0);
}

// Both handles belong to this process, so a lock has to be tied to the open handle and not to the
// process. With per-process record locks the second handle would get its lock and the conflict
// would go unseen.
TEST_F(RealFsTest, LocksConflictBetweenHandlesOfOneProcess) {
  put(at("lock"), "");
  auto a = fs.open_read(at("lock"));
  auto b = fs.open_read(at("lock"));
  ASSERT_TRUE(a && b);
  ASSERT_TRUE((*a)->try_lock());
  // Both attempts are made before the first result is checked; an exclusive lock keeps out shared
  // ones too.
  for (auto r : {(*b)->try_lock(), (*b)->try_lock_shared()}) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), IoErrorKind::WouldBlock);
    EXPECT_EQ(r.error().message(), "would block");
  }
  ASSERT_TRUE((*a)->unlock());
  ASSERT_TRUE((*b)->try_lock_shared());
  ASSERT_TRUE((*a)->try_lock_shared());
  // Shared locks coexist, but `a` cannot move up to an exclusive one while `b` still holds its
  // own.
  EXPECT_FALSE((*a)->try_lock());
}

TEST_F(RealFsTest, IdentityHelpers) {
  put(at("f"), "");
  auto h = real_fs_open(at("f"), kOpenReadOptions);
  ASSERT_TRUE(h);
  // The cast to a reference throws if the handle is of another type, so no null check is needed.
  auto id = open_file_identity(dynamic_cast<const RealFileHandle&>(**h));
  ASSERT_TRUE(id);
  auto m = fs.metadata(at("f"));
  EXPECT_EQ(id->ino, m->ino);
  EXPECT_EQ(id->dev, m->dev);
  EXPECT_TRUE(S_ISREG(id->mode));

  // Device and inode must both match; an inode number off by one is enough to leave the file
  // alone.
  EXPECT_FALSE(remove_if_same_file(at("f"), id->dev, id->ino + 1));
  EXPECT_TRUE(stdfs::exists(at("f")));
  // Replaced by another file of the same name: not ours any more. The open
  // handle keeps the old inode alive, so its number cannot be reused.
  stdfs::remove(at("f"));
  put(at("f"), "other");
  EXPECT_FALSE(remove_if_same_file(at("f"), id->dev, id->ino));
  EXPECT_TRUE(stdfs::exists(at("f")));
  auto now = fs.metadata(at("f"));
  EXPECT_TRUE(remove_if_same_file(at("f"), now->dev, now->ino));
  EXPECT_FALSE(stdfs::exists(at("f")));

  stdfs::create_directory(at("d"));
  auto dm = fs.metadata(at("d"));
  // The identity matches here, but a directory is still not removed.
  EXPECT_FALSE(remove_if_same_file(at("d"), dm->dev, dm->ino));
  EXPECT_TRUE(stdfs::exists(at("d")));
  // A link is judged as itself: the file behind it stays.
  put(at("target"), "");
  stdfs::create_symlink(at("target"), at("link"));
  // metadata follows links, so this is the target's identity. The link has an inode of its own and
  // does not match, so neither of the two is removed.
  auto tm = fs.metadata(at("target"));
  EXPECT_FALSE(remove_if_same_file(at("link"), tm->dev, tm->ino));
  EXPECT_TRUE(stdfs::exists(at("target")));
  EXPECT_FALSE(remove_if_same_file(at("missing"), 0, 0));
}

TEST_F(RealFsTest, TempDirFollowsTmpdir) {
  const char* old = std::getenv("TMPDIR");
  // Copied into a string because the setenv calls below may invalidate the pointer that getenv
  // returned.
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("TMPDIR", dir_.c_str(), 1);
  // The checks up to the restore use EXPECT, not ASSERT: an early return would leave the changed
  // variable in place for later tests in this process.
  EXPECT_EQ(fs.temp_dir(), dir_);
  ::setenv("TMPDIR", "", 1);
  // An empty TMPDIR counts as unset and falls back to /tmp, instead of giving an empty path.
  EXPECT_EQ(fs.temp_dir(), stdfs::path("/tmp"));
  if (saved) {
    ::setenv("TMPDIR", saved->c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

}  // namespace
}  // namespace vq::fs
