/*
 * Gives a temporary file or directory an owner that removes it unless the caller keeps it or moves
 * it elsewhere. A guard is armed while location_ holds an entry; keep, close, persist and the
 * destructor each take that entry out, so no later call acts on it again. Host entries go through
 * the detail::host_ functions and in-memory ones through the file system stored in the entry, with
 * remove_location and move_location choosing between them. TempFileGuard adds an open handle that
 * write_whole uses up.
 */
#include "vq/fs/temp.hpp"

#include <fmt/format.h>

#include "host_ops.hpp"
#include "vq/base/text.hpp"
#include "vq/fs/mem/mem_fs.hpp"
#include "vq/fs/traits.hpp"

namespace vq::fs {

namespace {

std::string quoted_path(const std::filesystem::path& p) { return debug_quote(p.native()); }

// The cases follow the order of the alternatives in TempLocation, so reordering that variant
// changes the answer here. An in-memory entry stores its kind; for host entries the alternative
// itself is the kind.
TempKind kind_of(const TempLocation& location) {
  switch (location.index()) {
    case 0: return TempKind::File;
    case 1: return TempKind::Dir;
    default: return std::get<MemTempEntry>(location).kind;
  }
}

std::string_view disarmed_message(TempKind owned) {
  return owned == TempKind::File ? "temp file guard is already disarmed" : "temp directory guard is already disarmed";
}

IoError no_file_system() {
  return IoError::with_message(IoErrorKind::Other, "internal: in-memory temp entry without a file system");
}

// `faults` says whether an in-memory file system may inject faults into the
// removal: a guard's own `close` may fail like any removal, but the clean-up
// after a failed move and at the guard's end must not be sabotaged.
IoResult<void> remove_location(const TempLocation& location, bool faults) {
  if (const auto* p = std::get_if<HostTempPath>(&location)) return detail::host_remove_file(p->path);
  if (const auto* d = std::get_if<HostTempDir>(&location)) return detail::host_remove_dir_all(d->path);
  const auto& m = std::get<MemTempEntry>(location);
  if (!m.fs) return std::unexpected(no_file_system());
  if (!faults) return remove_path(*m.fs, m.path, m.kind == TempKind::Dir);
  return m.kind == TempKind::File ? m.fs->remove_file(m.path) : m.fs->remove_dir_all(m.path);
}

IoResult<void> move_location(const TempLocation& location, const std::filesystem::path& destination) {
  if (const auto* p = std::get_if<HostTempPath>(&location)) return detail::host_rename(p->path, destination);
  if (const auto* d = std::get_if<HostTempDir>(&location)) return detail::host_rename(d->path, destination);
  const auto& m = std::get<MemTempEntry>(location);
  if (!m.fs) return std::unexpected(no_file_system());
  return m.fs->rename(m.path, destination);
}

}  // namespace

TempOptions default_temp_options() { return TempOptions{}; }

IoResult<void> check_temp_options(const TempOptions& options) {
  // Both separators are refused whatever the host, and an empty hint passes. The prefix is checked
  // first, so when both hints are bad the error names the prefix.
  for (const std::string* hint : {&options.prefix, &options.suffix}) {
    if (hint->find_first_of("/\\") != std::string::npos) {
      return std::unexpected(IoError::with_message(
          IoErrorKind::InvalidInput, fmt::format("temp name hint '{}' contains a path separator", *hint)));
    }
  }
  return {};
}

std::string_view temp_kind_name(TempKind kind) { return kind == TempKind::File ? "File" : "Dir"; }

std::string debug_string(const TempLocation& location) {
  if (const auto* p = std::get_if<HostTempPath>(&location)) return fmt::format("HostPath({})", quoted_path(p->path));
  if (const auto* d = std::get_if<HostTempDir>(&location)) return fmt::format("HostDir({})", quoted_path(d->path));
  const auto& m = std::get<MemTempEntry>(location);
  std::string fs_text = m.fs ? debug_string(*m.fs) : std::string("None");
  return fmt::format("Mem {{ fs: {}, path: {}, kind: {} }}", fs_text, quoted_path(m.path), temp_kind_name(m.kind));
}

TempGuard::TempGuard(TempKind owned_kind, std::filesystem::path path, TempLocation location)
    : owned_kind_(owned_kind), path_(std::move(path)), location_(std::move(location)) {}

// Moving from an optional leaves it engaged, so the source is emptied with exchange; otherwise
// both guards would remove the same entry.
TempGuard::TempGuard(TempGuard&& other) noexcept
    : owned_kind_(other.owned_kind_), path_(std::move(other.path_)), location_(std::exchange(other.location_, {})) {}

TempGuard& TempGuard::operator=(TempGuard&& other) noexcept {
  // Without this test a self-move would remove the entry the guard still owns. The old entry has
  // to go first, since the assignments below overwrite the guard's record of it.
  if (this != &other) {
    release_silently();
    owned_kind_ = other.owned_kind_;
    path_ = std::move(other.path_);
    location_ = std::exchange(other.location_, {});
  }
  return *this;
}

TempGuard::~TempGuard() { release_silently(); }

void TempGuard::release_silently() noexcept {
  if (!location_) return;
  auto location = std::exchange(location_, {});
  try {
    (void)remove_location(*location, false);
  } catch (...) {
    // A destructor must not throw; the entry simply stays behind.
  }
}

// Disarms the guard and returns the path, leaving the entry in place. A second call, or one after
// close, persist or a move out of the guard, gives InvalidInput.
IoResult<std::filesystem::path> TempGuard::keep() {
  if (!location_) {
    return std::unexpected(IoError::with_message(IoErrorKind::InvalidInput, std::string(disarmed_message(owned_kind_))));
  }
  // Host entries need no release step: nothing but this guard would remove them.
  location_.reset();
  return path_;
}

IoResult<void> TempGuard::close() {
  if (!location_) return {};
  // Taken before the removal, so a failed close is reported once and not tried again by the
  // destructor. Closing a disarmed guard succeeds, unlike keep and persist.
  auto location = std::exchange(location_, {});
  return remove_location(*location, true);
}

IoResult<std::filesystem::path> TempGuard::persist(const std::filesystem::path& destination) {
  if (!location_) {
    return std::unexpected(IoError::with_message(IoErrorKind::InvalidInput, std::string(disarmed_message(owned_kind_))));
  }
  // From here on the guard is disarmed whatever the outcome, so a failed persist cannot be
  // repeated on the same guard.
  auto location = std::exchange(location_, {});
  if (kind_of(*location) != owned_kind_) {
    std::string text = owned_kind_ == TempKind::File
                           ? fmt::format("{} does not own a temp file", debug_string(*location))
                           : fmt::format("{} does not own a temp directory", debug_string(*location));
    // The taken host entry goes the way of an ended guard; an in-memory one
    // stays where it is.
    if (!std::holds_alternative<MemTempEntry>(*location)) (void)remove_location(*location, false);
    return std::unexpected(IoError::with_message(IoErrorKind::InvalidInput, std::move(text)));
  }
  auto moved = move_location(*location, destination);
  if (moved) return destination;
  // A failed move still tries to clean up the entry. If the removal works or finds nothing, the
  // caller gets the move error unchanged. If the move fails with CrossesDevices and the removal
  // with PermissionDenied, the result has kind CrossesDevices and a text holding both messages.
  auto removed = remove_location(*location, false);
  if (removed || removed.error().kind() == IoErrorKind::NotFound) return std::unexpected(moved.error());
  return std::unexpected(IoError::with_message(
      moved.error().kind(),
      fmt::format("cannot move temp artefact {} to {}: {}; it could not be cleaned up either, so it is still there: {}",
                  utf8_lossy(path_.native()), utf8_lossy(destination.native()), moved.error().message(),
                  removed.error().message())));
}

TempFileGuard::TempFileGuard(std::filesystem::path path, TempLocation location, std::unique_ptr<FileHandle> handle)
    : TempGuard(TempKind::File, std::move(path), std::move(location)), handle_(std::move(handle)) {}
TempFileGuard::TempFileGuard(std::filesystem::path path, TempLocation location)
    : TempFileGuard(std::move(path), std::move(location), nullptr) {}
TempFileGuard::TempFileGuard(TempFileGuard&&) noexcept = default;
TempFileGuard& TempFileGuard::operator=(TempFileGuard&&) noexcept = default;
// The handle closes before the guard's entry goes (members end first).
TempFileGuard::~TempFileGuard() = default;

IoResult<void> TempFileGuard::write_whole(std::span<const std::uint8_t> bytes) {
  if (!handle_) {
    return std::unexpected(IoError::with_message(IoErrorKind::InvalidInput, "temp file guard holds no open handle"));
  }
  // The handle moves into a local, so it is destroyed on return whether the write worked or not,
  // and a second call gets InvalidInput. The guard's entry stays armed.
  const auto handle = std::exchange(handle_, nullptr);
  if (auto written = handle->write_all(bytes); !written) return written;
  return handle->flush();
}

}  // namespace vq::fs
