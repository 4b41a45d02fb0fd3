/*
 * Returns a fixed text; the context's contents are not read.
 */
#include "vq/link/context.hpp"

namespace vq::link {

std::string debug_string(const LinkContext&) { return "LinkContext { fs: FileSystem }"; }

}  // namespace vq::link
