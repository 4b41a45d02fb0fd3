#include "pipeline/os_call_step.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "annotate/os_call_switches.hpp"
#include "classify/strings.hpp"
#include "core/dis_options.hpp"
#include "pipeline/pipeline_state.hpp"
#include "vq/annotate/os_call_pass.hpp"
#include "vq/m68k/decode.hpp"

namespace zuviz {
namespace {

namespace an = vq::annotate;

AnnotationRecord to_record(an::Annotation&& a) {
  AnnotationRecord r;
  r.address = a.address;
  r.kind = static_cast<AnnotationKind>(a.kind);
  if (a.trap) r.trap = std::string(*a.trap);
  if (a.call) r.call = std::string(*a.call);
  if (a.arg) r.arg = std::string(*a.arg);
  r.opcode = a.opcode;
  r.value = a.value;
  r.text = std::move(a.text);
  r.decoded = std::move(a.decoded);
  r.detail = std::move(a.detail);
  r.confidence = a.confidence ? static_cast<AnnotationConfidence>(*a.confidence) : AnnotationConfidence::None;
  r.name_evidence = a.name_evidence ? static_cast<NameEvidence>(*a.name_evidence) : NameEvidence::None;
  return r;
}

an::CodeSites code_sites(const PipelineState& st) {
  an::CodeSites sites;
  const CodeDiscovery& d = st.discovery.record;
  for (const TrapSite& t : d.trap_sites) sites.trap_sites.push_back({t.address, t.trap});
  for (const SystemCallSite& s : d.system_call_sites) {
    if (s.kind == SystemCallKind::Trap2) {
      sites.special_sites.push_back({an::SpecialSiteKind::Trap2, 0, s.opcode, s.address});
    } else {
      sites.special_sites.push_back(
          {an::SpecialSiteKind::LineAOrF, static_cast<std::uint8_t>(s.kind == SystemCallKind::LineF), s.opcode, s.address});
    }
  }
  for (const auto& [site, target] : d.call_sites) sites.call_sites.push_back({site, target});
  sites.code_addresses = st.pre_walk.flow_insn_list;
  return sites;
}

}  // namespace

std::map<std::uint32_t, std::string> run_os_call_annotations(PipelineState& st) {
  const DisOptions& o = st.options;
  const TosProgram& program = *st.inputs.program;
  if (!o.annotate_traps && !o.annotate_hw) return {};

  // TEXT and DATA as loaded, offset 0 at the text start.
  const std::span<const std::uint8_t> image = st.pre_walk.relocated_text_data;
  const std::uint32_t base = program.text_start;
  auto inside = [&](std::uint32_t a, std::size_t n) { return a >= base && a - base <= image.size() && image.size() - (a - base) >= n; };
  const auto cpu = o.cpu;
  const auto fpu = o.fpu;
  const an::DecodeAt decode_at = [&](std::uint32_t a) -> std::optional<vq::m68k::DecodedInstruction> {
    if (a < program.text_start || a >= program.text_end || !inside(a, 2)) return std::nullopt;
    const auto from = image.subspan(a - base, std::min<std::size_t>(image.size() - (a - base), program.text_end - a));
    return vq::m68k::decode_instruction(from, a, cpu, fpu);
  };
  const an::ReadWord read_word = [&](std::uint32_t a) -> std::optional<std::uint16_t> {
    if (!inside(a, 2)) return std::nullopt;
    return static_cast<std::uint16_t>((image[a - base] << 8) | image[a - base + 1]);
  };
  // The symbols by value, each value's first named one in table order: the
  // pass asks once per call target, and a program may carry thousands.
  std::vector<const ProgramSymbol*> by_value;
  by_value.reserve(program.symbols.size());
  for (const ProgramSymbol& s : program.symbols) {
    if (!s.name.empty()) by_value.push_back(&s);
  }
  std::stable_sort(by_value.begin(), by_value.end(),
                   [](const ProgramSymbol* x, const ProgramSymbol* y) { return x->value < y->value; });
  const an::SymbolAt symbol_at = [&](std::uint32_t a) -> std::optional<std::string> {
    if (auto it = st.pre_walk.label_names.find(a); it != st.pre_walk.label_names.end()) return it->second;
    const auto it = std::lower_bound(by_value.begin(), by_value.end(), a,
                                     [](const ProgramSymbol* s, std::uint32_t v) { return s->value < v; });
    if (it != by_value.end() && (*it)->value == a) return (*it)->name;
    return std::nullopt;
  };

  an::OsCallScanOptions options;
  options.entry = program.text_start;
  // The routine starts are the code seeds, ascending.
  options.seeds = st.discovery.views.routine_starts;
  // PENDING: the ranges that the straight-line reach of Line-A words must
  // skip (GFA-BASIC inline data and the like) come with the walk preparation
  // data of the annotation phase; until then none are excluded.
  options.string_at = [&](std::uint32_t a) { return string_comment_at(a, base, image); };

  const std::vector<std::uint32_t> labels(st.discovery.views.auto_labels.begin(), st.discovery.views.auto_labels.end());
  const an::AnnotationSwitches switches = os_call_switches(o);

  std::vector<an::Annotation> found =
      an::annotate_os_calls(code_sites(st), switches, labels, options, decode_at, read_word, symbol_at);
  std::map<std::uint32_t, std::string> comments = an::comments_by_address(found);
  auto& records = st.output.annotations;
  for (an::Annotation& a : found) records.push_back(to_record(std::move(a)));
  return comments;
}

}  // namespace zuviz
