#include "report/listing_marks.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "core/listing_readback.hpp"
#include "labels/label_refs.hpp"
#include "vq/base/ascii.hpp"

namespace zuviz {
namespace {

// Where the line holding `pos` begins, in `text`.
std::size_t line_start_of(std::string_view text, std::size_t pos) {
  const auto lf = text.rfind('\n', pos == 0 ? 0 : pos - 1);
  return pos == 0 || lf == std::string_view::npos ? 0 : lf + 1;
}

// The characters the listing's reader takes into a name it refers to.
bool is_reference_name_char(char c) {
  return vq::is_ascii_alnum(static_cast<unsigned char>(c)) || c == '!' || c == '.' || c == '?' ||
         c == '@' || c == '_';
}

// `found(name)` for the label of each line the listing defines one by:
// each colon that ends a line (one CR before the LF dropped, as the lines
// are split) is looked at, and the line around it read by the line rule.
template <typename Found>
void for_each_listing_label(std::string_view text, Found&& found) {
  for (auto p = text.find(':'); p != std::string_view::npos; p = text.find(':', p + 1)) {
    const std::size_t after = p + 1;
    const bool line_end = after == text.size() || text[after] == '\n' ||
                          (text[after] == '\r' && after + 1 < text.size() && text[after + 1] == '\n');
    if (!line_end) continue;
    const std::size_t start = line_start_of(text, p);
    if (const auto name = label_of_listing_line(text.substr(start, after - start))) found(*name);
  }
}

// The listing's labels as views into it, in one open-addressed array at
// most three quarters full: counted first, so that the array is made once
// at its size, and asked once per mention of a generated name. A node-based
// set spent a heap block and a bucket on each of the hundreds of thousands
// of labels of a large program, more than the one to three slots here. A
// name is never empty here (a mention has its "_" and a letter), so an
// empty view marks a free slot.
class LabelViews {
 public:
  explicit LabelViews(std::string_view text) {
    std::size_t count = 0;
    for_each_listing_label(text, [&](std::string_view) { ++count; });
    std::size_t capacity = 16;
    while (capacity < count + count / 3 + 1) capacity *= 2;
    slots_.resize(capacity);
    for_each_listing_label(text, [&](std::string_view name) {
      if (name.empty()) return;
      std::string_view& slot = slots_[find(name)];
      if (slot.empty()) slot = name;
    });
  }

  bool contains(std::string_view name) const { return !name.empty() && !slots_[find(name)].empty(); }

 private:
  // The slot that holds `name`, or the free one where it would go.
  std::size_t find(std::string_view name) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash(name) & mask;; i = (i + 1) & mask) {
      const std::string_view slot = slots_[i];
      if (slot.empty() || slot == name) return i;
    }
  }

  // FNV-1a: the names are a few characters long.
  static std::size_t hash(std::string_view name) {
    std::uint64_t h = 0xCBF29CE484222325u;
    for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3u;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }

  std::vector<std::string_view> slots_;
};

}  // namespace

NameSet listing_label_names(std::string_view text) {
  // Counted first, so that the set is made at its size once: grown as the
  // names came, every rehash walked all the nodes made so far, scattered
  // over the heap of a large listing.
  std::size_t count = 0;
  for_each_listing_label(text, [&](std::string_view) { ++count; });
  NameSet labels;
  labels.reserve(count);
  for_each_listing_label(text, [&](std::string_view name) { labels.emplace(name); });
  return labels;
}

bool mentions_undefined_generated_label(std::string_view text) {
  // The labels as views into the text: a copy of each name would add to
  // the peak of a run whose listing is alive beside them.
  const LabelViews defined(text);
  std::size_t s = 0;
  while (s + 1 < text.size()) {
    const void* hit = std::memchr(text.data() + s, '_', text.size() - s);
    if (hit == nullptr) return false;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    s = at + 1;
    if (at + 1 >= text.size()) return false;
    const char head = text[at + 1];
    if (head != 'L' && head != 'l' && head != 'T' && head != 't') continue;
    std::size_t end = at + 2;
    while (end < text.size() && is_reference_name_char(text[end])) ++end;
    std::string_view name = text.substr(at, end - at);
    while (name.ends_with('.')) name.remove_suffix(1);
    // Most mentions are of labels the listing defines: the set settles them
    // before the shape of the name is read.
    if (!defined.contains(name) && is_generated_label_name(name, std::nullopt)) return true;
  }
  return false;
}

}  // namespace zuviz
