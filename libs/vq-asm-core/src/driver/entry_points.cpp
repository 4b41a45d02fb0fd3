#include "vq/assembler/entry_points.hpp"

#include <unordered_map>

#include "vq/assembler/dialect_config.hpp"
#include "vq/assembler/execute.hpp"
#include "vq/assembler/frontend.hpp"
#include "vq/assembler/includes.hpp"
#include "vq/assembler/next_label.hpp"
#include "vq/assembler/passes.hpp"
#include "vq/assembler/splicer.hpp"
#include "vq/assembler/statement_queries.hpp"
#include "vq/fs/mem/mem_fs.hpp"

namespace vq::assembler {

AsmBytesResult assemble_source(std::string_view source_text, std::string_view source_name, const AsmOptions& options) {
  const vq::fs::MemFs fs = vq::fs::MemFs::new_mem_fs();
  return assemble_to_bytes(source_text, source_name, options, fs);
}

AsmOutputResult assemble_source_full(std::string_view source_text, std::string_view source_name,
                                     const AsmOptions& options) {
  const vq::fs::MemFs fs = vq::fs::MemFs::new_mem_fs();
  return assemble_and_emit(source_text, source_name, options, fs);
}

AsmBytesResult assemble_to_bytes(std::string_view source_text, std::string_view source_name,
                                 const AsmOptions& options, const vq::fs::FileSystem& fs) {
  AsmOutputResult out = assemble_and_emit(source_text, source_name, options, fs);
  if (!out) return std::unexpected(std::move(out.error()));
  return std::move(out->bytes);
}

CapturedSource assemble_source_text(std::string_view source_text, std::string_view source_name,
                                    const AsmOptions& options, const vq::fs::FileSystem& fs,
                                    std::span<const CaptureRequest> captures) {
  DiagnosticSink sink = new_diagnostic_sink(options.levels);
  const SetstrRef setstr = new_setstr_state();
  const DialectFeatures features = dialect_features_for_options(options);
  std::vector<AsmStatement> statements =
      parse_source(options.dialect, features, source_text, source_name, setstr, MacroSnapshot{}, sink).statements;
  scan_label_references(statements);

  AsmOptions settings = options;
  settings.on_message = [](std::string_view) {};
  fill_missing_timestamp(settings);
  Assembler a = new_assembler(fs, statements, source_text, source_name, settings, options.include_dirs);
  a.exec.setstr = setstr;

  std::unordered_map<std::uint32_t, std::int64_t> positions;
  for (const CaptureRequest& c : captures) positions.insert_or_assign(c.start, c.id);
  std::map<std::string, std::int64_t> labels;
  collect_labels_at_positions<std::int64_t>(statements, positions, labels);
  CaptureState& capture = a.exec.capture;
  capture.points.emplace();
  capture.cpu_stack_log.clear();
  capture.label.reset();
  capture.text = std::string(source_text);
  capture.positions = std::move(positions);
  capture.labels.insert(labels.begin(), labels.end());

  CapturedSource out;
  if (!sink.has_errors && run_passes(a, sink) && a.exec.capture.points) {
    out.checkpoints = std::move(*a.exec.capture.points);
  }
  out.diagnostics = std::move(sink.records);
  return out;
}

std::expected<PreprocessedSource, std::vector<AsmDiagnostic>> preprocess_source(const vq::fs::FileSystem& fs,
                                                                                std::string_view source_text,
                                                                                std::string_view source_name,
                                                                                const AsmOptions& options) {
  DiagnosticSink sink = new_diagnostic_sink(options.levels);
  // A dialect code past the table reads vasm's row.
  SplicedSource spliced = splice_includes(fs, source_text, source_name, options.include_dirs, options.path_mappings,
                                          lexer_options_for_dialect(options.dialect), sink);
  resolve_diagnostic_positions(sink.records, spliced.text, spliced.source_map);
  if (sink.has_errors) return std::unexpected(std::move(sink.records));
  PreprocessedSource out;
  out.text = std::move(spliced.text);
  out.source_map = std::move(spliced.source_map);
  out.diagnostics = std::move(sink.records);
  out.included_paths.assign(spliced.included_paths.begin(), spliced.included_paths.end());
  return out;
}

SplicedText splice_source_with_defaults(const vq::fs::FileSystem& fs, std::string_view source_text,
                                        std::string_view source_name,
                                        const std::vector<std::filesystem::path>& include_dirs, bool star_comments) {
  DiagnosticSink sink = new_diagnostic_sink(default_levels());
  LexerOptions lexer;
  lexer.star_comments = star_comments ? 1 : 0;
  lexer.percent_binary = 1;
  SplicedSource spliced = splice_includes(fs, source_text, source_name, include_dirs, {}, lexer, sink);
  return {std::move(spliced.text), std::move(spliced.source_map)};
}

SplicedText splice_source_in_memory(std::string_view source_text, std::string_view source_name,
                                    const std::vector<std::filesystem::path>& include_dirs, bool star_comments) {
  const vq::fs::MemFs fs = vq::fs::MemFs::new_mem_fs();
  return splice_source_with_defaults(fs, source_text, source_name, include_dirs, star_comments);
}

std::uint32_t instruction_size_for_options(const AsmStatement& statement, const AsmOptions& options) {
  AsmOptions settings = options;
  fill_missing_timestamp(settings);
  const vq::fs::MemFs fs = vq::fs::MemFs::new_mem_fs();
  return probe_instruction_size(fs, "", "<native-precedence>", settings, statement);
}

IncludeResolver include_dir_resolver(const vq::fs::FileSystem& fs, std::filesystem::path directory) {
  return [&fs, directory = std::move(directory)](std::string_view name) {
    return read_source_file(fs, directory, name);
  };
}

IncludeResolver include_dir_resolver_borrowed(const vq::fs::FileSystem& fs, const std::filesystem::path& directory) {
  return [&fs, &directory](std::string_view name) { return read_source_file(fs, directory, name); };
}

}  // namespace vq::assembler
