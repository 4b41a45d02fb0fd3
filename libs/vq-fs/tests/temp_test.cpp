#include "vq/fs/temp.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <set>

#include "fs_test_support.hpp"
#include "host_ops.hpp"
#include "vq/fs/real_fs.hpp"

namespace vq::fs {
namespace {

namespace stdfs = std::filesystem;

// prefix, six characters of [0-9A-Za-z], suffix
bool is_temp_name(const std::string& name, std::string_view prefix, std::string_view suffix) {
  if (name.size() != prefix.size() + 6 + suffix.size()) return false;
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
  for (std::size_t i = prefix.size(); i < prefix.size() + 6; ++i) {
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

class TempTest : public testing::ScratchDir {
 protected:
  RealFs fs;

  TempOptions in_scratch(std::string prefix = "vq-fs-", std::string suffix = "") const {
    return TempOptions{std::move(prefix), std::move(suffix), dir_};
  }
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(stdfs::directory_iterator(dir_), stdfs::directory_iterator()));
  }
};

TEST_F(TempTest, SeparatorsInNameHintsAreRefusedFirst) {
  EXPECT_EQ(default_temp_options().prefix, "vq-fs-");
  EXPECT_TRUE(default_temp_options().suffix.empty());
  EXPECT_FALSE(default_temp_options().parent);

  struct Case {
    const char* prefix;
    const char* suffix;
    const char* named;
  };
  const Case cases[] = {
      {"a\\b", "", "a\\b"},
      {"../x", "", "../x"},
      {"ok", ".tmp/..", ".tmp/.."},
      {"ok", "\\", "\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    auto opts = in_scratch(c.prefix, c.suffix);
    const std::string text = std::string("temp name hint '") + c.named + "' contains a path separator";
    auto checked = check_temp_options(opts);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().message(), text);
    auto f = fs.create_temp_file(opts);
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().kind(), IoErrorKind::InvalidInput);
    EXPECT_EQ(f.error().message(), text);
    EXPECT_FALSE(fs.create_temp_dir(opts));
  }
  EXPECT_EQ(entries(), 0u);
}

TEST_F(TempTest, HostEntriesAreNamedAndGuarded) {
  stdfs::path file_path;
  {
    auto g = fs.create_temp_file(in_scratch("pre-", ".TMP"));
    ASSERT_TRUE(g);
    file_path = g->path();
    EXPECT_EQ(file_path.parent_path(), dir_);
    EXPECT_TRUE(is_temp_name(file_path.filename().string(), "pre-", ".TMP")) << file_path;
    struct stat st {};
    ASSERT_EQ(::lstat(file_path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    ASSERT_TRUE(g->location());
    EXPECT_EQ(debug_string(*g->location()), "HostPath(\"" + file_path.string() + "\")");
  }
  EXPECT_FALSE(stdfs::exists(file_path));

  stdfs::path dir_path;
  {
    auto g = fs.create_temp_dir(in_scratch());
    ASSERT_TRUE(g);
    dir_path = g->path();
    struct stat st {};
    ASSERT_EQ(::lstat(dir_path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    stdfs::create_directories(dir_path / "a/b");
    put(dir_path / "a/b/f", "x");
    EXPECT_EQ(debug_string(*g->location()), "HostDir(\"" + dir_path.string() + "\")");
  }
  EXPECT_FALSE(stdfs::exists(dir_path));
}

TEST_F(TempTest, DefaultFolderIsTheTempDir) {
  auto g = fs.create_temp_file(default_temp_options());
  ASSERT_TRUE(g);
  EXPECT_EQ(g->path().parent_path(), fs.temp_dir());
  EXPECT_TRUE(is_temp_name(g->path().filename().string(), "vq-fs-", "")) << g->path();
}

TEST_F(TempTest, KeepAndClose) {
  auto g = fs.create_temp_file(in_scratch());
  ASSERT_TRUE(g);
  auto kept = g->keep();
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, g->path());
  EXPECT_FALSE(g->armed());
  auto again = g->keep();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), IoErrorKind::InvalidInput);
  EXPECT_EQ(again.error().message(), "temp file guard is already disarmed");
  EXPECT_TRUE(g->close());  // disarmed: nothing to do
  EXPECT_TRUE(stdfs::exists(*kept));

  auto d = fs.create_temp_dir(in_scratch());
  ASSERT_TRUE(d);
  put(d->path() / "inner", "");
  ASSERT_TRUE(d->close());
  EXPECT_FALSE(stdfs::exists(d->path()));
  EXPECT_EQ(d->keep().error().message(), "temp directory guard is already disarmed");
  EXPECT_EQ(d->persist(at("x")).error().message(), "temp directory guard is already disarmed");

  // Closing reports a removal that fails, a missing entry included.
  auto gone = fs.create_temp_file(in_scratch());
  ASSERT_TRUE(gone);
  stdfs::remove(gone->path());
  auto closed = gone->close();
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().kind(), IoErrorKind::NotFound);
}

TEST_F(TempTest, MovedGuardOwnsTheEntry) {
  auto g = fs.create_temp_file(in_scratch());
  ASSERT_TRUE(g);
  const stdfs::path p = g->path();
  TempFileGuard moved = std::move(*g);
  EXPECT_TRUE(moved.armed());
  { TempFileGuard sink = std::move(moved); }
  EXPECT_FALSE(stdfs::exists(p));
}

TEST_F(TempTest, PersistReplacesAnExistingFile) {
  put(at("final.s"), "old");
  auto g = fs.create_temp_file(in_scratch());
  ASSERT_TRUE(g);
  put(g->path(), "new");
  auto dest = g->persist(at("final.s"));
  ASSERT_TRUE(dest);
  EXPECT_EQ(*dest, at("final.s"));
  EXPECT_EQ(get(at("final.s")), "new");
  EXPECT_FALSE(stdfs::exists(g->path()));
  EXPECT_FALSE(g->armed());

  auto d = fs.create_temp_dir(in_scratch());
  ASSERT_TRUE(d);
  put(d->path() / "f", "1");
  ASSERT_TRUE(d->persist(at("outdir")));
  EXPECT_EQ(get(at("outdir/f")), "1");
}

TEST_F(TempTest, PersistOfTheWrongKindDisarmsAndCleansUp) {
  auto file = fs.create_temp_file(in_scratch());
  ASSERT_TRUE(file);
  const stdfs::path p = file->path();
  // A directory guard that was handed a file location.
  TempDirGuard wrong(p, HostTempPath{p});
  (void)file->keep();
  auto r = wrong.persist(at("dest"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), IoErrorKind::InvalidInput);
  EXPECT_EQ(r.error().message(), "HostPath(\"" + p.string() + "\") does not own a temp directory");
  EXPECT_FALSE(wrong.armed());
  EXPECT_FALSE(stdfs::exists(p));
  EXPECT_FALSE(stdfs::exists(at("dest")));

  auto dir = fs.create_temp_dir(in_scratch());
  ASSERT_TRUE(dir);
  TempFileGuard wrong_file(dir->path(), HostTempDir{dir->path()});
  (void)dir->keep();
  EXPECT_EQ(wrong_file.persist(at("dest")).error().message(),
            "HostDir(\"" + dir->path().string() + "\") does not own a temp file");
}

TEST_F(TempTest, FailedPersist) {
  // The move fails and the clean-up finds nothing: the move error alone.
  {
    auto g = fs.create_temp_file(in_scratch());
    ASSERT_TRUE(g);
    stdfs::remove(g->path());
    auto r = g->persist(at("missing-dir/dest"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), IoErrorKind::NotFound);
    EXPECT_EQ(r.error().message(), IoError::from_os(ENOENT).message());
  }
  // The move fails and the entry is removed.
  {
    auto g = fs.create_temp_file(in_scratch());
    ASSERT_TRUE(g);
    auto r = g->persist(at("missing-dir/dest"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().os_code(), ENOENT);
    EXPECT_FALSE(stdfs::exists(g->path()));
  }
  // Both fail: a directory now sits where the temporary file was, which
  // the file removal cannot take away.
  {
    auto g = fs.create_temp_file(in_scratch());
    ASSERT_TRUE(g);
    stdfs::remove(g->path());
    stdfs::create_directory(g->path());
    const stdfs::path dest = at("missing-dir/dest");
    auto r = g->persist(dest);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), IoErrorKind::NotFound);
    EXPECT_EQ(r.error().message(), "cannot move temp artefact " + g->path().string() + " to " + dest.string() +
                                       ": " + IoError::from_os(ENOENT).message() +
                                       "; it could not be cleaned up either, so it is still there: " +
                                       IoError::from_os(EISDIR).message());
    EXPECT_TRUE(stdfs::is_directory(g->path()));
    EXPECT_FALSE(g->armed());
  }
}

TEST_F(TempTest, NameCollisions) {
  // Every name taken: all 65,536 attempts collide.
  put(at("t-AAAAAA"), "");
  std::size_t calls = 0;
  auto same = [&] {
    ++calls;
    return std::string("AAAAAA");
  };
  auto r = detail::create_host_temp_entry(in_scratch("t-"), dir_, TempKind::File, same);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), IoErrorKind::AlreadyExists);
  EXPECT_EQ(r.error().message(), "too many temporary files exist");
  EXPECT_EQ(calls, detail::kTempNameAttempts);
  EXPECT_EQ(get(at("t-AAAAAA")), "");

  // A taken name is skipped; a link there is never followed.
  stdfs::create_symlink(at("victim"), at("t-BBBBBB"));
  std::vector<std::string> names = {"BBBBBB", "CCCCCC"};
  auto next = [&] {
    auto n = names.front();
    names.erase(names.begin());
    return n;
  };
  auto made = detail::create_host_temp_entry(in_scratch("t-"), dir_, TempKind::File, next);
  ASSERT_TRUE(made);
  EXPECT_EQ(*made, at("t-CCCCCC"));
  EXPECT_FALSE(stdfs::exists(at("victim")));

  // Other host failures end the search at once.
  calls = 0;
  auto missing = detail::create_host_temp_entry(in_scratch(), at("no-such-dir"), TempKind::Dir, same);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), IoErrorKind::NotFound);
  EXPECT_EQ(calls, 1u);
}

TEST(TempNames, RandomPartUsesTheWholeAlphabet) {
  std::set<char> seen;
  for (int i = 0; i < 400; ++i) {
    std::string part = detail::random_temp_name_part();
    ASSERT_EQ(part.size(), 6u);
    for (char c : part) {
      ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << part;
      seen.insert(c);
    }
  }
  // 2,400 draws from 62 characters miss one with negligible probability.
  EXPECT_EQ(seen.size(), 62u);
}

}  // namespace
}  // namespace vq::fs

namespace vq::fs {
namespace {

// Stands in for an in-memory file system: records the calls a guard makes
// and answers them as scripted; everything else is unsupported.
class RecordingFs final : public FileSystem {
 public:
  mutable std::vector<std::string> calls;
  std::optional<IoError> rename_error;
  std::optional<IoError> remove_error;

  void fmt(std::string& sink) const override { sink += "RecordingFs"; }
  bool is_host() const override { return false; }
  IoResult<std::vector<std::uint8_t>> read(const stdfs::path&) const override { return no(); }
  IoResult<std::string> read_to_string(const stdfs::path&) const override { return no(); }
  IoResult<void> write(const stdfs::path&, std::span<const std::uint8_t>) const override { return no(); }
  IoResult<std::uint64_t> copy(const stdfs::path&, const stdfs::path&) const override { return no(); }
  IoResult<void> rename(const stdfs::path& from, const stdfs::path& to) const override {
    calls.push_back("rename " + from.string() + " " + to.string());
    if (rename_error) return std::unexpected(*rename_error);
    return {};
  }
  IoResult<void> remove_file(const stdfs::path& p) const override { return removal("remove_file " + p.string()); }
  IoResult<void> remove_dir(const stdfs::path&) const override { return no(); }
  IoResult<void> remove_dir_all(const stdfs::path& p) const override { return removal("remove_dir_all " + p.string()); }
  IoResult<void> create_dir(const stdfs::path&) const override { return no(); }
  IoResult<void> create_dir_all(const stdfs::path&) const override { return no(); }
  bool exists(const stdfs::path&) const override { return false; }
  IoResult<Metadata> metadata(const stdfs::path&) const override { return no(); }
  IoResult<Metadata> symlink_metadata(const stdfs::path&) const override { return no(); }
  IoResult<void> set_permissions(const stdfs::path&, const Permissions&) const override { return no(); }
  IoResult<std::vector<DirEntry>> read_dir(const stdfs::path&) const override { return no(); }
  IoResult<stdfs::path> canonicalize(const stdfs::path&) const override { return no(); }
  IoResult<DosAttributes> dos_attributes(const stdfs::path&) const override { return no(); }
  IoResult<void> set_dos_attributes(const stdfs::path&, const DosAttributes&) const override { return no(); }
  IoResult<void> symlink_file(const stdfs::path&, const stdfs::path&) const override { return no(); }
  IoResult<void> symlink_dir(const stdfs::path&, const stdfs::path&) const override { return no(); }
  IoResult<stdfs::path> read_link(const stdfs::path&) const override { return no(); }
  IoResult<void> hard_link(const stdfs::path&, const stdfs::path&) const override { return no(); }
  IoResult<FileHandlePtr> open(const stdfs::path&, const OpenOptions&) const override { return no(); }
  IoResult<FileHandlePtr> create(const stdfs::path&) const override { return no(); }
  IoResult<FileHandlePtr> open_read(const stdfs::path&) const override { return no(); }
  stdfs::path temp_dir() const override { return "/tmp"; }
  IoResult<TempFileGuard> create_temp_file(const TempOptions&) const override { return no(); }
  IoResult<TempDirGuard> create_temp_dir(const TempOptions&) const override { return no(); }

 private:
  static std::unexpected<IoError> no() { return std::unexpected(IoError::from_kind(IoErrorKind::Unsupported)); }
  IoResult<void> removal(std::string call) const {
    calls.push_back(std::move(call));
    if (remove_error) return std::unexpected(*remove_error);
    return {};
  }
};

TEST(MemTempGuards, OperationsGoThroughTheirFileSystem) {
  auto fs = std::make_shared<RecordingFs>();
  {
    TempFileGuard g("/tmp/vq-fs-0", MemTempEntry{fs, "/tmp/vq-fs-0", TempKind::File});
    EXPECT_EQ(debug_string(*g.location()), "Mem { fs: RecordingFs, path: \"/tmp/vq-fs-0\", kind: File }");
    EXPECT_EQ(g.keep(), stdfs::path("/tmp/vq-fs-0"));
  }
  {
    TempDirGuard g("/tmp/vq-fs-1", MemTempEntry{fs, "/tmp/vq-fs-1", TempKind::Dir});
    EXPECT_TRUE(g.close());
  }
  { TempFileGuard g("/tmp/vq-fs-2", MemTempEntry{fs, "/tmp/vq-fs-2", TempKind::File}); }
  {
    TempFileGuard g("/tmp/vq-fs-3", MemTempEntry{fs, "/tmp/vq-fs-3", TempKind::File});
    EXPECT_EQ(g.persist("/out"), stdfs::path("/out"));
  }
  {
    // The wrong kind leaves an in-memory entry where it is.
    TempDirGuard g("/tmp/vq-fs-4", MemTempEntry{fs, "/tmp/vq-fs-4", TempKind::File});
    auto r = g.persist("/out");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(),
              "Mem { fs: RecordingFs, path: \"/tmp/vq-fs-4\", kind: File } does not own a temp directory");
    EXPECT_FALSE(g.armed());
  }
  EXPECT_EQ(fs->calls, (std::vector<std::string>{"remove_dir_all /tmp/vq-fs-1", "remove_file /tmp/vq-fs-2",
                                                 "rename /tmp/vq-fs-3 /out"}));
}

TEST(MemTempGuards, FailedMoveAndCleanUp) {
  struct Case {
    const char* name;
    std::optional<IoError> remove_error;
    std::string message;
  };
  const IoError move_error = IoError::with_message(IoErrorKind::StorageFull, "Disk full");
  const Case cases[] = {
      {"cleaned up", std::nullopt, "Disk full"},
      {"already gone", IoError::with_message(IoErrorKind::NotFound, "File not found"), "Disk full"},
      {"stuck", IoError::with_message(IoErrorKind::PermissionDenied, "Locked"),
       "cannot move temp artefact /tmp/t to /dst: Disk full; it could not be cleaned up either, so it is still "
       "there: Locked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto fs = std::make_shared<RecordingFs>();
    fs->rename_error = move_error;
    fs->remove_error = c.remove_error;
    TempFileGuard g("/tmp/t", MemTempEntry{fs, "/tmp/t", TempKind::File});
    auto r = g.persist("/dst");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), IoErrorKind::StorageFull);
    EXPECT_EQ(r.error().message(), c.message);
    EXPECT_EQ(fs->calls, (std::vector<std::string>{"rename /tmp/t /dst", "remove_file /tmp/t"}));
  }
}

}  // namespace
}  // namespace vq::fs
