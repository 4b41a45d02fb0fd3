#include "annotate/user_comments.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/comment_column.hpp"
#include "labels/offsets.hpp"
#include "vq/annotate/records.hpp"

namespace zuviz {
namespace {

void attach(std::string& line, std::string_view comment) {
  if (!split_line_comment(line)) {
    append_aligned_comment(line, comment);
  } else if (line.ends_with(" |")) {
    line += ' ';
    line += comment;
  } else {
    line += " | ";
    line += comment;
  }
}

}  // namespace

UserCommentedListing apply_user_comments(ListingWriter listing, std::span<const UserComment> comments,
                                         std::uint32_t text_start) {
  UserCommentedListing out;
  if (comments.empty()) {
    out.listing = std::move(listing);
    return out;
  }
  const auto& addresses = listing.line_addresses;
  auto& listed = out.listed_addresses;
  for (const auto& a : addresses) {
    if (a) listed.push_back(*a);
  }
  std::sort(listed.begin(), listed.end());
  listed.erase(std::unique(listed.begin(), listed.end()), listed.end());

  vq::annotate::CommentMap by_address;
  for (const UserComment& c : comments) {
    // A line break in a comment would split its line and put every later
    // line out of step with its address.
    const std::string text = comment_safe(c.text);
    vq::annotate::add_address_comment(by_address, c.address, text);
    // As an offset into the program, computed wide so that it cannot wrap
    // round to a low address.
    const std::uint64_t offset_address = std::uint64_t{text_start} + c.address;
    if (c.address < text_start && offset_address <= 0xFFFF'FFFFu) {
      vq::annotate::add_address_comment(by_address, static_cast<std::uint32_t>(offset_address), text);
    }
  }

  // The lines are found by the writer's own records of where each starts,
  // and only those that take a comment are rewritten.
  std::vector<ListingLineText> commented;
  const std::size_t lines = std::min(addresses.size(), listing.line_starts.size());
  for (std::size_t i = 0; i < lines && !by_address.empty(); ++i) {
    if (!addresses[i]) continue;
    const auto it = by_address.find(*addresses[i]);
    if (it == by_address.end()) continue;
    ListingLineText line{.line = i, .text = std::string(listing_line(listing, i))};
    attach(line.text, it->second);
    commented.push_back(std::move(line));
    by_address.erase(it);
  }
  replace_listing_lines(listing, commented);
  out.listing = std::move(listing);
  return out;
}

}  // namespace zuviz
