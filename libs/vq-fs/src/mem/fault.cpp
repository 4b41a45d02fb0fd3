/*
 * Makes chosen in-memory file operations fail: check_fault looks for a rule that matches an
 * operation and a path, and check_capacity refuses growth past a byte limit. Rules, limit and used
 * count each have their own lock. The count is what callers report: they ask check_capacity before
 * growth, then call add_used, and call release_used when bytes go.
 */
#include "vq/fs/mem/fault.hpp"

#include <fmt/format.h>

#include <mutex>

#include "vq/base/text.hpp"

namespace vq::fs {

namespace {

std::string_view without_leading_slashes(std::string_view text) {
  while (!text.empty() && text.front() == '/') text.remove_prefix(1);
  return text;
}

// `previous_hits` counts the matches before this one, so with n = 3 OnNth fires when it is 2, the
// third match.
bool fires(const FaultTrigger& trigger, std::uint64_t previous_hits) {
  switch (trigger.kind()) {
    case FaultTrigger::Kind::Always: return true;
    case FaultTrigger::Kind::OnNth: return previous_hits + 1 == trigger.n();
    case FaultTrigger::Kind::Once: return previous_hits == 0;
  }
  return false;
}

}  // namespace

std::string_view fault_op_name(FaultOp op) {
  switch (op) {
    case FaultOp::Read: return "Read";
    case FaultOp::Write: return "Write";
    case FaultOp::Open: return "Open";
    case FaultOp::CreateDir: return "CreateDir";
    case FaultOp::Delete: return "Delete";
    case FaultOp::Metadata: return "Metadata";
    case FaultOp::All: return "All";
  }
  return "All";
}

// On a mismatch the last star takes in one more byte and matching resumes just after it. With
// "a*c" and "abcc" the star takes "b", the first "c" matches but leaves text over, so the star
// grows to "bc" and the last "c" completes the match.
bool fault_glob(std::string_view pattern, std::string_view text) {
  std::size_t p = 0;
  std::size_t t = 0;
  std::optional<std::size_t> star_p;
  std::size_t star_t = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star_p = p;
      star_t = t;
      ++p;
    } else if (star_p) {
      ++star_t;
      t = star_t;
      p = *star_p + 1;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// The second comparison lets a rule written as "a/b" match the path "/a/b", and the other way
// round.
bool fault_pattern_matches(std::string_view pattern, std::string_view path) {
  return fault_glob(pattern, path) || fault_glob(without_leading_slashes(pattern), without_leading_slashes(path));
}

// The first rule to fire ends the scan, so later rules do not count this call. A rule that matches
// without firing has still counted it.
std::optional<IoError> FaultInjector::check_fault(FaultOp op, std::string_view raw_path) const {
  std::shared_lock lock(rules_lock_);
  if (rules_.empty()) return std::nullopt;
  const std::string path = utf8_lossy(raw_path);
  for (const auto& entry : rules_) {
    const FaultRule& rule = entry->rule;
    if (rule.op != FaultOp::All && rule.op != op) continue;
    if (!fault_pattern_matches(rule.pattern, path)) continue;
    // The count is atomic, so callers that share the lock get distinct previous values and a Once
    // rule fires for just one of them.
    const std::uint64_t previous = entry->hits.fetch_add(1, std::memory_order_relaxed);
    if (!fires(rule.trigger, previous)) continue;
    if (const int* code = std::get_if<int>(&rule.error)) return IoError::from_os(*code);
    const IoErrorKind kind = std::get<IoErrorKind>(rule.error);
    return IoError::with_message(kind, fmt::format("Injected fault: op={}, path='{}', kind={}", fault_op_name(op),
                                                   path, io_error_kind_name(kind)));
  }
  return std::nullopt;
}

// With a limit of 100 and 90 bytes used, 10 more pass and 11 fail. Nothing is reserved here.
std::optional<IoError> FaultInjector::check_capacity(std::uint64_t additional) const {
  std::shared_lock limit_guard(limit_lock_);
  if (!limit_) return std::nullopt;
  std::uint64_t used = 0;
  {
    std::shared_lock used_guard(used_lock_);
    used = used_;
  }
  const std::uint64_t limit = *limit_;
  // limit < used + additional, without letting the sum wrap.
  if (used > limit || additional > limit - used) {
    return IoError::with_message(
        IoErrorKind::StorageFull,
        fmt::format("Injected disk full: capacity limit {} bytes exceeded (currently {} + {} bytes)", limit, used,
                    additional));
  }
  return std::nullopt;
}

void FaultInjector::add_used(std::uint64_t bytes) {
  std::unique_lock lock(used_lock_);
  // A count that cannot grow further stays at its top rather than wrapping
  // to a small number that would let any write through.
  used_ = bytes > UINT64_MAX - used_ ? UINT64_MAX : used_ + bytes;
}

// Stops at zero, so releasing more than was counted cannot wrap to a huge total.
void FaultInjector::release_used(std::uint64_t bytes) {
  std::unique_lock lock(used_lock_);
  used_ = bytes > used_ ? 0 : used_ - bytes;
}

void FaultInjector::set_used(std::uint64_t bytes) {
  std::unique_lock lock(used_lock_);
  used_ = bytes;
}

void FaultInjector::set_capacity_limit(std::uint64_t bytes) {
  std::unique_lock lock(limit_lock_);
  limit_ = bytes;
}

void FaultInjector::reset() {
  {
    std::unique_lock lock(rules_lock_);
    rules_.clear();
  }
  {
    std::unique_lock lock(limit_lock_);
    limit_.reset();
  }
  std::unique_lock lock(used_lock_);
  used_ = 0;
}

// Rules sit behind pointers because the vector moves its elements as it grows, and an atomic count
// cannot be moved.
void FaultInjector::add_rule(FaultRule rule) {
  auto entry = std::make_unique<Rule>();
  entry->rule = std::move(rule);
  std::unique_lock lock(rules_lock_);
  rules_.push_back(std::move(entry));
}

std::uint64_t FaultInjector::used_bytes() const {
  std::shared_lock lock(used_lock_);
  return used_;
}

std::optional<std::uint64_t> FaultInjector::capacity_limit() const {
  std::shared_lock lock(limit_lock_);
  return limit_;
}

std::vector<std::uint64_t> FaultInjector::rule_hits() const {
  std::shared_lock lock(rules_lock_);
  std::vector<std::uint64_t> hits;
  hits.reserve(rules_.size());
  for (const auto& entry : rules_) hits.push_back(entry->hits.load(std::memory_order_relaxed));
  return hits;
}

}  // namespace vq::fs
