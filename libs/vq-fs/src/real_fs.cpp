/*
 * Carries out file system operations directly through Linux host calls and turns their errno
 * values into IoError results. Caller paths pass a NUL check before they reach the host, and
 * descriptors sit in small owning types so that early returns close them. Recursive removal works
 * relative to open directories instead of repeating full paths. Opened files are handed out as
 * RealFileHandle objects, which own their descriptor until destroyed. Temporary entries are made
 * under random names and returned inside guards.
 */
#include "vq/fs/real_fs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <limits>
#include <random>

#include "host_ops.hpp"
#include "vq/base/text.hpp"

namespace vq::fs {

namespace {

namespace stdfs = std::filesystem;

std::unexpected<IoError> os_failure(int code) { return std::unexpected(IoError::from_os(code)); }
// Reads errno at the moment of the call, so it must come straight after the failing host call. In
// a return statement the error is built before local destructors run, so a close() there cannot
// change the reported code.
std::unexpected<IoError> last_os_failure() { return os_failure(errno); }

std::string path_text(const stdfs::path& p) { return utf8_lossy(p.native()); }

// The host API ends a path at its first NUL; such a path would silently name
// another entry, so it is refused before any host call.
IoResult<const char*> host_path(const stdfs::path& p) {
  if (p.native().find('\0') != std::string::npos) {
    return std::unexpected(
        IoError::with_message(IoErrorKind::InvalidInput, "file name contained an unexpected NUL byte"));
  }
  // The pointer borrows the path's own storage, so the path must outlive every use of it.
  return p.c_str();
}

// Sole owner of a descriptor, with -1 meaning empty. It can be move-constructed but not copied or
// assigned, so two objects never close the same number.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Gives up ownership without closing; whoever receives the number must close it.
  int release() { return std::exchange(fd_, -1); }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Repeats an open that a signal interrupted. On any other failure it returns -1 with errno still
// set for last_os_failure.
int open_retrying(const char* path, int flags, mode_t mode = 0) {
  for (;;) {
    int fd = ::open(path, flags, mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

// ---- metadata translation ---------------------------------------------------

TimePoint to_time_point(std::int64_t sec, std::uint32_t nsec) {
  using namespace std::chrono;
  // Nanosecond time points span about +-292 years; a stamp beyond that
  // (hostile or corrupt media) is clamped rather than overflowing.
  constexpr std::int64_t kLimit = 9'000'000'000;
  // 9,000,000,000 seconds is about 285 years, or 9.0e18 nanoseconds. That stays below the signed
  // 64-bit limit of about 9.22e18 even after the fraction is added.
  sec = std::clamp(sec, -kLimit, kLimit);
  // Keeps the fraction below one second, so it cannot push the sum past the limit chosen above.
  nsec = std::min<std::uint32_t>(nsec, 999'999'999);
  return TimePoint(duration_cast<system_clock::duration>(seconds(sec) + nanoseconds(nsec)));
}

TimePoint to_time_point(const struct statx_timestamp& t) { return to_time_point(t.tv_sec, t.tv_nsec); }

// Both the statx and the fstatat route fill this one form, so metadata_of needs no second version.
struct HostStat {
  struct statx x {};
};

// statx where the kernel has it (birth time), fstatat otherwise.
int host_statx(int dirfd, const char* path, int flags, HostStat& out) {
  // The mask is only a request. What the kernel really filled in comes back in stx_mask, which
  // metadata_of consults for the optional fields.
  const unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
  if (::statx(dirfd, path, flags, mask, &out.x) == 0) return 0;
  // Only a missing system call leads to the fallback. Other codes, such as ENOENT, are real
  // answers about the path and go back to the caller.
  if (errno != ENOSYS) return -1;
  struct stat st {};
  if (::fstatat(dirfd, path, &st, flags) != 0) return -1;
  out.x = {};
  // Leaving STATX_BTIME out of the mask tells metadata_of that no birth time is known.
  out.x.stx_mask = STATX_BASIC_STATS;
  out.x.stx_mode = static_cast<std::uint16_t>(st.st_mode);
  out.x.stx_nlink = static_cast<std::uint32_t>(st.st_nlink);
  out.x.stx_ino = st.st_ino;
  out.x.stx_size = static_cast<std::uint64_t>(st.st_size);
  out.x.stx_dev_major = major(st.st_dev);
  out.x.stx_dev_minor = minor(st.st_dev);
  out.x.stx_atime = {st.st_atim.tv_sec, static_cast<std::uint32_t>(st.st_atim.tv_nsec), 0};
  out.x.stx_mtime = {st.st_mtim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec), 0};
  out.x.stx_ctime = {st.st_ctim.tv_sec, static_cast<std::uint32_t>(st.st_ctim.tv_nsec), 0};
  return 0;
}

// Only the owner's write bit counts. Mode 0464 is read-only by this rule although the group may
// write, because 0464 & 0200 is 0.
bool owner_can_write(std::uint32_t mode) { return (mode & S_IWUSR) != 0; }

// The mode word decides three attributes only; the others keep their default values.
// set_dos_attributes relies on this to tell which changes the host can store.
DosAttributes dos_attributes_of_mode(std::uint32_t mode) {
  DosAttributes a;
  a.readonly = !owner_can_write(mode);
  a.directory = S_ISDIR(mode);
  // Only a regular file: devices, pipes and sockets are no archive members.
  a.archive = S_ISREG(mode);
  return a;
}

Metadata metadata_of(const HostStat& s) {
  const auto& x = s.x;
  Metadata m;
  const std::uint32_t mode = x.stx_mode;
  // Keeps the permission, setuid, setgid and sticky bits and drops the file type, which is
  // reported through the is_* flags below.
  m.permissions.mode = mode & 07777;
  m.permissions.readonly = !owner_can_write(mode);
  m.len = x.stx_size;
  m.modified = to_time_point(x.stx_mtime);
  m.accessed = to_time_point(x.stx_atime);
  // Fields the host did not supply get neutral values: a default time point here and for ctime,
  // one link, and inode 0.
  m.created = (x.stx_mask & STATX_BTIME) != 0 ? to_time_point(x.stx_btime) : TimePoint{};
  m.nlink = (x.stx_mask & STATX_NLINK) != 0 ? x.stx_nlink : 1;
  m.dev = makedev(x.stx_dev_major, x.stx_dev_minor);
  m.ino = (x.stx_mask & STATX_INO) != 0 ? x.stx_ino : 0;
  m.ctime = (x.stx_mask & STATX_CTIME) != 0 ? to_time_point(x.stx_ctime) : TimePoint{};
  m.dos_attributes = dos_attributes_of_mode(mode);
  m.is_symlink = S_ISLNK(mode);
  m.is_dir = S_ISDIR(mode);
  // Devices, pipes and sockets count as files: exactly one kind is set.
  m.is_file = !m.is_symlink && !m.is_dir;
  return m;
}

// With `follow` false a link is described itself, so a dangling link still succeeds; with `follow`
// true it fails with ENOENT.
IoResult<Metadata> stat_path(const stdfs::path& path, bool follow) {
  auto p = host_path(path);
  if (!p) return std::unexpected(p.error());
  HostStat s;
  if (host_statx(AT_FDCWD, *p, follow ? 0 : AT_SYMLINK_NOFOLLOW, s) != 0) return last_os_failure();
  return metadata_of(s);
}

IoResult<void> chmod_path(const char* path, std::uint32_t mode) {
  if (::chmod(path, static_cast<mode_t>(mode & 07777)) != 0) return last_os_failure();
  return {};
}

// The permission word with the read-only flag applied: read-only clears
// every write bit, writable grants the owner write bit.
std::uint32_t mode_with_readonly(std::uint32_t mode, bool readonly) {
  mode &= 07777;
  // Going read-only and back does not restore the group and other bits: 0666 becomes 0444, and
  // making that writable gives 0644.
  return readonly ? (mode & ~std::uint32_t{0222}) : (mode | S_IWUSR);
}

// ---- whole-file helpers --------------------------------------------------------

IoResult<void> write_all_fd(int fd, std::span<const std::uint8_t> bytes) {
  // The host may accept only part of a buffer, so the span shrinks by the count written until
  // nothing is left. An empty span succeeds without a host call.
  while (!bytes.empty()) {
    // The result is a signed count, so a single request must not exceed what ssize_t can express.
    const std::size_t chunk = std::min<std::size_t>(bytes.size(), SSIZE_MAX);
    ssize_t n = ::write(fd, bytes.data(), chunk);
    if (n < 0) {
      // An interrupted write that reports EINTR has transferred nothing, so repeating the same
      // span duplicates no bytes.
      if (errno == EINTR) continue;
      return last_os_failure();
    }
    // Without this exit a descriptor that keeps accepting zero bytes would make the loop run
    // forever.
    if (n == 0) return std::unexpected(IoError::with_message(IoErrorKind::WriteZero, "failed to write whole buffer"));
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

// The size the host reports is only a hint (procfs reports 0, a growing file
// more); the reservation it causes is capped.
constexpr std::uint64_t kMaxReadReserve = std::uint64_t{64} << 20;

IoResult<std::vector<std::uint8_t>> read_all_fd(int fd) {
  std::vector<std::uint8_t> buf;
  struct stat st {};
  std::size_t hint = 0;
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    hint = static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), kMaxReadReserve));
  }
  // One byte beyond the hint so that a file of exactly that size ends with
  // a single zero-length read.
  buf.resize(hint + 1);
  std::size_t used = 0;
  for (;;) {
    // With a hint of 0 the buffer starts at 1 byte, then grows to 8192, 16384 and so on. Doubling
    // keeps the number of copies low for files whose size was not known.
    if (used == buf.size()) buf.resize(std::max<std::size_t>(buf.size() * 2, 8192));
    const std::size_t room = std::min<std::size_t>(buf.size() - used, SSIZE_MAX);
    ssize_t n = ::read(fd, buf.data() + used, room);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_os_failure();
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  // Cuts off the zero-filled tail that the resizing added, leaving only bytes that were read.
  buf.resize(used);
  return buf;
}

// ---- splitting a path into its folder and final name ---------------------------

struct ParentAndName {
  stdfs::path parent;  // "." for a bare name
  std::string name;
};

// Splits "a/b/" into "a" and "b", "/b" into "/" and "b", and plain "b" into "." and "b". The name
// can then be used relative to the opened parent.
IoResult<ParentAndName> split_parent(const stdfs::path& path) {
  std::string text = path.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  stdfs::path trimmed(text);
  std::string name = trimmed.filename().native();
  // The root, "." and ".." have no name that can be removed from a parent folder, so they are
  // refused with EINVAL.
  if (name.empty() || name == "." || name == ".." || name == "/") return os_failure(EINVAL);
  stdfs::path parent = trimmed.parent_path();
  if (parent.empty()) parent = ".";
  return ParentAndName{std::move(parent), std::move(name)};
}

// Resolves the parent path once. Later calls relative to this descriptor keep meaning the same
// directory even if its path is renamed meanwhile.
IoResult<Fd> open_dir_of(const stdfs::path& parent) {
  auto p = host_path(parent);
  if (!p) return std::unexpected(p.error());
  Fd fd(open_retrying(*p, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return last_os_failure();
  return fd;
}

// ---- fd-relative tree removal ------------------------------------------------------

// Open directory streams of the walk; closed on every way out.
class DirStack {
 public:
  DirStack() = default;
  DirStack(const DirStack&) = delete;
  DirStack& operator=(const DirStack&) = delete;
  ~DirStack() {
    for (auto& f : frames_) ::closedir(f.dir);
  }
  struct Frame {
    DIR* dir;
    std::string name;  // name in the parent frame's directory
  };
  bool empty() const { return frames_.empty(); }
  Frame& top() { return frames_.back(); }
  void push(DIR* dir, std::string name) { frames_.push_back({dir, std::move(name)}); }
  // Closes the innermost directory and returns its name, which the caller needs to remove the
  // emptied directory from the one above it. The stack must not be empty.
  std::string pop() {
    Frame f = std::move(frames_.back());
    frames_.pop_back();
    ::closedir(f.dir);
    return std::move(f.name);
  }

 private:
  std::vector<Frame> frames_;
};

// Opens `name` under `dirfd` as a directory without following a link there;
// a null result with errno ENOTDIR or ELOOP means "not a directory".
DIR* open_subdir_nofollow(int dirfd, const char* name) {
  int fd;
  do {
    fd = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  // On success the stream owns the descriptor and closedir() closes it. On failure it is still
  // ours to close, and errno is saved because close() may overwrite it.
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    int saved = errno;
    ::close(fd);
    errno = saved;
  }
  return d;
}

// Every step names entries relative to an open directory that was itself
// opened with O_NOFOLLOW, so swapping a directory for a link during the walk
// can never lead the removal outside the tree. The walk keeps its own stack,
// so depth is limited by open descriptors, not by the call stack.
IoResult<void> remove_tree_at(int parent_fd, const std::string& root_name) {
  DirStack stack;
  DIR* root = open_subdir_nofollow(parent_fd, root_name.c_str());
  if (root == nullptr) {
    if (errno == ENOTDIR || errno == ELOOP) {
      // Replaced by something else since the caller looked: remove that entry itself.
      if (::unlinkat(parent_fd, root_name.c_str(), 0) != 0) return last_os_failure();
      return {};
    }
    return last_os_failure();
  }
  stack.push(root, root_name);
  while (!stack.empty()) {
    DIR* dir = stack.top().dir;
    // readdir() returns null both at the end and on an error. Only errno tells them apart, and it
    // is left untouched at the end, so it has to be cleared first.
    errno = 0;
    struct dirent* e = ::readdir(dir);
    if (e == nullptr) {
      if (errno != 0) return last_os_failure();
      // The stream is at its end, so the directory's entries have been dealt with and it can go.
      // The pop must come first: the new top is then the parent to remove it from, or `parent_fd`
      // once the root itself has been popped.
      std::string name = stack.pop();
      int pfd = stack.empty() ? parent_fd : ::dirfd(stack.top().dir);
      if (::unlinkat(pfd, name.c_str(), AT_REMOVEDIR) != 0) {
        // A concurrent remover got there first: only the root must exist.
        if (!(errno == ENOENT && !stack.empty())) return last_os_failure();
      }
      continue;
    }
    std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    const int dfd = ::dirfd(dir);
    // Some file systems report DT_UNKNOWN for their entries. Trying to open such an entry as a
    // directory settles what it is.
    if (e->d_type == DT_DIR || e->d_type == DT_UNKNOWN) {
      DIR* child = open_subdir_nofollow(dfd, e->d_name);
      if (child != nullptr) {
        // The name is copied because the dirent belongs to the parent's stream, whose next
        // readdir() may overwrite it. The child is then read to its end before the parent
        // continues.
        stack.push(child, std::string(name));
        continue;
      }
      // An entry that vanished since it was listed counts as removed, here and at the unlink
      // below.
      if (errno == ENOENT) continue;
      // ENOTDIR and ELOOP mean a plain entry or a link, which falls through to the unlink. Other
      // codes, such as EACCES, end the walk with the tree partly removed.
      if (errno != ENOTDIR && errno != ELOOP) return last_os_failure();
    }
    if (::unlinkat(dfd, e->d_name, 0) != 0 && errno != ENOENT) return last_os_failure();
  }
  return {};
}

// ---- random temporary names --------------------------------------------------------

constexpr std::string_view kNameAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Fills the span completely or returns false. getrandom() may deliver fewer bytes than asked, so
// the loop continues with the remainder.
bool fill_random(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    ssize_t n = ::getrandom(out.data(), out.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out = out.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

// ---- host operations shared with the temporary-entry guards --------------------

namespace detail {

// unlink() works on the name itself: a link is removed without touching its target, and a
// directory is refused.
IoResult<void> host_remove_file(const stdfs::path& path) {
  auto p = host_path(path);
  if (!p) return std::unexpected(p.error());
  if (::unlink(*p) != 0) return last_os_failure();
  return {};
}

// Removes a directory with its content. Other kinds of entry fail with ENOTDIR, apart from a link,
// which is simply unlinked.
IoResult<void> host_remove_dir_all(const stdfs::path& path) {
  auto p = host_path(path);
  if (!p) return std::unexpected(p.error());
  struct stat st {};
  if (::lstat(*p, &st) != 0) return last_os_failure();
  // A link named by the caller goes as a link; its target is not touched.
  if (S_ISLNK(st.st_mode)) return host_remove_file(path);
  if (!S_ISDIR(st.st_mode)) return os_failure(ENOTDIR);
  auto split = split_parent(path);
  if (!split) return std::unexpected(split.error());
  auto parent = open_dir_of(split->parent);
  if (!parent) return std::unexpected(parent.error());
  return remove_tree_at(parent->get(), split->name);
}

// An existing file at `to` is replaced in one step, so other processes see either the old entry or
// the new one. Moving across file systems fails with EXDEV; nothing is copied instead.
IoResult<void> host_rename(const stdfs::path& from, const stdfs::path& to) {
  auto f = host_path(from);
  if (!f) return std::unexpected(f.error());
  auto t = host_path(to);
  if (!t) return std::unexpected(t.error());
  if (::rename(*f, *t) != 0) return last_os_failure();
  return {};
}

std::string random_temp_name_part() {
  constexpr std::size_t kLen = 6;
  // Rejection sampling keeps the 62 characters equally likely.
  constexpr unsigned kAccept = 256 - 256 % kNameAlphabet.size();
  std::string out;
  out.reserve(kLen);
  std::array<std::uint8_t, 32> pool{};
  while (out.size() < kLen) {
    if (!fill_random(pool)) {
      // Refills the whole pool, so it does not matter how much of it getrandom() had filled before
      // failing.
      std::random_device rd;
      for (auto& b : pool) b = static_cast<std::uint8_t>(rd());
    }
    for (std::uint8_t b : pool) {
      // 256 % 62 is 8, so bytes from 248 up are dropped. The 248 values left map to each of the 62
      // characters exactly four times; without the check the first eight would come up more often.
      if (b >= kAccept) continue;
      out.push_back(kNameAlphabet[b % kNameAlphabet.size()]);
      if (out.size() == kLen) break;
    }
  }
  return out;
}

// Tries names from `names` until one is free, at most kTempNameAttempts times. Only a taken name
// leads to another attempt; any other failure is returned at once. `opened` is written only for a
// file that was created, so a caller should preset it.
IoResult<stdfs::path> create_host_temp_entry(const TempOptions& options, const stdfs::path& folder, TempKind kind,
                                             const TempNameSource& names, int* opened) {
  if (auto ok = check_temp_options(options); !ok) return std::unexpected(ok.error());
  for (unsigned attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    stdfs::path candidate = folder / (options.prefix + names() + options.suffix);
    auto p = host_path(candidate);
    if (!p) return std::unexpected(p.error());
    if (kind == TempKind::File) {
      // O_EXCL makes the existence check and the creation one step, so an entry that is already
      // there, even a dangling link, is never opened. Mode 0600 keeps the file to its owner.
      Fd fd(open_retrying(*p, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (fd.valid()) {
        // The caller now owns the descriptor. When `opened` is null, `fd` closes it on leaving the
        // scope and only the file remains.
        if (opened != nullptr) *opened = fd.release();
        return candidate;
      }
    } else if (::mkdir(*p, 0700) == 0) {
      return candidate;
    }
    // errno still comes from the failed open or mkdir, because an empty Fd makes no host call when
    // it is destroyed.
    if (errno != EEXIST) return last_os_failure();
  }
  return std::unexpected(IoError::with_message(IoErrorKind::AlreadyExists, "too many temporary files exist"));
}

}  // namespace detail

// ---- RealFs --------------------------------------------------------------------------

std::shared_ptr<FileSystem> new_shared_real_fs() { return std::make_shared<RealFs>(); }

void RealFs::fmt(std::string& sink) const { sink += "RealFs"; }

IoResult<std::vector<std::uint8_t>> RealFs::read(const stdfs::path& path) const {
  auto p = host_path(path);
  if (!p) return std::unexpected(p.error());
  Fd fd(open_retrying(*p, O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return last_os_failure();
  return read_all_fd(fd.get());
}

// The content is checked as a whole after reading, so a single malformed sequence rejects the file
// and no partial text is returned.
IoResult<std::string> RealFs::read_to_string(const stdfs::path& path) const {
  auto bytes = read(path);
  if (!bytes) return std::unexpected(bytes.error());
  std::string text(bytes->begin(), bytes->end());
  if (!is_valid_utf8(text)) {
    return std::unexpected(IoError::with_message(IoErrorKind::InvalidData, "stream did not contain valid UTF-8"));
  }
  return text;
}

// Existing content is dropped on opening, before the new bytes are written, so a failure midway
// leaves a shortened file. The mode 0666 applies only to a new file and is reduced by the umask.
IoResult<void> RealFs::write(const stdfs::path& path, std::span<const std::uint8_t> bytes) const {
  auto p = host_path(path);
  if (!p) return std::unexpected(p.error());
  Fd fd(open_retrying(*p, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.valid()) return last_os_failure();
  return write_all_fd(fd.get(), bytes);
}

// Copies content and permission bits and returns the number of bytes copied. The order matters:
// the destination is emptied only once both descriptors are known to refer to different files.
IoResult<std::uint64_t> RealFs::copy(const stdfs::path& from, const stdfs::path& to) const {
  auto f = host_path(from);
  if (!f) return std::unexpected(f.error());
  auto t = host_path(to);
  if (!t) return std::unexpected(t.error());
  Fd src(open_retrying(*f, O_RDONLY | O_CLOEXEC));
  if (!src.valid()) return last_os_failure();
  struct stat sst {};
  // Asks the descriptor and not the path, so the file that is checked is the one that will be
  // read.
  if (::fstat(src.get(), &sst) != 0) return last_os_failure();
  if (!S_ISREG(sst.st_mode)) {
    return std::unexpected(IoError::with_message(
        IoErrorKind::InvalidInput, "the source path is neither a regular file nor a symlink to a regular file"));
  }
  // Not truncated on opening: copying a file onto itself must not empty it.
  Fd dst(open_retrying(*t, O_WRONLY | O_CREAT | O_CLOEXEC, sst.st_mode & 07777));
  if (!dst.valid()) return last_os_failure();
  struct stat dst_st {};
  if (::fstat(dst.get(), &dst_st) != 0) return last_os_failure();
  // Device and inode together identify a file, so this also catches two hard links or a link
  // leading back to the source, where the path texts differ.
  if (dst_st.st_dev == sst.st_dev && dst_st.st_ino == sst.st_ino) {
    return std::unexpected(
        IoError::with_message(IoErrorKind::InvalidInput, "the source and destination are the same file"));
  }
  // A device or pipe as destination cannot be truncated and should keep its own mode; it just
  // receives the bytes.
  if (S_ISREG(dst_st.st_mode)) {
    if (::ftruncate(dst.get(), 0) != 0) return last_os_failure();
    // The mode given to open() affects only a newly created file and is cut by the umask. This
    // sets the source's bits in both cases.
    if (::fchmod(dst.get(), sst.st_mode & 07777) != 0) return last_os_failure();
  }
  std::vector<std::uint8_t> buf(std::size_t{128} << 10);
  std::uint64_t total = 0;
  for (;;) {
    ssize_t n = ::read(src.get(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_os_failure();
    }
    if (n == 0) break;
    if (auto w = write_all_fd(dst.get(), std::span(buf.data(), static_cast<std::size_t>(n))); !w) {
      return std::unexpected(w.error());
    }
    total += static_cast<std::uint64_t>(n);
  }
  return total;
}

IoResult<void> RealFs::rename(const stdfs::path& from, const stdfs::path& to) const {
  return detail::host_rename(from, to);
}

IoResult<void> RealFs::remove_file(const stdfs::path& path) const { return detail::host_remove_file(path); }

IoResult<void> RealFs::remove_dir(const stdfs::path& path) const {
  auto p = host_path(path);
  if (!p) return std::unexpected(p.error());
  if (::rmdir(*p) != 0) return last_os_failure();
  return {};
}

IoResult<void> RealFs::remove_dir_all(const stdfs::path& path) const { return detail::host_remove_dir_all(path); }

// Unlike create_dir_all, this fails with EEXIST when the folder is already there and with ENOENT
// when its parent is missing.
IoResult<void> RealFs::create_dir(const stdfs::path& path) const {
  auto p = host_path(path);
  if (!p) return std::unexpected(p.error());
  if (::mkdir(*p, 0777) != 0) return last_os_failure();
  return {};
}

IoResult<void> RealFs::create_dir_all(const stdfs::path& path) const {
  auto p = host_path(path);
  if (!p) return std::unexpected(p.error());
  // Uses stat(), so a link leading to a folder counts as a folder.
  auto is_dir = [](const stdfs::path& q) {
    struct stat st {};
    return ::stat(q.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  };
  std::string text = path.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  if (text.empty()) return {};
  // Walk up to the nearest folder that exists, then make the missing ones
  // from the top down.
  std::vector<stdfs::path> missing;
  stdfs::path cur(text);
  for (;;) {
    // Trying mkdir first avoids a gap between checking and creating. For "a/b/c" with only "a"
    // present, "a/b/c" fails with ENOENT and is noted, "a/b" succeeds and ends the climb, and the
    // loop below then makes "a/b/c".
    if (::mkdir(cur.c_str(), 0777) == 0) break;
    // Saved because the stat() inside is_dir may overwrite errno.
    const int err = errno;
    if (is_dir(cur)) break;
    // Only ENOENT points to a missing parent. EEXIST, for instance, means that something other
    // than a folder has the name, and climbing higher would not help.
    if (err != ENOENT) return os_failure(err);
    missing.push_back(cur);
    stdfs::path parent = cur.parent_path();
    // There is nothing above a bare relative name or the root, so the climb stops with the last
    // error instead of looping.
    if (parent.empty() || parent == cur) return os_failure(err);
    cur = std::move(parent);
  }
  // The list was gathered from the deepest folder upwards, so it is walked backwards to create
  // each parent before its child.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0777) != 0) {
      const int err = errno;
      // Another process may have made the folder in the meantime, which serves just as well.
      if (!is_dir(*it)) return os_failure(err);
    }
  }
  return {};
}

// Gives false for a dangling link and also when the path cannot be examined, for example for lack
// of search permission on a parent.
bool RealFs::exists(const stdfs::path& path) const {
  auto p = host_path(path);
  if (!p) return false;
  struct stat st {};
  return ::stat(*p, &st) == 0;
}

IoResult<Metadata> RealFs::metadata(const stdfs::path& path) const { return stat_path(path, true); }

IoResult<Metadata> RealFs::symlink_metadata(const stdfs::path& path) const { return stat_path(path, false); }

IoResult<void> RealFs::set_permissions(const stdfs::path& path, const Permissions& permissions) const {
  auto p = host_path(path);
  if (!p) return std::unexpected(p.error());
  struct stat st {};
  if (::stat(*p, &st) != 0) return last_os_failure();
  // The read-only flag has the last word over the mode: 0644 with the flag set is stored as 0444,
  // and 0444 without it as 0644.
  return chmod_path(*p, mode_with_readonly(permissions.mode, permissions.readonly));
}

// Lists a folder in the order the host returns, without "." and "..". An entry that cannot be
// examined fails the whole listing unless it has just disappeared.
IoResult<std::vector<DirEntry>> RealFs::read_dir(const stdfs::path& path) const {
  auto p = host_path(path);
  if (!p) return std::unexpected(p.error());
  Fd fd(open_retrying(*p, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return last_os_failure();
  DIR* dir = ::fdopendir(fd.get());
  if (dir == nullptr) return last_os_failure();
  // The stream now owns the descriptor, so it must be released here or it would be closed twice.
  // Until this point `fd` covers the failure path.
  fd.release();
  struct Closer {
    DIR* d;
    ~Closer() { ::closedir(d); }
  } closer{dir};
  const int dfd = ::dirfd(dir);
  std::vector<DirEntry> entries;
  for (;;) {
    errno = 0;
    struct dirent* e = ::readdir(dir);
    if (e == nullptr) {
      if (errno != 0) return last_os_failure();
      break;
    }
    std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    HostStat s;
    // Looks the name up in the open directory without following links, so a link is listed as a
    // link and a dangling one does not fail the listing.
    if (host_statx(dfd, e->d_name, AT_SYMLINK_NOFOLLOW, s) != 0) {
      // Removed between listing and looking: it is no longer an entry.
      if (errno == ENOENT) continue;
      return last_os_failure();
    }
    // The path keeps the host's raw name bytes so that it can be opened again, while the separate
    // name field holds the text from utf8_lossy.
    entries.push_back(DirEntry{path / stdfs::path(std::string(name)), utf8_lossy(name), metadata_of(s)});
  }
  return entries;
}

IoResult<stdfs::path> RealFs::canonicalize(const stdfs::path& path) const {
  auto p = host_path(path);
  if (!p) return std::unexpected(p.error());
  // Every part of the path must exist. Given a null buffer, realpath() allocates the result with
  // malloc(), hence the free() after copying.
  char* resolved = ::realpath(*p, nullptr);
  if (resolved == nullptr) return last_os_failure();
  stdfs::path out(resolved);
  std::free(resolved);
  return out;
}

IoResult<DosAttributes> RealFs::dos_attributes(const stdfs::path& path) const {
  auto m = metadata(path);
  if (!m) return std::unexpected(m.error());
  return m->dos_attributes;
}

// Only the read-only attribute can be changed, since it maps onto the write bits. A request that
// alters hidden, system, volume label or archive is refused before anything is changed; the
// directory attribute is not compared.
IoResult<void> RealFs::set_dos_attributes(const stdfs::path& path, const DosAttributes& wanted) const {
  auto p = host_path(path);
  if (!p) return std::unexpected(p.error());
  struct stat st {};
  if (::stat(*p, &st) != 0) return last_os_failure();
  const DosAttributes current = dos_attributes_of_mode(st.st_mode);
  const bool representable = wanted.hidden == current.hidden && wanted.system == current.system &&
                             wanted.volume_label == current.volume_label && wanted.archive == current.archive;
  if (!representable) {
    // Directory is taken from the host and read-only from the request, so the two bytes in the
    // message differ only in the attributes that caused the refusal.
    DosAttributes asked = wanted;
    asked.directory = current.directory;
    DosAttributes reported = current;
    reported.readonly = wanted.readonly;
    return std::unexpected(IoError::with_message(
        IoErrorKind::Unsupported,
        fmt::format("host filesystem cannot represent GEMDOS attribute change on {}: wanted {:#04x}, host reports {:#04x}",
                    path_text(path), asked.to_byte(), reported.to_byte())));
  }
  // Without a change the mode is left alone; otherwise setting "writable" again could still
  // disturb bits that the attributes do not show.
  if (wanted.readonly == current.readonly) return {};
  return chmod_path(*p, mode_with_readonly(st.st_mode, wanted.readonly));
}

// The target is stored as given and need not exist. A relative one is later resolved from the
// link's own folder, not from the current directory.
IoResult<void> RealFs::symlink_file(const stdfs::path& target, const stdfs::path& link) const {
  auto t = host_path(target);
  if (!t) return std::unexpected(t.error());
  auto l = host_path(link);
  if (!l) return std::unexpected(l.error());
  if (::symlink(*t, *l) != 0) return last_os_failure();
  return {};
}

// POSIX links carry no file/directory distinction.
IoResult<void> RealFs::symlink_dir(const stdfs::path& target, const stdfs::path& link) const {
  return symlink_file(target, link);
}

IoResult<stdfs::path> RealFs::read_link(const stdfs::path& path) const {
  auto p = host_path(path);
  if (!p) return std::unexpected(p.error());
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = ::readlink(*p, buf.data(), buf.size());
    if (n < 0) return last_os_failure();
    // readlink() cuts long targets silently and adds no terminator, so only a result shorter than
    // the buffer is known to be complete. A count of exactly 256 is ambiguous and leads to another
    // try with 512 bytes.
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      return stdfs::path(std::move(buf));
    }
    // Possibly cut short: try again with room to spare, within reason.
    if (buf.size() >= (std::size_t{1} << 20)) return os_failure(ENAMETOOLONG);
    buf.resize(buf.size() * 2);
  }
}

IoResult<void> RealFs::hard_link(const stdfs::path& target, const stdfs::path& link) const {
  auto t = host_path(target);
  if (!t) return std::unexpected(t.error());
  auto l = host_path(link);
  if (!l) return std::unexpected(l.error());
  // Flags of 0 mean that a link given as `target` is not followed: the new name refers to the link
  // itself.
  if (::linkat(AT_FDCWD, *t, AT_FDCWD, *l, 0) != 0) return last_os_failure();
  return {};
}

// The shared route behind open, create and open_read. It refuses contradictory options before
// touching the host, then translates the rest into open() flags.
IoResult<FileHandlePtr> real_fs_open(const stdfs::path& path, const OpenOptions& options) {
  auto p = host_path(path);
  if (!p) return std::unexpected(p.error());
  // Append alone counts as write access, so it is enough for creating a file, but not for
  // truncating one.
  const bool writable = options.write || options.append;
  if (!options.read && !writable) {
    return std::unexpected(
        IoError::with_message(IoErrorKind::InvalidInput, "open needs read, write or append access"));
  }
  if ((options.create || options.create_new) && !writable) {
    return std::unexpected(
        IoError::with_message(IoErrorKind::InvalidInput, "creating a file needs write or append access"));
  }
  int flags = O_CLOEXEC | (options.read && writable ? O_RDWR : writable ? O_WRONLY : O_RDONLY);
  if (options.append) flags |= O_APPEND;
  // Without write access a truncating open would still destroy the content.
  if (options.truncate && options.write) flags |= O_TRUNC;
  // create_new takes precedence over create: O_EXCL makes an existing entry an error instead of
  // opening it.
  if (options.create_new) {
    flags |= O_CREAT | O_EXCL;
  } else if (options.create) {
    flags |= O_CREAT;
  }
  Fd fd(open_retrying(*p, flags, 0666));
  if (!fd.valid()) return last_os_failure();
  return std::make_unique<RealFileHandle>(fd.release(), path);
}

IoResult<FileHandlePtr> RealFs::open(const stdfs::path& path, const OpenOptions& options) const {
  return real_fs_open(path, options);
}

IoResult<FileHandlePtr> RealFs::create(const stdfs::path& path) const { return real_fs_open(path, kCreateOptions); }

IoResult<FileHandlePtr> RealFs::open_read(const stdfs::path& path) const {
  return real_fs_open(path, kOpenReadOptions);
}

stdfs::path RealFs::temp_dir() const {
  const char* dir = std::getenv("TMPDIR");
  // An empty TMPDIR is treated like an unset one; otherwise temporary names would end up relative
  // to the current directory.
  if (dir != nullptr && *dir != '\0') return stdfs::path(dir);
  return stdfs::path("/tmp");
}

IoResult<TempFileGuard> RealFs::create_temp_file(const TempOptions& options) const {
  if (auto ok = check_temp_options(options); !ok) return std::unexpected(ok.error());
  const stdfs::path folder = options.parent ? *options.parent : temp_dir();
  // The descriptor that made the file is the one its contents go through:
  // the name could be another file by the time it is opened again.
  int fd = -1;
  auto made = detail::create_host_temp_entry(options, folder, TempKind::File, detail::random_temp_name_part, &fd);
  if (!made) return std::unexpected(made.error());
  // From here on the handle owns the descriptor and closes it.
  return TempFileGuard(*made, HostTempPath{*made}, std::make_unique<RealFileHandle>(fd, *made));
}

IoResult<TempDirGuard> RealFs::create_temp_dir(const TempOptions& options) const {
  if (auto ok = check_temp_options(options); !ok) return std::unexpected(ok.error());
  const stdfs::path folder = options.parent ? *options.parent : temp_dir();
  // No descriptor pointer is passed, since mkdir() opens nothing.
  auto made = detail::create_host_temp_entry(options, folder, TempKind::Dir, detail::random_temp_name_part);
  if (!made) return std::unexpected(made.error());
  return TempDirGuard(*made, HostTempDir{*made});
}

// ---- RealFileHandle ------------------------------------------------------------------

RealFileHandle::RealFileHandle(int fd, stdfs::path path) : fd_(fd), path_(std::move(path)) {}

// A failure of close() cannot be reported from here. A caller that must know its data reached the
// device calls sync_all before letting the handle go.
RealFileHandle::~RealFileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

// Makes a single host call, so the count may be smaller than the buffer. Zero means the end of the
// file, or an empty buffer. An interruption is returned as an error and not retried.
IoResult<std::size_t> RealFileHandle::read(std::span<std::uint8_t> buffer) {
  ssize_t n = ::read(fd_, buffer.data(), std::min<std::size_t>(buffer.size(), SSIZE_MAX));
  if (n < 0) return last_os_failure();
  return static_cast<std::size_t>(n);
}

// May write only part of the bytes; the caller continues from the returned count.
IoResult<std::size_t> RealFileHandle::write(std::span<const std::uint8_t> bytes) {
  ssize_t n = ::write(fd_, bytes.data(), std::min<std::size_t>(bytes.size(), SSIZE_MAX));
  if (n < 0) return last_os_failure();
  return static_cast<std::size_t>(n);
}

// The handle keeps no buffer of its own: write passes bytes straight to the host, so nothing is
// pending. Forcing them to the device is the task of sync_all and sync_data.
IoResult<void> RealFileHandle::flush() { return {}; }

IoResult<std::uint64_t> RealFileHandle::seek(SeekPosition position) {
  off_t offset = 0;
  int whence = SEEK_SET;
  switch (position.whence()) {
    case SeekPosition::Whence::Start:
      // The offset is unsigned while off_t is signed; without this check a huge value would turn
      // negative in the cast.
      if (position.start_offset() > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        return os_failure(EINVAL);
      }
      offset = static_cast<off_t>(position.start_offset());
      break;
    case SeekPosition::Whence::End:
      // A negative offset moves back from the end: -10 in a 100-byte file gives position 90.
      // lseek() itself rejects a result before the start.
      offset = position.relative_offset();
      whence = SEEK_END;
      break;
    case SeekPosition::Whence::Current:
      offset = position.relative_offset();
      whence = SEEK_CUR;
      break;
  }
  off_t r = ::lseek(fd_, offset, whence);
  if (r < 0) return last_os_failure();
  return static_cast<std::uint64_t>(r);
}

std::string RealFileHandle::debug_string() const {
  return fmt::format("RealFileHandle {{ file: File {{ fd: {} }}, path: {} }}", fd_, debug_quote(path_.native()));
}

IoResult<Metadata> RealFileHandle::metadata() const {
  HostStat s;
  // An empty name with AT_EMPTY_PATH describes the descriptor itself, so the answer stays right
  // after the file has been renamed or removed.
  if (host_statx(fd_, "", AT_EMPTY_PATH, s) != 0) return last_os_failure();
  return metadata_of(s);
}

// Growing a file adds bytes that read as zero. The handle's position does not move, even when the
// file becomes shorter than it.
IoResult<void> RealFileHandle::set_len(std::uint64_t size) {
  if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return os_failure(EINVAL);
  for (;;) {
    if (::ftruncate(fd_, static_cast<off_t>(size)) == 0) return {};
    if (errno != EINTR) return last_os_failure();
  }
}

IoResult<void> RealFileHandle::sync_all() {
  if (::fsync(fd_) != 0) return last_os_failure();
  return {};
}

// Like sync_all, but the host may leave out metadata that is not needed to read the data back,
// such as the modification time.
IoResult<void> RealFileHandle::sync_data() {
  if (::fdatasync(fd_) != 0) return last_os_failure();
  return {};
}

namespace {

// Never waits for another holder: LOCK_NB turns a conflict into EWOULDBLOCK, which gets its own
// error kind so that callers can tell a held lock from a real failure.
IoResult<void> flock_nonblocking(int fd, int operation) {
  for (;;) {
    if (::flock(fd, operation | LOCK_NB) == 0) return {};
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return std::unexpected(IoError::with_message(IoErrorKind::WouldBlock, "would block"));
    return last_os_failure();
  }
}

}  // namespace

// flock() ties the lock to the open file and not to the process, so a second handle opened
// separately on the same file conflicts even within one program. Closing the last descriptor also
// releases it.
IoResult<void> RealFileHandle::try_lock() { return flock_nonblocking(fd_, LOCK_EX); }

IoResult<void> RealFileHandle::try_lock_shared() { return flock_nonblocking(fd_, LOCK_SH); }

IoResult<void> RealFileHandle::unlock() {
  for (;;) {
    if (::flock(fd_, LOCK_UN) == 0) return {};
    if (errno != EINTR) return last_os_failure();
  }
}

// ---- host operations beside the interface -------------------------------------------

std::optional<FileIdentity> open_file_identity(const RealFileHandle& handle) {
  // Asks the descriptor, so the identity belongs to the file that was opened, whatever its path
  // names now.
  struct stat st {};
  if (::fstat(handle.fd(), &st) != 0) return std::nullopt;
  // The mode here keeps the file type bits, unlike the permission word built by metadata_of.
  return FileIdentity{
      .nlink = static_cast<std::uint64_t>(st.st_nlink),
      .dev = static_cast<std::uint64_t>(st.st_dev),
      .ino = static_cast<std::uint64_t>(st.st_ino),
      .mode = static_cast<std::uint32_t>(st.st_mode),
      .ctime = to_time_point(st.st_ctim.tv_sec, static_cast<std::uint32_t>(st.st_ctim.tv_nsec)),
  };
}

// Removes the entry only if it still is the file with this device and inode, so a file that has
// since taken over the name is kept. False covers a mismatch as well as any failure.
bool remove_if_same_file(const stdfs::path& path, std::uint64_t dev, std::uint64_t ino) {
  auto split = split_parent(path);
  if (!split) return false;
  // The comparison and the removal both go through this one open folder, so renaming a parent in
  // between cannot direct them to different places.
  auto dir = open_dir_of(split->parent);
  if (!dir) return false;
  struct stat st {};
  // Links are not followed, so a link put in the file's place is compared by its own inode and
  // does not match.
  if (::fstatat(dir->get(), split->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (S_ISDIR(st.st_mode)) return false;
  if (static_cast<std::uint64_t>(st.st_dev) != dev || static_cast<std::uint64_t>(st.st_ino) != ino) return false;
  return ::unlinkat(dir->get(), split->name.c_str(), 0) == 0;
}

}  // namespace vq::fs
