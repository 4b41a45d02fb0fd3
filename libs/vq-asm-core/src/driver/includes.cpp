/*
 * Recognizes include and include-directory lines in assembler source and finds the files they
 * name. parse_include_line peels leading labels off a line and hands the rest to
 * parse_include_directive, which yields a normalized name. load_include_file passes a name to
 * find_include_file and reads the file it finds. That search tries a path mapping first, then the
 * name as written, then the name without its drive letter. Relative names end up in
 * read_source_file, which falls back to matching ASCII case component by component.
 */
#include "vq/assembler/includes.hpp"

#include <fmt/format.h>

#include "vq/assembler/keywords.hpp"
#include "vq/assembler/names.hpp"
#include "vq/base/ascii.hpp"
#include "vq/fs/traits.hpp"

namespace vq::assembler {

namespace {

namespace stdfs = std::filesystem;

// Replaces one character by one, so length and offsets stay those of the input; repeated
// separators are kept.
std::string slashes(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

// Tab, LF, FF, CR and space.
bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The Unicode white space of trimming: the five above, VT, and the other
// white-space characters (U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000).
std::size_t white_prefix(std::string_view s) {
  // Compared as unsigned bytes: where plain char is signed, 0xC2 would not match otherwise.
  const auto u = [&s](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s.empty()) return 0;
  if (is_white(s[0]) || s[0] == '\v') return 1;
  if (s.size() >= 2 && u(0) == 0xC2 && (u(1) == 0x85 || u(1) == 0xA0)) return 2;
  if (s.size() >= 3 && u(0) == 0xE1 && u(1) == 0x9A && u(2) == 0x80) return 3;
  // In valid UTF-8 the third byte is at least 0x80, so the upper bound alone selects U+2000 to
  // U+200A.
  if (s.size() >= 3 && u(0) == 0xE2 && u(1) == 0x80 && (u(2) <= 0x8A || u(2) == 0xA8 || u(2) == 0xA9 || u(2) == 0xAF)) {
    return 3;
  }
  if (s.size() >= 3 && u(0) == 0xE2 && u(1) == 0x81 && u(2) == 0x9F) return 3;
  if (s.size() >= 3 && u(0) == 0xE3 && u(1) == 0x80 && u(2) == 0x80) return 3;
  return 0;
}

std::string_view ltrim(std::string_view s) {
  for (std::size_t n = white_prefix(s); n != 0; n = white_prefix(s)) s.remove_prefix(n);
  return s;
}

std::string_view rtrim(std::string_view s) {
  for (;;) {
    bool cut = false;
    // White space is recognized only from its first byte, so tails of one, two and three bytes are
    // tried, and one is cut only if a white-space character fills it exactly. After "ab" C2 A0,
    // the tail A0 gives 0, then C2 A0 gives 2 and goes.
    for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
      if (white_prefix(s.substr(s.size() - n)) == n) {
        s.remove_suffix(n);
        cut = true;
        break;
      }
    }
    if (!cut) return s;
  }
}

bool exists(const vq::fs::FileSystem& fs, const stdfs::path& p) { return fs.exists(p); }

// The directories a relative name is tried in, in order. The assemblers
// resolve a relative name against the directory they run in as well (GNU as
// only there): inc/sub/gb.i named inside inc/ga.i is found from the
// directory that holds inc.
std::optional<stdfs::path> lookup_relative(const vq::fs::FileSystem& fs, const stdfs::path& base,
                                           const std::vector<stdfs::path>& dirs, const std::string& name) {
  if (auto hit = read_source_file(fs, base, name)) return hit;
  // A base of "." has just been searched, so a second pass would repeat the same probes.
  if (base != stdfs::path(".")) {
    if (auto hit = read_source_file(fs, stdfs::path("."), name)) return hit;
  }
  for (const stdfs::path& d : dirs) {
    if (auto hit = read_source_file(fs, d, name)) return hit;
  }
  return std::nullopt;
}

std::optional<stdfs::path> lookup(const vq::fs::FileSystem& fs, const stdfs::path& base,
                                  const std::vector<stdfs::path>& dirs, const std::string& name) {
  const stdfs::path as_path(name);
  // An absolute name that does not exist as spelled still gets the relative search, where its
  // leading slashes are dropped: /inc/a.i is then tried as inc/a.i below each directory.
  if (as_path.is_absolute() && exists(fs, as_path)) return as_path;
  return lookup_relative(fs, base, dirs, name);
}

bool is_label_start(char c) { return is_ascii_letter(static_cast<unsigned char>(c)) || c == '.' || c == '@' || c == '_'; }
bool is_label_char(char c) {
  return is_ascii_letter(static_cast<unsigned char>(c)) || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '$' || c == '@';
}

}  // namespace

// Turns each run of separators, in either style, into one '/', so a\/b becomes a/b. A leading run
// also shrinks to a single '/'.
std::string normalize_path_separators(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '/' || c == '\\') {
      if (out.empty() || out.back() != '/') out += '/';
    } else {
      out += c;
    }
  }
  return out;
}

// Returns the path of an existing entry and reads no content. The exact spelling is tried first.
// After that the name is walked one component at a time, and a component that does not exist as
// written is looked up in the directory listing without regard to ASCII case, so INC/A.I can reach
// inc/a.i.
std::optional<stdfs::path> read_source_file(const vq::fs::FileSystem& fs, const stdfs::path& directory,
                                            std::string_view name) {
  if (name.empty()) return std::nullopt;
  std::string n = slashes(name);
  // Joining with an absolute path would discard the directory, so leading slashes go first. For a
  // name made of slashes only, the search gives npos and the erase empties the string, which the
  // next test catches.
  n.erase(0, n.find_first_not_of('/'));
  if (n.empty()) return std::nullopt;
  const stdfs::path direct = directory / n;
  if (exists(fs, direct)) return direct;
  stdfs::path current = directory;
  for (const stdfs::path& part : stdfs::path(n)) {
    const std::string p = part.string();
    if (p.empty() || p == ".") continue;
    if (p == "..") {
      // A root or an empty path has no component left to remove, so ".." fails there.
      if (!current.has_relative_path()) return std::nullopt;
      current = current.parent_path();
      continue;
    }
    // A component with a root of its own would replace current in the join below instead of
    // extending it.
    if (part.has_root_name() || part.has_root_directory()) return std::nullopt;
    const stdfs::path joined = current / part;
    if (exists(fs, joined)) {
      current = joined;
      continue;
    }
    auto listing = fs.read_dir(current);
    if (!listing) return std::nullopt;
    bool found = false;
    for (const vq::fs::DirEntry& e : *listing) {
      const std::string entry_name = vq::fs::dir_entry_file_name(e);
      // If several entries differ only in case, the first one in listing order is taken.
      if (entry_name.size() == p.size() && equals_ascii_nocase(entry_name, p)) {
        current = vq::fs::dir_entry_path(e);
        found = true;
        break;
      }
    }
    if (!found) return std::nullopt;
  }
  if (exists(fs, current)) return current;
  return std::nullopt;
}

std::optional<stdfs::path> find_include_file(const vq::fs::FileSystem& fs, const stdfs::path& base,
                                             const std::vector<stdfs::path>& include_dirs,
                                             const std::vector<PathMapping>& mappings, std::string_view name) {
  if (name.empty()) return std::nullopt;
  const std::string n = slashes(name);
  const std::string upper = ascii_uppercase(n);
  // Only the first mapping whose prefix matches is tried. If its candidate is not found, the loop
  // ends and the unmapped name is searched.
  for (const PathMapping& m : mappings) {
    const std::string from = ascii_uppercase(slashes(m.from));
    if (!upper.starts_with(from)) continue;
    // Upper-casing and slash conversion keep the length, so the size of from is also the offset of
    // the rest in n. With from C:\SDK and to sdk/, the name c:/sdk/hw/a.i leaves /hw/a.i and the
    // candidate becomes sdk/hw/a.i.
    const std::string r = n.substr(from.size());
    const std::string t = slashes(m.to);
    std::string candidate;
    if (r.empty() && !t.ends_with('/')) {
      candidate = t;
    } else if (!t.ends_with('/') && !r.starts_with('/')) {
      candidate = t + "/" + r;
    } else {
      std::string trimmed = t;
      while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
      candidate = trimmed + (r.starts_with('/') ? r : "/" + r);
    }
    if (auto hit = lookup(fs, base, include_dirs, candidate)) return hit;
    break;
  }
  if (auto hit = lookup(fs, base, include_dirs, n)) return hit;
  // A drive prefix that led to no file is dropped and the rest is searched as a relative name:
  // d:/inc/a.i becomes inc/a.i. A bare drive leaves an empty name, which finds nothing.
  if (n.size() >= 2 && is_ascii_letter(static_cast<unsigned char>(n[0])) && n[1] == ':') {
    std::string rest = n.substr(2);
    rest.erase(0, rest.find_first_not_of("/\\"));
    if (auto hit = lookup_relative(fs, base, include_dirs, rest)) return hit;
  }
  return std::nullopt;
}

// Works on the text alone and does not ask the file system, so ".." removes the name before it
// even if that is a symbolic link. a/./b/../c becomes a/c, /../x becomes /x, and a/.. becomes ".".
stdfs::path normalize_include_path(const stdfs::path& path) {
  const std::string text = slashes(path.string());
  const bool absolute = text.starts_with('/');
  std::vector<std::string> parts;
  std::size_t at = 0;
  // After the last part, at is one past the size, which ends the loop. An empty text makes one
  // pass with an empty part.
  while (at <= text.size()) {
    std::size_t slash = text.find('/', at);
    if (slash == std::string::npos) slash = text.size();
    const std::string part = text.substr(at, slash - at);
    if (part == "..") {
      // A ".." that is already kept cannot cancel the next one, so ../../x stays as it is in a
      // relative path.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = slash + 1;
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) out += '/';
    out += parts[i];
  }
  return out.empty() ? stdfs::path(".") : stdfs::path(out);
}

std::optional<LoadedInclude> load_include_file(const vq::fs::FileSystem& fs, std::string_view current_file,
                                               std::string_view name, const std::vector<stdfs::path>& include_dirs,
                                               const std::vector<PathMapping>& mappings, std::uint32_t start,
                                               std::uint32_t end, DiagnosticSink& sink) {
  stdfs::path base = stdfs::path(current_file).parent_path();
  // A current file without a directory part has an empty parent; "." stands for it, which also
  // spares lookup_relative its second probe.
  if (base.empty()) base = ".";
  const auto found = find_include_file(fs, base, include_dirs, mappings, normalize_path_separators(name));
  if (!found) {
    push_asm_error_owned(sink, DiagnosticCategory::FileIo, current_file, start, end,
                         fmt::format("include '{}': file not found", name));
    return std::nullopt;
  }
  auto text = read_text_file(fs, *found);
  if (!text) {
    push_asm_error_owned(sink, DiagnosticCategory::FileIo, current_file, start, end,
                         fmt::format("include '{}': cannot read file", name));
    return std::nullopt;
  }
  // This is the path as found, so its letter case and directory can differ from the name in the
  // source line.
  return LoadedInclude{found->string(), std::move(*text)};
}

// Accepts INCLUDE, optionally with '#' or '.', and GET without '.', in either letter case. The
// caller strips leading white space first. A quoted operand needs no particular shape, but an
// unquoted one must contain '.', '/' or '\': include "defs" is accepted, include defs is not.
std::optional<IncludeDirective> parse_include_directive(std::string_view text) {
  IncludeDirective d;
  if (!text.empty() && text.front() == '#') {
    d.hash_form = true;
    text.remove_prefix(1);
    while (!text.empty() && is_white(text.front())) text.remove_prefix(1);
  }
  bool dotted = false;
  if (!text.empty() && text.front() == '.') {
    dotted = true;
    text.remove_prefix(1);
  }
  if (text.empty() || is_white(text.front())) return std::nullopt;
  std::size_t kw_end = 0;
  while (kw_end < text.size() && !is_white(text[kw_end])) ++kw_end;
  // The keyword runs up to white space, so include"a.i" without a gap is one long word and is
  // refused.
  if (kw_end >= text.size()) return std::nullopt;
  const std::string_view keyword = text.substr(0, kw_end);
  if (equals_ascii_nocase(keyword, "INCLUDE")) {
    d.get_form = false;
  } else if (equals_ascii_nocase(keyword, "GET") && !dotted) {
    d.get_form = true;
  } else {
    return std::nullopt;
  }
  std::string_view operand = ltrim(text.substr(kw_end));
  if (operand.empty()) return std::nullopt;
  std::string_view name;
  if (operand.front() == '"' || operand.front() == '\'') {
    // The closing quote must be the same character as the opening one; text after it is not looked
    // at.
    const std::size_t close = operand.find(operand.front(), 1);
    if (close == std::string_view::npos) return std::nullopt;
    name = operand.substr(1, close - 1);
  } else {
    if (operand.front() == ';') return std::nullopt;
    std::size_t e = 0;
    while (e < operand.size() && !is_white(operand[e])) ++e;
    // The scan above stops only at the five ASCII characters of is_white; rtrim also removes a
    // trailing VT or Unicode space.
    name = rtrim(operand.substr(0, e));
    if (d.get_form) {
      const std::string_view after = ltrim(operand.substr(e));
      // After an unquoted GET name only a comment may follow, so a line with further operands is
      // not taken for an include.
      if (!after.empty() && after.front() != '*' && after.front() != ';') return std::nullopt;
    }
    if (name.find_first_of("./\\") == std::string_view::npos) return std::nullopt;
    // A line such as get move.w could also be a label before an instruction. The part up to the
    // first dot, here MOVE, is looked up, and a known keyword refuses the line. A name with a
    // directory separator skips this test.
    if (d.get_form && name.find_first_of("/\\") == std::string_view::npos) {
      const std::string head = ascii_uppercase(name.substr(0, name.find('.')));
      if (is_instruction_mnemonic(head) || is_directive_keyword(head)) return std::nullopt;
    }
  }
  d.name = normalize_path_separators(name);
  if (d.hash_form && !has_source_extension(d.name)) return std::nullopt;
  return d;
}

// Splits off one label with its colons and returns two views into text, so the caller's buffer
// must outlive them. "foo: bar" gives "foo:" and " bar"; "10$: bar" gives "10$:" and " bar". A
// label with nothing behind it gives no result.
std::optional<std::pair<std::string_view, std::string_view>> split_leading_label(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::size_t i = 0;
  const bool numeric = text[0] >= '0' && text[0] <= '9';
  if (numeric) {
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i < text.size() && text[i] == '$') ++i;
  } else if (is_label_start(text[0])) {
    ++i;
    while (i < text.size() && is_label_char(text[i])) ++i;
  } else {
    return std::nullopt;
  }
  if (i >= text.size()) return std::nullopt;
  std::size_t j = i;
  while (j < text.size() && is_white(text[j])) ++j;
  if (j < text.size() && text[j] == ':') {
    std::size_t end = j + 1;
    std::size_t k = end;
    while (k < text.size() && is_white(text[k])) ++k;
    // A second colon belongs to the label too, even after white space; without one, the rest
    // starts right after the first colon.
    if (k < text.size() && text[k] == ':') end = k + 1;
    if (end >= text.size()) return std::nullopt;
    return std::pair{text.substr(0, end), text.substr(end)};
  }
  // Without a colon, a numeric label is refused and a name must be followed by white space, so
  // foo=1 is not split.
  if (numeric || !is_white(text[i])) return std::nullopt;
  return std::pair{text.substr(0, i), text.substr(i)};
}

std::optional<IncludeDirective> parse_include_line(std::string_view line, bool star_comments) {
  const std::string_view t = ltrim(line);
  if (t.empty() || t.front() == ';' || (star_comments && t.front() == '*')) return std::nullopt;
  std::string_view iif = t;
  if (!iif.empty() && iif.front() == '.') iif.remove_prefix(1);
  // An include behind an IIF condition is not reported as a plain include. The test after the
  // third letter keeps longer words such as IIFX out of this case.
  if (iif.size() >= 3 && equals_ascii_nocase(iif.substr(0, 3), "IIF") && (iif.size() == 3 || is_white(iif[3]))) {
    return std::nullopt;
  }
  // Tried before the labels are split, because the word include would itself pass as a label
  // without a colon.
  if (auto d = parse_include_directive(t)) return d;
  std::string_view rest = t;
  bool first = true;
  // Several labels with colons may precede the directive, but one without a colon only in first
  // place. "a: b: include x.i" is found with the label "a: b:", while "a: b include x.i" is not.
  while (auto split = split_leading_label(rest)) {
    const bool colon = split->first.find(':') != std::string_view::npos;
    if (!colon && !first) break;
    rest = ltrim(split->second);
    if (auto d = parse_include_directive(rest)) {
      // rest is still a view into the buffer of t, so the pointer difference is the length of all
      // labels before the directive.
      d->label = std::string(rtrim(t.substr(0, static_cast<std::size_t>(rest.data() - t.data()))));
      return d;
    }
    if (!colon) break;
    first = false;
  }
  return std::nullopt;
}

// Unlike an include, this directive is not looked for behind a label, and the path is returned
// with its separators unchanged.
std::optional<std::string> parse_incdir_line(std::string_view line, bool star_comments) {
  std::string_view t = ltrim(line);
  if (t.empty() || t.front() == ';' || (star_comments && t.front() == '*')) return std::nullopt;
  if (t.front() == '.') t.remove_prefix(1);
  // Seven characters are the keyword and the white space that must follow it.
  if (t.size() < 7 || !equals_ascii_nocase(t.substr(0, 6), "INCDIR") || !is_white(t[6])) return std::nullopt;
  const std::string_view rest = ltrim(t.substr(7));
  std::string_view dir;
  if (!rest.empty() && (rest.front() == '"' || rest.front() == '\'')) {
    const std::size_t close = rest.find(rest.front(), 1);
    if (close == std::string_view::npos) return std::nullopt;
    dir = rest.substr(1, close - 1);
  } else {
    std::size_t e = 0;
    while (e < rest.size() && !is_white(rest[e])) ++e;
    dir = rest.substr(0, e);
  }
  if (dir.empty()) return std::nullopt;
  return std::string(dir);
}

bool text_has_include_line(std::string_view text, bool star_comments) {
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(at, nl - at);
    // Lines are split at LF, so the CR of a CRLF ending is still attached here.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (parse_include_line(line, star_comments)) return true;
    if (nl >= text.size()) break;
    at = nl + 1;
  }
  return false;
}

}  // namespace vq::assembler
