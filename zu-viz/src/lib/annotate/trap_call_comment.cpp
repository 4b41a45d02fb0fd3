#include "annotate/trap_call_comment.hpp"

namespace zuviz {

TrapCallComment format_trap_call_comment(const LibraryCallSite& site, std::string_view name,
                                         std::string_view description,
                                         const std::map<std::uint32_t, std::string>& comments) {
  // PENDING: the call-comment formatter of the Atari system annotation
  // replaces this; until it exists a call gets neither comment.
  (void)site;
  (void)name;
  (void)description;
  (void)comments;
  return {};
}

}  // namespace zuviz
