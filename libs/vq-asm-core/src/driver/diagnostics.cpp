#include "vq/assembler/diagnostics.hpp"

#include <functional>
#include <utility>

namespace vq::assembler {

namespace {

std::uint32_t add_saturating(std::uint32_t base, std::uint32_t value) {
  const std::uint64_t sum = std::uint64_t{base} + value;
  return sum > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(sum);
}

bool is_redef_error(Severity severity, DiagnosticCategory category) {
  return severity == Severity::Error && category == DiagnosticCategory::SymbolRedef;
}

AsmDiagnostic make_record(Severity severity, DiagnosticCategory category, std::string_view file,
                          std::uint32_t start, std::uint32_t end, std::string message) {
  AsmDiagnostic d;
  d.file = std::string(file);
  d.message = std::move(message);
  d.start = start;
  d.end = end;
  d.severity = severity;
  d.category = category;
  return d;
}

// Accounts for one report that the full list cannot take.
void count_suppressed(DiagnosticSink& sink, DiagnosticKey key) {
  if (sink.suppressed_keys.contains(key)) return;
  const bool redef = is_redef_error(key.severity, key.category);
  if (sink.suppressed_keys.size() >= kMaxStoredDiagnostics) {
    // The key set is full too: only reports further on in the text are
    // still counted, so that a loop repeating itself adds nothing.
    if (key.start > sink.max_suppressed_offset) {
      sink.max_suppressed_offset = key.start;
      ++sink.overflow_count;
      ++sink.suppressed_count;
      if (redef) ++sink.suppressed_redef_errors;
    }
    return;
  }
  if (key.start > sink.max_suppressed_offset) sink.max_suppressed_offset = key.start;
  ++sink.suppressed_count;
  if (redef) ++sink.suppressed_redef_errors;
  sink.suppressed_keys.insert(std::move(key));
}

}  // namespace

std::size_t DiagnosticKeyHash::operator()(const DiagnosticKey& key) const noexcept {
  std::size_t h = std::hash<std::string_view>{}(key.message);
  h ^= std::hash<std::string_view>{}(key.file) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  const std::size_t small = (std::size_t{key.start} << 16) ^ (std::size_t{static_cast<std::uint8_t>(key.severity)} << 8) ^
                            static_cast<std::uint8_t>(key.category);
  h ^= small + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h;
}

DiagnosticSink new_diagnostic_sink(const DiagnosticLevels& levels) {
  DiagnosticSink sink;
  sink.levels = levels;
  return sink;
}

AsmDiagnostic diag_error(DiagnosticCategory category, std::string_view file, std::uint32_t start, std::uint32_t end,
                         std::string_view message) {
  return make_record(Severity::Error, category, file, start, end, std::string(message));
}

AsmDiagnostic diag_error_owned(DiagnosticCategory category, std::string_view file, std::uint32_t start,
                               std::uint32_t end, std::string message) {
  return make_record(Severity::Error, category, file, start, end, std::move(message));
}

AsmDiagnostic diag_warning(DiagnosticCategory category, std::string_view file, std::uint32_t start,
                           std::uint32_t end, std::string_view message) {
  return make_record(Severity::Warning, category, file, start, end, std::string(message));
}

AsmDiagnostic diag_warning_owned(DiagnosticCategory category, std::string_view file, std::uint32_t start,
                                 std::uint32_t end, std::string message) {
  return make_record(Severity::Warning, category, file, start, end, std::move(message));
}

DiagnosticKey diagnostic_key(const AsmDiagnostic& record) {
  return DiagnosticKey{record.start, record.severity, record.category, record.file, record.message};
}

void dedup_diagnostics(DiagnosticSink& sink) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < sink.records.size(); ++i) {
    if (!sink.seen_keys.insert(diagnostic_key(sink.records[i])).second) continue;
    if (kept != i) sink.records[kept] = std::move(sink.records[i]);
    ++kept;
  }
  sink.records.resize(kept);
}

void push_diagnostic(DiagnosticSink& sink, AsmDiagnostic record) {
  if (record.severity == Severity::Error) {
    sink.has_errors = true;
    if (record.category == DiagnosticCategory::SymbolRedef) sink.has_redef_error = true;
  }
  if (sink.records.size() < kMaxStoredDiagnostics && sink.seen_keys.empty()) {
    sink.records.push_back(std::move(record));
    return;
  }
  if (sink.seen_keys.empty() && !sink.records.empty()) dedup_diagnostics(sink);
  DiagnosticKey key = diagnostic_key(record);
  if (sink.seen_keys.contains(key)) return;
  if (sink.records.size() < kMaxStoredDiagnostics) {
    sink.seen_keys.insert(std::move(key));
    sink.records.push_back(std::move(record));
    return;
  }
  count_suppressed(sink, std::move(key));
}

void extend_diagnostics(DiagnosticSink& sink, std::span<const AsmDiagnostic> records) {
  for (const AsmDiagnostic& r : records) {
    if (r.severity != Severity::Error) continue;
    sink.has_errors = true;
    if (r.category == DiagnosticCategory::SymbolRedef) sink.has_redef_error = true;
  }
  if (!sink.seen_keys.empty()) {
    for (const AsmDiagnostic& r : records) push_diagnostic(sink, r);
    return;
  }
  sink.records.insert(sink.records.end(), records.begin(), records.end());
}

void merge_diagnostics(DiagnosticSink& sink, const DiagnosticSink& child, std::uint32_t base) {
  for (const AsmDiagnostic& r : child.records) {
    AsmDiagnostic copy = r;
    copy.start = add_saturating(base, r.start);
    copy.end = add_saturating(base, r.end);
    bool duplicate = false;
    for (const AsmDiagnostic& have : sink.records) {
      if (have.severity == copy.severity && have.category == copy.category && have.start == copy.start &&
          have.end == copy.end && have.file == copy.file && have.message == copy.message) {
        duplicate = true;
        break;
      }
    }
    if (!duplicate) push_diagnostic(sink, std::move(copy));
  }
  sink.has_errors = sink.has_errors || child.has_errors;
  sink.has_redef_error = sink.has_redef_error || child.has_redef_error;
  bool deduped = false;
  for (const DiagnosticKey& k : child.suppressed_keys) {
    if (!deduped && sink.seen_keys.empty() && !sink.records.empty()) dedup_diagnostics(sink);
    deduped = true;
    DiagnosticKey key = k;
    key.start = add_saturating(base, k.start);
    if (sink.seen_keys.contains(key) || sink.suppressed_keys.contains(key)) continue;
    count_suppressed(sink, std::move(key));
  }
  if (child.overflow_count != 0) {
    const std::uint32_t shifted = add_saturating(base, child.max_suppressed_offset);
    if (shifted > sink.max_suppressed_offset) {
      sink.max_suppressed_offset = shifted;
      sink.suppressed_count += child.overflow_count;
      sink.overflow_count += child.overflow_count;
    }
  }
}

void push_asm_error(DiagnosticSink& sink, DiagnosticCategory category, std::string_view file, std::uint32_t start,
                    std::uint32_t end, std::string_view message) {
  push_diagnostic(sink, diag_error(category, file, start, end, message));
}

void push_asm_error_owned(DiagnosticSink& sink, DiagnosticCategory category, std::string_view file,
                          std::uint32_t start, std::uint32_t end, std::string message) {
  push_diagnostic(sink, diag_error_owned(category, file, start, end, std::move(message)));
}

void push_asm_warning(DiagnosticSink& sink, DiagnosticCategory category, std::string_view file, std::uint32_t start,
                      std::uint32_t end, std::string_view message) {
  push_diagnostic(sink, diag_warning(category, file, start, end, message));
}

void push_asm_diagnostic(DiagnosticSink& sink, DiagnosticCategory category, std::string_view file,
                         std::uint32_t start, std::uint32_t end, std::string_view message) {
  const std::uint8_t level = sink.level_of(category);
  if (level == 0) return;
  push_diagnostic(sink, make_record(level == 1 ? Severity::Warning : Severity::Error, category, file, start, end,
                                    std::string(message)));
}

void push_asm_diagnostic_owned(DiagnosticSink& sink, DiagnosticCategory category, std::string_view file,
                               std::uint32_t start, std::uint32_t end, std::string message) {
  const std::uint8_t level = sink.level_of(category);
  if (level == 0) return;
  push_diagnostic(sink, make_record(level == 1 ? Severity::Warning : Severity::Error, category, file, start, end,
                                    std::move(message)));
}

}  // namespace vq::assembler
