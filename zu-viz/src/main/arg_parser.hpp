// A small table-driven command-line parser.
//
// A command is declared as data (one `OptionDecl` per option or positional);
// `parse_arguments` walks the words once, refuses everything that is not
// declared exactly, answers the help requests itself and hands back, for
// every declaration, its values with their origin (typed or default) and
// their position among all values of the command line. It knows nothing of
// any particular tool: texts and statuses are returned, never printed.
//
// Word rules:
// - `--name=value` gives `value` (possibly empty) to the option;
// - `--name value` only for options whose value is required: the next word
//   is taken whatever it looks like;
// - an option whose value is optional takes one only after `=`; given bare
//   it gets its value-when-bare;
// - short clusters `-qV`, and `-o FILE` / `-oFILE`;
// - `--` ends the options, a lone `-` is a positional word;
// - names match exactly (no abbreviations, letter case counts).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zuviz::cli {

// How an option occurs and what it holds.
enum class ArgKind : std::uint8_t {
  kSwitch,      // present or not; holds "true" when given, else its default "false"
  kSingle,      // one value, the option may be given once
  kRepeatable,  // every occurrence adds its values, in command-line order
  kHelp,        // answered by the parser: prints the help and ends the parse
  kPositional,  // a positional word (not an option)
};

enum class HelpForm : std::uint8_t { kShort, kLong };

// The checks a value goes through before it is kept.
enum class ValueType : std::uint8_t {
  kPath,  // raw bytes, kept as typed (host paths need not be valid UTF-8)
  kText,  // must be valid UTF-8
};

// A typed value reader: the number it read (0 for readers of texts), or the
// reason why the value is refused.
using ValueReader = std::expected<std::uint64_t, std::string> (*)(std::string_view value);

// One value of a closed list. `aliases` are further accepted spellings,
// separated by single blanks; they are never shown.
struct PossibleValue {
  constexpr PossibleValue(std::string_view value_name, std::string_view value_aliases = {},
                          std::string_view value_help = {}, bool is_hidden = false)
      : name(value_name), aliases(value_aliases), help(value_help), hidden(is_hidden) {}

  std::string_view name;
  std::string_view aliases;
  std::string_view help;
  bool hidden = false;
};

struct ValueList {
  std::span<const PossibleValue> values;
  bool ignore_case = false;  // names and aliases match without regard to ASCII case
};

// One option or positional. The name lists (`shown_aliases`,
// `hidden_aliases`, `conflicts`) are words separated by single blanks:
// long names without the leading dashes, conflicting option ids.
struct OptionDecl {
  std::string_view id{};
  std::string_view long_name{};  // without "--"; empty for positionals and short-only options
  char short_name = 0;
  std::string_view shown_aliases{};
  std::string_view hidden_aliases{};
  std::string_view value_name{};  // FILE, N, ...; empty for switches and help requests
  ArgKind kind = ArgKind::kSwitch;
  bool optional_value = false;  // zero or one value, attached with "="
  std::optional<std::string_view> default_value{};
  std::string_view bare_value{};  // the value of a bare occurrence when optional_value
  char value_delimiter = 0;     // splits an attached value into several values
  ValueType value_type = ValueType::kText;
  ValueReader reader = nullptr;
  const ValueList* values = nullptr;
  HelpForm help_form = HelpForm::kLong;  // for kHelp: which help it prints
  std::string_view heading{};              // empty: the general options list
  std::string_view help{};
  std::string_view long_help{};  // shown by the long help instead of `help`
  std::string_view conflicts{};
  bool hidden = false;
};

// A named set of declarations. `multiple` false allows at most one member on
// a command line; `required` asks for at least one.
struct ArgGroup {
  std::string name;
  std::vector<std::string_view> ids;
  bool multiple = true;
  bool required = false;
};

struct Command {
  explicit Command(std::string command_name) : name(std::move(command_name)) {}

  std::string name;
  std::string version;
  std::string about;
  std::string long_about;  // empty: the long help shows `about`
  std::vector<OptionDecl> options;  // display order is declaration order
  std::vector<ArgGroup> groups;
  // The parser's own `-h`/`--help` and `-V`/`--version`; a command that
  // declares its own switches them off.
  bool builtin_help = true;
  bool builtin_version = true;

  const OptionDecl* find(std::string_view id) const;
};

enum class ValueSource : std::uint8_t { kAbsent, kDefault, kUser };

struct MatchedValue {
  std::string text;            // as typed, or the canonical name for a closed list
  std::uint64_t number = 0;    // what the value reader read
  std::size_t list_index = 0;  // index in the closed list
  std::size_t position = 0;    // position among all values of the command line (from 1; 0 for defaults)
};

struct OptionMatch {
  ValueSource source = ValueSource::kAbsent;
  std::size_t occurrences = 0;
  std::vector<MatchedValue> values;
  std::vector<std::size_t> positions;  // of the typed values; kept when the values are taken out
};

// The parse result: one entry per declaration of the command, in its order.
class Matches {
 public:
  Matches() = default;
  Matches(std::vector<std::string_view> ids, std::vector<OptionMatch> entries)
      : ids_(std::move(ids)), entries_(std::move(entries)) {}

  // Absent for an id that the command does not declare.
  ValueSource source(std::string_view id) const;
  bool given(std::string_view id) const { return source(id) == ValueSource::kUser; }
  // The values of `id` (typed, or its default), in command-line order.
  std::span<const MatchedValue> values(std::string_view id) const;
  // Position of the last typed value of `id`; none when it was not typed.
  std::optional<std::size_t> position(std::string_view id) const;
  // Positions of every typed value of `id`, in command-line order.
  std::span<const std::size_t> positions(std::string_view id) const;
  // Moves the values out; the entry keeps its source and positions.
  std::vector<MatchedValue> take(std::string_view id);

 private:
  std::optional<std::size_t> index(std::string_view id) const;
  const OptionMatch* entry(std::string_view id) const;

  std::vector<std::string_view> ids_;
  std::vector<OptionMatch> entries_;
};

enum class ParseStatus : std::uint8_t { kOk, kHelp, kUsageError };

struct ParseResult {
  ParseStatus status = ParseStatus::kOk;
  Matches matches;   // for kOk
  std::string text;  // for kHelp: the help for standard output; for kUsageError: the report for standard error
  int exit_status() const { return status == ParseStatus::kUsageError ? 2 : 0; }
};

// Parses `args` (args[0] is the program name) against `command`.
ParseResult parse_arguments(const Command& command, std::span<const std::string> args);

// The report of a usage error: message, usage line and a pointer to the help.
std::string usage_error_text(const Command& command, std::string_view message);

std::string usage_line(const Command& command);
std::string render_help(const Command& command, HelpForm form);

// Edit distance between two names (insertions, deletions, substitutions).
std::size_t edit_distance(std::string_view a, std::string_view b);

// Calls `fn` for every blank-separated word of `list`.
template <typename Fn>
void for_each_word(std::string_view list, Fn&& fn) {
  while (!list.empty()) {
    const auto blank = list.find(' ');
    const auto word = list.substr(0, blank);
    if (!word.empty()) fn(word);
    if (blank == std::string_view::npos) break;
    list.remove_prefix(blank + 1);
  }
}

}  // namespace zuviz::cli
