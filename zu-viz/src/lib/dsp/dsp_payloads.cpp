/*
 * Finds DSP56001 programs in a byte buffer and writes each one out as an assembly listing, LOD
 * text or P56 records. find_dsp_payloads collects candidates from three sources in falling
 * priority, and extract_host_dsp_program builds those that host code uploads. Each result is a
 * DspPayload with its own copy of the bytes and words, so the listing and export functions work
 * from it alone and never go back to the input. The word counts and the index are filled in late,
 * after the program is in place and after the sort.
 */
#include "dsp/dsp_payloads.hpp"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "core/tos_program.hpp"
#include "dsp/dsp_image_scan.hpp"
#include "dsp/host_upload_support.hpp"
#include "vq/dsp_dis/analysis.hpp"
#include "vq/dsp_dis/probe.hpp"
#include "vq/dsp_dis/words.hpp"

namespace zuviz {

namespace {

// These travel as a plain byte in DspSniff, and read_dsp_program casts that byte to
// DspInputFormat, so they have to keep the numbering of that enumeration.
constexpr std::uint8_t kExportLodFormat = 4;
constexpr std::uint8_t kExportCookedFormat = 5;
constexpr std::uint8_t kExportP56Format = 6;
// The largest count three bytes can hold: a record of one word more would have its count written
// as 00 00 00.
constexpr std::size_t kP56RecordWords = 0xFFFFFF;

// What an upload is: the kind its record names, else what its words look
// like (a bootstrap loader, control-flow code, or words of no known use).
DspProgramKind upload_kind(const HostDspFinding& f) {
  if (f.kind) return *f.kind;
  switch (f.purpose) {
    case UploadPurpose::BootstrapCodeCandidate: return DspProgramKind::Boot;
    case UploadPurpose::CodeCandidate: return DspProgramKind::Prog;
    case UploadPurpose::Unknown: break;
  }
  return DspProgramKind::Transfer;
}

// Reads the sizes from p.program, so it has to run after the program has been moved into the
// payload.
void count_words(DspPayload& p) {
  p.p_words = p.program.p_words.size();
  p.x_words = p.program.x_words.size();
  p.y_words = p.program.y_words.size();
}

}  // namespace

// Looks at one line at a time and trims both ends, so "\tEND\r" counts while "end start" does not.
// Setting bit 0x20 folds the letter case: 'E' (0x45) becomes 'e' (0x65).
bool dsp_listing_has_end_line(std::string_view text) {
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; };
    while (!line.empty() && blank(line.front())) line.remove_prefix(1);
    while (!line.empty() && blank(line.back())) line.remove_suffix(1);
    if (line.size() == 3 && (line[0] | 0x20) == 'e' && (line[1] | 0x20) == 'n' && (line[2] | 0x20) == 'd') {
      return true;
    }
    // The last line has no newline. Going on would add 1 to npos, which wraps to 0, and the same
    // line would be scanned forever.
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return false;
}

namespace {

// An unterminated last line counts too: "a\n" gives 1, "a\nb" gives 2 and empty text gives 0.
std::size_t export_text_lines(std::string_view text) {
  std::size_t n = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  if (!text.empty() && text.back() != '\n') ++n;
  return n;
}

// Appends the low 24 bits, high byte first; higher bits are dropped, so 0x12345678 goes out as 34
// 56 78.
void export_be24(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

}  // namespace

std::optional<DspPayload> extract_host_dsp_program(const HostDspFinding& finding, std::span<const std::uint8_t> bytes,
                                                   std::uint32_t sequence) {
  // Compared by subtraction because offset + length could wrap around 64 bits. The first test
  // keeps the subtraction from going below zero.
  if (finding.offset > bytes.size() || finding.length > bytes.size() - finding.offset) return std::nullopt;
  const auto payload = bytes.subspan(static_cast<std::size_t>(finding.offset), static_cast<std::size_t>(finding.length));
  HostDspFinding local = finding;
  // The span handed over already begins at the payload, so the copy's offset must be 0. The
  // original finding keeps the file offset for the name and the record.
  local.offset = 0;
  std::optional<DspProgram> program = extract_host_payload_words(local, payload);
  if (!program) return std::nullopt;

  const DspProgramKind kind = upload_kind(finding);
  const std::set<std::uint32_t>& reached = finding.classification.code_words;
  // The analysis works on a copy, since unreached words are erased for it while the exported
  // program has to keep them. Only a Prog is thinned out, so its data words are not analysed as
  // code; the other kinds are analysed whole.
  DspProgram copy = *program;
  vq::dsp_dis::DspLabelMap vector_names;
  if (kind == DspProgramKind::Prog) {
    std::erase_if(copy.p_words, [&](const auto& w) { return !reached.contains(w.first); });
    if (finding.classification.vector_table_candidate) vector_names = vq::dsp_dis::dsp_vector_labels(copy);
  }
  const vq::dsp_dis::DspProgramAnalysis analysis = vq::dsp_dis::analyse_dsp_program_default(copy);
  std::vector<vq::dsp_dis::DspSymbol> symbols;
  // Walks the full word map, not the thinned copy, so a labelled address gets a symbol even if its
  // word was erased above. A label where the program has no P word gets none. The name is the
  // vector's where there is one, else the address: $0040 becomes L_0040.
  for (const auto& [address, word] : program->p_words) {
    (void)word;
    if (!vq::dsp_dis::dsp_analysis_label_at(analysis, address)) continue;
    const auto vector = vq::dsp_dis::label_at(vector_names, address);
    symbols.push_back({vector ? std::string(*vector) : fmt::format("L_{:04X}", address), address, false,
                       vq::dsp_dis::DspSymbolSpace::P});
  }
  // Has to come before the program is moved into the payload below.
  program->symbols.insert(program->symbols.end(), symbols.begin(), symbols.end());

  DspPayload p;
  const std::string_view prefix = dsp_program_kind_text(kind);
  p.kind = kind == DspProgramKind::Boot ? "boot" : kind == DspProgramKind::Prog ? "prog" : "transfer";
  p.name = fmt::format("{}_{:06X}", prefix, finding.offset);
  p.index = sequence;
  p.offset = finding.offset;
  p.length = finding.length;
  p.bytes.assign(payload.begin(), payload.end());
  p.program = std::move(*program);
  p.upload = finding;
  p.reached = reached;
  // Follows the purpose, not the kind: an upload of kind Prog whose purpose is Unknown still gets
  // the plain listing.
  p.annotated = finding.purpose == UploadPurpose::CodeCandidate;
  p.guest_address = finding.address;
  count_words(p);
  return p;
}

std::expected<std::vector<DspPayload>, std::string> find_dsp_payloads(std::span<const std::uint8_t> bytes,
                                                                      const TosProgram* program,
                                                                      vq::m68k::CpuModel cpu,
                                                                      vq::m68k::FpuKind fpu) {
  std::vector<DspPayload> found;
  // Start offsets already claimed. Uploads are entered first, so an upload wins over a scanned
  // image that starts at the same byte, and a payload sent by several findings is listed once.
  std::unordered_set<std::uint64_t> taken;
  if (program != nullptr) {
    const HostDspReport uploads = discover_host_dsp_programs(bytes, *program, cpu, fpu);
    for (const HostDspFinding& f : uploads.findings) {
      if (!taken.insert(f.offset).second) continue;
      // The sequence 0 is only provisional; the real index is set after the sort.
      if (auto p = extract_host_dsp_program(f, bytes, 0)) found.push_back(std::move(*p));
    }
  }
  for (const DspImageHit& hit : scan_embedded_dsp_images_unbounded(bytes)) {
    if (!taken.insert(hit.offset).second) continue;
    if (hit.offset > bytes.size() || hit.length > bytes.size() - hit.offset) continue;
    std::uint8_t format = 0;
    std::string_view prefix;
    if (hit.kind == "cooked") {
      format = kExportCookedFormat;
      prefix = "DSP_COOKED";
    } else if (hit.kind == "p56") {
      format = kExportP56Format;
      prefix = "DSP_P56";
    } else if (hit.kind == "lod") {
      format = kExportLodFormat;
      prefix = "DSP_LOD";
    } else {
      continue;
    }
    const auto payload = bytes.subspan(static_cast<std::size_t>(hit.offset), static_cast<std::size_t>(hit.length));
    auto read = read_dsp_program(payload, DspSniff{format, 0});
    // A hit is only a candidate: one the reader rejects is dropped without an error.
    if (!read) continue;
    DspPayload p;
    p.name = fmt::format("{}_{:06X}", prefix, hit.offset);
    p.kind = hit.kind;
    p.offset = hit.offset;
    p.length = hit.length;
    p.bytes.assign(payload.begin(), payload.end());
    p.program = std::move(*read);
    count_words(p);
    found.push_back(std::move(p));
  }
  // The whole input is tried only when nothing was found inside it, so a container is not also
  // reported as a program itself. If this read fails too, the list stays empty.
  if (found.empty()) {
    const auto format = vq::dsp_dis::detect_dsp_input_format(std::nullopt, bytes);
    if (format != vq::dsp_dis::DspInputFormat::NotDsp) {
      if (auto read = read_dsp_program(bytes, DspSniff{static_cast<std::uint8_t>(format), 0})) {
        DspPayload p;
        p.name = "DSP_000000";
        p.kind = "dsp";
        p.length = bytes.size();
        p.bytes.assign(bytes.begin(), bytes.end());
        p.program = std::move(*read);
        count_words(p);
        found.push_back(std::move(p));
      }
    }
  }
  std::ranges::stable_sort(found, {}, &DspPayload::offset);
  // Numbering has to follow the sort, because the index is the position in offset order and leads
  // the file name.
  for (std::size_t i = 0; i < found.size(); ++i) found[i].index = static_cast<std::uint32_t>(i);
  return found;
}

// Index 3, kind "prog", offset 0x12A4 and extension "asm" give "03_prog_0012A4.asm".
std::string dsp_payload_file_name(const DspPayload& payload, std::string_view extension) {
  return fmt::format("{:02}_{}_{:06X}.{}", payload.index, payload.kind, payload.offset, extension);
}

// Keeps line_starts and line_addresses in step with the text: each step that adds a line also adds
// its start and its address, which is empty for lines that stand for no DSP word.
DspListing render_extracted_dsp_listing(const DspPayload& payload, const DspListingOptions& options,
                                        std::string_view version) {
  DspListing out;
  std::string& t = out.text;
  // Each line with where it starts, as the listing's builder records them.
  const auto put = [&out](const std::string& line) {
    out.line_starts.push_back(out.text.size());
    out.text += line;
  };
  put(fmt::format("; zu-viz {} -- extracted DSP56001 assembly\n", version));
  put(fmt::format("; payload: {} ({}, file offset ${:06X}, {} P-words)\n", payload.name, payload.kind,
                  payload.offset, payload.p_words));
  if (payload.guest_address) put(fmt::format("; host guest address: ${:06X}\n", *payload.guest_address));
  put(fmt::format("; size: {} bytes  P: {} words  X: {} words  Y: {} words\n", payload.length, payload.p_words,
                  payload.x_words, payload.y_words));
  put("\n");
  // The four header lines, or five with a guest address, have no DSP address.
  out.line_addresses.assign(export_text_lines(t), std::nullopt);
  DspListing body = payload.upload && payload.annotated
                        ? vq::dsp_dis::disassemble_dsp_annotated(payload.program, options, payload.reached)
                        : vq::dsp_dis::disassemble_dsp(payload.program, options);
  // The body's starts count from its own first byte, so they are shifted by the header's length.
  // This must happen before the body is appended, while t still holds the header alone: after a
  // 200-byte header, start 30 becomes 230.
  for (const std::size_t start : body.line_starts) out.line_starts.push_back(t.size() + start);
  t += body.text;
  out.line_addresses.insert(out.line_addresses.end(), body.line_addresses.begin(), body.line_addresses.end());
  // Without this newline an added "end" would be glued to the body's last line.
  if (!t.empty() && t.back() != '\n') t += '\n';
  if (!dsp_listing_has_end_line(t)) {
    put("\tend\n");
    out.line_addresses.emplace_back(std::nullopt);
  }
  // Settles the table at one entry per line, whatever number the body brought along.
  out.line_addresses.resize(export_text_lines(t), std::nullopt);
  return out;
}

std::string render_extracted_dsp_listing_text(const DspPayload& payload, const DspListingOptions& options,
                                              std::string_view version) {
  return render_extracted_dsp_listing(payload, options, version).text;
}

std::expected<std::string, std::string> dsp_payload_listing(const DspPayload& payload,
                                                            const DspListingOptions& options,
                                                            std::string_view version) {
  return render_extracted_dsp_listing_text(payload, options, version);
}

// Starting from 256 makes the smallest width 4: $100 has 3 digits, rounded up to 4. An address of
// $12345 has 5 and gives 6.
unsigned extracted_listing_offset_width(const DspListing& listing) {
  std::uint32_t highest = 256;
  for (const auto& a : listing.line_addresses) {
    if (a) highest = std::max(highest, *a);
  }
  unsigned digits = 0;
  for (std::uint32_t v = highest; v != 0; v >>= 4) ++digits;
  return std::min(8u, (digits + 1) / 2 * 2);
}

std::string write_dsp_lod(const DspProgram& program) {
  // A program without a start symbol still gets a _START line, with the name MAIN and entry 0.
  std::string out = program.start ? fmt::format("_START {} {:04X}\n", program.start->name, program.start->entry)
                                  : std::string("_START MAIN 0000\n");
  const std::pair<char, const vq::dsp_dis::DspWordMap*> spaces[] = {
      {'P', &program.p_words}, {'X', &program.x_words}, {'Y', &program.y_words}};
  for (const auto& [letter, words] : spaces) {
    for (const vq::dsp_dis::WordRun& run : vq::dsp_dis::collect_word_runs(*words)) {
      out += fmt::format("_DATA {} {:04X}\n", letter, run.start);
      // Eight words to a line: a run of 10 words at $0040 gives "_DATA P 0040", a line of 8 and a
      // line of 2. The mask keeps every word at six digits.
      for (std::size_t i = 0; i < run.words.size(); i += 8) {
        const std::size_t n = std::min<std::size_t>(8, run.words.size() - i);
        for (std::size_t k = 0; k < n; ++k) {
          if (k != 0) out += ' ';
          out += fmt::format("{:06X}", run.words[i + k] & 0xFFFFFFu);
        }
        out += '\n';
      }
    }
  }
  out += "_END\n";
  return out;
}

std::vector<std::uint8_t> write_dsp_p56(const DspProgram& program) {
  std::vector<std::uint8_t> out;
  // The position in this array is the space number written to the file: 0 for P, 1 for X, 2 for Y.
  // Reordering it would change the format.
  const vq::dsp_dis::DspWordMap* spaces[] = {&program.p_words, &program.x_words, &program.y_words};
  for (std::uint32_t space = 0; space < 3; ++space) {
    for (const vq::dsp_dis::WordRun& run : vq::dsp_dis::collect_word_runs(*spaces[space])) {
      // A record counts its words in 24 bits: a longer run (only a cooked
      // file of more than 64 MB holds one) goes out in several.
      for (std::size_t i = 0; i < run.words.size(); i += kP56RecordWords) {
        const std::size_t n = std::min(kP56RecordWords, run.words.size() - i);
        export_be24(out, space);
        // Each part of a split run carries the address of its own first word. Two P words at $0040
        // make one record of 15 bytes: 00 00 00, 00 00 40, 00 00 02, then the words.
        export_be24(out, static_cast<std::uint32_t>(run.start + i));
        export_be24(out, static_cast<std::uint32_t>(n));
        for (std::size_t k = 0; k < n; ++k) export_be24(out, run.words[i + k]);
      }
    }
  }
  return out;
}

std::expected<std::string, std::string> dsp_payload_lod(const DspPayload& payload) {
  return write_dsp_lod(payload.program);
}

std::expected<std::vector<std::uint8_t>, std::string> dsp_payload_p56(const DspPayload& payload) {
  return write_dsp_p56(payload.program);
}

}  // namespace zuviz
