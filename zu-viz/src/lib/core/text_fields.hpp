// Splitting user-written rows into fields. The table readers and the range
// readers share one idea of white space (the Unicode White_Space set, so a
// no-break space pasted from a document separates fields like a blank), one
// idea of a line, and the UTF-8 decoder's wording for files that are not text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <iterator>
#include <string_view>
#include <vector>

namespace zuviz {

// True for the code points of the Unicode White_Space property.
bool is_white_space(char32_t cp);

// ASCII A-Z lowered when `lower`, everything else (UTF-8 included) unchanged.
std::string ascii_lowered(std::string text, bool lower = true);

// `text` without leading / trailing white space. Bytes that are not valid
// UTF-8 are never white space.
std::string_view trim_white(std::string_view text);
std::string_view trim_white_start(std::string_view text);

// The maximal runs of non-white-space characters, in order.
std::vector<std::string_view> split_words(std::string_view text);

// Where the first white-space character starts and how many bytes it takes.
struct WhiteSpan {
  std::size_t pos = 0;
  std::size_t len = 0;
};
std::optional<WhiteSpan> find_white(std::string_view text);

// True when `text` holds a white-space character.
inline bool has_white(std::string_view text) { return find_white(text).has_value(); }

// The lines of a text: split at each LF, one CR right before the LF dropped;
// a final LF ends the last line without starting an empty one.
std::vector<std::string_view> split_lines(std::string_view text);

// The same lines, found one at a time as the loop goes: for a pass that
// reads each line once, no list of them all is made.
class LineViews {
 public:
  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string_view*;
    using reference = std::string_view;

    iterator() = default;
    explicit iterator(std::string_view rest) : rest_(rest), done_(rest.empty()) { settle(); }
    std::string_view operator*() const { return line_; }
    iterator& operator++() {
      if (next_ == std::string_view::npos) {
        done_ = true;
      } else {
        rest_.remove_prefix(next_);
        done_ = rest_.empty();
        settle();
      }
      return *this;
    }
    friend bool operator==(const iterator& a, const iterator& b) {
      return a.done_ == b.done_ && (a.done_ || a.rest_.data() == b.rest_.data());
    }

   private:
    std::string_view rest_;
    std::string_view line_;
    std::size_t next_ = std::string_view::npos;  // where the next line starts, in `rest_`
    bool done_ = true;

    void settle() {
      if (done_) return;
      const auto lf = rest_.find('\n');
      line_ = rest_.substr(0, lf);
      if (lf != std::string_view::npos && !line_.empty() && line_.back() == '\r') {
        line_.remove_suffix(1);
      }
      next_ = lf == std::string_view::npos ? std::string_view::npos : lf + 1;
    }
  };

  explicit LineViews(std::string_view text) : text_(text) {}
  iterator begin() const { return iterator(text_); }
  iterator end() const { return {}; }

 private:
  std::string_view text_;
};

// None for well-formed UTF-8; otherwise the decoder's message,
// "invalid utf-8 sequence of {} bytes from index {}" or, when the bytes end
// inside a sequence, "incomplete utf-8 byte sequence from index {}".
std::optional<std::string> utf8_error_text(std::string_view bytes);

}  // namespace zuviz
