/*
 * Builds the convenience operations of FileHandle on top of read, write and seek, and renders
 * options, attributes and file systems as text. The read and write loops share one rule:
 * Interrupted is retried, another error is returned at once, and a count of zero ends the loop.
 * That zero is a normal end in read_to_end but an error in read_exact and write_all. The attribute
 * conversions map six flags to six bits and back.
 */
#include "vq/fs/traits.hpp"

#include <fmt/format.h>

#include <array>

#include "vq/base/text.hpp"

namespace vq::fs {

namespace {

const char* flag(bool value) { return value ? "true" : "false"; }

// Large enough that whole-file reads take few host calls, small enough to
// live on the stack.
constexpr std::size_t kReadChunk = 8192;

}  // namespace

std::string debug_string(const OpenOptions& o) {
  return fmt::format("OpenOptions {{ read: {}, write: {}, append: {}, truncate: {}, create: {}, create_new: {} }}",
                     flag(o.read), flag(o.write), flag(o.append), flag(o.truncate), flag(o.create),
                     flag(o.create_new));
}

std::uint8_t DosAttributes::to_byte() const {
  return static_cast<std::uint8_t>((readonly ? 0x01 : 0) | (hidden ? 0x02 : 0) | (system ? 0x04 : 0) |
                                   (volume_label ? 0x08 : 0) | (directory ? 0x10 : 0) | (archive ? 0x20 : 0));
}

// The two top bits have no field and are dropped, so 0xC0 becomes a value with no flag set, and
// to_byte then gives 0.
DosAttributes DosAttributes::from_byte(std::uint8_t byte) {
  return DosAttributes{
      .readonly = (byte & 0x01) != 0,
      .hidden = (byte & 0x02) != 0,
      .system = (byte & 0x04) != 0,
      .volume_label = (byte & 0x08) != 0,
      .directory = (byte & 0x10) != 0,
      .archive = (byte & 0x20) != 0,
  };
}

std::string debug_string(const DosAttributes& a) {
  return fmt::format(
      "DosAttributes {{ readonly: {}, hidden: {}, system: {}, volume_label: {}, directory: {}, archive: {} }}",
      flag(a.readonly), flag(a.hidden), flag(a.system), flag(a.volume_label), flag(a.directory), flag(a.archive));
}

std::string debug_string(const FileSystem& fs) {
  std::string out;
  fs.fmt(out);
  return out;
}

// ---- derived stream operations ---------------------------------------------

IoResult<std::size_t> FileHandle::read_to_end(std::vector<std::uint8_t>& out) {
  const std::size_t start = out.size();
  std::array<std::uint8_t, kReadChunk> chunk;
  for (;;) {
    auto n = read(chunk);
    if (!n) {
      if (n.error().kind() == IoErrorKind::Interrupted) continue;
      return std::unexpected(n.error());
    }
    if (*n == 0) break;
    out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(*n));
  }
  return out.size() - start;
}

IoResult<std::size_t> FileHandle::read_to_string(std::string& out) {
  // Bytes are gathered apart so that out is untouched on failure, and checked as a whole because a
  // character may be split between two reads.
  std::vector<std::uint8_t> bytes;
  auto n = read_to_end(bytes);
  if (!n) return n;
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!is_valid_utf8(text)) {
    return std::unexpected(IoError::with_message(IoErrorKind::InvalidData, "stream did not contain valid UTF-8"));
  }
  out.append(text);
  return *n;
}

// An empty buffer succeeds without a read. On failure the front of the buffer may already be
// overwritten.
IoResult<void> FileHandle::read_exact(std::span<std::uint8_t> buffer) {
  while (!buffer.empty()) {
    auto n = read(buffer);
    if (!n) {
      if (n.error().kind() == IoErrorKind::Interrupted) continue;
      return std::unexpected(n.error());
    }
    if (*n == 0) {
      return std::unexpected(IoError::with_message(IoErrorKind::UnexpectedEof, "failed to fill whole buffer"));
    }
    buffer = buffer.subspan(*n);
  }
  return {};
}

IoResult<void> FileHandle::write_all(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    auto n = write(bytes);
    if (!n) {
      if (n.error().kind() == IoErrorKind::Interrupted) continue;
      return std::unexpected(n.error());
    }
    // A zero count makes no progress, so retrying could loop forever.
    if (*n == 0) {
      return std::unexpected(IoError::with_message(IoErrorKind::WriteZero, "failed to write whole buffer"));
    }
    bytes = bytes.subspan(*n);
  }
  return {};
}

IoResult<void> FileHandle::write_all(std::span<const std::span<const std::uint8_t>> buffers) {
  for (auto b : buffers) {
    // Stops at the first buffer that fails; the ones before it are already written.
    if (auto r = write_all(b); !r) return r;
  }
  return {};
}

IoResult<void> FileHandle::write_text(const std::string& text) {
  return write_all(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

IoResult<void> FileHandle::rewind() {
  auto r = seek(SeekPosition::start(0));
  if (!r) return std::unexpected(r.error());
  return {};
}

IoResult<std::uint64_t> FileHandle::stream_len() {
  auto old = seek(SeekPosition::current(0));
  if (!old) return old;
  auto len = seek(SeekPosition::end(0));
  if (!len) return len;
  // At position 3 of a 10-byte stream the seeks give 3, then 10, then go back to 3. When the
  // position is already the end, the last seek is skipped. If the way back fails, its error is
  // returned in place of the length.
  if (*old != *len) {
    auto back = seek(SeekPosition::start(*old));
    if (!back) return back;
  }
  return len;
}

IoResult<std::uint64_t> FileHandle::stream_position() { return seek(SeekPosition::current(0)); }

IoResult<void> FileHandle::seek_relative(std::int64_t offset) {
  auto r = seek(SeekPosition::current(offset));
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace vq::fs
