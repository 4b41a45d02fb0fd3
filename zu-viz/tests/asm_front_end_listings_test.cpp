// The listings zu-viz writes, read back by the family's assembler front
// end: for the corpus programs and slices of the EmuTOS ROM in every dialect
// zu-viz writes, the lexer and the parser raise no error, every line that is
// not blank or a comment comes back as its statement or label, instructions
// keep the mnemonic, size and operand count written (and an editor's line
// outline the operands written), constant operands of data and directive
// lines evaluate to the numbers written, the bytes of every string line are
// bytes of the input, and the gas entry reads a gas listing whole.
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "corpus_programs.hpp"
#include "core/listing_writer.hpp"
#include "render/data_directives.hpp"
#include "render/dialects.hpp"
#include "render/listing_header.hpp"
#include "run_harness.hpp"
#include "vq/assembler/dialect.hpp"
#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/eval.hpp"
#include "vq/assembler/frontend.hpp"
#include "vq/assembler/keywords.hpp"
#include "vq/assembler/lexer.hpp"
#include "vq/assembler/parser.hpp"
#include "vq/assembler/statement.hpp"
#include "vq/testing/support.hpp"

namespace zuviz::testing::asm_readback {
namespace {

namespace va = vq::assembler;

// zu-viz's --dialect words with the assembler dialect each is read in; the
// tool's own vq-asm dialect has no assembler dialect of its own and is read
// as vasm.
struct DialectPair {
  const char* listing;
  va::AsmDialect assembler;
};
constexpr DialectPair kDialectPairs[] = {
    {"vq-asm", va::AsmDialect::Vasm},         {"vasm", va::AsmDialect::Vasm},
    {"devpac1", va::AsmDialect::Devpac1},     {"devpac2", va::AsmDialect::Devpac2},
    {"devpac3", va::AsmDialect::Devpac3},     {"lattice", va::AsmDialect::Lattice},
    {"purec", va::AsmDialect::Purec},         {"turboasm", va::AsmDialect::Turboasm},
    {"gas", va::AsmDialect::Gas},             {"madmac", va::AsmDialect::Madmac},
    {"rmac", va::AsmDialect::Rmac},           {"alcyon", va::AsmDialect::Alcyon},
    {"sozobon", va::AsmDialect::Sozobon},     {"josy", va::AsmDialect::Josy},
    {"mwc", va::AsmDialect::Mwc},             {"assempro", va::AsmDialect::Assempro},
    {"gfaasm", va::AsmDialect::Gfaasm},       {"brainstorm", va::AsmDialect::Brainstorm},
    {"metacomco", va::AsmDialect::Metacomco}, {"gstasm", va::AsmDialect::Gstasm},
    {"seka", va::AsmDialect::Seka},           {"aztec", va::AsmDialect::Aztec},
    {"mri", va::AsmDialect::Mri},             {"genpc", va::AsmDialect::Genpc},
};

struct Finding {
  std::uint32_t line = 0;
  std::string what;
  std::string text;  // the listing line
};

struct ListingReport {
  std::vector<Finding> findings;
  std::size_t statements = 0;
  std::size_t instructions = 0;
  std::size_t data_values = 0;  // constant data and directive values compared
  std::size_t outlines = 0;     // instruction lines outlined
  std::size_t string_bytes = 0; // bytes of string lines found in the input
};

class LineIndex {
 public:
  explicit LineIndex(std::string_view text) : text_(text) {
    starts_.push_back(0);
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') starts_.push_back(static_cast<std::uint32_t>(i + 1));
    }
  }
  // 1-based line of a byte offset.
  std::uint32_t line_of(std::uint32_t offset) const {
    const auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
    return static_cast<std::uint32_t>(it - starts_.begin());
  }
  std::string_view line(std::uint32_t number) const {
    if (number == 0 || number > starts_.size()) return {};
    const std::size_t from = starts_[number - 1];
    std::size_t to = number < starts_.size() ? starts_[number] - 1 : text_.size();
    if (to > from && text_[to - 1] == '\r') --to;
    return text_.substr(from, to - from);
  }
  std::size_t count() const { return starts_.size(); }

 private:
  std::string_view text_;
  std::vector<std::uint32_t> starts_;
};

// What the listing line says, read the way zu-viz writes it: an optional
// label in column 1 (with a colon), one operation word, operands separated
// by commas outside quotes, parentheses and braces, and a ';' comment.
struct WrittenLine {
  std::string_view operation;
  std::vector<std::string_view> operands;
};

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The line without its comment: from the first ';' outside quotes.
std::string_view read_written_line_code(std::string_view line) {
  char quote = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';') {
      return line.substr(0, i);
    }
  }
  return line;
}

WrittenLine read_written_line(std::string_view line) {
  WrittenLine out;
  char quote = 0;
  std::string_view body = read_written_line_code(line);
  if (!body.empty() && body.front() != ' ' && body.front() != '\t') {
    const std::size_t colon = body.find(':');
    const std::size_t blank = body.find_first_of(" \t");
    body.remove_prefix(colon != std::string_view::npos && colon < blank ? colon + 1
                       : blank == std::string_view::npos           ? body.size()
                                                                   : blank);
  }
  body = trim(body);
  const std::size_t blank = body.find_first_of(" \t");
  out.operation = body.substr(0, blank);
  if (blank == std::string_view::npos) return out;
  std::string_view rest = trim(body.substr(blank));
  int depth = 0;
  std::size_t from = 0;
  quote = 0;
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    const char c = i < rest.size() ? rest[i] : ',';
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') quote = c;
    if (c == '(' || c == '{' || c == '[') ++depth;
    if (c == ')' || c == '}' || c == ']') --depth;
    if (c == ',' && depth == 0 && i < rest.size()) {
      out.operands.push_back(trim(rest.substr(from, i - from)));
      from = i + 1;
    } else if (i == rest.size()) {
      const auto last = trim(rest.substr(from));
      if (!last.empty() || !out.operands.empty()) out.operands.push_back(last);
    }
  }
  return out;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool same_word(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// A number as zu-viz writes it: $hex, 0xhex or decimal, with a sign, or one
// character between apostrophes.
std::optional<std::int64_t> written_number(std::string_view s) {
  if (s.size() == 3 && s.front() == '\'' && s.back() == '\'') return static_cast<unsigned char>(s[1]);
  bool negative = false;
  if (!s.empty() && s.front() == '-') {
    negative = true;
    s.remove_prefix(1);
  }
  int base = 10;
  if (s.starts_with("$")) {
    base = 16;
    s.remove_prefix(1);
  } else if (s.starts_with("0x") || s.starts_with("0X")) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty() || s.size() > 16) return std::nullopt;
  std::uint64_t v = 0;
  for (const char c : s) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (base == 16 && lower(c) >= 'a' && lower(c) <= 'f') {
      d = lower(c) - 'a' + 10;
    } else {
      return std::nullopt;
    }
    v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
  }
  const auto value = static_cast<std::int64_t>(v);
  return negative ? -value : value;
}

// The bytes of a quoted item; a doubled quote inside stands for one.
std::string quoted_bytes(std::string_view item) {
  std::string out;
  const char quote = item.front();
  const std::string_view inner = item.substr(1, item.size() - 2);
  for (std::size_t i = 0; i < inner.size(); ++i) {
    out += inner[i];
    if (inner[i] == quote && i + 1 < inner.size() && inner[i + 1] == quote) ++i;
  }
  return out;
}

// The written size suffix of an operation word: b w l s d x p.
std::uint8_t written_size(std::string_view word) {
  const std::size_t dot = word.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 2 != word.size()) return va::kSizeNone;
  switch (lower(word[dot + 1])) {
    case 'b': return va::kSizeByte;
    case 'w': return va::kSizeWord;
    case 'l': return va::kSizeLong;
    case 's': return va::kSizeSingle;
    case 'd': return va::kSizeDouble;
    case 'x': return va::kSizeExtended;
    case 'p': return va::kSizePacked;
    default: return va::kSizeNone;
  }
}

std::string_view without_size(std::string_view word) {
  return written_size(word) == va::kSizeNone ? word : word.substr(0, word.size() - 2);
}

class Checker {
 public:
  Checker(std::string_view text, va::AsmDialect dialect, std::string_view input)
      : text_(text),
        input_(input),
        lines_(text),
        dialect_(dialect),
        options_(va::frontend_options_for_dialect(dialect)) {}

  ListingReport run() {
    // Lexer: every token of the text, as the line parser scans it.
    va::DiagnosticSink lex_sink = va::new_diagnostic_sink(va::kDefaultDiagnosticLevels);
    va::AsmLexer lexer(text_, "listing.s", options_.lexer);
    std::vector<va::AsmToken> tokens = va::scan_all_tokens(lexer, lex_sink);
    for (const va::AsmDiagnostic& d : lex_sink.records) {
      if (d.severity == va::Severity::Error) add(d.start, "scan: " + d.message);
    }
    // Lines with a token: every one of them must come back as a statement
    // or a label; the others are blank or comment lines.
    std::vector<std::uint8_t> wanted(lines_.count() + 2, 0);
    for (const va::AsmToken& t : tokens) {
      if (t.kind != va::AsmTokenKind::Newline && t.kind != va::AsmTokenKind::Eof) wanted[lines_.line_of(t.start)] = 1;
    }
    // The gas entry reads a gas listing whole.
    if (dialect_ == va::AsmDialect::Gas) {
      va::DiagnosticSink gas = va::new_diagnostic_sink(va::kDefaultDiagnosticLevels);
      const auto statements = va::parse_gas_text(text_, "listing.s", gas);
      for (const va::AsmDiagnostic& d : gas.records) {
        if (d.severity == va::Severity::Error) add(d.start, "parse_gas_text: " + d.message);
      }
      if (statements.empty()) add(0, "parse_gas_text gave no statements");
    }
    va::DiagnosticSink sink = va::new_diagnostic_sink(va::kDefaultDiagnosticLevels);
    va::ParseResult parsed = va::parse_statements(
        va::new_parser(std::move(tokens), "listing.s", text_, options_.features, {}, va::MacroSnapshot{}), sink);
    if (!parsed.ok) add(0, "parse_statements returned ok = false");
    for (const va::AsmDiagnostic& d : sink.records) {
      if (d.severity == va::Severity::Error) add(d.start, "parse: " + d.message);
    }
    std::vector<std::uint8_t> seen(wanted.size(), 0);
    evaluator_.emplace(va::new_token_parser({}, "listing.s", text_, options_.features));
    // Every statement, those in macro, repeat and conditional bodies too.
    std::vector<const va::AsmStatement*> walk;
    for (auto it = parsed.statements.rbegin(); it != parsed.statements.rend(); ++it) walk.push_back(&*it);
    while (!walk.empty()) {
      const va::AsmStatement& s = *walk.back();
      walk.pop_back();
      ++report_.statements;
      // A statement's span reaches the first token of the next line; its
      // start is on its own line.
      const std::uint32_t first = lines_.line_of(s.start);
      if (s.label) seen[lines_.line_of(s.label->start)] = 1;
      if (s.kind == va::StatementKindCode::LabelsOnly || s.kind == va::StatementKindCode::Empty) continue;
      if (first < seen.size()) seen[first] = 1;
      compare(s, first);
      const std::vector<va::AsmStatement>* bodies[2] = {nullptr, nullptr};
      if (const auto* m = std::get_if<va::MacroDefinitionPayload>(&s.payload); m && m->record) {
        bodies[0] = &m->record->body;
        // The terminator (ENDM) is the first line with tokens after the
        // body.
        std::uint32_t after = first;
        if (!m->record->body.empty()) after = std::max(after, lines_.line_of(m->record->body.back().start));
        for (std::uint32_t n = after + 1; n < wanted.size(); ++n) {
          if (wanted[n] == 0) continue;
          seen[n] = 1;
          break;
        }
      } else if (const auto* b = std::get_if<va::BodyPayload>(&s.payload)) {
        bodies[0] = &b->body;
      } else if (const auto* irp = std::get_if<va::IrpPayload>(&s.payload)) {
        bodies[0] = &irp->body;
      } else if (const auto* irpc = std::get_if<va::IrpcPayload>(&s.payload)) {
        bodies[0] = &irpc->body;
      } else if (const auto* c = std::get_if<va::ConditionalPayload>(&s.payload); c && c->block) {
        bodies[0] = &c->block->then_body;
        bodies[1] = &c->block->else_body;
      }
      for (const auto* body : bodies) {
        if (body == nullptr) continue;
        for (auto it = body->rbegin(); it != body->rend(); ++it) walk.push_back(&*it);
      }
    }
    for (std::uint32_t n = 1; n < wanted.size(); ++n) {
      if (wanted[n] != 0 && seen[n] == 0) add_line(n, "no statement or label comes from this line");
    }
    return std::move(report_);
  }

 private:
  void add(std::uint32_t offset, std::string what) { add_line(lines_.line_of(offset), std::move(what)); }
  void add_line(std::uint32_t line, std::string what) {
    report_.findings.push_back({line, std::move(what), std::string(lines_.line(line))});
  }

  std::optional<std::int64_t> value_of(const va::ExprNode& e) {
    va::DiagnosticSink scratch = va::new_diagnostic_sink(va::kDefaultDiagnosticLevels);
    return va::eval_expr_at_parse(*evaluator_, e, nullptr, scratch);
  }

  // A written constant operand must evaluate to the number written.
  void compare_value(std::uint32_t line, std::string_view written, const va::ExprNode& e) {
    const auto number = written_number(written);
    if (!number) return;
    ++report_.data_values;
    const auto got = value_of(e);
    if (!got || *got != *number) {
      add_line(line, fmt::format("operand {} reads as {}", written, got ? fmt::format("{}", *got) : "undetermined"));
    }
  }

  // The bytes a string line assembles to, as the front end reads them, are
  // bytes of the input: an escape read where none was written (or lost)
  // would make bytes the program does not hold.
  void compare_string_bytes(std::uint32_t line, const va::AsmStatement& s, const WrittenLine& w) {
    if (input_.empty() || s.argument != va::kSizeByte) return;
    const bool has_text = std::any_of(w.operands.begin(), w.operands.end(), [](std::string_view o) {
      return o.size() >= 4 && (o.front() == '"' || o.front() == '\'');
    });
    if (!has_text) return;
    std::string bytes;
    for (const va::ExprNode& e : std::get<va::ExprListPayload>(s.payload).values) {
      const auto v = value_of(e);
      if (!v) return;
      bytes.push_back(static_cast<char>(*v & 0xFF));
    }
    if (input_.find(bytes) == std::string_view::npos) {
      add_line(line, fmt::format("the {} bytes of this string line are not in the input", bytes.size()));
    } else {
      report_.string_bytes += bytes.size();
    }
  }

  void compare(const va::AsmStatement& s, std::uint32_t line) {
    using K = va::StatementKindCode;
    const WrittenLine w = read_written_line(lines_.line(line));
    switch (s.kind) {
      case K::Instruction: {
        ++report_.instructions;
        const auto& insn = std::get<va::InstructionPayload>(s.payload);
        const std::uint8_t size = written_size(w.operation);
        // A bit field {offset:width} after an operand adds two operands.
        std::size_t written = w.operands.size();
        for (const std::string_view o : w.operands) {
          if (!o.empty() && o.back() == '}') written += o.find(':') != std::string_view::npos ? 2 : 1;
        }
        if (!same_word(insn.mnemonic, without_size(w.operation)) || insn.size != size ||
            insn.operands.size() != written) {
          add_line(line, fmt::format("instruction {} size {} with {} operands, written {} with {}", insn.mnemonic,
                                     insn.size, insn.operands.size(), w.operation, written));
        }
        // The line outline of an editor gives the same mnemonic and the
        // operands as written (a bit field is outlined as its parts).
        if (written == w.operands.size()) {
          const va::LineOutline o =
              va::outline_line(lines_.line(line), "listing.s", options_.lexer, options_.features, macros_);
          std::vector<std::string_view> got;
          for (const va::OperandOutline& op : o.operands) got.push_back(op.text);
          if (!o.mnemonic || !same_word(*o.mnemonic, insn.mnemonic) || got != w.operands) {
            add_line(line, fmt::format("outline {} with {} operands", o.mnemonic.value_or("(none)"), got.size()));
          }
          ++report_.outlines;
        }
        break;
      }
      case K::Data: {
        // A string between quotes gives one value per byte (at byte size
        // also one between apostrophes); every other item is one value.
        const auto& values = std::get<va::ExprListPayload>(s.payload).values;
        std::size_t at = 0;
        bool fits = s.argument == written_size(w.operation);
        for (const std::string_view item : w.operands) {
          if (!fits) break;
          if (item.size() >= 2 && (item.front() == '"' || item.front() == '\'') && item.back() == item.front()) {
            for (const char byte : quoted_bytes(item)) {
              if (at >= values.size()) {
                fits = false;
                break;
              }
              ++report_.data_values;
              const auto got = value_of(values[at++]);
              if (!got || *got != static_cast<unsigned char>(byte)) {
                add_line(line, fmt::format("string {} does not read as its bytes", item));
                break;
              }
            }
          } else if (at < values.size()) {
            compare_value(line, item, values[at++]);
          } else {
            fits = false;
          }
        }
        if (!fits || at != values.size()) {
          add_line(line, fmt::format("data of size {} with {} values, written {} with {} operands", s.argument,
                                     values.size(), w.operation, w.operands.size()));
        }
        compare_string_bytes(line, s, w);
        break;
      }
      case K::ConstantBlock: {
        const auto& fill = std::get<va::FillPayload>(s.payload);
        if (!w.operands.empty()) compare_value(line, w.operands[0], fill.amount);
        if (w.operands.size() > 1 && fill.fill) compare_value(line, w.operands[1], *fill.fill);
        break;
      }
      case K::Reserve:
      case K::ProgramFlags:
        if (w.operands.size() == 1) compare_value(line, w.operands[0], std::get<va::ExprPayload>(s.payload).value);
        break;
      case K::Org:
        if (!w.operands.empty()) compare_value(line, w.operands[0], std::get<va::ExprPairPayload>(s.payload).first);
        break;
      case K::Equate: {
        const auto& v = std::get<va::NamedValuePayload>(s.payload);
        const std::string_view name = !v.name.empty() ? v.name : s.label ? s.label->name : std::string_view{};
        const std::string_view written = first_field(lines_.line(line));
        if (name != written) add_line(line, fmt::format("equate of {}, written {}", name, written));
        if (w.operands.size() == 1) compare_value(line, w.operands[0], v.value);
        break;
      }
      case K::Cpu: {
        // .cpu 68020 and .68020 alike: the code is the model's tens digit
        // (68000 0 to 68040 4, 68060 5).
        const std::string_view model = w.operands.size() == 1 ? w.operands[0] : w.operation.substr(1);
        const auto number = written_number(model);
        if (number && *number >= 68000 && *number <= 68060) {
          const std::int64_t code = *number == 68060 ? 5 : (*number - 68000) / 10;
          if (s.argument != code) add_line(line, fmt::format("processor code {} for {}", s.argument, model));
        }
        break;
      }
      case K::Options: {
        const auto& names = std::get<va::OwnedNamesPayload>(s.payload).names;
        for (const std::string_view item : w.operands) {
          if (std::find(names.begin(), names.end(), item) == names.end()) {
            add_line(line, fmt::format("option {} not among the {} items read", item, names.size()));
          }
        }
        break;
      }
      default: break;
    }
    // The directive a line writes is the statement it gives.
    const std::string_view op = w.operation.starts_with(".") ? w.operation.substr(1) : w.operation;
    const bool section = same_word(op, "text") || same_word(op, "data") || same_word(op, "bss") ||
                         same_word(op, "section");
    if (section && s.kind != K::SectionSwitch && s.kind != K::NamedSection) {
      add_line(line, fmt::format("section line gives statement kind {}", static_cast<int>(s.kind)));
    }
    const bool cpu = same_word(op, "cpu") || (w.operation.starts_with(".680") && w.operation.size() == 6);
    if (cpu && s.kind != K::Cpu) add_line(line, fmt::format("processor line gives statement kind {}", static_cast<int>(s.kind)));
    if (same_word(op, "opt") && s.kind != K::Options) {
      add_line(line, fmt::format("option line gives statement kind {}", static_cast<int>(s.kind)));
    }
    if (!w.operands.empty() && same_word(w.operation, "equ") && s.kind != K::Equate) {
      add_line(line, fmt::format("equate line gives statement kind {}", static_cast<int>(s.kind)));
    }
  }

  // The label written in column 1 (without its colon), or empty.
  static std::string_view first_field(std::string_view line) {
    if (line.empty() || line.front() == ' ' || line.front() == '\t') return {};
    const std::size_t end = line.find_first_of(" \t:");
    return line.substr(0, end);
  }

  std::string_view text_;
  std::string_view input_;  // the bytes the listing was made from, if known
  LineIndex lines_;
  va::AsmDialect dialect_;
  va::FrontendOptions options_;
  std::optional<va::AsmParser> evaluator_;
  va::MacroSnapshot macros_;
  ListingReport report_;
};

ListingReport check_listing(std::string_view text, va::AsmDialect dialect, std::string_view input = {}) {
  return Checker(text, dialect, input).run();
}

// The part of a listing line before its ';' comment.
std::string_view code_part(std::string_view line) { return read_written_line_code(line); }

// Lines that the dialect's assembler reads as no statement at all, with no
// message: GenPC assembles one flat image and takes a BSS line as nothing,
// the reserved space that follows staying in place.
bool read_as_nothing(std::string_view dialect, std::string_view code) {
  return dialect == "genpc" && same_word(trim(code), ".bss");
}

struct Rendered {
  std::string name;
  std::string listing;
  std::string_view input;  // the bytes the listing was made from
};

std::optional<Rendered> render(const std::string& dialect, const std::vector<std::string>& extra,
                               const std::filesystem::path& input, std::string name) {
  cli::testing::RunHarness h;
  std::vector<std::string> args = {"--quiet", "--dialect", dialect};
  // Embedded DSP blocks (pushcpu 56001) are no 68k processor of the front
  // end; the default dialect writes them, so its listings leave them out.
  if (dialect == "vq-asm") args.emplace_back("--no-disasm-dsp");
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(input.string());
  if (h.run(args) != 0) {
    ADD_FAILURE() << dialect << " " << name << ": " << h.err();
    return std::nullopt;
  }
  return Rendered{std::move(name), h.out(), {}};
}

// The findings left once the lines the dialect's assembler reads as nothing
// are set aside; such a line that does give a statement is a finding too.
std::vector<Finding> unexplained(std::string_view dialect, const std::string& listing, const ListingReport& report) {
  const LineIndex lines(listing);
  std::vector<std::uint8_t> nothing(lines.count() + 2, 0);
  for (std::uint32_t n = 1; n <= lines.count(); ++n) nothing[n] = read_as_nothing(dialect, code_part(lines.line(n)));
  std::vector<Finding> out;
  for (const Finding& finding : report.findings) {
    if (finding.line < nothing.size() && nothing[finding.line] != 0 &&
        finding.what == "no statement or label comes from this line") {
      nothing[finding.line] = 2;
      continue;
    }
    out.push_back(finding);
  }
  for (std::uint32_t n = 1; n <= lines.count(); ++n) {
    if (nothing[n] == 1) out.push_back({n, "a statement comes from a line the assembler reads as nothing", std::string(lines.line(n))});
  }
  return out;
}

TEST(AsmFrontEndListings, EveryDialectReadsBackTheLinesWritten) {
  VQ_REQUIRE_CORPUS();
  std::vector<std::pair<std::filesystem::path, std::string>> programs;
  for_each_corpus_program([&](const std::filesystem::path& path, std::span<const std::uint8_t> bytes, const auto&) {
    programs.emplace_back(path, std::string(bytes.begin(), bytes.end()));
  });
  std::sort(programs.begin(), programs.end());
  ASSERT_FALSE(programs.empty()) << "no GEMDOS program in the corpus";
  VQ_LOAD_CORPUS(rom, "emutos/etos192uk.img");
  const auto rom_path = vq::testing::corpus_dir() / "emutos/etos192uk.img";
  constexpr std::size_t kDialects = std::size(kDialectPairs);
  // Each dialect reads two of the programs in turn and its own slice of the
  // ROM, so that every program and every byte of the ROM is read in some
  // dialect and a run stays short under the sanitizers.
  const std::size_t slice = (rom.size() / kDialects) & ~std::size_t{1};
  ASSERT_GT(slice, 0u);
  std::size_t instructions = 0;
  std::size_t values = 0;
  std::size_t outlines = 0;
  std::size_t string_bytes = 0;
  const std::string rom_bytes(rom.begin(), rom.end());
  for (std::size_t d = 0; d < kDialects; ++d) {
    const std::string dialect = kDialectPairs[d].listing;
    std::vector<Rendered> listings;
    for (std::size_t k = 0; k < 2; ++k) {
      const auto& [path, bytes] = programs[(2 * d + k) % programs.size()];
      if (auto r = render(dialect, {}, path, path.filename().string())) {
        r->input = bytes;
        listings.push_back(std::move(*r));
      }
    }
    const std::size_t offset = d * slice;
    const std::size_t length = d + 1 == kDialects ? rom.size() - offset : slice;
    if (auto r = render(dialect,
                        {"--input-format", "raw", "--org", "$FC0000", "--offset", fmt::format("{}", offset), "--len",
                         fmt::format("{}", length)},
                        rom_path, fmt::format("EmuTOS at ${:06X}", 0xFC0000 + offset))) {
      r->input = std::string_view(rom_bytes).substr(offset, length);
      listings.push_back(std::move(*r));
    }
    for (const Rendered& r : listings) {
      const ListingReport report = check_listing(r.listing, kDialectPairs[d].assembler, r.input);
      string_bytes += report.string_bytes;
      instructions += report.instructions;
      values += report.data_values;
      outlines += report.outlines;
      EXPECT_GT(report.statements, 0u) << dialect << " " << r.name;
      const auto left = unexplained(dialect, r.listing, report);
      std::string shown;
      for (std::size_t i = 0; i < left.size() && i < 12; ++i) {
        shown += fmt::format("\n  line {}: {}\n    {}", left[i].line, left[i].what, left[i].text);
      }
      EXPECT_TRUE(left.empty()) << dialect << " listing of " << r.name << ": " << left.size()
                                << " lines not read as written" << shown;
    }
  }
  // The reading is more than a count of lines: real instructions and data.
  EXPECT_GT(instructions, 10000u);
  EXPECT_GT(values, 10000u);
  EXPECT_GT(outlines, 10000u);
  EXPECT_GT(string_bytes, 10000u);
}

// The 24-bit DSP word macro of the default dialect comes only with a P56
// program, which no corpus listing has: the header is written with one.
TEST(AsmFrontEndListings, DspWordMacroIsOneMacroDefinition) {
  EmbeddedDspFinding p56;
  p56.address = 0x1000;
  p56.byte_size = 12;
  p56.format = "p56";
  HeaderInputs in;
  in.dialect = ListingDialect::VqAsm;
  in.disasm_dsp = true;
  in.indent = "    ";
  in.dsp_findings = std::span<const EmbeddedDspFinding>(&p56, 1);
  const std::string header = write_listing_header(in).text;
  ASSERT_NE(header.find("dc24    macro"), std::string::npos) << header;
  const ListingReport report = check_listing(header, va::AsmDialect::Vasm);
  EXPECT_TRUE(report.findings.empty()) << report.findings.front().line << ": " << report.findings.front().what;

  const auto options = va::frontend_options_for_dialect(va::AsmDialect::Vasm);
  va::DiagnosticSink sink = va::new_diagnostic_sink(va::kDefaultDiagnosticLevels);
  va::AsmLexer lexer(header, "header.s", options.lexer);
  va::ParseResult parsed = va::parse_statements(
      va::new_parser(va::scan_all_tokens(lexer, sink), "header.s", header, options.features, {}, va::MacroSnapshot{}),
      sink);
  const va::AsmStatement* macro = nullptr;
  for (const va::AsmStatement& s : parsed.statements) {
    if (s.kind == va::StatementKindCode::MacroDefinition) macro = &s;
  }
  ASSERT_NE(macro, nullptr);
  const auto& record = *std::get<va::MacroDefinitionPayload>(macro->payload).record;
  EXPECT_EQ(record.name, "dc24");
  ASSERT_EQ(record.body.size(), 1u);
  EXPECT_EQ(record.body[0].kind, va::StatementKindCode::Data);
  EXPECT_EQ(record.body[0].argument, va::kSizeByte);
  EXPECT_EQ(std::get<va::ExprListPayload>(record.body[0].payload).values.size(), 3u);
}

// The mwc spelling of single statement lines: what changes, what a comment,
// a quoted text or a name keeps, and that the mwc front end reads each
// rewritten line as the statement written (the lines a listing never holds,
// a name with '$', a division and a doubled apostrophe, whose bytes the
// front end leaves to the assembler, are only rewritten).
TEST(AsmFrontEndListings, MwcSpellingIsReadAsWritten) {
  const struct {
    std::string_view motorola;
    std::string_view mwc;
    bool read;
  } cases[] = {
      {"    MOVE.L    #$1F,D0             ; #$1F/2 stays", "    MOVE.L    $0x1F,D0             ; #$1F/2 stays", true},
      {"    ANDI.L    #-4,D0", "    ANDI.L    $-4,D0", true},
      {"    MOVE.W    #'A',D0", "    MOVE.W    $'A',D0", true},
      {"    ADDA.L    $C(A3),A0", "    ADDA.L    0xC(A3),A0", true},
      {"    MOVE.L    -$4(A6,D0.W),$FFFF8240.L", "    MOVE.L    -0x4(A6,D0.W),0xFFFF8240.L", true},
      {"    MOVEM.L   (A7)+,D2-D7/A2-A6", "    MOVEM.L   (A7)+,D2-D7\\A2-A6", true},
      {"    movem.w   d0/a1/sp,-(sp)", "    movem.w   d0\\a1\\sp,-(sp)", true},
      {"    FMOVEM.X  FP0-FP3/FP7,-(A7)", "    FMOVEM.X  FP0-FP3\\FP7,-(A7)", true},
      {"    FMOVEM.L  FPCR/FPSR,-(A7)", "    FMOVEM.L  FPCR\\FPSR,-(A7)", true},
      {"    dc.b      \"a/b#$1;\",$0D,0", "    dc.b      \"a/b#$1;\",0x0D,0", true},
      {"    dc.b      'a/b #$1;',0", "    dc.b      'a/b #$1;',0", true},
      {"    dc.b      'it''s #$1',0", "    dc.b      'it''s #$1',0", false},
      {"VALUE    EQU $00FC0000", "VALUE    EQU 0x00FC0000", true},
      {"    org     $00FC0000", "    org     0x00FC0000", true},
      {"; a comment line: #$1/2", "; a comment line: #$1/2", true},
      {"* a star comment: #$1/2", "* a star comment: #$1/2", true},
      {"    LEA       name$1F(PC),A0", "    LEA       name$1F(PC),A0", false},
      {"    dc.w      (L2-L1)/2", "    dc.w      (L2-L1)/2", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.motorola);
    std::string text = std::string(c.motorola) + "\n";
    respell_listing_operands(text, ListingDialect::Mwc);
    EXPECT_EQ(text, std::string(c.mwc) + "\n");
    std::string kept = std::string(c.motorola) + "\n";
    respell_listing_operands(kept, ListingDialect::Vasm);
    EXPECT_EQ(kept, std::string(c.motorola) + "\n");
    if (!c.read) continue;
    const ListingReport report = check_listing(text, va::AsmDialect::Mwc);
    EXPECT_TRUE(report.findings.empty()) << report.findings.front().what;
  }
  EXPECT_EQ(dialect_hex_prefix(ListingDialect::Mwc), "0x");
  EXPECT_EQ(dialect_hex_prefix(ListingDialect::Gas), "$");
}
// Each dialect's string rule: a text run with every printable byte, the
// backslashes of a DOS path among them, is written as the tool writes text
// data and read back by that dialect's front end as the same bytes, where a
// backslash the assembler takes for an escape would make other bytes.
TEST(AsmFrontEndListings, EveryDialectsStringsReadBackAsTheirBytes) {
  std::string bytes = "\\temp\\new.txt it's \"quoted\" \\\\ end\\";
  for (int b = 0x20; b < 0x7F; ++b) bytes.push_back(static_cast<char>(b));
  bytes += "\\n\\t\\e\\\"";
  bytes.push_back('\n');
  bytes.push_back('\0');
  const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  for (const DialectPair& pair : kDialectPairs) {
    SCOPED_TRACE(pair.listing);
    const auto dialect = parse_listing_dialect(pair.listing);
    ASSERT_TRUE(dialect.has_value());
    ListingWriter w;
    emit_text_data(w, data, 0x1000, "    ", std::nullopt, dialect_text_quoting(*dialect));
    std::string text = std::move(w.text);
    respell_listing_operands(text, *dialect);
    const auto options = va::frontend_options_for_dialect(pair.assembler);
    va::DiagnosticSink sink = va::new_diagnostic_sink(va::kDefaultDiagnosticLevels);
    va::AsmLexer lexer(text, "strings.s", options.lexer);
    va::ParseResult parsed = va::parse_statements(
        va::new_parser(va::scan_all_tokens(lexer, sink), "strings.s", text, options.features, {}, va::MacroSnapshot{}),
        sink);
    EXPECT_TRUE(sink.records.empty()) << text << "\n" << sink.records.front().message;
    va::AsmParser evaluator = va::new_token_parser({}, "strings.s", text, options.features);
    std::string back;
    for (const va::AsmStatement& s : parsed.statements) {
      ASSERT_EQ(s.kind, va::StatementKindCode::Data) << text;
      for (const va::ExprNode& e : std::get<va::ExprListPayload>(s.payload).values) {
        va::DiagnosticSink scratch = va::new_diagnostic_sink(va::kDefaultDiagnosticLevels);
        const auto v = va::eval_expr_at_parse(evaluator, e, nullptr, scratch);
        ASSERT_TRUE(v.has_value()) << text;
        back.push_back(static_cast<char>(*v & 0xFF));
      }
    }
    EXPECT_EQ(back, bytes) << text;
  }
}
}  // namespace
}  // namespace zuviz::testing::asm_readback
