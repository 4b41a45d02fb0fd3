#include "vq/fs/mem/mem_fs.hpp"

#include "vq/fs/traits.hpp"

namespace vq::fs {

IoResult<void> remove_path(const FileSystem& fs, const std::filesystem::path& path, bool directory) {
  // PENDING: an in-memory file system is served by its own file and
  // directory removal bodies with the fault injector left out, once that
  // file system exists; every file system there is today has no injector to
  // bypass, so its ordinary removal is the removal asked for.
  return directory ? fs.remove_dir_all(path) : fs.remove_file(path);
}

}  // namespace vq::fs
