/*
 * Parses the operands of processor, FPU and option statements into AsmStatement values. Processor
 * and FPU choices become small codes in the statement's argument, while options become a list of
 * strings in its payload. An unknown target is reported and falls back to code 0, so parsing can
 * go on. Two note functions add diagnostics that depend on the GenST level, and
 * parse_devpac_options uses one of them after collecting its words.
 */
#include "vq/assembler/operands_cpu.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "vq/base/ascii.hpp"

namespace vq::assembler {

namespace {

using K = AsmTokenKind;
using Cat = DiagnosticCategory;
using S = StatementKindCode;

std::uint32_t previous_end(const AsmParser& p) { return p.cursor == 0 ? 0 : p.at(p.cursor - 1).end; }

void error(AsmParser& p, DiagnosticSink& sink, const AsmToken& at, std::string message) {
  push_diagnostic(sink, diag_error_owned(Cat::SyntaxError, p.file_name, at.start, at.end, std::move(message)));
}

// The processor code of a CPU operand, reporting what it does not know.
std::uint8_t cpu_code(AsmParser& p, DiagnosticSink& sink) {
  const AsmToken t = p.current();
  if (t.kind == K::Int) {
    p.advance();
    // 68000 and 68008 share code 0. These codes must stay in step with kModels below and with
    // parse_cpu_number_directive, or one processor would get different codes depending on how it
    // was written.
    switch (t.value) {
      case 68000:
      case 68008: return 0;
      case 68010: return 1;
      case 68020: return 2;
      case 68030: return 3;
      case 68040: return 4;
      case 68060: return 5;
      default: error(p, sink, p.current(), fmt::format("unknown CPU target '{}'", t.value)); return 0;
    }
  }
  if (t.kind == K::Ident) {
    p.advance();
    std::string word = ascii_uppercase(t.text);
    static constexpr std::array<std::string_view, 6> kModels{"68000", "68010", "68020", "68030", "68040", "68060"};
    // A leading M is dropped before the comparison, so M68030 is looked up as 68030. It sits at
    // index 3 of kModels, and the index is returned as the code, so the order of that table
    // matters.
    const std::string_view bare = word.size() > 1 && word[0] == 'M' ? std::string_view(word).substr(1) : word;
    for (std::size_t i = 0; i < kModels.size(); ++i) {
      if (bare == kModels[i]) return static_cast<std::uint8_t>(i);
    }
    // Code 6 can be reached by name only; no number in the switch above leads to it.
    if (word == "CF" || word == "CFV4E" || word == "CF5208" || word == "CF548X" || word == "COLDFIRE") return 6;
    error(p, sink, p.current(), fmt::format("unknown CPU target '{}'", word));
    return 0;
  }
  // The token is not consumed here, so the caller still sees it.
  error(p, sink, t, "expected identifier");
  error(p, sink, t, "unknown CPU target ''");
  return 0;
}

// Spelled in lower case because parse_devpac_options lowers a word before searching. Each option
// and its negated form need their own entry.
constexpr std::array<std::string_view, 16> kGenst3Options{
    "case",    "type",     "warn",   "chkpc",   "debug",   "autopc",   "symtab",  "xdebug",
    "nocase",  "notype",   "nowarn", "nochkpc", "nodebug", "noautopc", "nosymtab", "noxdebug"};

}  // namespace

AsmStatement parse_cpu_target(AsmParser& p, DiagnosticSink& sink) {
  const std::uint32_t start = p.current().start;
  const std::uint8_t code = cpu_code(p, sink);
  // When no operand was consumed, the previous token ends before start; taking the larger value
  // keeps the end from falling in front of the start.
  AsmStatement st(S::Cpu, start, std::max(start, previous_end(p)));
  st.argument = code;
  return st;
}

AsmStatement parse_push_cpu(AsmParser& p, DiagnosticSink& sink) {
  const std::uint32_t start = p.current().start;
  // An empty operand is stored as 255, which cannot be mistaken for a processor because cpu_code
  // returns 0 to 6.
  const std::uint8_t code = p.at_line_end() ? 255 : cpu_code(p, sink);
  AsmStatement st(S::PushCpu, start, std::max(start, previous_end(p)));
  st.argument = code;
  return st;
}

AsmStatement parse_fpu_target(AsmParser& p, DiagnosticSink& sink) {
  const AsmToken t = p.current();
  std::uint8_t code = 0;
  if (t.kind == K::Ident) {
    p.advance();
    const std::string word = ascii_uppercase(t.text);
    // FPU codes are numbered apart from the CPU codes: 68040 is 3 here but 4 as a processor.
    if (word == "NONE" || word == "0") code = 0;
    else if (word == "68881" || word == "M68881") code = 1;
    else if (word == "68882" || word == "M68882") code = 2;
    else if (word == "68040" || word == "M68040") code = 3;
    else if (word == "68060" || word == "M68060") code = 4;
    else if (word == "CF" || word == "COLDFIRE") code = 5;
    else error(p, sink, p.current(), fmt::format("unknown FPU target '{}'", word));
  } else {
    error(p, sink, t, "expected identifier");
    error(p, sink, t, "unknown FPU target ''");
  }
  AsmStatement st(S::Fpu, t.start, std::max(t.start, previous_end(p)));
  st.argument = code;
  return st;
}

// Handles a directive whose name is itself a number, such as .68020, which gives a Cpu statement
// with code 2. Numbers 68881 and 68882 give Fpu statements with the same codes as
// parse_fpu_target. The cursor does not move, since the caller supplies the number and its
// position. Unsupported or unknown numbers are reported and return an empty optional, so no
// statement results.
std::optional<AsmStatement> parse_cpu_number_directive(AsmParser& p, DiagnosticSink& sink, std::string_view file_name,
                                                       std::uint64_t number, std::uint32_t start, std::uint32_t end) {
  (void)p;
  const auto make = [&](S kind, std::uint8_t code) {
    AsmStatement st(kind, start, end);
    st.argument = code;
    return st;
  };
  switch (number) {
    case 68000:
    case 68008: return make(S::Cpu, 0);
    case 68010: return make(S::Cpu, 1);
    case 68020: return make(S::Cpu, 2);
    case 68030: return make(S::Cpu, 3);
    case 68040: return make(S::Cpu, 4);
    case 68060: return make(S::Cpu, 5);
    case 68881: return make(S::Fpu, 1);
    case 68882: return make(S::Fpu, 2);
    case 6502:
    case 56001:
      push_diagnostic(sink, diag_error_owned(Cat::SyntaxError, file_name, start, end,
                                             fmt::format("RMAC target '.{}' is not supported in vq-asm (680x0 only)",
                                                         number)));
      return std::nullopt;
    default:
      push_diagnostic(sink, diag_error_owned(Cat::SyntaxError, file_name, start, end,
                                             fmt::format("unknown RMAC numeric directive '.{}'", number)));
      return std::nullopt;
  }
}

void note_not_in_genst_v1(AsmParser& p, DiagnosticSink& sink, std::uint32_t start, std::uint32_t end,
                          std::string_view directive) {
  // Only level 0 gets this note; parse goes on either way, as nothing is returned to the caller.
  if (p.features.genst_level != 0) return;
  push_asm_diagnostic_owned(sink, Cat::DirectiveIgnored, p.file_name, start, end,
                            fmt::format("{} is not in GenST v1 (Devpac ST v1)", directive));
}

void note_requires_genst3(AsmParser& p, DiagnosticSink& sink, std::uint32_t start, std::uint32_t end,
                          std::string_view directive) {
  // Levels 0 and 1 both get the note, one level more than in note_not_in_genst_v1.
  if (p.features.genst_level != 0 && p.features.genst_level != 1) return;
  push_asm_diagnostic_owned(sink, Cat::DirectiveIgnored, p.file_name, start, end,
                            fmt::format("{} requires GenST3 (--dialect=devpac3)", directive));
}

// Keeps identifiers and strings up to the line end and drops other tokens, commas included,
// without a diagnostic.
AsmStatement parse_option_words(AsmParser& p, DiagnosticSink& sink) {
  (void)sink;
  const std::uint32_t start = p.current().start;
  OwnedNamesPayload options;
  while (!p.at_line_end()) {
    if (p.kind() == K::Ident || p.kind() == K::Str) options.names.emplace_back(p.current().text);
    p.advance();
  }
  AsmStatement st(S::Options, start, std::max(start, previous_end(p)));
  st.payload = std::move(options);
  return st;
}

// Joins each word with the operator behind it into one string, so the tokens o and + become "o+"
// and p = 68020 becomes "p=68020". Tokens that cannot start an option, such as commas, are
// skipped. A number after the equals sign is written back from its value in decimal, not as it was
// spelled.
AsmStatement parse_devpac_options(AsmParser& p, DiagnosticSink& sink) {
  const std::uint32_t start = p.current().start;
  OwnedNamesPayload options;
  while (!p.at_line_end()) {
    if (p.kind() != K::Ident) {
      p.advance();
      continue;
    }
    const std::string_view word = p.current().text;
    p.advance();
    switch (p.kind()) {
      case K::Plus:
        p.advance();
        options.names.push_back(fmt::format("{}+", word));
        break;
      case K::Minus:
        p.advance();
        options.names.push_back(fmt::format("{}-", word));
        break;
      case K::Eq:
        p.advance();
        if (p.kind() == K::Ident) {
          options.names.push_back(fmt::format("{}={}", word, p.current().text));
          p.advance();
        } else if (p.kind() == K::Int) {
          options.names.push_back(fmt::format("{}={}", word, p.current().value));
          p.advance();
        } else {
          // The word keeps its equals sign without a value; the token that follows is left for the
          // next pass of the loop.
          options.names.push_back(fmt::format("{}=", word));
        }
        break;
      default: options.names.emplace_back(word); break;
    }
  }
  // The loop has stopped at the line end, so the notes below point there and not at the option
  // that caused them.
  const AsmToken& line_end = p.current();
  if (p.features.genst_level == 0 || p.features.genst_level == 1) {
    for (const std::string& item : options.names) {
      const std::string lower = ascii_lowercase(item);
      // An option that begins with p= is matched by prefix because its value varies. The others
      // must match a table entry in full, so "case" gets a note and "case+" does not.
      const bool genst3 = lower.starts_with("p=") ||
                          std::find(kGenst3Options.begin(), kGenst3Options.end(), lower) != kGenst3Options.end();
      if (genst3) note_requires_genst3(p, sink, line_end.start, line_end.end, fmt::format("OPT {}", item));
    }
  }
  AsmStatement st(S::Options, start, std::max(start, previous_end(p)));
  st.payload = std::move(options);
  return st;
}

}  // namespace vq::assembler
