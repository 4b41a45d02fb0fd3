// Fault injection and storage accounting of an in-memory file system. As a
// test hook it holds rules that make chosen operations on chosen paths fail;
// as accounting it counts the bytes of file contents held and can refuse
// growth past a capacity limit, simulating a full disk.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vq/fs/error.hpp"

namespace vq::fs {

enum class FaultOp : std::uint8_t { Read = 0, Write = 1, Open = 2, CreateDir = 3, Delete = 4, Metadata = 5, All = 6 };

std::string_view fault_op_name(FaultOp op);  // "Read", ..., "All"

class FaultTrigger {
 public:
  enum class Kind : std::uint8_t { Always, OnNth, Once };

  static FaultTrigger always() { return FaultTrigger(Kind::Always, 0); }
  // The n-th matching check, counting from 1.
  static FaultTrigger on_nth(std::uint64_t n) { return FaultTrigger(Kind::OnNth, n); }
  static FaultTrigger once() { return FaultTrigger(Kind::Once, 0); }

  Kind kind() const { return kind_; }
  std::uint64_t n() const { return n_; }

 private:
  FaultTrigger(Kind kind, std::uint64_t n) : kind_(kind), n_(n) {}
  Kind kind_;
  std::uint64_t n_;
};

// A host error code (its text is the host's), or an error kind that comes
// with an "Injected fault: ..." message.
using FaultError = std::variant<int, IoErrorKind>;

struct FaultRule {
  FaultOp op = FaultOp::All;
  // A glob over the path text: "?" one byte, "*" any run including "/";
  // leading slashes on either side do not matter.
  std::string pattern;
  FaultTrigger trigger = FaultTrigger::always();
  FaultError error = IoErrorKind::Other;
};

// Whether `pattern` accepts the whole of `text`, byte by byte and
// case-sensitively. A "*" facing a "*" is first taken as a literal match.
bool fault_glob(std::string_view pattern, std::string_view text);
// The rule's test: the glob on both texts as they are, or else on both with
// their leading "/" removed.
bool fault_pattern_matches(std::string_view pattern, std::string_view path);

class FaultInjector {
 public:
  FaultInjector() = default;
  FaultInjector(const FaultInjector&) = delete;
  FaultInjector& operator=(const FaultInjector&) = delete;

  // The error of the first rule that fires for `op` (never All) on `path`,
  // or none. Every matching rule counts a hit, fired or not, up to the one
  // that fires. `path` is taken as text; invalid UTF-8 becomes U+FFFD.
  std::optional<IoError> check_fault(FaultOp op, std::string_view path) const;

  // StorageFull when `additional` more bytes would pass the limit; reaching
  // it exactly is allowed. Changes nothing: the caller adds once it passed.
  std::optional<IoError> check_capacity(std::uint64_t additional) const;

  void add_used(std::uint64_t bytes);
  // Stops at 0.
  void release_used(std::uint64_t bytes);
  void set_used(std::uint64_t bytes);
  void set_capacity_limit(std::uint64_t bytes);
  // Empties the rules, removes the limit and sets the used bytes to 0.
  void reset();

  // Appends a rule with no hits yet; nothing in the file systems adds
  // rules, only the tests that embed them.
  void add_rule(FaultRule rule);

  std::uint64_t used_bytes() const;
  std::optional<std::uint64_t> capacity_limit() const;
  // The hit count of each rule, in list order.
  std::vector<std::uint64_t> rule_hits() const;

  std::string debug_string() const { return "FaultInjector"; }

 private:
  struct Rule {
    FaultRule rule;
    mutable std::atomic<std::uint64_t> hits{0};
  };

  // Taken innermost of every file-system lock, each on its own.
  mutable std::shared_mutex limit_lock_;
  std::optional<std::uint64_t> limit_;
  mutable std::shared_mutex rules_lock_;
  std::vector<std::unique_ptr<Rule>> rules_;
  mutable std::shared_mutex used_lock_;
  std::uint64_t used_ = 0;
};

}  // namespace vq::fs
