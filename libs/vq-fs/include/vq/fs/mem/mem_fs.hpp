// The in-memory file system: services of its removal bodies that callers
// outside the file system itself rely on.
#pragma once

#include <filesystem>

#include "vq/fs/error.hpp"

namespace vq::fs {

class FileSystem;

// Removes `path` from `fs` without consulting its fault injector: a directory
// tree when `directory` is true, a file (or a link) otherwise. Temporary-entry
// guards clean up through it, so that an injected fault can never leave
// their entries behind; a file system without a fault injector removes the
// entry in its ordinary way.
IoResult<void> remove_path(const FileSystem& fs, const std::filesystem::path& path, bool directory);

}  // namespace vq::fs
