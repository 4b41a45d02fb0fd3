#include "crt/call_annotations.hpp"

namespace zuviz {

std::optional<std::string> annotate_runtime_helper_calls(const LibraryCallSite& site) {
  // PENDING: the helper-call recogniser of the C run-time recognition
  // replaces this; until it exists no call reads as a helper call.
  (void)site;
  return std::nullopt;
}

std::string specific_routine_description(std::string_view description) {
  // PENDING: the routine descriptions of the C run-time recognition replace
  // this; until they exist no routine has a description to show.
  (void)description;
  return {};
}

std::vector<AddressComment> annotate_library_call_arguments(const LibraryCallSite& site,
                                                            const LibrarySignature& routine,
                                                            std::uint8_t convention) {
  // PENDING: the call-site parameter annotation of the C run-time
  // recognition replaces this; until it exists no argument is commented.
  (void)site;
  (void)routine;
  (void)convention;
  return {};
}

}  // namespace zuviz
