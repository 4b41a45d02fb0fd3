// The user's --comment texts on the lines of a finished listing.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/listing_writer.hpp"
#include "core/user_rows.hpp"

namespace zuviz {

struct UserCommentedListing {
  ListingWriter listing;
  // The input addresses that have listing lines, ascending, no repeats.
  std::vector<std::uint32_t> listed_addresses;
};

// Attaches each comment to the first line that renders its address: at the
// comment column of a line without a comment, after " | " on a line that
// has one. An address below `text_start` counts also as an offset into the
// program. Texts for one address are joined by " · "; a comment whose
// address has no line is dropped (the caller warns from the address list).
// The lines keep their input addresses. With no comment the listing comes
// back unchanged and the address list is empty.
UserCommentedListing apply_user_comments(ListingWriter listing, std::span<const UserComment> comments,
                                         std::uint32_t text_start);

}  // namespace zuviz
