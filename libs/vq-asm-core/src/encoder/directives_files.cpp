/*
 * Brings text and bytes from outside the current source into the assembly: macro expansions,
 * included files, raw binary data and symbol files. Generated and included text takes the same
 * path: it is put into the expansion store, parsed from the stored copy and run statement by
 * statement, which can lead back into these handlers, so depth limits are checked before
 * expanding. Included text runs under its own file name, while diagnostics from an expansion are
 * moved to the call that caused it. Binary data is reserved in earlier passes and written in the
 * final one, and both must agree on the byte count.
 */
#include "vq/assembler/directives_files.hpp"
#include "vq/assembler/definition_log.hpp"
#include "vq/assembler/file_refs.hpp"
#include "vq/assembler/rmac_goto.hpp"

#include <fmt/format.h>

#include <limits>
#include <vector>

#include "vq/assembler/directives_flow.hpp"
#include "vq/assembler/encoder.hpp"
#include "vq/assembler/eval_context.hpp"
#include "vq/assembler/execute.hpp"
#include "vq/assembler/expansion.hpp"
#include "vq/assembler/genpc_sym.hpp"
#include "vq/assembler/includes.hpp"
#include "vq/assembler/instruction.hpp"
#include "vq/assembler/section.hpp"
#include "vq/base/text.hpp"
#include "vq/fs/traits.hpp"

namespace vq::assembler {
namespace {

using Cat = DiagnosticCategory;

// The largest reservation one statement makes.
constexpr std::uint64_t kMostReservation = 0x4000000;

void error(DiagnosticSink& sink, Cat category, const Assembler& a, const AsmStatement& s, std::string message) {
  push_asm_error_owned(sink, category, a.source_name, s.start, s.end, std::move(message));
}

// The included file's text and name are current, and the depth raised,
// for exactly as long as its statements run.
class IncludedFileScope {
 public:
  // `name` and `text` must not point into the assembler's own two strings, which are moved from
  // before the body copies the arguments. run_included_file passes views of the expansion store
  // for this reason.
  IncludedFileScope(Assembler& a, std::string_view name, std::string_view text)
      : a_(a),
        saved_name_(std::move(a.source_name)),
        saved_text_(std::move(a.current_source_text)),
        saved_main_(a.exec.current_is_main) {
    a.source_name = std::string(name);
    a.current_source_text = std::string(text);
    a.exec.current_is_main = false;
    ++a.exec.include_depth;
  }
  // A copy would restore the state and lower the depth a second time when destroyed.
  IncludedFileScope(const IncludedFileScope&) = delete;
  IncludedFileScope& operator=(const IncludedFileScope&) = delete;
  ~IncludedFileScope() {
    --a_.exec.include_depth;
    a_.source_name = std::move(saved_name_);
    a_.current_source_text = std::move(saved_text_);
    a_.exec.current_is_main = saved_main_;
  }

 private:
  Assembler& a_;
  std::string saved_name_;
  std::string saved_text_;
  bool saved_main_;
};

void run_included_file(Assembler& a, const AsmStatement& s, const std::filesystem::path& path, std::string text,
                       bool final_pass, DiagnosticSink& sink) {
  // A file that includes itself would nest until the expansion store ran
  // out, some hundred thousand frames deep.
  if (a.exec.include_depth >= kMaxRunTimeIncludeDepth) {
    error(sink, Cat::FileIo, a, s, "include depth limit exceeded (circular include?)");
    return;
  }
  // Text and path are stored before the scope opens, while the name and offsets used for a storage
  // error still belong to the including file.
  const std::optional<std::string_view> stored_text = store_expansion_text(a, std::move(text), s.start, s.end, sink);
  if (!stored_text) return;
  const std::optional<std::string_view> stored_path = store_expansion_text(a, path.string(), s.start, s.end, sink);
  if (!stored_path) return;
  // Opened before parsing, so that parse errors and relative paths in the statements refer to the
  // included file. The destructor puts the old state back on each way out.
  const IncludedFileScope scope(a, *stored_path, *stored_text);
  const std::vector<AsmStatement> statements = parse_generated_text(a, *stored_text, sink);
  for (const AsmStatement& each : statements) {
    execute_statement(a, each, final_pass, sink);
    // The stop state is not cleared here, so the loop of an including file sees it after this call
    // and ends too.
    if (stop_state_set(a)) break;
  }
}

// A C preprocessor include line: found in the current file's directory or
// the include directories, skipped when missing.
std::optional<LoadedInclude> load_hash_include(Assembler& a, const AsmStatement& s, std::string_view name,
                                               bool final_pass, DiagnosticSink& sink) {
  std::filesystem::path base = std::filesystem::path(a.source_name).parent_path();
  // A source name without a directory part has an empty parent, which stands for the working
  // directory.
  if (base.empty()) base = ".";
  const auto found =
      find_include_file(*a.file_system, base, a.include_list, a.include_path_pairs, normalize_path_separators(name));
  if (!found) {
    // A missing file is mentioned in the final pass alone, so that the note does not repeat for
    // each pass. A file that is found but cannot be read is an error in whichever pass meets it.
    if (final_pass) {
      push_asm_diagnostic_owned(sink, Cat::ParserHeuristic, a.source_name, s.start, s.end,
                                fmt::format("#include '{}': file not found; skipped", name));
    }
    return std::nullopt;
  }
  const auto bytes = a.file_system->read(*found);
  if (!bytes) {
    error(sink, Cat::FileIo, a, s, fmt::format("include '{}': cannot read '{}'", name, found->string()));
    return std::nullopt;
  }
  return LoadedInclude{found->string(), utf8_lossy(*bytes)};
}

std::optional<std::uint64_t> file_length(Assembler& a, const AsmStatement& s, const std::filesystem::path& path,
                                         std::string_view name, DiagnosticSink& sink) {
  const auto metadata = a.file_system->metadata(path);
  if (!metadata) {
    error(sink, Cat::FileIo, a, s, fmt::format("incbin '{}': {}", name, metadata.error().message()));
    return std::nullopt;
  }
  return metadata->len;
}

// `count` bytes from `skip`, read without taking in the rest of the file.
std::optional<std::vector<std::uint8_t>> read_range(Assembler& a, const AsmStatement& s,
                                                    const std::filesystem::path& path, std::string_view name,
                                                    std::uint64_t skip, std::uint64_t count, DiagnosticSink& sink) {
  const auto fail = [&](const vq::fs::IoError& e) {
    error(sink, Cat::FileIo, a, s, fmt::format("incbin '{}': {}", name, e.message()));
    return std::nullopt;
  };
  auto handle = a.file_system->open_read(path);
  if (!handle) return fail(handle.error());
  if (const auto at = (*handle)->seek(vq::fs::SeekPosition::start(skip)); !at) return fail(at.error());
  // The whole count is allocated up front, so the caller must have bounded it first, as
  // execute_incbin does with the file length and the reservation limit.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
  std::size_t have = 0;
  // One read may deliver fewer bytes than asked for, so the loop continues behind what it already
  // has. A read of 0 bytes means the end of the file.
  while (have < bytes.size()) {
    const auto n = (*handle)->read(std::span(bytes).subspan(have));
    if (!n) return fail(n.error());
    if (*n == 0) break;
    have += *n;
  }
  // The file can have shrunk since its length was taken. A short read gives an error and no bytes,
  // so the caller does not emit part of the data.
  if (have < bytes.size()) {
    error(sink, Cat::FileIo, a, s, fmt::format("incbin '{}': the file ended {} bytes early", name, bytes.size() - have));
    return std::nullopt;
  }
  return bytes;
}

std::uint64_t saturating_add(std::uint64_t x, std::uint64_t y) {
  // Comparing against the maximum minus y cannot wrap: for x = 1 and y at the maximum, 1 > 0
  // selects the maximum, where a plain sum would give 0.
  return x > std::numeric_limits<std::uint64_t>::max() - y ? std::numeric_limits<std::uint64_t>::max() : x + y;
}

}  // namespace

void expand_text_block(Assembler& a, std::string expansion, std::uint32_t start, std::uint32_t end, bool final_pass,
                       DiagnosticSink& sink) {
  const std::optional<std::string_view> stored = store_expansion_text(a, std::move(expansion), start, end, sink);
  if (!stored) return;
  // Taken before parsing, so that the loop below covers what parsing, running and the goto check
  // add. Their offsets refer to the expansion and would point at unrelated places in the caller's
  // text. Nested expansions are rewritten again by the outer call, so their records end at the
  // outermost one.
  const std::size_t before = sink.records.size();
  const std::vector<AsmStatement> statements = parse_generated_text(a, *stored, sink);
  run_generated_statements(a, *stored, statements, start, end, final_pass, sink);
  report_undefined_goto(a, start, end, sink);
  for (std::size_t k = before; k < sink.records.size(); ++k) {
    sink.records[k].start = start;
    sink.records[k].end = end;
  }
}

void execute_macro_invocation(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink) {
  const auto* p = std::get_if<MacroInvocationPayload>(&s.payload);
  if (p == nullptr) return;
  if (a.exec.expansion_depth >= kMaxExpansionDepth) {
    push_asm_error_owned(sink, Cat::MacroError, a.source_name, p->first, p->second,
                         fmt::format("macro '{}' exceeded recursion limit of {}", p->name, kMaxExpansionDepth));
    return;
  }
  std::optional<std::string> text = expand_macro_call(a, final_pass, p->name, p->arguments, "", final_pass, sink);
  if (!text) {
    // Before the final pass an unknown macro is passed over silently; the final pass turns it into
    // an error.
    if (final_pass) {
      push_asm_error_owned(sink, Cat::MacroError, a.source_name, p->first, p->second,
                           fmt::format("undefined macro '{}'", p->name));
    }
    return;
  }
  expand_text_block(a, expand_macro_call_args(a, std::move(*text), final_pass), p->first, p->second, final_pass, sink);
}

void execute_label_macro_call(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink) {
  if (!s.label) return;
  const AsmLabel& label = *s.label;
  if (a.exec.expansion_depth >= kMaxExpansionDepth) {
    push_asm_error_owned(sink, Cat::MacroError, a.source_name, label.start, label.end,
                         fmt::format("macro '{}' exceeded recursion limit", label.name));
    return;
  }
  // The label alone names the macro, so the argument list is empty. Unlike
  // execute_macro_invocation, a failed lookup stays silent even in the final pass.
  std::optional<std::string> text = expand_macro_call(a, final_pass, label.name, {}, "", final_pass, sink);
  if (!text) return;
  expand_text_block(a, expand_macro_call_args(a, std::move(*text), final_pass), label.start, label.end, final_pass,
                    sink);
}

bool should_include_file(std::optional<PathSet>& included, bool& include_once, const std::filesystem::path& path,
                         std::string_view text) {
  // The first file whose text has the option switches the flag on, and from then on files without
  // the option are tracked as well. Files included earlier are not in the set: with A plain and B
  // carrying the option, the order A, B, A lets the second A in, because it is recorded only then.
  if (!include_once && !has_inconce_option(text)) return true;
  if (!included) included.emplace();
  include_once = true;
  return !note_included_path(*included, path);
}

std::filesystem::path resolve_incdir_path(const Assembler& a, std::string_view current_file, std::string_view path) {
  const std::filesystem::path directory = std::filesystem::path(current_file).parent_path();
  if (!directory.empty()) {
    const std::filesystem::path joined = directory / std::filesystem::path(path);
    // The joined path is used just when it exists; otherwise the path is returned as written,
    // without a check. An absolute path replaces the directory in the join and so comes out
    // unchanged either way.
    if (a.file_system->exists(joined)) return joined;
  }
  return std::filesystem::path(path);
}

void execute_include(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink) {
  const auto* p = std::get_if<TextPayload>(&s.payload);
  if (p == nullptr) return;
  const std::string_view text = a.current_source_text;
  const bool boundary = s.start < text.size() && (static_cast<unsigned char>(text[s.start]) & 0xC0) != 0x80;
  // The first character of the statement tells a preprocessor line from the directive. `boundary`
  // comes first so that text[s.start] is in range, and the test has to precede the switch to the
  // included text, since the offset belongs to the current one.
  const std::optional<LoadedInclude> loaded =
      boundary && text[s.start] == '#'
          ? load_hash_include(a, s, p->text, final_pass, sink)
          : load_include_file(*a.file_system, a.source_name, p->text, a.include_list, a.include_path_pairs, s.start,
                              s.end, sink);
  if (!loaded) return;
  const std::filesystem::path path = normalize_include_path(loaded->path);
  // The normalized path serves both the list of files read and the include-once check. It is
  // listed before that check, so a skipped file still counts as read.
  a.exec.files_read.insert(path);
  if (!should_include_file(a.exec.include_once_working, a.exec.include_once_flag, path, loaded->text)) return;
  run_included_file(a, s, path, loaded->text, final_pass, sink);
}

void execute_incbin(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink& sink) {
  const auto* p = std::get_if<IncbinPayload>(&s.payload);
  if (p == nullptr) return;
  const std::string_view name = p->file;
  // Tested before the file is looked up, so a missing file in a BSS section gives this note
  // instead of an error.
  if (a.current_kind == 2) {
    push_asm_diagnostic_owned(sink, Cat::DirectiveDropped, a.source_name, s.start, s.end,
                              fmt::format("incbin '{}' in BSS section ignored — BSS is zero-fill only", name));
    return;
  }
  const EvalContext context = new_eval_context(a, final_pass);
  const auto constant = [&](const std::optional<ExprNode>& e) -> std::optional<std::int64_t> {
    if (!e) return std::nullopt;
    const ExprValue v = eval_expr(context, *e);
    return v.is(ExprValue::Kind::Int) ? std::optional(v.value) : std::nullopt;
  };
  // An offset that is absent, negative or no integer constant counts as 0.
  const std::uint64_t skip = static_cast<std::uint64_t>(std::max<std::int64_t>(constant(p->offset).value_or(0), 0));
  const std::optional<std::filesystem::path> path = resolve_incbin_path(a, name);
  if (!path) {
    error(sink, Cat::FileIo, a, s, fmt::format("incbin: file not found: '{}'", name));
    return;
  }
  a.exec.files_read.insert(normalize_include_path(*path));
  // The length comes from the metadata in every pass, so that a huge file
  // is refused before anything of it is read.
  const std::optional<std::uint64_t> length = file_length(a, s, *path, name, sink);
  if (!length) return;
  if (final_pass && skip > *length) {
    error(sink, Cat::FileIo, a, s, fmt::format("incbin '{}': skip ({}) exceeds file size ({})", name, skip, *length));
    return;
  }
  // The comparison keeps the subtraction from wrapping; a skip past the end then fails the sum
  // check below. For a file of 100 bytes, skip 20 gives 80, while an explicit length of 30
  // replaces that and still fits, as 50 is at most 100.
  std::uint64_t count = skip > *length ? 0 : *length - skip;
  if (p->length) count = static_cast<std::uint64_t>(std::max<std::int64_t>(constant(p->length).value_or(0), 0));
  if (saturating_add(skip, count) > *length) {
    error(sink, Cat::FileIo, a, s,
          fmt::format("incbin '{}': skip+length ({}) exceeds file size ({})", name, saturating_add(skip, count),
                      *length));
    return;
  }
  if (count > kMostReservation) {
    error(sink, Cat::LayoutError, a, s, "incbin reservation too large");
    return;
  }
  // Earlier passes need the size alone and leave the contents unread.
  if (!final_pass) {
    reserve_bytes(a, count, s.start, s.end, sink);
    return;
  }
  const std::optional<std::vector<std::uint8_t>> bytes = read_range(a, s, *path, name, skip, count, sink);
  if (!bytes) return;
  for (const std::uint8_t b : *bytes) emit_byte(a, b);
}

void execute_include_directory(Assembler& a, const AsmStatement& s, bool final_pass, DiagnosticSink&) {
  const auto* p = std::get_if<TextPayload>(&s.payload);
  if (p == nullptr) return;
  // A relative path is tried against the directory of the file now running, which inside an
  // include is the included file. The search list grows in every pass, while the note below is
  // left out of the final one.
  const std::filesystem::path path = resolve_incdir_path(a, a.source_name, p->text);
  if (!final_pass) note_include_directory(a, path);
  a.include_list.push_back(path);
}

void execute_symbol_file(Assembler& a, const AsmStatement& s, bool, DiagnosticSink& sink) {
  const auto* p = std::get_if<TextPayload>(&s.payload);
  if (p == nullptr) return;
  // Looked up in the same way as an incbin file. The pass is not considered, so the symbols are
  // read, and a missing file is reported, each time the statement runs.
  const std::optional<std::filesystem::path> path = resolve_incbin_path(a, p->text);
  if (!path) {
    error(sink, Cat::FileIo, a, s, fmt::format("can't open file <{}>", p->text));
    return;
  }
  read_genpc_symbols(*a.file_system, *path, s.argument == 1, a.options.raw_reloc_table, a.symbols, a.source_name,
                     s.start, s.end, sink);
}

}  // namespace vq::assembler
