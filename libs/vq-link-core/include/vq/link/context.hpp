// What the linker core works with beyond its inputs: the file system it
// reads and writes through.
#pragma once

#include <memory>
#include <string>

#include "vq/fs/traits.hpp"

namespace vq::link {

struct LinkContext {
  std::shared_ptr<vq::fs::FileSystem> fs;
};

// "LinkContext { fs: <the file system's own description> }".
std::string debug_string(const LinkContext& context);

}  // namespace vq::link
