/*
 * Splices included source files into the main text one line at a time and maps output offsets back
 * to files and lines. Open files form a stack of frames. process_includes reads a line from the
 * top frame, follows macros, conditions and repeats far enough to judge whether an include is
 * live, then returns the line, replaces it or pushes the included file as a new frame. Includes it
 * cannot decide stay in the text. splice_includes calls it until it returns nothing, and
 * finish_include_splicer then moves out the map, the diagnostics and the include-once set.
 */
#include "vq/assembler/splicer.hpp"

#include <fmt/format.h>

#include <charconv>

#include "vq/assembler/dialect_config.hpp"
#include "vq/assembler/lexer.hpp"
#include "vq/base/ascii.hpp"
#include "vq/base/text.hpp"
#include "vq/fs/traits.hpp"

namespace vq::assembler {

namespace {

namespace stdfs = std::filesystem;

bool is_word_end(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Trimming takes every Unicode white-space character, a no-break space as
// well as a tab: an editor may leave either in front of a keyword.
std::string_view trim(std::string_view s) { return vq::trim_white_space(s); }
std::string_view ltrim(std::string_view s) {
  // trim cuts both ends, but only its start is used, so trailing white space stays. A blank line
  // gives an empty view that still points into s.
  const std::string_view t = trim(s);
  return t.empty() ? s.substr(s.size()) : s.substr(static_cast<std::size_t>(t.data() - s.data()));
}

// The length of the white-space character at `i`, 0 when there is none.
std::size_t white_space_at(std::string_view s, std::size_t i) {
  const std::string_view c = vq::utf8_char_at(s, i);
  return !c.empty() && trim(c).empty() ? c.size() : 0;
}

// The text up to the first white-space character of any kind.
std::string_view word_before_white_space(std::string_view s) {
  // A step is at least one byte, so the loop ends even where utf8_char_at yields an empty view.
  std::size_t e = 0;
  while (e < s.size() && white_space_at(s, e) == 0) e += std::max<std::size_t>(vq::utf8_char_at(s, e).size(), 1);
  return s.substr(0, e);
}

std::string_view first_word(std::string_view s) {
  std::size_t e = 0;
  while (e < s.size() && !is_word_end(s[e])) ++e;
  return s.substr(0, e);
}

std::string_view undotted(std::string_view w) {
  if (!w.empty() && w.front() == '.') w.remove_prefix(1);
  return w;
}

bool is_block_keyword(std::string_view w) {
  for (const char* k : {"ENDM", "MACRO", "ENDC", "ENDIF", "ELSE", "ELSEC", "ELIF", "ELSEIF", "ELSEIFEQ", "ELSEIFNE",
                        "REPT", "REP", "IRP", "IRPC", "ENDR", "ERPT"}) {
    if (equals_ascii_nocase(w, k)) return true;
  }
  return false;
}

// Looks at every open condition, not just the innermost: a live block inside a skipped one is
// still skipped. State 0 is live, 1 skipped and 2 undecided.
bool any_skipping(const IncludeSplicer& s, std::uint8_t state) {
  for (const SplicerCondition& c : s.conditions) {
    if (c.state == state) return true;
  }
  return false;
}

bool any_dead_repeat(const IncludeSplicer& s) {
  for (const bool dead : s.repeat_blocks) {
    if (dead) return true;
  }
  return false;
}

std::shared_ptr<const std::string> shared(std::string text) {
  return std::make_shared<const std::string>(std::move(text));
}

stdfs::path base_of(const std::string& name) {
  stdfs::path base = stdfs::path(name).parent_path();
  return base.empty() ? stdfs::path(".") : base;
}

// The text up to where the lexer ends the input, when it holds a NUL or
// SUB.
std::string cut_at_end_marker(std::string text, const LexerOptions& options) {
  // Without either byte there is nothing to cut. With one, only the lexer can tell where it would
  // stop; the diagnostics of this trial scan are dropped.
  if (text.find('\0') == std::string::npos && text.find('\x1A') == std::string::npos) return text;
  AsmLexer lexer(text, "", options);
  DiagnosticSink scratch;
  for (;;) {
    const AsmToken t = scan_token(lexer, scratch);
    if (t.kind == AsmTokenKind::Eof) {
      text.resize(std::min<std::size_t>(t.start, text.size()));
      return text;
    }
  }
}

void push_include_frame(IncludeSplicer& s, std::string text, std::string name) {
  text = cut_at_end_marker(std::move(text), s.options);
  // The option counts only where no enclosing condition is skipped or undecided. The text has been
  // cut by now, so an option behind the end marker has no effect.
  if (!any_skipping(s, 1) && !any_skipping(s, 2) && has_inconce_option(text)) {
    if (!s.include_once) s.include_once.emplace();
    s.include_once->insert(stdfs::path(name));
  }
  IncludeFrame f;
  f.text = shared(std::move(text));
  f.name = shared(std::move(name));
  s.frames.push_back(std::move(f));
}

// The block-comment and string scan of one line; the rewritten text.
std::string rewrite_line(std::string_view line, const LexerOptions& o, bool& in_comment, bool& in_string) {
  std::string out;
  const bool started_in_string = in_string;
  // pending is the start of the text not yet copied. It is empty while a string from an earlier
  // line is open, because that part is left out of the result.
  std::optional<std::size_t> pending = started_in_string ? std::nullopt : std::optional<std::size_t>(0);
  char quote = in_string ? '"' : 0;
  std::size_t i = 0;
  bool ended = false;
  while (i < line.size() && !ended) {
    const char c = line[i];
    if (in_comment) {
      if (c == '*' && i + 1 < line.size() && line[i + 1] == '/') {
        out += ' ';
        in_comment = false;
        pending = i + 2;
        i += 2;
      } else {
        ++i;
      }
      continue;
    }
    if (quote != 0) {
      if (o.backslash_escapes != 0 && c == '\\') {
        i = std::min(i + 2, line.size());
      } else if (c == quote && i + 1 < line.size() && line[i + 1] == quote) {
        i += 2;
      } else if (c == quote) {
        quote = 0;
        if (!pending) pending = i + 1;
        ++i;
      } else {
        ++i;
      }
      continue;
    }
    const bool after_white = i == 0 || is_word_end(line[i - 1]);
    if (c == '"' || c == '\'') {
      quote = c;
      ++i;
    } else if (c == '/' && i + 1 < line.size() && line[i + 1] == '*') {
      // This case is tested before the slash comments below, which would otherwise stop at the
      // same slash and miss the block.
      const std::size_t from = pending.value_or(i);
      out.append(line.substr(from, i - from));
      in_comment = true;
      pending = i + 2;
      i += 2;
    } else if (c == '/' && i + 1 < line.size() && line[i + 1] == '/' && after_white) {
      // Ends only the search, as the rest of the line is still copied below. A quote or block
      // comment mark behind this point must not open anything.
      ended = true;
    } else if (c == '/' && o.slash_comments != 0) {
      ended = true;
    } else if (c == '*' && after_white && o.star_comments != 0) {
      ended = true;
    } else if (c == ';' || c == '|') {
      ended = true;
    } else {
      ++i;
    }
  }
  // Only a double quote carries over; an open single quote ends with its line. A line that ends
  // inside a comment or string loses everything after the last copied point.
  in_string = quote == '"';
  if (!in_comment && !in_string && pending) out.append(line.substr(std::min(*pending, line.size())));
  return out;
}

std::uint8_t decide(const std::string& keyword, std::string_view operand) {
  return eval_prepass_condition(keyword, operand);
}

void push_condition(IncludeSplicer& s, std::string_view w, std::string_view operand) {
  const std::uint8_t r = decide(std::string(w), operand);
  s.conditions.push_back(r == 0   ? SplicerCondition{false, false, 1}
                         : r == 1 ? SplicerCondition{true, false, 0}
                                  : SplicerCondition{false, true, 2});
  s.condition_depth = static_cast<std::uint32_t>(s.conditions.size());
}

// Keyword tracking of one line that is no comment line; true when the
// line is ordinary.
bool track_keywords(IncludeSplicer& s, std::string_view t0) {
  const std::string_view w0 = undotted(first_word(t0));
  std::string_view t = t0;
  // A label is split off only when the first word is no keyword, or IF 1 at the line start could
  // lose its IF as a label.
  if (!is_block_keyword(w0) && !is_if_keyword(w0)) {
    if (auto split = split_leading_label(t0)) t = ltrim(split->second);
  }
  // A second word MACRO opens a definition.
  {
    const std::string_view first = word_before_white_space(t0);
    const std::string_view rest = ltrim(t0.substr(first.size()));
    if (!first.empty() && equals_ascii_nocase(word_before_white_space(rest), "MACRO")) {
      ++s.macro_depth;
      return false;
    }
  }
  const std::string_view w = undotted(first_word(t));
  std::string_view operand = ltrim(t.substr(std::min(t.size(), first_word(t).size())));
  operand = trim(operand.substr(0, operand.find(';')));
  const auto is = [w](const char* k) { return equals_ascii_nocase(w, k); };
  // Inside a macro body only nested definitions are counted. A body that opens a condition without
  // closing it therefore leaves the condition and repeat stacks as they were.
  if (s.macro_depth > 0) {
    if (is("ENDM")) {
      --s.macro_depth;
      return false;
    }
    if (is("MACRO")) {
      ++s.macro_depth;
      return false;
    }
    return true;
  }
  if (is("ENDM")) {
    if (!s.repeat_blocks.empty()) s.repeat_blocks.pop_back();
  } else if (is("MACRO")) {
    ++s.macro_depth;
  } else if (is("ENDC") || is("ENDIF")) {
    if (!s.conditions.empty()) s.conditions.pop_back();
    s.condition_depth = static_cast<std::uint32_t>(s.conditions.size());
  } else if (is("ELSE") || is("ELSEC")) {
    if (!s.conditions.empty()) {
      SplicerCondition& c = s.conditions.back();
      // At most one branch may be live. After a taken one the rest is skipped; after an undecided
      // one ELSE stays undecided, since the earlier branch may prove to be the live one.
      if (c.taken) {
        c.state = 1;
      } else if (c.undecided) {
        c.state = 2;
      } else {
        c.state = 0;
        c.taken = true;
      }
    }
  } else if (is("ELIF") || is("ELSEIF") || is("ELSEIFEQ") || is("ELSEIFNE")) {
    if (!s.conditions.empty()) {
      SplicerCondition& c = s.conditions.back();
      // IF 0, ELSEIF 1, ELSE gives the states 1, 0, 1. With a symbol X, the chain IF X, ELSEIF 0,
      // ELSE gives 2, 1, 2: a false branch is skipped even after an undecided one.
      if (c.taken) {
        c.state = 1;
      } else {
        const std::uint8_t r = decide(ascii_uppercase(w), operand);
        if (r == 0) {
          c.state = 1;
        } else if (r == 2) {
          c.undecided = true;
          c.state = 2;
        } else if (c.undecided) {
          c.state = 2;
        } else {
          c.state = 0;
          c.taken = true;
        }
      }
    }
  } else if (is_if_keyword(w)) {
    push_condition(s, ascii_uppercase(w), operand);
  } else if (is("REPT") || is("REP") || is("IRP") || is("IRPC")) {
    // An operand that is no plain number gives an empty optional, which never equals 0, so only a
    // literal zero count makes the block dead.
    const bool zero = (is("REPT") || is("REP")) && parse_plain_integer(operand) == 0;
    // Every repeat is pushed, dead or not, so that its end finds a matching entry.
    s.repeat_blocks.push_back(any_dead_repeat(s) || any_skipping(s, 1) || zero);
  } else if (is("ENDR") || is("ERPT")) {
    if (!s.repeat_blocks.empty()) s.repeat_blocks.pop_back();
  } else {
    return true;
  }
  return false;
}

std::optional<SplicedLine> make_spliced_line(IncludeSplicer& s, std::shared_ptr<const std::string> text,
                                             std::uint64_t start, std::uint64_t end,
                                             std::shared_ptr<const std::string> name, std::uint32_t line) {
  const std::uint64_t length = end - start;
  // The added 1 is the newline that callers write after each line. Once the limit is reached,
  // overflowed makes process_includes return nothing from then on, and the error is reported once.
  if (s.output_total + length + 1 >= kMaxSplicedText) {
    if (!s.overflowed) {
      push_asm_error(s.sink, DiagnosticCategory::FileIo, *name, s.output_offset, s.output_offset + 1,
                     fmt::format("spliced source exceeds {} bytes", kMaxSplicedText));
    }
    s.overflowed = true;
    return std::nullopt;
  }
  if (!s.last_file || *s.last_file != *name || line != s.last_line + 1) {
    source_map_push(s.source_map, *name, s.output_offset, line);
  }
  s.last_file = name;
  s.last_line = line;
  s.output_offset = static_cast<std::uint32_t>(s.output_offset + length + 1);
  s.output_total += length + 1;
  return SplicedLine{std::move(text), start, end, std::move(name), line};
}

}  // namespace

bool note_included_path(PathSet& paths, const stdfs::path& path) { return !paths.insert(path).second; }

std::string_view spliced_line_text(const SplicedLine& line) {
  return std::string_view(*line.text).substr(line.start, line.end - line.start);
}

// Only the address of fs is kept, so it has to outlive the splicer. The options and the once set
// are stored before the main text is pushed, since push_include_frame reads both.
IncludeSplicer new_include_splicer(const vq::fs::FileSystem& fs, std::string_view main_text,
                                   std::string_view main_name, std::vector<stdfs::path> include_dirs,
                                   std::vector<PathMapping> path_mappings, const LexerOptions& options,
                                   DiagnosticSink sink, std::optional<PathSet> include_once) {
  IncludeSplicer s;
  s.fs = &fs;
  s.include_dirs = std::move(include_dirs);
  s.path_mappings = std::move(path_mappings);
  s.options = options;
  s.sink = std::move(sink);
  s.include_once = std::move(include_once);
  s.last_file = shared(std::string(main_name));
  source_map_push(s.source_map, main_name, 0, 1);
  push_include_frame(s, std::string(main_text), std::string(main_name));
  return s;
}

IncludeSplicer new_include_splicer_for_options(const vq::fs::FileSystem& fs, std::string_view main_text,
                                               std::string_view main_name, const AsmOptions& options) {
  return new_include_splicer(fs, main_text, main_name, options.include_dirs, options.path_mappings,
                             lexer_options_for_dialect(options.dialect), new_diagnostic_sink(options.levels));
}

// Returns the next output line, or nothing once the frames are used up or the size limit is hit.
// The loop goes round again only for a finished file or an include line that leaves no text of its
// own.
std::optional<SplicedLine> process_includes(IncludeSplicer& s, bool detect_includes) {
  if (s.overflowed) return std::nullopt;
  for (;;) {
    if (s.frames.empty()) return std::nullopt;
    IncludeFrame& f = s.frames.back();
    const std::string& text = *f.text;
    if (f.next_offset >= text.size()) {
      s.frames.pop_back();
      continue;
    }
    const std::uint64_t start = f.next_offset;
    std::uint64_t end = start;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    std::uint64_t next = end;
    // CR LF is one line end, and so is a lone CR or LF. The terminator is not part of the returned
    // line.
    if (next < text.size()) next += (text[next] == '\r' && next + 1 < text.size() && text[next + 1] == '\n') ? 2 : 1;
    f.next_offset = next;
    ++f.line;
    const std::string_view line = std::string_view(text).substr(start, end - start);
    // Both flags are read before the code below changes them: they tell how things stood when this
    // line began.
    const bool comment_at_start = f.in_block_comment;
    const bool rewrite_at_read = f.rewrite_mode;

    // Block comments and strings, in the dialects that have them.
    std::string examined(line);
    if (s.options.bar_and_block_comments != 0) {
      const std::string_view lt = ltrim(line);
      // A scan is needed when a comment or string is open or may open here. is_comment_line also
      // accepts a leading block comment mark, so that case is let through separately.
      const bool scan = f.in_block_comment || f.in_string ||
                        ((line.find("/*") != std::string_view::npos || line.find('"') != std::string_view::npos) &&
                         (lt.starts_with("/*") || !is_comment_line(lt, s.options)));
      if (scan) examined = rewrite_line(line, s.options, f.in_block_comment, f.in_string);
    }
    const std::string_view t0 = ltrim(examined);
    bool ordinary = false;
    if (!is_comment_line(t0, s.options)) ordinary = track_keywords(s, t0);
    const bool skipping = any_skipping(s, 1);
    const bool undecided = any_skipping(s, 2);
    const bool dead = any_dead_repeat(s);
    const auto incdir = parse_incdir_line(examined, s.options.star_comments != 0);
    // A directory changes all later searches, so only a line that is surely live adds one.
    if (incdir && !skipping && !undecided && s.macro_depth == 0 && !dead) {
      const stdfs::path candidate = base_of(*f.name) / *incdir;
      s.include_dirs.push_back(s.fs->exists(candidate) ? candidate : stdfs::path(*incdir));
    }
    // An include line is no ordinary line whether or not this pass expands it.
    const auto include_line = parse_include_line(examined, s.options.star_comments != 0);
    const auto directive = detect_includes ? include_line : std::nullopt;
    // An ordinary line may be a call of a macro that holds a deferred include, so from here on the
    // deferred files count as possibly included already.
    if (ordinary && !t0.empty() && !skipping && !dead && !s.deferred_includes.empty() && !incdir && !include_line) {
      s.deferred_copy.insert(s.deferred_includes.begin(), s.deferred_includes.end());
    }

    const auto emit_unchanged = [&]() -> std::optional<SplicedLine> {
      // In rewrite mode the start of the current comment never went out, so the raw line would
      // bring a stray comment end. The rewritten form is used until the comment closes.
      if (rewrite_at_read) {
        IncludeFrame& top = s.frames.back();
        top.rewrite_mode = top.in_block_comment;
        auto t = shared(examined);
        const std::uint64_t len = t->size();
        return make_spliced_line(s, std::move(t), 0, len, top.name, top.line);
      }
      return make_spliced_line(s, f.text, start, end, f.name, f.line);
    };
    if (!directive) return emit_unchanged();

    // An include line.
    const auto found = find_include_file(*s.fs, base_of(*f.name), s.include_dirs, s.path_mappings, directive->name);
    // Noted before the tests below, so included_paths also holds files that were found but not
    // spliced.
    if (found) note_included_path(s.included_paths, normalize_include_path(*found));
    const auto drop = [&](bool close) -> std::optional<SplicedLine> {
      IncludeFrame& top = s.frames.back();
      top.rewrite_mode = top.in_block_comment;
      auto t = shared(close ? "*/" : "");
      const std::uint64_t len = t->size();
      return make_spliced_line(s, std::move(t), 0, len, top.name, top.line);
    };
    if (s.macro_depth > 0) {
      // Whether the macro is ever called is not known here, so the line stays in the body and the
      // file is only remembered.
      if (found) s.deferred_includes.insert(*found);
      return emit_unchanged();
    }
    if (dead) return emit_unchanged();
    // True when this line ended a comment whose start is in the output. Since the line itself does
    // not go out, a comment end has to be written in its place.
    const bool close = comment_at_start && !f.rewrite_mode;
    if (skipping) return drop(close);
    if (undecided) {
      if (found) s.deferred_includes.insert(*found);
      return emit_unchanged();
    }
    std::optional<std::string> body;
    if (found) body = read_text_file(*s.fs, *found);
    if (!body) {
      // Inside an open condition a plain include stays in the text without a message; outside it
      // is a FileIo error. The hash form gets a ParserHeuristic diagnostic at any depth.
      if (s.condition_depth == 0 || directive->hash_form) {
        const std::uint32_t at = s.output_offset;
        if (directive->hash_form) {
          push_asm_diagnostic_owned(s.sink, DiagnosticCategory::ParserHeuristic, *f.name, at, at + 1,
                                    fmt::format("#include '{}': file not found; skipped", directive->name));
        } else {
          push_asm_error_owned(s.sink, DiagnosticCategory::FileIo, *f.name, at, at + 1,
                               fmt::format("cannot find include file '{}'", directive->name));
        }
        return drop(close);
      }
      return emit_unchanged();
    }
    // The file may also come in through a deferred include. When it may be taken only once, this
    // pass cannot tell which of the two comes first, so the line is left alone.
    if (s.deferred_copy.contains(*found) && (s.include_once || has_inconce_option(*body))) return emit_unchanged();
    // The insert is test and entry in one: a path that is already in the set is dropped.
    if (s.include_once && !s.include_once->insert(*found).second) return drop(close);
    // The main text counts as a frame too. Without a limit, a file that includes itself could push
    // frames without end.
    if (s.frames.size() > kMaxIncludeFrames - 1) {
      push_asm_error(s.sink, DiagnosticCategory::FileIo, *f.name, s.output_offset, s.output_offset + 1,
                     "include depth limit exceeded (circular include?)");
      return drop(close);
    }
    // A comment opened behind the directive is lost with the line, so the lines that continue it
    // have to go out rewritten.
    f.rewrite_mode = f.in_block_comment;
    // Copied first, because the push may move the frames and leave f dangling.
    const auto name = f.name;
    const std::uint32_t line_number = f.line;
    // The name is shown in the source map and in messages: it is text.
    std::string found_name = vq::utf8_lossy(found->string());
    push_include_frame(s, std::move(*body), std::move(found_name));
    // A label or comment end from the include line goes out on its own line ahead of the included
    // text, which the next call starts to read. With neither, the loop goes straight to the new
    // frame.
    if (auto prefix = comment_close_prefix(close, directive->label)) {
      auto t = shared(std::move(*prefix));
      const std::uint64_t len = t->size();
      return make_spliced_line(s, std::move(t), 0, len, name, line_number);
    }
  }
}

FinishedSplicer finish_include_splicer(IncludeSplicer&& s) {
  return FinishedSplicer{std::move(s.source_map), std::move(s.sink), std::move(s.include_once)};
}

SplicedSource splice_includes(const vq::fs::FileSystem& fs, std::string_view main_text, std::string_view main_name,
                              const std::vector<stdfs::path>& include_dirs,
                              const std::vector<PathMapping>& path_mappings, const LexerOptions& options,
                              DiagnosticSink& sink) {
  IncludeSplicer s = new_include_splicer(fs, main_text, main_name, include_dirs, path_mappings, options,
                                         std::move(sink));
  SplicedSource out;
  while (auto line = process_includes(s, true)) {
    out.text.append(spliced_line_text(*line));
    out.text += '\n';
  }
  // Taken here because finish_include_splicer does not hand the paths on.
  out.included_paths = std::move(s.included_paths);
  FinishedSplicer done = finish_include_splicer(std::move(s));
  sink = std::move(done.sink);
  out.source_map = std::move(done.source_map);
  out.include_once = std::move(done.include_once);
  return out;
}

// The once set goes in and is written back at the end, so that texts spliced one after the other
// can share it.
OnceSplice splice_includes_with_once_set(std::optional<PathSet>& include_once, const vq::fs::FileSystem& fs,
                                         std::string_view main_text, std::string_view main_name,
                                         const std::vector<stdfs::path>& include_dirs, const LexerOptions& options,
                                         DiagnosticSink& sink) {
  IncludeSplicer s = new_include_splicer(fs, main_text, main_name, include_dirs, {}, options, std::move(sink),
                                         std::move(include_once));
  OnceSplice out;
  while (auto line = process_includes(s, true)) {
    out.text.append(spliced_line_text(*line));
    out.text += '\n';
  }
  FinishedSplicer done = finish_include_splicer(std::move(s));
  sink = std::move(done.sink);
  include_once = std::move(done.include_once);
  out.source_map = std::move(done.source_map);
  return out;
}

// text has to be the output built from this splicer's lines, since the offsets in the diagnostics
// and the map refer to it. If there is an error, all diagnostics come back and the text does not.
std::variant<std::vector<AsmDiagnostic>, StrictSplice> finish_include_splicer_strict(IncludeSplicer&& s,
                                                                                     std::string text) {
  for (AsmDiagnostic& d : s.sink.records) {
    const SourcePosition p = resolve_source_position(s.source_map, text, d.start);
    d.file = std::string(p.file);
    d.line = p.line;
    d.column = p.column;
  }
  if (s.sink.has_errors) return std::move(s.sink.records);
  StrictSplice out;
  out.text = std::move(text);
  out.included_paths.assign(s.included_paths.begin(), s.included_paths.end());
  out.source_map = std::move(s.source_map);
  out.sink = std::move(s.sink);
  return out;
}

// Expects a line without leading white space, as only its start is looked at. An empty line is no
// comment.
bool is_comment_line(std::string_view t, const LexerOptions& o) {
  if (t.empty()) return false;
  const char c = t.front();
  if (c == ';') return true;
  if (c == '*' && o.star_comments != 0) return true;
  if (o.bar_and_block_comments != 0 && (c == '|' || (t.size() >= 2 && t.starts_with("/*")))) return true;
  if (c == '/' && o.slash_comments != 0) return true;
  if (t.size() >= 2 && t.starts_with("//")) return true;
  if (o.hash_lines != 0 && c == '#') return !parse_include_line(t, o.star_comments != 0);
  if (o.brace_lines_are_code == 0 && (c == '{' || c == '}')) return true;
  return false;
}

// Also lists conditions such as IFD that eval_prepass_condition cannot decide: they still have to
// be pushed, or their ENDC would close an outer condition.
bool is_if_keyword(std::string_view w) {
  for (const char* k : {"IF", "IFB", "IFC", "IFD", "IFEQ", "IFNE", "IFGE", "IFGT", "IFLE", "IFLT", "IFNB", "IFNC",
                        "IFND", "IFDEF", "IFNDEF", "IFMACROD", "IFMACROND"}) {
    if (equals_ascii_nocase(w, k)) return true;
  }
  return false;
}

// Returns 1 for true, 0 for false and 2 for unknown: IFGT 3 gives 1, IFEQ 3 gives 0 and IF with a
// symbol gives 2. So does IFD, even with a number, as it has no numeric test.
std::uint8_t eval_prepass_condition(std::string_view k, std::string_view operand) {
  const auto v = parse_plain_integer(operand);
  if (!v) return 2;
  const auto is = [k](const char* w) { return equals_ascii_nocase(k, w); };
  bool r;
  if (is("IF") || is("IFNE") || is("ELIF") || is("ELSEIF") || is("ELSEIFNE")) {
    r = *v != 0;
  } else if (is("IFEQ") || is("ELSEIFEQ")) {
    r = *v == 0;
  } else if (is("IFLT")) {
    r = *v < 0;
  } else if (is("IFLE")) {
    r = *v <= 0;
  } else if (is("IFGT")) {
    r = *v > 0;
  } else if (is("IFGE")) {
    r = *v >= 0;
  } else {
    return 2;
  }
  return r ? 1 : 0;
}

// Reads a single literal with optional sign and base prefix: $1F gives 31 and -%101 gives -5.
// Symbols, expressions such as 1+2 and numbers out of range give nothing.
std::optional<std::int64_t> parse_plain_integer(std::string_view text) {
  std::string_view t = trim(text);
  if (t.empty()) return std::nullopt;
  bool negative = false;
  if (t.front() == '+' || t.front() == '-') {
    negative = t.front() == '-';
    t = ltrim(t.substr(1));
  }
  int base = 10;
  if (t.starts_with("$")) {
    base = 16;
    t.remove_prefix(1);
  } else if (t.starts_with("0x") || t.starts_with("0X")) {
    base = 16;
    t.remove_prefix(2);
  } else if (t.starts_with("%")) {
    base = 2;
    t.remove_prefix(1);
  } else if (t.starts_with("0b") || t.starts_with("0B")) {
    base = 2;
    t.remove_prefix(2);
  }
  if (t.starts_with("+")) t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  std::int64_t v = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v, base);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
  // from_chars accepts a minus of its own, so v may already be the smallest value. Unsigned
  // arithmetic wraps there, where a signed negation would overflow.
  if (negative) v = static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(v));
  return v;
}

bool has_inconce_option(std::string_view text) {
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t e = at;
    while (e < text.size() && text[e] != '\r' && text[e] != '\n') ++e;
    std::string_view line = text.substr(at, e - at);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    std::string l;
    for (const char c : line) l += ascii_lower(c);
    if (l == "opt inconce" || l == "opt\tinconce") return true;
    // The option with its one space is 11 characters long, so l[11] is what follows it: a
    // semicolon matches, a further letter does not.
    if (l.starts_with("opt inconce") && l.size() > 11 &&
        (l[11] == ' ' || l[11] == '\t' || l[11] == ';' || l[11] == '*')) {
      return true;
    }
    if (l.starts_with("opt\tinconce")) return true;
    if (e >= text.size()) break;
    at = e + ((text[e] == '\r' && e + 1 < text.size() && text[e + 1] == '\n') ? 2 : 1);
  }
  return false;
}

std::optional<std::string> comment_close_prefix(bool close, const std::optional<std::string>& label) {
  if (close && label) return "*/ " + *label;
  if (close) return std::string("*/");
  if (label) return *label;
  return std::nullopt;
}

}  // namespace vq::assembler
