/*
 * Matches a command line against a command's declared options and writes the help and usage texts
 * from the same declarations. One `Parser` goes through the words from left to right, then checks
 * conflicts and groups, and fills in defaults last. The first error or help request settles the
 * result, and the later stages are skipped. Otherwise the collected entries, in the order of the
 * declared options, move into a `Matches` that answers by option id. The rendering functions at
 * the end also serve the parser, which calls them for its help answers and error texts.
 */
#include "main/arg_parser.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "vq/base/text.hpp"
#include "vq/base/ascii.hpp"

namespace zuviz::cli {

// The pointer leads into the command's own option list and is null for an unknown id.
const OptionDecl* Command::find(std::string_view id) const {
  for (const auto& decl : options) {
    if (decl.id == id) return &decl;
  }
  return nullptr;
}

// `ids_` and `entries_` run in parallel, so the index found in one is valid in the other.
std::optional<std::size_t> Matches::index(std::string_view id) const {
  for (std::size_t i = 0; i < ids_.size(); ++i) {
    if (ids_[i] == id) return i;
  }
  return std::nullopt;
}

// An undeclared id gives null, which the accessors below turn into an absent or empty answer
// instead of a failure.
const OptionMatch* Matches::entry(std::string_view id) const {
  const auto i = index(id);
  return i ? &entries_[*i] : nullptr;
}

ValueSource Matches::source(std::string_view id) const {
  const auto* e = entry(id);
  return e == nullptr ? ValueSource::kAbsent : e->source;
}

// The span views the stored values, so it must not be used after `take` has emptied the same id.
std::span<const MatchedValue> Matches::values(std::string_view id) const {
  const auto* e = entry(id);
  if (e == nullptr) return {};
  return e->values;
}

// The last occurrence counts. A defaulted option has values but no position, so it gives nothing
// here.
std::optional<std::size_t> Matches::position(std::string_view id) const {
  const auto* e = entry(id);
  if (e == nullptr || e->positions.empty()) return std::nullopt;
  return e->positions.back();
}

std::span<const std::size_t> Matches::positions(std::string_view id) const {
  const auto* e = entry(id);
  if (e == nullptr) return {};
  return e->positions;
}

std::vector<MatchedValue> Matches::take(std::string_view id) {
  const auto i = index(id);
  if (!i) return {};
  // Leaves an empty list behind, so a second call for the same id returns nothing; source and
  // positions stay as they were.
  return std::exchange(entries_[*i].values, {});
}

// Levenshtein distance over bytes, kept in a single row: after round i, `row[j]` is the distance
// between the first i bytes of `a` and the first j of `b`. From "colr" to "color" it is 1.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // Keeps the previous round's value of the column to the left, which the single row has already
    // overwritten.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      // The three candidates are dropping a byte of `a`, inserting one of `b`, and keeping or
      // replacing the current one.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + cost});
      diagonal = above;
    }
  }
  return row[b.size()];
}

namespace {

// The parser's own help and version flags, for commands that keep them.
constexpr OptionDecl kBuiltinHelp{.id = "help",
                                  .long_name = "help",
                                  .short_name = 'h',
                                  .kind = ArgKind::kHelp,
                                  .help_form = HelpForm::kLong,
                                  .help = "Print help"};
// It shares the kind of the help flag, so `answer_help` recognizes it by its address.
constexpr OptionDecl kBuiltinVersion{.id = "version",
                                     .long_name = "version",
                                     .short_name = 'V',
                                     .kind = ArgKind::kHelp,
                                     .help = "Print version"};

bool takes_value(const OptionDecl& d) {
  return d.kind == ArgKind::kSingle || d.kind == ArgKind::kRepeatable || d.kind == ArgKind::kPositional;
}

// Compares whole words, so "col" is not found in a list that holds "color".
bool has_word(std::string_view list, std::string_view word) {
  bool found = false;
  for_each_word(list, [&](std::string_view w) { found = found || w == word; });
  return found;
}

// The option as usage errors and the help name it.
std::string spec_text(const OptionDecl& d) {
  // The forms are "[FILE]" for a positional, "--level <N>" for a required value and
  // "--level[=<N>]" for an optional one, which has to be attached with '='. The short name appears
  // only when there is no long one.
  if (d.kind == ArgKind::kPositional) return fmt::format("[{}]", d.value_name);
  std::string out = d.long_name.empty() ? fmt::format("-{}", d.short_name) : fmt::format("--{}", d.long_name);
  if (takes_value(d)) {
    out += d.optional_value ? fmt::format("[=<{}>]", d.value_name) : fmt::format(" <{}>", d.value_name);
  }
  return out;
}

// Values typed by the user appear in messages as every outside text does:
// control characters escaped, so that a message never drives the terminal.
std::string shown(std::string_view value) { return vq::escape_terminal_controls(value); }

// Hidden values are left out of messages and help, though `check_value` still accepts them.
std::string shown_value_names(const ValueList& list) {
  std::string out;
  for (const auto& v : list.values) {
    if (v.hidden) continue;
    if (!out.empty()) out += ", ";
    out += v.name;
  }
  return out;
}

// Serves a single parse, since `run` moves the result and the entries out. It refers to the
// command and the arguments without copying them, so both have to outlive it.
class Parser {
 public:
  Parser(const Command& command, std::span<const std::string> args) : command_(command), args_(args) {
    // The command's own options come first and the built-in flags after them. So an own option
    // wins a shared name, and index k means the same option in `decls_`, `entries_` and
    // `command.options`.
    decls_.reserve(command.options.size() + 2);
    for (const auto& d : command.options) decls_.push_back(&d);
    if (command.builtin_help) decls_.push_back(&kBuiltinHelp);
    if (command.builtin_version) decls_.push_back(&kBuiltinVersion);
    entries_.resize(decls_.size());
  }

  ParseResult run() {
    bool only_positionals = false;
    // Starts at 1 because the first argument is the program's name.
    for (std::size_t i = 1; i < args_.size() && !done_; ++i) {
      const std::string_view word = args_[i];
      // An empty word and a lone "-" count as positionals, as does everything after "--".
      if (only_positionals || word.size() < 2 || word[0] != '-') {
        positional(word);
      } else if (word == "--") {
        only_positionals = true;
      } else if (word.starts_with("--")) {
        // The index goes by reference because an option may consume the next word as its value.
        long_option(word, i);
      } else {
        short_cluster(word, i);
      }
    }
    // Conflicts and groups look only at what the user gave. A default therefore neither causes a
    // conflict nor satisfies a required group.
    if (!done_) check_conflicts();
    if (!done_) check_groups();
    if (!done_) apply_defaults();
    if (done_) return std::move(result_);

    std::vector<std::string_view> ids;
    ids.reserve(command_.options.size());
    for (const auto& d : command_.options) ids.push_back(d.id);
    // Cuts off the entries of the built-in flags, so that ids and entries have equal length.
    entries_.resize(command_.options.size());
    result_.matches = Matches(std::move(ids), std::move(entries_));
    return std::move(result_);
  }

 private:
  void fail(std::string message) {
    // The first error stays; later ones do not replace it.
    if (done_) return;
    done_ = true;
    result_.status = ParseStatus::kUsageError;
    result_.text = usage_error_text(command_, message);
  }

  void answer_help(const OptionDecl& d) {
    done_ = true;
    result_.status = ParseStatus::kHelp;
    // Only the built-in flag prints the version line; an option that the command declares itself
    // with the help kind gets the help text.
    if (&d == &kBuiltinVersion) {
      result_.text = fmt::format("{} {}\n", command_.name, command_.version);
    } else {
      result_.text = render_help(command_, d.help_form);
    }
  }

  // Expects a pointer taken from `decls_`; any other gives an index past the end of `entries_`.
  std::size_t index_of(const OptionDecl* d) const {
    return static_cast<std::size_t>(std::find(decls_.begin(), decls_.end(), d) - decls_.begin());
  }

  // Names have to match in full, without abbreviations; hidden aliases work like shown ones.
  const OptionDecl* by_long(std::string_view name) const {
    for (const auto* d : decls_) {
      if (d->kind == ArgKind::kPositional) continue;
      if ((!d->long_name.empty() && d->long_name == name) || has_word(d->shown_aliases, name) ||
          has_word(d->hidden_aliases, name)) {
        return d;
      }
    }
    return nullptr;
  }

  const OptionDecl* by_short(char c) const {
    for (const auto* d : decls_) {
      if (d->short_name == c && d->kind != ArgKind::kPositional) return d;
    }
    return nullptr;
  }

  // Counts one more occurrence; a switch or single-value option may occur once.
  bool occur(const OptionDecl& d) {
    auto& e = entries_[index_of(&d)];
    if (e.occurrences > 0 && d.kind != ArgKind::kRepeatable) {
      fail(fmt::format("the argument '{}' cannot be used multiple times", spec_text(d)));
      return false;
    }
    // Only the first occurrence enters the order, so each option is there once for the conflict
    // and group checks.
    if (e.occurrences == 0) given_order_.push_back(&d);
    ++e.occurrences;
    e.source = ValueSource::kUser;
    return true;
  }

  // Checks one value and converts it; an error message when it is refused.
  std::expected<MatchedValue, std::string> check_value(const OptionDecl& d, std::string_view value) const {
    MatchedValue mv;
    if (d.value_type == ValueType::kText && !vq::is_valid_utf8(value)) {
      return std::unexpected(
          fmt::format("invalid value '{}' for '{}': not valid UTF-8", shown(value), spec_text(d)));
    }
    // An option with a value list is decided by the list alone; its reader is not called.
    if (d.values != nullptr) {
      const auto& list = *d.values;
      for (std::size_t k = 0; k < list.values.size(); ++k) {
        const auto& pv = list.values[k];
        bool hit = list.ignore_case ? vq::equals_ascii_nocase(pv.name, value) : pv.name == value;
        for_each_word(pv.aliases, [&](std::string_view alias) {
          hit = hit || (list.ignore_case ? vq::equals_ascii_nocase(alias, value) : alias == value);
        });
        if (hit) {
          // Stores the listed name rather than the typed text, so an alias or another letter case
          // reaches the caller in one form. The index counts hidden values too.
          mv.text = pv.name;
          mv.list_index = k;
          return mv;
        }
      }
      return std::unexpected(fmt::format("invalid value '{}' for '{}'\n  [possible values: {}]", shown(value),
                                         spec_text(d), shown_value_names(list)));
    }
    if (d.reader != nullptr) {
      auto read = d.reader(value);
      if (!read) {
        return std::unexpected(
            fmt::format("invalid value '{}' for '{}': {}", shown(value), spec_text(d), shown(read.error())));
      }
      mv.number = *read;
    }
    mv.text = std::string(value);
    return mv;
  }

  // A refused value leaves no trace in the entry. For typed values, positions and values grow
  // together, so equal indexes belong together.
  void add_value(const OptionDecl& d, std::string_view value, std::size_t position) {
    auto checked = check_value(d, value);
    if (!checked) {
      fail(std::move(checked.error()));
      return;
    }
    checked->position = position;
    auto& e = entries_[index_of(&d)];
    e.positions.push_back(position);
    e.values.push_back(std::move(*checked));
  }

  // A value given in the word itself or in the next word: split at the
  // option's delimiter, every piece at its own position.
  void add_values(const OptionDecl& d, std::string_view value) {
    if (d.value_delimiter == 0) {
      add_value(d, value, ++position_);
      return;
    }
    // Empty pieces count as values: with ',' as delimiter, "a,b," gives "a", "b" and "" at three
    // successive positions. A refused piece ends the loop.
    while (!done_) {
      const auto cut = value.find(d.value_delimiter);
      add_value(d, value.substr(0, cut), ++position_);
      if (cut == std::string_view::npos) break;
      value.remove_prefix(cut + 1);
    }
  }

  void positional(std::string_view word) {
    const OptionDecl* target = nullptr;
    std::size_t seen = 0;
    for (const auto* d : decls_) {
      if (d->kind != ArgKind::kPositional) continue;
      // The nth positional word goes to the nth declared positional; a word beyond the last one is
      // an error.
      if (seen++ == positionals_taken_) {
        target = d;
        break;
      }
    }
    if (target == nullptr) {
      fail(fmt::format("unexpected argument '{}' found", shown(word)));
      return;
    }
    ++positionals_taken_;
    if (!occur(*target)) return;
    add_value(*target, word, ++position_);
  }

  std::string suggestion(std::string_view name) const {
    std::string best;
    // With the strict comparison below, only names at distance 1 or 2 are suggested, and the first
    // declared wins a tie.
    std::size_t best_distance = 3;
    auto consider = [&](std::string_view candidate) {
      const auto dist = edit_distance(name, candidate);
      if (dist < best_distance) {
        best_distance = dist;
        best = candidate;
      }
    };
    for (const auto* d : decls_) {
      // Hidden options and hidden aliases are never suggested, so a typing error does not reveal
      // them.
      if (d->hidden || d->kind == ArgKind::kPositional || d->long_name.empty()) continue;
      consider(d->long_name);
      for_each_word(d->shown_aliases, consider);
    }
    return best;
  }

  void long_option(std::string_view word, std::size_t& i) {
    const std::string_view body = word.substr(2);
    const auto eq = body.find('=');
    // Only the first '=' separates, so "--name=a=b" has the value "a=b". Without one, the whole
    // body is the name.
    const std::string_view name = body.substr(0, eq);
    const OptionDecl* d = by_long(name);
    if (d == nullptr) {
      std::string message = fmt::format("unexpected argument '--{}' found", shown(name));
      if (auto tip = suggestion(name); !tip.empty()) {
        message += fmt::format("\n\n  tip: a similar argument exists: '--{}'", tip);
      }
      fail(std::move(message));
      return;
    }
    if (!takes_value(*d)) {
      if (eq != std::string_view::npos) {
        fail(fmt::format("unexpected value '{}' for '{}' found; no more were expected", shown(body.substr(eq + 1)),
                         spec_text(*d)));
        return;
      }
      flag(*d);
      return;
    }
    if (!occur(*d)) return;
    // The option takes a position of its own before its values: if "--x a,b" opens the command
    // line and is split at the comma, the values get positions 2 and 3.
    const std::size_t option_position = ++position_;
    if (eq != std::string_view::npos) {
      add_values(*d, body.substr(eq + 1));
    } else if (d->optional_value) {
      add_value(*d, d->bare_value, option_position);
    } else if (i + 1 < args_.size()) {
      // The next word is taken whatever it looks like, even with a leading '-'. Advancing the
      // index keeps `run` from reading it again.
      add_values(*d, args_[++i]);
    } else {
      missing_value(*d);
    }
  }

  void short_cluster(std::string_view word, std::size_t& i) {
    // Letters are read until one takes a value. In "-vn5", with v a switch and n an option with a
    // value, v is set and n gets "5".
    for (std::size_t j = 1; j < word.size() && !done_; ++j) {
      const OptionDecl* d = by_short(word[j]);
      if (d == nullptr) {
        fail(fmt::format("unexpected argument '-{}' found", shown(word.substr(j, 1))));
        return;
      }
      if (!takes_value(*d)) {
        flag(*d);
        continue;
      }
      if (!occur(*d)) return;
      const std::size_t option_position = ++position_;
      const std::string_view rest = word.substr(j + 1);
      if (d->optional_value) {
        // Only '=' attaches an optional value here; any other rest is read as further letters of
        // the cluster.
        if (rest.starts_with('=')) {
          add_values(*d, rest.substr(1));
          return;
        }
        add_value(*d, d->bare_value, option_position);
        continue;
      }
      if (!rest.empty()) {
        add_values(*d, rest);
      } else if (i + 1 < args_.size()) {
        add_values(*d, args_[++i]);
      } else {
        missing_value(*d);
      }
      return;
    }
  }

  void flag(const OptionDecl& d) {
    // Help is answered on the spot, so the words after it are not examined, while an error in an
    // earlier word has already ended the parse.
    if (d.kind == ArgKind::kHelp) {
      answer_help(d);
      return;
    }
    if (!occur(d)) return;
    MatchedValue mv;
    // A given switch holds "true" and 1, and `apply_defaults` fills in one that was not given, so
    // after a successful parse every switch has exactly one value.
    mv.text = "true";
    mv.number = 1;
    mv.position = ++position_;
    auto& e = entries_[index_of(&d)];
    e.positions.push_back(mv.position);
    e.values.push_back(std::move(mv));
  }

  void missing_value(const OptionDecl& d) {
    fail(fmt::format("a value is required for '{}' but none was supplied", spec_text(d)));
  }

  // A conflict declared on either side is enough.
  bool in_conflict(const OptionDecl& a, const OptionDecl& b) const {
    return has_word(a.conflicts, b.id) || has_word(b.conflicts, a.id);
  }

  void check_conflicts() {
    // Goes by the order of the command line, so the message names the later option first, then the
    // earlier one it clashes with.
    for (std::size_t j = 1; j < given_order_.size(); ++j) {
      for (std::size_t k = 0; k < j; ++k) {
        if (in_conflict(*given_order_[j], *given_order_[k])) {
          fail(fmt::format("the argument '{}' cannot be used with '{}'", spec_text(*given_order_[j]),
                           spec_text(*given_order_[k])));
          return;
        }
      }
    }
  }

  void check_groups() {
    for (const auto& group : command_.groups) {
      std::vector<const OptionDecl*> present;
      for (const auto* d : given_order_) {
        if (std::find(group.ids.begin(), group.ids.end(), d->id) != group.ids.end()) present.push_back(d);
      }
      if (!group.multiple && present.size() > 1) {
        // The members present are in the order given, so the second one is reported as the one too
        // many.
        fail(fmt::format("the argument '{}' cannot be used with '{}'", spec_text(*present[1]),
                         spec_text(*present[0])));
        return;
      }
      if (group.required && present.empty()) {
        std::string names;
        for (auto id : group.ids) {
          // An id in the group that no option of the command has is left out of the list.
          if (const auto* d = command_.find(id)) names += fmt::format("\n  {}", spec_text(*d));
        }
        fail(fmt::format("the following required arguments were not provided:{}", names));
        return;
      }
    }
  }

  // Defaults go through the same checks as typed values.
  void apply_defaults() {
    for (std::size_t k = 0; k < command_.options.size() && !done_; ++k) {
      const auto& d = command_.options[k];
      auto& e = entries_[k];
      // Anything the user gave keeps its values; defaults are not added to them.
      if (e.source != ValueSource::kAbsent) continue;
      std::optional<std::string_view> fallback = d.default_value;
      if (d.kind == ArgKind::kSwitch && !fallback) fallback = "false";
      if (!fallback) continue;
      if (d.kind == ArgKind::kSwitch) {
        MatchedValue mv;
        mv.text = std::string(*fallback);
        // A switch's default is converted here without `check_value`; only the exact text "true"
        // gives 1.
        mv.number = *fallback == "true" ? 1 : 0;
        e.values.push_back(std::move(mv));
      } else {
        auto checked = check_value(d, *fallback);
        if (!checked) {
          // The user did not type this value, so the message marks it as internal.
          fail(fmt::format("internal: default of '{}' refused: {}", spec_text(d), checked.error()));
          return;
        }
        e.values.push_back(std::move(*checked));
      }
      e.source = ValueSource::kDefault;
    }
  }

  const Command& command_;
  std::span<const std::string> args_;
  std::vector<const OptionDecl*> decls_;
  std::vector<OptionMatch> entries_;
  // First occurrences in command line order, without defaults.
  std::vector<const OptionDecl*> given_order_;
  // One counter for the whole command line, raised before use, so positions start at 1 and can be
  // compared between options.
  std::size_t position_ = 0;
  std::size_t positionals_taken_ = 0;
  // Set by an error or a help answer; from then on `result_` is final.
  bool done_ = false;
  ParseResult result_;
};

// ---- help ----

constexpr std::string_view kLongIndent = "          ";

struct HelpEntry {
  // Built before anything is printed, because the common column depends on the widest of these
  // texts.
  std::string usage_text;
  const OptionDecl* decl;
};

std::string help_usage_text(const OptionDecl& d) {
  if (d.kind == ArgKind::kPositional) return "  " + spec_text(d);
  // Without a short name, four spaces here and two more below take the place of "  -h, ", so all
  // long names start in the same column.
  std::string out = d.short_name != 0 ? fmt::format("  -{}", d.short_name) : std::string("    ");
  if (!d.long_name.empty()) {
    out += d.short_name != 0 ? ", " : "  ";
    out += spec_text(d);
  } else if (takes_value(d)) {
    // `spec_text` already adds the value to a long name; an option with only a short name gets it
    // here.
    out += fmt::format(" <{}>", d.value_name);
  }
  return out;
}

std::string shown_aliases_text(const OptionDecl& d) {
  std::string out;
  for_each_word(d.shown_aliases, [&](std::string_view a) {
    if (!out.empty()) out += ", ";
    out += fmt::format("--{}", a);
  });
  return out;
}

// Decides between a list with one line per value and the compact form; the help of a hidden value
// does not count.
bool any_value_help(const ValueList& list) {
  return std::any_of(list.values.begin(), list.values.end(),
                     [](const PossibleValue& v) { return !v.hidden && !v.help.empty(); });
}

// Appends `text` with every line after the first indented by `indent`
// (empty lines stay empty).
void append_indented(std::string& out, std::string_view text, std::string_view indent, bool indent_first) {
  bool first = true;
  while (true) {
    const auto nl = text.find('\n');
    const auto line = text.substr(0, nl);
    if (!line.empty() && (!first || indent_first)) out += indent;
    out += line;
    first = false;
    if (nl == std::string_view::npos) break;
    out += '\n';
    text.remove_prefix(nl + 1);
  }
}

void append_short_entry(std::string& out, const HelpEntry& entry, std::size_t column) {
  const auto& d = *entry.decl;
  out += entry.usage_text;
  std::string text(d.help);
  if (d.default_value && d.kind != ArgKind::kSwitch) text += fmt::format(" [default: {}]", *d.default_value);
  if (d.values != nullptr) text += fmt::format(" [possible values: {}]", shown_value_names(*d.values));
  if (!d.shown_aliases.empty()) text += fmt::format(" [aliases: {}]", shown_aliases_text(d));
  if (!text.empty()) {
    // `column` must be at least the width of this entry, or the unsigned subtraction would wrap.
    // With a column of 20 and a usage text of 12, ten spaces follow and the help starts at 22,
    // where its further lines are indented to as well.
    out.append(column - entry.usage_text.size() + 2, ' ');
    append_indented(out, text, std::string(column + 2, ' '), false);
  }
  out += '\n';
}

void append_long_entry(std::string& out, const HelpEntry& entry) {
  const auto& d = *entry.decl;
  out += entry.usage_text;
  out += '\n';
  const std::string_view text = d.long_help.empty() ? d.help : d.long_help;
  // Every part added here begins with a newline, so parts can be joined in any combination; the
  // first newline is dropped when the text is written out.
  std::string extra;
  if (d.default_value && d.kind != ArgKind::kSwitch) extra += fmt::format("\n[default: {}]", *d.default_value);
  if (d.values != nullptr) {
    if (any_value_help(*d.values)) {
      // A default before the list is set off from it by an empty line.
      extra += extra.empty() ? "\nPossible values:" : "\n\nPossible values:";
      for (const auto& v : d.values->values) {
        if (v.hidden) continue;
        extra += v.help.empty() ? fmt::format("\n- {}", v.name) : fmt::format("\n- {}: {}", v.name, v.help);
      }
    } else {
      extra += fmt::format("\n[possible values: {}]", shown_value_names(*d.values));
    }
  }
  if (!d.shown_aliases.empty()) extra += fmt::format("\n[aliases: {}]", shown_aliases_text(d));
  if (!text.empty()) {
    append_indented(out, text, kLongIndent, true);
    out += '\n';
  }
  if (!extra.empty()) {
    if (!text.empty()) out += '\n';
    append_indented(out, std::string_view(extra).substr(1), kLongIndent, true);
    out += '\n';
  }
}

// The command's own long help option goes before the built-in one. An empty result means there is
// none, and the usage error then leaves out its hint.
std::string_view long_help_option(const Command& command) {
  for (const auto& d : command.options) {
    if (d.kind == ArgKind::kHelp && d.help_form == HelpForm::kLong && !d.long_name.empty()) return d.long_name;
  }
  return command.builtin_help ? "help" : "";
}

}  // namespace

ParseResult parse_arguments(const Command& command, std::span<const std::string> args) {
  return Parser(command, args).run();
}

std::string usage_line(const Command& command) {
  std::string out = fmt::format("Usage: {}", command.name);
  // The built-in flags are not in the command's list, so they are tested separately.
  const bool any_option = command.builtin_help || command.builtin_version ||
                          std::any_of(command.options.begin(), command.options.end(), [](const OptionDecl& d) {
                            return d.kind != ArgKind::kPositional;
                          });
  if (any_option) out += " [OPTIONS]";
  for (const auto& d : command.options) {
    if (d.kind == ArgKind::kPositional) out += fmt::format(" [{}]", d.value_name);
  }
  return out;
}

std::string usage_error_text(const Command& command, std::string_view message) {
  // The same label as the run's own errors, so that a script or a reader
  // finds every refusal by one prefix; the status (2) tells them apart.
  std::string out = fmt::format("{}: error: {}\n\n{}\n", command.name, message, usage_line(command));
  if (auto help = long_help_option(command); !help.empty()) {
    out += fmt::format("\nFor more information, try '--{}'.\n", help);
  }
  return out;
}

std::string render_help(const Command& command, HelpForm form) {
  // Sections: the positionals, the options without heading, then every
  // heading in the order of its first use.
  std::vector<std::pair<std::string, std::vector<HelpEntry>>> sections;
  // These two have to stay first, because `add` reaches them by index. They remain in the list
  // when empty and are skipped in the output.
  sections.emplace_back("Arguments", std::vector<HelpEntry>{});
  sections.emplace_back("Options", std::vector<HelpEntry>{});
  // The reference points into `sections`, and a new heading may move its elements, so it has to be
  // used before the next call.
  auto section_for = [&](std::string_view heading) -> std::vector<HelpEntry>& {
    for (auto& s : sections) {
      if (s.first == heading) return s.second;
    }
    sections.emplace_back(std::string(heading), std::vector<HelpEntry>{});
    return sections.back().second;
  };
  auto add = [&](const OptionDecl& d) {
    if (d.hidden) return;
    auto& target = d.kind == ArgKind::kPositional ? sections[0].second
                   : d.heading.empty()             ? sections[1].second
                                                   : section_for(d.heading);
    target.push_back(HelpEntry{help_usage_text(d), &d});
  };
  for (const auto& d : command.options) add(d);
  if (command.builtin_help) add(kBuiltinHelp);
  if (command.builtin_version) add(kBuiltinVersion);

  // One width for all sections, so that the help texts line up over the whole page; only the short
  // form uses it.
  std::size_t column = 0;
  for (const auto& s : sections) {
    for (const auto& e : s.second) column = std::max(column, e.usage_text.size());
  }

  std::string out;
  const std::string_view about =
      form == HelpForm::kLong && !command.long_about.empty() ? command.long_about : command.about;
  if (!about.empty()) out += fmt::format("{}\n\n", about);
  out += usage_line(command);
  out += '\n';
  for (const auto& [title, entries] : sections) {
    if (entries.empty()) continue;
    out += fmt::format("\n{}:\n", title);
    for (std::size_t k = 0; k < entries.size(); ++k) {
      if (form == HelpForm::kShort) {
        append_short_entry(out, entries[k], column);
      } else {
        // Long entries run over several lines, so an empty line separates them.
        if (k > 0) out += '\n';
        append_long_entry(out, entries[k]);
      }
    }
  }
  return out;
}

}  // namespace zuviz::cli
