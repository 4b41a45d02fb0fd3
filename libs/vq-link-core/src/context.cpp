#include "vq/link/context.hpp"

namespace vq::link {

std::string debug_string(const LinkContext& context) {
  std::string out = "LinkContext { fs: ";
  if (context.fs) {
    context.fs->fmt(out);
  } else {
    out += "none";
  }
  out += " }";
  return out;
}

}  // namespace vq::link
