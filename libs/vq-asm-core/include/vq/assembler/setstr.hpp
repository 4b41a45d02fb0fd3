// String and numeric variables shared by the assembler and its parsers,
// behind one lock. A lock that a thread left while unwinding is poisoned:
// it is used all the same, and the poisoning is reported once.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "vq/assembler/name_tables.hpp"
#include "vq/assembler/string_value.hpp"

namespace vq::assembler {

struct SetstrTables {
  NameMap<StringValue> strings;
  NameMap<std::int64_t> numbers;
};

class SetstrState {
 public:
  SetstrState() = default;
  explicit SetstrState(SetstrTables t) : tables_(std::move(t)) {}

 private:
  friend class SetstrGuard;
  friend bool setstr_poisoning_seen(const SetstrState&);
  friend bool take_setstr_poisoning(SetstrState&);

  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  std::atomic<bool> poisoning_seen_{false};
  SetstrTables tables_;
};

using SetstrRef = std::shared_ptr<SetstrState>;

// Holds the lock. Destroyed while an exception unwinds that began after the
// lock was taken, it poisons the lock.
class SetstrGuard {
 public:
  explicit SetstrGuard(SetstrState& state);
  SetstrGuard(SetstrGuard&& other) noexcept;
  SetstrGuard& operator=(SetstrGuard&&) = delete;
  ~SetstrGuard();

  SetstrTables& tables() { return state_->tables_; }

 private:
  SetstrState* state_;
  std::unique_lock<std::mutex> lock_;
  int exceptions_at_lock_;
};

SetstrRef new_setstr_state();
// A new state holding another state's tables (moved in).
SetstrRef share_setstr_state(SetstrTables tables);
SetstrGuard lock_setstr_state(SetstrState& state);
bool setstr_poisoning_seen(const SetstrState& state);
// Reads and clears the poisoning mark in one step: a poisoning is reported
// once.
bool take_setstr_poisoning(SetstrState& state);

// 'MAIN .LOOP' for .loop in scope Main; 'COUNT' for Count.
std::string make_name_key(std::string_view name, std::string_view scope);
// The key set and remove operations store under.
std::string make_storing_key(std::string_view name, bool force_local, std::string_view scope);

const StringValue* lookup_string_var(const SetstrTables& tables, std::string_view name, std::string_view scope);
const StringValue* lookup_string_var_unscoped(const SetstrTables& tables, std::string_view name);
std::optional<std::int64_t> lookup_numeric_var(const SetstrTables& tables, std::string_view name,
                                               std::string_view scope);

void set_string_var(SetstrTables& tables, std::string_view name, bool force_local, std::string_view scope,
                    StringValue value);
// Unscoped, local when the name begins with '.'.
void set_string_var(SetstrTables& tables, std::string name, StringValue value);
void remove_string_var(SetstrTables& tables, std::string_view name, bool force_local, std::string_view scope);
void set_numeric_var(SetstrTables& tables, std::string_view name, bool force_local, std::string_view scope,
                     std::int64_t value);
void set_numeric_var(SetstrTables& tables, std::string_view name, std::int64_t value);
void remove_numeric_var(SetstrTables& tables, std::string_view name, bool force_local, std::string_view scope);

bool setstr_has_key(const SetstrTables& tables, std::string_view key);
void clear_setstr_tables(SetstrTables& tables);
// Keeps exactly the variables on which both tables agree.
void retain_setstr_names(SetstrTables& tables, const SetstrTables& other);
// True at the first name that is neither a string nor a numeric variable.
bool any_name_undefined(std::span<const std::string_view> names, SetstrState& state, std::string_view scope);

}  // namespace vq::assembler
