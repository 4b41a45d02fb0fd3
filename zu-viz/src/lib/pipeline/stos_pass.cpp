/*
 * Runs the STOS recognisers through the `StosServices` functions and turns their answers into
 * comments over the earlier ones and, for calls, into annotation records. Each pass first gathers
 * the same views of the file, the TEXT and the instruction list. In the compiled-program pass the
 * run-time calls come first, because the call arguments, the system-variable base and the variable
 * names are worked out from them or beside them, and the later comment steps need those results.
 * The order of the merges also matters, since several keep whatever comment is already there.
 */
#include "pipeline/stos_pass.hpp"

#include <algorithm>

#include "core/dis_options.hpp"
#include "crt/abi_profiles.hpp"
#include "input/tos_loader.hpp"
#include "annotate/comment_merge.hpp"
#include "pipeline/annotation_helpers.hpp"
#include "vq/base/bytes.hpp"

namespace zuviz {
namespace {

constexpr std::size_t kHeaderSize = 28;
// A compiled program's header table: its marker bytes and the longs that
// give the system-variable block and the bank area, as file offsets.
constexpr std::size_t kMinimumTableText = 548;
// These offsets count from the start of the file, header included. The marker at 574 is TEXT
// offset 574 - 28 = 546, so its two bytes need a TEXT of at least 548 bytes.
constexpr std::size_t kMarkerOffset = 574;
constexpr std::size_t kSystemVariableOffset = 186;
constexpr std::size_t kBankAreaOffset = 34;

// The TEXT as far as the file holds it.
StosBytes text_bytes(StosBytes file) {
  // A file with nothing behind its header gives an empty span.
  if (file.size() <= kHeaderSize) return {};
  const std::uint64_t declared = vq::read_be32(file, 2).value_or(0);
  // The shorter of the two lengths counts: a 528-byte file whose header declares 1000 bytes of
  // TEXT gives 500.
  return file.subspan(kHeaderSize, std::min<std::uint64_t>(file.size() - kHeaderSize, declared));
}

// A long of the header table; every offset is checked against the file,
// since the text length guard trusts the size in the header.
std::optional<std::uint32_t> table_long(StosBytes file, std::size_t offset) {
  // The size tests must stay ahead of the marker bytes, as the indexing itself checks no bounds.
  if (text_bytes(file).size() < kMinimumTableText || file.size() < kMarkerOffset + 2 ||
      file[kMarkerOffset] != 0xFF || file[kMarkerOffset + 1] != 0x00) {
    return std::nullopt;
  }
  const auto value = vq::read_be32(file, offset);
  // A zero long counts as no entry, which sends the callers to their fallbacks.
  if (!value || *value == 0) return std::nullopt;
  return value;
}

// Holds views only, so it is usable no longer than the run's inputs it was made from.
struct StosInputs {
  StosBytes file;
  StosBytes text;
  std::uint32_t text_start = 0;
  StosInstructions flow;
  StosDecodeContext decode;
};

StosInputs stos_inputs(const AnnotationInputs& run) {
  StosInputs in;
  in.file = run.file;
  in.text = text_bytes(in.file);
  in.text_start = run.program->text_start;
  in.flow = flow_of(run);
  in.decode = {run.image.bytes, in.text_start, run.settings.cpu, run.settings.fpu};
  return in;
}

// The instruction list without the instructions inside data items.
std::vector<std::uint32_t> code_instructions(const AnnotationInputs& run) {
  // One forward walk over both lists, which relies on instructions and extents being in ascending
  // order. The end of an extent is exclusive: with an extent from 0x100 to 0x110, an instruction
  // at 0x10E is left out and one at 0x110 is kept.
  const auto& extents = run.item_extents;
  std::vector<std::uint32_t> out;
  out.reserve(flow_of(run).size());
  auto e = extents.begin();
  for (const std::uint32_t a : flow_of(run)) {
    while (e != extents.end() && e->second <= a) ++e;
    if (e == extents.end() || a < e->first) out.push_back(a);
  }
  return out;
}

// What `format_stos_call` makes of a call whose name was dropped is no
// comment when only its argument frame is left.
bool only_argument_frame(std::string_view text) {
  // True for "(,?)" and for empty text, false for "(A)", where an argument is left to show.
  return text.find_first_not_of(" (),?") == std::string_view::npos;
}

void merge_keep_first(CommentTable& map, StosComments&& comments) {
  for (auto& [a, text] : comments) add_comment_keep_first(map, a, std::move(text));
}

void merge_short(CommentTable& map, const StosComments& comments) {
  for (const auto& [a, text] : comments) add_comment_at(map, a, text);
}

}  // namespace

std::optional<std::uint32_t> stos_system_variable_base(StosBytes file, std::uint32_t text_start,
                                                       std::span<const StosCallMatch> calls) {
  // The table's long is moved to the load address and two bytes on: 0x1000 with the text at
  // 0x10000 gives 0x11002.
  if (const auto offset = table_long(file, kSystemVariableOffset)) return *offset + text_start + 2;
  for (const StosCallMatch& c : calls) {
    if (c.catalogue_name == "RETURN TO STOS" || c.catalogue_name == "EXIT TO GEM") return c.call_address;
  }
  return std::nullopt;
}

std::uint32_t stos_variable_area_start(StosBytes file) {
  const std::uint32_t declared = vq::read_be32(file, 2).value_or(0);
  // The sum is made in 64 bits, so a huge long cannot wrap and pass the test. A bank area of
  // 0x2000 gives 0x2044 when at least 0x2044 bytes of text are declared.
  if (const auto bank_area = table_long(file, kBankAreaOffset);
      bank_area && std::uint64_t{*bank_area} + 68 <= declared) {
    return *bank_area + 68;
  }
  // A declared size below 2 answers 0, where the unsigned subtraction would wrap.
  return declared < 2 ? 0 : declared - 2;
}

StosProduct run_stos_compiled_pass(const AnnotationInputs& run, const StosAnnotationInputs& family,
                                   const StosServices& stos, const CommentTable& prior) {
  const StosInputs in = stos_inputs(run);
  StosProduct made{.comments = CommentTable::over(prior), .records = {}};
  CommentTable& comments = made.comments;
  const auto& source = *family.source;

  const std::vector<StosCallMatch> calls = stos.identify_runtime_routines(in.flow, in.text_start, in.decode);
  std::map<std::uint32_t, std::uint32_t> line_starts;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> lines;
  // Without a line table both line lists stay empty and the pass goes on.
  if (const auto table = stos.parse_line_table(in.text)) {
    for (const StosLineRecord& r : *table) {
      // Record offsets count from two bytes into the TEXT: offset 0x20 with the text at 0x10000 is
      // address 0x10022.
      const std::uint32_t a = in.text_start + 2 + r.offset;
      // Of two records at one address the map keeps the first, while `lines` keeps both in table
      // order.
      line_starts.emplace(a, r.line_number);
      lines.emplace_back(a, r.line_number);
    }
  }
  const StosCallArguments analysed = stos.call_arguments(in.flow, in.decode, line_starts, calls, in.text);
  const std::optional<std::uint32_t> base = stos_system_variable_base(in.file, in.text_start, calls);
  // With a source program, names come from matching it to the variable area and the line starts;
  // without one, they come from the code and the system-variable base, which may be none.
  const StosVariableNames variables =
      source ? stos.collect_variables(*source, stos_variable_area_start(in.file), in.flow, in.decode, lines)
             : stos.variable_labels(in.file, base, in.flow, in.decode);

  for (const StosCallMatch& call : calls) {
    // Whatever already speaks for the call site, a system call above all,
    // is never joined by a run-time name.
    if (comments.contains(call.call_address)) continue;
    // An empty qualifier means the name is not shown, so the call is formatted without it and may
    // come out as bare brackets.
    const bool dropped = stos.qualifier_is_empty(call.catalogue_name);
    const auto arguments = analysed.arguments.find(call.call_address);
    std::string text = stos.format_call(dropped ? std::string_view() : std::string_view(call.name),
                                        arguments == analysed.arguments.end() ? nullptr : &arguments->second,
                                        variables);
    if (dropped && only_argument_frame(text)) text.clear();
    AnnotationRecord record;
    record.address = call.call_address;
    record.kind = AnnotationKind::StosCall;
    record.text = text;
    record.detail = call.catalogue_name;
    record.call = call.catalogue_name;
    // The opcode field has 16 bits; a larger id leaves it unset instead of cut short.
    if (call.id < 0x10000) record.opcode = static_cast<std::uint16_t>(call.id);
    record.name_evidence = call.one_kind_evidence ? NameEvidence::OneKind : NameEvidence::TwoKind;
    made.records.push_back(std::move(record));
    // A call with neither name nor arguments gets no comment, but its record has been made all the
    // same.
    if (!(dropped && text.empty())) comments.try_emplace(call.call_address, text);
  }

  // The steps below that take `code` pass over instructions decoded inside data items; the call
  // analysis above used the whole list.
  const std::vector<std::uint32_t> code = code_instructions(run);
  // Comes after the call loop, so a statement that falls on a commented call site does not
  // displace the call's text.
  merge_keep_first(comments, stos.statements(analysed.statements, variables));
  merge_keep_first(comments, stos.line_jumps(in.text, in.text_start, code, base, in.decode));
  merge_short(comments, stos.string_constants(code, in.text, in.decode));
  for (const auto& [a, line] : stos.line_comments(in.text, in.text_start)) add_stos_line_comment(comments, a, line);
  if (const auto layout = stos.parse_banks(in.text)) merge_short(comments, stos.layout_comments(*layout, in.text_start));
  merge_keep_first(comments, stos.system_variables(code, in.decode));
  merge_short(comments, stos.variable_comments(variables, base.has_value() && !source, base, code, in.decode));
  return made;
}

CommentTable run_stos_compiler_extension_pass(const AnnotationInputs& run, const StosServices& stos,
                                              const CommentTable& prior) {
  const StosInputs in = stos_inputs(run);
  CommentTable comments = CommentTable::over(prior);
  if (stos.detect_compiler_extension(in.file)) {
    merge_short(comments, stos.compiler_extension_comments(in.file, in.text_start));
  }
  return comments;
}

StosProduct run_stos_trap_pass(const AnnotationInputs& run, const StosAnnotationInputs& family,
                               const StosServices& stos, const CommentTable& prior) {
  const StosInputs in = stos_inputs(run);
  const std::optional<AbiProfile>& abi = *run.settings.abi;
  StosProduct made{.comments = CommentTable::over(prior), .records = {}};
  CommentTable& comments = made.comments;
  // Goes on for a compiled program, for a file identified as an extension, or when the user has
  // chosen the STOS TRAP profile by name.
  if (!family.compiled && stos.identify_extension(in.file).identity != "extension" &&
      !(abi && abi->name == kStosTrapAbiName)) {
    return made;
  }
  // A profile the user chose is taken whatever its name; the built-in one serves only when none is
  // set.
  const AbiProfile profile = abi ? *abi : parse_abi_profile("stos-trap").value_or(AbiProfile{});
  for (StosTrapCall& call : stos.trap_calls(in.flow, in.decode, profile)) {
    if (comments.contains(call.address)) continue;
    add_comment_at(comments, call.address, call.text);
    AnnotationRecord record;
    record.address = call.address;
    record.kind = AnnotationKind::StosCall;
    // The record repeats the text as the table now holds it, which need not equal the text passed
    // in. This read must come before `call.text` is moved into `detail`.
    const std::string* stored = comments.find(call.address);
    record.text = stored != nullptr ? *stored : call.text;
    record.decoded = "TRAP #" + std::to_string(call.trap) + ": " + call.description;
    record.detail = std::move(call.text);
    record.call = std::move(call.name);
    record.opcode = call.selector;
    made.records.push_back(std::move(record));
  }
  return made;
}

}  // namespace zuviz
