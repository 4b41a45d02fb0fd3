// The open file of the in-memory file system. It shares the file node with
// the directory entries that name it and with every other handle, so a file
// removed from its directory stays readable and writable through it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "vq/fs/mem/fault.hpp"
#include "vq/fs/mem/node.hpp"
#include "vq/fs/time.hpp"
#include "vq/fs/traits.hpp"

namespace vq::fs {

class MemFileHandle final : public FileHandle {
 public:
  // No write or resize through a handle may make a file end past this
  // (512 MiB); it is separate from the file system's capacity limit.
  static constexpr std::uint64_t kMaxFileSize = 536870912;

  // `path` is the normal absolute path of the open, which fault checks see.
  // An appending handle starts at the end of the file, any other at 0.
  MemFileHandle(std::string path, SharedFile buffer, OpenOptions options, std::shared_ptr<FaultInjector> fault,
                std::shared_ptr<Clock> clock);

  IoResult<std::size_t> read(std::span<std::uint8_t> buffer) override;
  IoResult<std::size_t> write(std::span<const std::uint8_t> bytes) override;
  IoResult<void> flush() override { return {}; }
  IoResult<std::uint64_t> seek(SeekPosition position) override;
  std::string debug_string() const override;
  // The link count leaves this handle out.
  IoResult<Metadata> metadata() const override;
  // Needs `write`: `append` alone does not allow cutting the file.
  IoResult<void> set_len(std::uint64_t size) override;
  IoResult<void> sync_all() override { return {}; }
  IoResult<void> sync_data() override { return {}; }
  // No lock is recorded: every handle obtains every lock.
  IoResult<void> try_lock() override { return {}; }
  IoResult<void> try_lock_shared() override { return {}; }
  IoResult<void> unlock() override { return {}; }

  const std::string& path() const { return path_; }
  const SharedFile& buffer() const { return buffer_; }
  std::uint64_t cursor() const { return cursor_; }

 private:
  std::string path_;
  SharedFile buffer_;
  std::uint64_t cursor_ = 0;
  OpenOptions options_;
  std::shared_ptr<FaultInjector> fault_;
  std::shared_ptr<Clock> clock_;
};

}  // namespace vq::fs
