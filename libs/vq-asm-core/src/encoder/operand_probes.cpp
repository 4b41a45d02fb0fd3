#include <fmt/format.h>

#include "vq/assembler/keywords.hpp"
#include "vq/assembler/register_aliases.hpp"
#include "vq/base/ascii.hpp"

namespace vq::assembler {

namespace {

using OK = OperandKind;
using D = AsmDialect;

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string_view trim_white(std::string_view t) {
  while (!t.empty() && is_white(t.front())) t.remove_prefix(1);
  while (!t.empty() && is_white(t.back())) t.remove_suffix(1);
  return t;
}

bool same_name(std::string_view x, std::string_view y) { return x.size() == y.size() && equals_ascii_nocase(x, y); }

bool alias_bound(const RegisterAliasMap& aliases, std::string_view name) {
  std::string upper(name);
  for (char& c : upper) c = ascii_upper(c);
  return aliases.contains(upper);
}

// Where the operand's comment starts in its line, or the line's end.
std::size_t comment_cut(std::string_view line, std::size_t span_last, D dialect) {
  const bool gas = dialect == D::Gas;
  const bool bar_comments = gas || dialect == D::Devpac1;
  char quote = 0;
  bool seen_text = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote != 0) {
      if (c == '\\') {
        ++i;
      } else if (c == quote) {
        quote = 0;
      }
      continue;
    }
    const bool after_white = i > 0 && is_white(line[i - 1]);
    const bool beyond = i >= span_last;
    const char next = i + 1 < line.size() ? line[i + 1] : '\0';
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';') {
      return i;
    } else if (bar_comments && (c == '|' || (c == '/' && next == '*'))) {
      return i;
    } else if (c == '#' && !seen_text && (gas || dialect == D::Mwc)) {
      return i;
    } else if (c == '/' && next == '/' && (i == 0 || after_white)) {
      return i;
    } else if (c == '/' && beyond && (dialect == D::Mwc || (!gas && after_white))) {
      return i;
    } else if (c == '*' && beyond && after_white && !gas) {
      return i;
    } else if (c == '{' && beyond && after_white && dialect != D::Genpc) {
      return i;
    }
    if (c != ' ' && c != '\t') seen_text = true;
  }
  return line.size();
}

}  // namespace

bool is_alias_word_byte(unsigned char c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || c == '!' || c == '$' || c == '.' || c == '?' || c == '@' ||
         c == '_' || c == '~' || c >= 0x80;
}

std::optional<std::string_view> WordSplitter::next_word_piece() {
  if (done_) return std::nullopt;
  const std::size_t from = at_;
  while (at_ < text_.size() && is_alias_word_byte(static_cast<unsigned char>(text_[at_]))) ++at_;
  const std::string_view piece = text_.substr(from, at_ - from);
  if (at_ >= text_.size()) {
    done_ = true;
  } else {
    ++at_;
  }
  return piece;
}

std::optional<OperandText> operand_source_text(const Assembler& a, std::uint32_t start, std::uint32_t end) {
  const std::string_view source = a.current_source_text;
  if (start > source.size() || (start < source.size() && (static_cast<unsigned char>(source[start]) & 0xC0) == 0x80)) {
    return std::nullopt;
  }
  std::string_view line = source.substr(start);
  line = line.substr(0, std::min(line.find('\r'), line.find('\n')));
  const std::size_t span = end > start ? end - start : 0;
  const std::size_t cut = comment_cut(line, span == 0 ? 0 : span - 1, a.options.dialect);
  std::size_t stop = std::min(span, cut);
  if (stop < cut && line[stop] == '(') {
    std::size_t depth = 0;
    std::size_t i = stop;
    for (; i < cut; ++i) {
      if (line[i] == '(') ++depth;
      if (line[i] == ')' && --depth == 0) break;
    }
    if (i >= cut) return std::nullopt;
    stop = i + 1;
  }
  std::string_view text = line.substr(0, stop);
  while (!text.empty() && is_white(text.back())) text.remove_suffix(1);
  const std::size_t lead = text.size() - trim_white(text).size();
  OperandText out;
  out.text = std::string(text.substr(lead));
  out.end = start + static_cast<std::uint32_t>(text.size());
  return out;
}

bool register_not_spelled(const RegisterAliasMap& aliases, const AsmIndexReg& index, std::string_view text) {
  if (index.kind == kRegisterAddress) return !mentions_address_register(text, index.reg);
  if (index.kind != kRegisterData) return alias_bound(aliases, index.name);
  WordSplitter words(text);
  while (const std::optional<std::string_view> piece = words.next_word_piece()) {
    std::string_view w = *piece;
    if (!w.empty() && w.front() == '%') w.remove_prefix(1);
    if (!w.empty() && w.back() == '@') w.remove_suffix(1);
    const std::string_view base = split_size_suffix(w).base;
    if (same_name(base, fmt::format("d{}", index.reg)) || same_name(base, fmt::format("r{}", index.reg))) {
      return false;
    }
  }
  return true;
}

bool operand_is_register(const Assembler& a, const AsmOperand& operand) {
  switch (operand.kind) {
    case OK::DataReg:
    case OK::AddrReg:
    case OK::StackReg:
    case OK::RegList: return true;
    case OK::SpecialReg: return alias_bound(a.exec.register_aliases, operand.name);
    default: break;
  }
  const std::optional<OperandText> t = operand_source_text(a, operand.start, operand.end);
  return alias_bound(a.exec.register_aliases, t ? split_size_suffix(t->text).base : std::string_view{});
}

std::optional<std::string_view> bracket_piece_word(std::string_view piece) {
  piece = trim_white(piece.substr(0, piece.find('*')));
  if (piece.empty()) return std::nullopt;
  for (const char c : piece) {
    if (!is_alias_word_byte(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return piece;
}

std::optional<std::string> unresolved_alias_in_brackets(const Assembler& a, std::string_view text) {
  text = trim_white(text);
  if (text.empty() || text.front() == '#') return std::nullopt;
  std::optional<std::string_view> part;
  std::size_t depth = 0;
  std::size_t open = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '[' || c == '(') {
      if (depth++ == 0) open = i;
    } else if ((c == ']' || c == ')') && depth > 0 && --depth == 0) {
      part = text.substr(open + 1, i - open - 1);
    }
  }
  if (!part) return std::nullopt;
  std::size_t squares = 0;
  std::size_t from = 0;
  for (std::size_t i = 0; i <= part->size(); ++i) {
    const char c = i < part->size() ? (*part)[i] : ',';
    if (c == '[') ++squares;
    if (c == ']' && squares > 0) --squares;
    if (c != ',' || squares != 0) continue;
    if (const std::optional<std::string_view> word = bracket_piece_word(part->substr(from, i - from))) {
      const std::string_view base = split_size_suffix(*word).base;
      if (is_unresolved_alias_word(a, base)) return std::string(base);
    }
    from = i + 1;
  }
  return std::nullopt;
}

bool line_mentions_declared_alias(const Assembler& a, const AsmStatement& statement) {
  if (a.declared_alias_names.empty()) return false;
  const std::string_view source = a.current_source_text;
  const std::size_t start = statement.label ? statement.label->start : statement.start;
  if (start >= source.size()) return false;
  std::string_view line = source.substr(start);
  line = line.substr(0, line.find('\n'));
  WordSplitter words(line);
  while (const std::optional<std::string_view> piece = words.next_word_piece()) {
    if (piece->empty()) continue;
    const SizeSplit split = split_size_suffix(*piece);
    for (const std::string& declared : a.declared_alias_names) {
      if (same_name(*piece, declared)) return true;
      if (split.size != 255 && !split.base.empty() && same_name(split.base, declared)) return true;
    }
  }
  return false;
}

bool name_is_or_will_be_symbol(const Assembler& a, std::string_view name) {
  return find_symbol(a.symbols, name) != nullptr || statements_declare_name(a.statements, name);
}

}  // namespace vq::assembler
