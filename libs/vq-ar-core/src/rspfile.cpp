/*
 * Splits response file text into arguments in one pass over its bytes, with two flags tracking
 * which kind of quote is open.
 */
#include "vq/ar/rspfile.hpp"

namespace vq::ar {
namespace {

// Vertical tab is deliberately not among them.
constexpr bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

}  // namespace

std::vector<std::string> split_response_file(std::string_view text) {
  std::vector<std::string> args;
  std::string current;
  bool in_single = false;
  bool in_double = false;
  for (const char c : text) {
    // A quote inside the other kind stays as text: "it's" in double quotes gives it's.
    if (c == '\'' && !in_double) {
      in_single = !in_single;
    } else if (c == '"' && !in_single) {
      in_double = !in_double;
    } else if (is_separator(c) && !in_single && !in_double) {
      if (!current.empty()) args.push_back(std::move(current));
      // A moved-from string has unspecified content, so it is emptied before reuse.
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) args.push_back(std::move(current));
  return args;
}

}  // namespace vq::ar
