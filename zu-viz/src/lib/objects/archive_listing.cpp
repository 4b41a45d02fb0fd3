#include "objects/archive_listing.hpp"

namespace zuviz {

std::expected<std::string, DisError> disassemble_archive_member(std::span<const std::uint8_t>, const DisOptions&) {
  // PENDING: the archive member listing (member selection, the member's
  // object listing under its archive heading) replaces this refusal.
  return std::unexpected(DisError::archive("the listing of archive members is not available yet"));
}

}  // namespace zuviz
