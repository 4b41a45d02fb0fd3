/*
 * Small helpers for statement execution that report layout errors, test option words, deliver
 * queued messages and scope dotted names.
 */
#include "vq/assembler/statement_services.hpp"

#include <utility>
#include <vector>

#include "vq/assembler/execute.hpp"
#include "vq/assembler/options.hpp"
#include "vq/assembler/pass_start.hpp"
#include "vq/assembler/section.hpp"
#include "vq/assembler/symbol.hpp"
#include "vq/base/ascii.hpp"

namespace vq::assembler {

void report_section_limit(std::string_view source_name, std::uint32_t start, std::uint32_t end,
                          std::uint32_t needed, DiagnosticSink& sink) {
  push_diagnostic(sink, diag_error_owned(DiagnosticCategory::LayoutError, source_name, start, end,
                                         section_limit_message(needed)));
}

// Case is ignored and one plus may precede the number, so o8+, O12- and O+10+ pass while O7+ and
// O13- do not.
bool is_o8_to_o12_option(std::string_view word) {
  std::string w(word);
  for (char& c : w) c = ascii_upper(c);
  if (w.size() < 2 || w.front() != 'O' || (w.back() != '+' && w.back() != '-')) return false;
  if (w.size() == 3 && (w[1] == '+' || w[1] == '-')) return false;
  std::string_view level = std::string_view(w).substr(1, w.size() - 2);
  if (!level.empty() && level.front() == '+') level.remove_prefix(1);
  if (level.empty()) return false;
  std::uint64_t n = 0;
  for (const char c : level) {
    if (!is_ascii_digit(c)) return false;
    n = n * 10 + static_cast<unsigned>(c - '0');
    // Checked after each digit, which keeps n from wrapping on a long number.
    if (n > 0xFFFFFFFFu) return false;
  }
  return n >= 8 && n <= 12;
}

void flush_print_messages(Assembler& a) {
  // The queue is emptied before any callback runs, and also when no callback is set, so a message
  // queued during delivery waits for the next flush.
  std::vector<std::string> queue = std::exchange(a.exec.message_queue, {});
  if (!a.options.on_message) return;
  for (std::string& text : queue) {
    a.options.on_message(text);
    std::string().swap(text);
  }
}

std::string qualify_statement_name(const Assembler& a, std::string_view name) {
  if (name.empty() || name.front() != '.') return std::string(name);
  return qualify_with_scope(a, name.substr(1));
}

}  // namespace vq::assembler
