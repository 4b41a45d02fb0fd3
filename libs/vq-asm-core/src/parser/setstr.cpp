/*
 * Keeps string and numeric variables in two tables and does the arithmetic on string values, which
 * are either raw bytes or a list of text items. Both tables are keyed by uppercased names, with
 * local names prefixed by their scope, so storing and looking up must build matching keys.
 * Appending checks the size limits before it touches the target. Shared state is reached through a
 * guard that holds the mutex and marks the state as poisoned when an exception unwinds through it.
 */
#include "vq/assembler/setstr.hpp"

#include <exception>

#include "vq/base/ascii.hpp"

namespace vq::assembler {

namespace {

// Counts the separating commas as well as the text: "A" and "BC" need 1 + 2 + 1 = 4 bytes. The
// empty check keeps the unsigned size() - 1 from wrapping.
std::size_t joined_size(const std::vector<std::string>& items) {
  std::size_t n = items.empty() ? 0 : items.size() - 1;
  for (const std::string& s : items) n += s.size();
  return n;
}

std::string join_items(const std::vector<std::string>& items) {
  std::string out;
  out.reserve(joined_size(items));
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) out.push_back(',');
    out += items[i];
  }
  return out;
}

std::string bytes_as_text(std::string_view bytes) {
  const auto span = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  auto decoded = atari_text::decode_atari_text(span);
  // Values are capped far below the codec's limit; past it, the bytes stay
  // as they are rather than vanish.
  if (!decoded) return std::string(bytes);
  return std::string(decoded->text());
}

void append_upper(std::string& out, std::string_view s) {
  for (char c : s) out.push_back(ascii_upper(c));
}

// The byte limit applies to the joined length, commas included, and the item limit is checked
// separately.
bool fits(std::size_t bytes, std::size_t items) {
  return bytes <= kMaxStringValueBytes && items <= kMaxStringValueItems;
}

}  // namespace

std::size_t string_value_size(const StringValue& value) {
  return value.is_list() ? joined_size(value.items) : value.bytes.size();
}

// Returns the trimmed text between the brackets. "[]" is too short and gives nullopt, while "[ ]"
// passes and gives an empty name, so callers have to expect one.
std::optional<std::string_view> bracketed_string_name(std::string_view operand, std::string_view line) {
  if (operand.size() < 3 || operand.front() != '[' || operand.back() != ']') return std::nullopt;
  std::size_t at = std::string_view::npos;
  // When the operand is a view into the line, the pointer difference gives its exact place.
  // Otherwise the first occurrence of the same text is used, which may be an earlier one.
  if (!line.empty() && operand.data() >= line.data() && operand.data() < line.data() + line.size()) {
    at = static_cast<std::size_t>(operand.data() - line.data());
  } else {
    at = line.find(operand);
  }
  // A quote right before the bracket means the brackets belong to quoted text, not to a variable
  // reference.
  if (at != std::string_view::npos && at > 0 && (line[at - 1] == '"' || line[at - 1] == '\'')) return std::nullopt;
  std::string_view name = operand.substr(1, operand.size() - 2);
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!name.empty() && blank(name.front())) name.remove_prefix(1);
  while (!name.empty() && blank(name.back())) name.remove_suffix(1);
  return name;
}

std::string string_value_text(const StringValue& value) {
  return value.is_list() ? join_items(value.items) : bytes_as_text(value.bytes);
}

// Positions count from 1; zero, negative and past-the-end positions give 0. A list is read as its
// comma-joined text, so for the items "AB" and "C" position 3 falls on the comma.
std::uint8_t string_value_byte_at(const StringValue& value, std::int64_t position) {
  if (position <= 0) return 0;
  const auto at = static_cast<std::uint64_t>(position - 1);
  if (!value.is_list()) return at < value.bytes.size() ? static_cast<std::uint8_t>(value.bytes[at]) : 0;
  if (value.items.empty()) return 0;
  const std::string joined = join_items(value.items);
  const atari_text::EncodedBytes encoded = source_text_to_bytes(joined);
  const auto bytes = encoded.bytes();
  return at < bytes.size() ? bytes[at] : 0;
}

// Unlike string_value_byte_at, the index counts from 0: index 1 of the bytes "ABC" gives "B". A
// list item is converted from source text to bytes, so the result is a byte string in both cases.
std::optional<StringValue> string_value_item(const StringValue& value, std::int64_t index) {
  if (index < 0) return std::nullopt;
  const auto at = static_cast<std::uint64_t>(index);
  if (!value.is_list()) {
    if (at >= value.bytes.size()) return std::nullopt;
    return StringValue::from_bytes(std::string(1, value.bytes[at]));
  }
  if (at >= value.items.size()) return std::nullopt;
  return StringValue::from_bytes(source_text_to_byte_string(value.items[at]));
}

// Returns false when the result would exceed a limit. Each branch tests the limits before changing
// target, so a refused append leaves it as it was.
bool string_value_append(StringValue& target, StringValue piece) {
  if (target.is_list() && piece.is_list()) {
    // The extra byte is the comma that will join the two lists: "A,B" with "C" makes 3 + 1 + 1 =
    // 5.
    const std::size_t bytes = joined_size(target.items) + joined_size(piece.items) +
                              (!target.items.empty() && !piece.items.empty() ? 1 : 0);
    if (!fits(bytes, target.items.size() + piece.items.size())) return false;
    for (std::string& s : piece.items) target.items.push_back(std::move(s));
    return true;
  }
  if (target.is_list()) {
    // An empty piece or a lone comma adds no item to a list, and this counts as success.
    if (piece.bytes.empty() || piece.bytes == ",") return true;
    std::string text = bytes_as_text(piece.bytes);
    const std::size_t bytes = joined_size(target.items) + text.size() + (target.items.empty() ? 0 : 1);
    if (!fits(bytes, target.items.size() + 1)) return false;
    target.items.push_back(std::move(text));
    return true;
  }
  if (piece.is_list()) {
    std::string own = bytes_as_text(target.bytes);
    // The bytes held so far become the first item of the new list. Empty text or a lone comma is
    // dropped instead, which lets a sum start from an empty value and still end up as exactly the
    // list added to it.
    const bool keep_own = !own.empty() && own != ",";
    std::size_t bytes = joined_size(piece.items);
    std::size_t items = piece.items.size();
    if (keep_own) {
      bytes += own.size() + (piece.items.empty() ? 0 : 1);
      ++items;
    }
    if (!fits(bytes, items)) return false;
    std::vector<std::string> list;
    list.reserve(items);
    if (keep_own) list.push_back(std::move(own));
    for (std::string& s : piece.items) list.push_back(std::move(s));
    target = StringValue::from_list(std::move(list));
    return true;
  }
  if (!fits(target.bytes.size() + piece.bytes.size(), 0)) return false;
  target.bytes += piece.bytes;
  return true;
}

// The count of exceptions in flight is taken at construction, so that the destructor can tell a
// new exception from one that was already unwinding.
SetstrGuard::SetstrGuard(SetstrState& state)
    : state_(&state), lock_(state.mutex_), exceptions_at_lock_(std::uncaught_exceptions()) {
  // Locking a poisoned state raises the seen flag. take_setstr_poisoning clears that flag but not
  // poisoned_, so the next lock raises it again.
  if (state.poisoned_.load()) state.poisoning_seen_.store(true);
}

SetstrGuard::SetstrGuard(SetstrGuard&& other) noexcept
    : state_(other.state_), lock_(std::move(other.lock_)), exceptions_at_lock_(other.exceptions_at_lock_) {
  // With a null state the moved-from guard does nothing in its destructor; the new guard alone is
  // responsible for marking.
  other.state_ = nullptr;
}

SetstrGuard::~SetstrGuard() {
  // A higher count than at the lock means this scope is being left by an exception, perhaps with
  // the tables half changed. The mark is set before lock_ is destroyed, thus still under the
  // mutex.
  if (state_ != nullptr && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_lock_) {
    state_->poisoned_.store(true);
  }
}

SetstrRef new_setstr_state() { return std::make_shared<SetstrState>(); }

SetstrRef share_setstr_state(SetstrTables tables) { return std::make_shared<SetstrState>(std::move(tables)); }

SetstrGuard lock_setstr_state(SetstrState& state) { return SetstrGuard(state); }

bool setstr_poisoning_seen(const SetstrState& state) { return state.poisoning_seen_.load(); }

bool take_setstr_poisoning(SetstrState& state) { return state.poisoning_seen_.exchange(false); }

// Builds the key for a lookup. ".loop" in scope "main" becomes "MAIN .LOOP", while "loop" becomes
// "LOOP" whatever the scope is.
std::string make_name_key(std::string_view name, std::string_view scope) {
  std::string key;
  if (!name.empty() && name[0] == '.') {
    key.reserve(scope.size() + name.size() + 1);
    append_upper(key, scope);
    key += " .";
    append_upper(key, name.substr(1));
    return key;
  }
  append_upper(key, name);
  return key;
}

// Builds the key for storing and removing. With force_local, "x" in scope "main" becomes "MAIN
// .X", the same key that make_name_key builds for ".x". A plain undotted name ignores the scope.
std::string make_storing_key(std::string_view name, bool force_local, std::string_view scope) {
  std::string key;
  if (!force_local && (name.empty() || name[0] != '.')) {
    append_upper(key, name);
    return key;
  }
  while (!name.empty() && name[0] == '.') name.remove_prefix(1);
  key.reserve(scope.size() + name.size() + 2);
  append_upper(key, scope);
  key += " .";
  append_upper(key, name);
  return key;
}

// The pointer refers into the table, so use it before the table changes and while the guard is
// still held, or copy the value.
const StringValue* lookup_string_var(const SetstrTables& tables, std::string_view name, std::string_view scope) {
  if (tables.strings.empty()) return nullptr;
  const auto it = tables.strings.find(make_name_key(name, scope));
  return it == tables.strings.end() ? nullptr : &it->second;
}

const StringValue* lookup_string_var_unscoped(const SetstrTables& tables, std::string_view name) {
  return lookup_string_var(tables, name, {});
}

std::optional<std::int64_t> lookup_numeric_var(const SetstrTables& tables, std::string_view name,
                                               std::string_view scope) {
  if (tables.numbers.empty()) return std::nullopt;
  const auto it = tables.numbers.find(make_name_key(name, scope));
  if (it == tables.numbers.end()) return std::nullopt;
  return it->second;
}

void set_string_var(SetstrTables& tables, std::string_view name, bool force_local, std::string_view scope,
                    StringValue value) {
  tables.strings.insert_or_assign(make_storing_key(name, force_local, scope), std::move(value));
}

// Works without a scope: ".x" is stored under " .X", where lookup_string_var_unscoped finds it.
void set_string_var(SetstrTables& tables, std::string name, StringValue value) {
  const bool local = !name.empty() && name[0] == '.';
  set_string_var(tables, name, local, {}, std::move(value));
}

void remove_string_var(SetstrTables& tables, std::string_view name, bool force_local, std::string_view scope) {
  const auto it = tables.strings.find(make_storing_key(name, force_local, scope));
  if (it != tables.strings.end()) tables.strings.erase(it);
}

void set_numeric_var(SetstrTables& tables, std::string_view name, bool force_local, std::string_view scope,
                     std::int64_t value) {
  tables.numbers.insert_or_assign(make_storing_key(name, force_local, scope), value);
}

void set_numeric_var(SetstrTables& tables, std::string_view name, std::int64_t value) {
  set_numeric_var(tables, name, !name.empty() && name[0] == '.', {}, value);
}

void remove_numeric_var(SetstrTables& tables, std::string_view name, bool force_local, std::string_view scope) {
  const auto it = tables.numbers.find(make_storing_key(name, force_local, scope));
  if (it != tables.numbers.end()) tables.numbers.erase(it);
}

// Expects a finished key from make_name_key or make_storing_key, not a name as written in the
// source.
bool setstr_has_key(const SetstrTables& tables, std::string_view key) {
  return tables.strings.contains(key) || tables.numbers.contains(key);
}

void clear_setstr_tables(SetstrTables& tables) {
  tables.strings.clear();
  tables.numbers.clear();
}

// Keeps an entry only if the other tables hold the same key with an equal value. From A=1, B=2
// against A=1, B=3 only A=1 is left.
void retain_setstr_names(SetstrTables& tables, const SetstrTables& other) {
  std::erase_if(tables.strings, [&](const auto& entry) {
    const auto it = other.strings.find(entry.first);
    return it == other.strings.end() || !(it->second == entry.second);
  });
  std::erase_if(tables.numbers, [&](const auto& entry) {
    const auto it = other.numbers.find(entry.first);
    return it == other.numbers.end() || it->second != entry.second;
  });
}

// A name counts as defined if either table has it. One guard covers the whole loop, so the names
// are checked against a single state; an empty list gives false.
bool any_name_undefined(std::span<const std::string_view> names, SetstrState& state, std::string_view scope) {
  SetstrGuard guard(state);
  const SetstrTables& t = guard.tables();
  for (std::string_view name : names) {
    if (lookup_string_var(t, name, scope) == nullptr && !lookup_numeric_var(t, name, scope)) return true;
  }
  return false;
}

}  // namespace vq::assembler
