/*
 * Reads, writes and seeks in an in-memory file through a cursor that belongs to the handle, while
 * the bytes and times sit in a shared buffer under its own lock. The buffer is reached by pointer
 * and not by path, so the handle goes on working after its entry is renamed or removed; the path
 * serves fault matching and debug text. Growth is checked against the capacity limit before the
 * buffer changes and counted after it.
 */
#include "vq/fs/mem/handle.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <shared_mutex>

#include "vq/base/text.hpp"

namespace vq::fs {

namespace {

IoError error(IoErrorKind kind, std::string message) { return IoError::with_message(kind, std::move(message)); }

IoError too_large(std::uint64_t requested) {
  return error(IoErrorKind::OutOfMemory,
               fmt::format("In-memory file capacity limit exceeded (max {} bytes, requested {})",
                           MemFileHandle::kMaxFileSize, requested));
}

IoError no_write_permission() { return error(IoErrorKind::PermissionDenied, "File not opened with write permissions"); }

IoError negative_offset() { return error(IoErrorKind::InvalidInput, "Cannot seek to negative offset"); }

// Negating in unsigned arithmetic also works for the lowest value: -2^63 gives 2^63, which a
// signed negation could not hold.
std::uint64_t magnitude(std::int64_t negative) { return 0 - static_cast<std::uint64_t>(negative); }

}  // namespace

MemFileHandle::MemFileHandle(std::string path, SharedFile buffer, OpenOptions options,
                             std::shared_ptr<FaultInjector> fault, std::shared_ptr<Clock> clock)
    : path_(std::move(path)),
      buffer_(std::move(buffer)),
      options_(options),
      fault_(std::move(fault)),
      clock_(std::move(clock)) {
  // An append handle starts at the end. write moves the cursor there again, as the file may have
  // grown through another handle meanwhile.
  if (options_.append) {
    std::shared_lock lock(buffer_->lock);
    cursor_ = buffer_->value.data.size();
  }
}

IoResult<std::size_t> MemFileHandle::read(std::span<std::uint8_t> out) {
  if (!options_.read) {
    return std::unexpected(error(IoErrorKind::PermissionDenied, "File not opened with read permissions"));
  }
  if (auto injected = fault_->check_fault(FaultOp::Read, path_)) return std::unexpected(*injected);
  // Exclusive even for a read, because the access time is changed.
  std::unique_lock lock(buffer_->lock);
  FileBuffer& file = buffer_->value;
  file.accessed = timestamp_to_system_time(clock_->now());
  // seek may leave the cursor past the end; reading there gives 0 bytes and no error.
  if (cursor_ >= file.data.size()) return 0;
  const std::size_t count = std::min<std::uint64_t>(file.data.size() - cursor_, out.size());
  std::memcpy(out.data(), file.data.data() + cursor_, count);
  cursor_ += count;
  return count;
}

IoResult<std::size_t> MemFileHandle::write(std::span<const std::uint8_t> bytes) {
  if (!options_.write && !options_.append) return std::unexpected(no_write_permission());
  if (auto injected = fault_->check_fault(FaultOp::Write, path_)) return std::unexpected(*injected);
  std::unique_lock lock(buffer_->lock);
  FileBuffer& file = buffer_->value;
  if (file.readonly) return std::unexpected(error(IoErrorKind::PermissionDenied, "Cannot write to read-only file"));
  const std::uint64_t length = file.data.size();
  if (options_.append) cursor_ = length;
  const std::uint64_t position = cursor_;
  if (bytes.size() > UINT64_MAX - position) {
    return std::unexpected(error(IoErrorKind::InvalidInput, "File offset calculation overflowed"));
  }
  const std::uint64_t end = position + bytes.size();
  if (end > kMaxFileSize) return std::unexpected(too_large(end));
  // Only growth is charged: writing 2 bytes at position 5 of a 3-byte file ends at 7 and asks for
  // 4. The resize fills the gap, bytes 3 and 4, with zeros.
  if (end > length) {
    if (auto full = fault_->check_capacity(end - length)) return std::unexpected(*full);
  }
  try {
    if (end > length) file.data.resize(end);
  } catch (const std::bad_alloc&) {
    return std::unexpected(IoError::from_kind(IoErrorKind::OutOfMemory));
  }
  // An empty span may carry a null pointer, which memcpy does not accept even for a length of
  // zero.
  if (!bytes.empty()) std::memcpy(file.data.data() + position, bytes.data(), bytes.size());
  file.modified = file.accessed = timestamp_to_system_time(clock_->now());
  cursor_ = end;
  // Counted after the resize, so a failed allocation leaves the total as it was.
  if (end > length) fault_->add_used(end - length);
  return bytes.size();
}

// On failure the cursor stays where it was. With a length of 10, End with -3 gives 7 and End with
// -11 fails. A position past the end is allowed and does not change the file by itself.
IoResult<std::uint64_t> MemFileHandle::seek(SeekPosition position) {
  std::uint64_t length = 0;
  {
    std::shared_lock lock(buffer_->lock);
    length = buffer_->value.data.size();
  }
  switch (position.whence()) {
    case SeekPosition::Whence::Start: cursor_ = position.start_offset(); break;
    case SeekPosition::Whence::End: {
      const std::int64_t offset = position.relative_offset();
      if (offset < 0 && magnitude(offset) > length) return std::unexpected(negative_offset());
      // A file never reaches 2^63 bytes, so a positive offset cannot wrap.
      cursor_ = offset < 0 ? length - magnitude(offset) : length + static_cast<std::uint64_t>(offset);
      break;
    }
    case SeekPosition::Whence::Current: {
      const std::int64_t offset = position.relative_offset();
      if (offset >= 0) {
        if (static_cast<std::uint64_t>(offset) > UINT64_MAX - cursor_) {
          return std::unexpected(error(IoErrorKind::InvalidInput, "Cursor overflow"));
        }
        cursor_ += static_cast<std::uint64_t>(offset);
      } else {
        if (magnitude(offset) > cursor_) return std::unexpected(negative_offset());
        cursor_ -= magnitude(offset);
      }
      break;
    }
  }
  return cursor_;
}

std::string MemFileHandle::debug_string() const {
  std::size_t length = 0;
  {
    std::shared_lock lock(buffer_->lock);
    length = buffer_->value.data.size();
  }
  return fmt::format("MemFileHandle {{ path: {}, buffer: FileBuffer {{ len: {} }}, cursor: {}, options: {}, fault: {}, "
                     "clock: {} }}",
                     debug_quote(path_), length, cursor_, vq::fs::debug_string(options_), fault_->debug_string(),
                     clock_->debug_string());
}

IoResult<Metadata> MemFileHandle::metadata() const {
  if (auto injected = fault_->check_fault(FaultOp::Metadata, path_)) return std::unexpected(*injected);
  // The node is built from the buffer itself, so this also works for a file whose entry is gone.
  Metadata m = node_metadata(NodeKind{buffer_}, clock_->now());
  m.nlink -= 1;  // this handle's own share
  return m;
}

// Needs the write option; append alone is not enough. The cursor is left alone, so after shrinking
// it may lie past the end.
IoResult<void> MemFileHandle::set_len(std::uint64_t size) {
  if (!options_.write) return std::unexpected(no_write_permission());
  if (auto injected = fault_->check_fault(FaultOp::Write, path_)) return std::unexpected(*injected);
  if (size > kMaxFileSize) return std::unexpected(too_large(size));
  std::unique_lock lock(buffer_->lock);
  FileBuffer& file = buffer_->value;
  if (file.readonly) return std::unexpected(error(IoErrorKind::PermissionDenied, "Cannot truncate read-only file"));
  const std::uint64_t length = file.data.size();
  if (size > length) {
    if (auto full = fault_->check_capacity(size - length)) return std::unexpected(*full);
  }
  try {
    file.data.resize(size);
  } catch (const std::bad_alloc&) {
    return std::unexpected(IoError::from_kind(IoErrorKind::OutOfMemory));
  }
  if (size > length) {
    fault_->add_used(size - length);
  } else {
    fault_->release_used(length - size);
  }
  file.modified = file.accessed = timestamp_to_system_time(clock_->now());
  return {};
}

}  // namespace vq::fs
