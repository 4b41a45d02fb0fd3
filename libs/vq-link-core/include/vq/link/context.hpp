// What the linker core works with beyond its inputs: the file system of the
// caller. Inputs reach the linker as bytes, so nothing here reads through
// it; the context only borrows the service, its owner keeps it alive.
#pragma once

#include <string>

#include "vq/fs/traits.hpp"

namespace vq::link {

struct LinkContext {
  vq::fs::FileSystem& fs;
};

// "LinkContext { fs: FileSystem }": the interface the field refers to, not
// what stands behind it.
std::string debug_string(const LinkContext& context);

}  // namespace vq::link
