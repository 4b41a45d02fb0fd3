/*
 * Fills the host bundle with the real implementations; copies of the returned DisContext share the
 * same three objects through their shared pointers.
 */
#include "main/dis_context.hpp"

#include <vq/fs/environment.hpp>
#include <vq/fs/real_fs.hpp>

#include "main/terminal.hpp"

namespace zuviz::cli {

DisContext new_dis_context() {
  return DisContext{vq::fs::new_shared_real_fs(), std::make_shared<HostTerminal>(),
                    std::make_shared<vq::fs::RealEnvironment>()};
}

std::string dis_context_debug(const DisContext&) { return "DisContext { .. }"; }

}  // namespace zuviz::cli
