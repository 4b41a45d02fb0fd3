#include "pipeline/function_handoff.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <vector>
#include <utility>

#include "classify/function_details.hpp"
#include "core/dis_error.hpp"
#include "core/dis_options.hpp"
#include "core/label_names.hpp"
#include "crt/lib_signatures.hpp"
#include "cview/c_view.hpp"
#include "gfa/gfa_finding.hpp"
#include "input/tos_loader.hpp"
#include "pipeline/annotation_helpers.hpp"

namespace zuviz {

namespace {

using vq::m68k::DecodedInstruction;
using vq::m68k::MnemonicClass;

// A power of two, so that one routine's instructions rarely push each other
// out: 4096 slots of two bytes each cover 8 KiB of code. A smaller TEXT gets
// only the slots its span of instruction starts can use: the table is built
// afresh on every run, and filling thousands of records for a few dozen
// instructions cost more than the whole discovery of a small program.
constexpr std::size_t kCacheSlots = 4096;

constexpr std::string_view kContractsRefused = "C contracts require C annotations and a non-GFA input";

std::size_t cache_slots_for(std::span<const std::uint32_t> sorted_starts) {
  if (sorted_starts.empty()) return 1;
  const std::size_t words = ((sorted_starts.back() - sorted_starts.front()) >> 1) + 1;
  return std::bit_ceil(std::min(words, kCacheSlots));
}

bool is_return(MnemonicClass c) {
  return c == MnemonicClass::Rts || c == MnemonicClass::Rtr || c == MnemonicClass::Rte || c == MnemonicClass::Rtd;
}

// The opcode words of RTE, RTD, RTS and RTR, of JSR and JMP through
// (d16,A6), and the effective-address field of (d8,PC,Xn): read before
// anything is decoded, so that a pass over the whole TEXT decodes only the
// few instructions it asks about.
constexpr std::uint16_t kRte = 0x4E73;
constexpr std::uint16_t kRtr = 0x4E77;
constexpr std::uint16_t kJsrA6 = 0x4EAE;
constexpr std::uint16_t kJmpA6 = 0x4EEE;
constexpr std::uint16_t kPcIndexedEa = 0x3B;

std::optional<std::uint16_t> opcode_at(const AnnotationImage& image, std::uint32_t address) {
  const std::span<const std::uint8_t> bytes = image.bytes;
  if (address < image.text_start) return std::nullopt;
  const std::uint64_t offset = std::uint64_t{address} - image.text_start;
  if (offset + 2 > bytes.size()) return std::nullopt;
  return static_cast<std::uint16_t>((bytes[offset] << 8) | bytes[offset + 1]);
}

// BRA and Bcc (line 6 but BSR), DBcc and JMP, by their opcode words.
bool may_be_jump(std::uint16_t word) {
  if ((word & 0xF000) == 0x6000) return (word & 0x0F00) != 0x0100;
  return (word & 0xF0F8) == 0x50C8 || (word & 0xFFC0) == 0x4EC0;
}

// The first name the walk wrote for each address, looked up in the walk's
// own label list: an index of (address, position) pairs instead of a map
// that would copy every name.
class WalkLabelIndex {
 public:
  explicit WalkLabelIndex(std::span<const std::pair<std::uint32_t, std::string>> labels)
      : labels_(labels) {
    first_.reserve(labels.size());
    for (std::size_t i = 0; i < labels.size(); ++i) first_.emplace_back(labels[i].first, i);
    // Equal addresses keep their positions in order, so the first one stays.
    std::sort(first_.begin(), first_.end());
    const auto same_address = [](const Entry& a, const Entry& b) { return a.first == b.first; };
    first_.erase(std::unique(first_.begin(), first_.end(), same_address), first_.end());
  }

  const std::string* find(std::uint32_t address) const {
    const auto it = std::lower_bound(first_.begin(), first_.end(), Entry{address, 0});
    if (it == first_.end() || it->first != address) return nullptr;
    return &labels_[it->second].second;
  }

  // Each labelled address once, ascending, with its first name.
  template <typename Visit>
  void for_each(Visit visit) const {
    for (const auto& [address, at] : first_) visit(address, labels_[at].second);
  }

 private:
  using Entry = std::pair<std::uint32_t, std::size_t>;
  std::span<const std::pair<std::uint32_t, std::string>> labels_;
  std::vector<Entry> first_;
};

// Only a GFA-BASIC run-time of an even variant dispatches through A6.
bool dispatches_through_a6(const GfaRuntimeFinding* gfa) { return gfa != nullptr && (gfa->variant & 1u) == 0; }

void add_call_hints(const FunctionHandoffInputs& in, const InstructionSource& code, const WalkLabelIndex& labels,
                    KnownTargets& hints) {
  const TosProgram& program = in.program;
  // The A6 base counts from the program file's start, 256 bytes (the
  // basepage) before TEXT for the kinds that load behind one.
  const std::int64_t header =
      program.kind == InputKind::Tos || program.kind == InputKind::Raw ? 256 : 0;
  const std::int64_t base = std::int64_t{in.gfa_program->a6_base} + program.text_start - header;
  for (const std::uint32_t a : in.instruction_starts) {
    const auto word = opcode_at(in.image, a);
    if (!word || (*word != kJsrA6 && *word != kJmpA6)) continue;
    const auto insn = code.at(a);
    if (!insn || (insn->mnemonic_class != MnemonicClass::Jsr && insn->mnemonic_class != MnemonicClass::Jmp)) {
      continue;
    }
    const auto* disp = insn->operands[0].get<vq::m68k::AddrDisp>();
    if (disp == nullptr || disp->an != 6) continue;
    const std::int64_t target = base + disp->disp;
    if (target < 0 || target > std::numeric_limits<std::uint32_t>::max()) continue;
    const auto t = static_cast<std::uint32_t>(target);
    if (!code.contains(t)) continue;
    const std::string* name = labels.find(t);
    hints[a] = KnownTarget{name != nullptr ? *name : std::string(), t};
  }
}

}  // namespace

bool c_annotation_in_force(const DisOptions& options, const RunSwitches* switches) {
  return options.annotate_stdlib || switches == nullptr || !stdlib_suppressed(*switches);
}

FunctionHandoffSettings function_handoff_settings(const DisOptions& options, const RunSwitches* switches) {
  return FunctionHandoffSettings{.c_annotation = c_annotation_in_force(options, switches),
                                 .annotate_stdlib = options.annotate_stdlib,
                                 .c_contracts = options.c_contracts,
                                 .abi = options.abi};
}

RunInstructionSource::RunInstructionSource(const AnnotationImage& image, std::span<const std::uint32_t> starts)
    : image_(image), starts_(starts), cache_(cache_slots_for(starts)), repeat_(image.cpu, image.fpu) {}

std::optional<DecodedInstruction> RunInstructionSource::decode(std::uint32_t address) const {
  Slot& slot = cache_[(address >> 1) & (cache_.size() - 1)];
  if (slot.filled && slot.insn.address == address) return slot.insn;
  // What `decode_insn_at_address` reads: the relocated TEXT from the
  // address on, nothing outside it.
  const std::span<const std::uint8_t> bytes = image_bytes_from(image_, address);
  if (bytes.empty()) return std::nullopt;
  slot.filled = true;
  slot.insn = repeat_(bytes, address);
  return slot.insn;
}

std::pair<std::uint32_t, std::uint64_t> RunInstructionSource::address_window() const {
  const auto& starts = starts_;
  if (starts.empty()) return {0, 0};
  // Only the TEXT decodes, so the window never needs to reach past it; a
  // TEXT loaded near the top of the address space has starts that wrap to
  // zero, and the first to the last of them would span all 4 GiB.
  const std::uint64_t text_begin = image_.text_start;
  const std::uint64_t text_end = std::min(text_begin + image_.bytes.size(), std::uint64_t{1} << 32);
  const std::uint64_t begin = std::max<std::uint64_t>(starts.front(), text_begin);
  const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{starts.back()} + 1, text_end);
  if (begin >= end) return {0, 0};
  return {static_cast<std::uint32_t>(begin), end - begin};
}

bool RunInstructionSource::contains(std::uint32_t address) const {
  const auto& starts = starts_;
  for (std::size_t i = last_found_; i < starts.size() && i <= last_found_ + 1; ++i) {
    if (starts[i] == address) {
      last_found_ = i;
      return true;
    }
  }
  const auto it = std::lower_bound(starts.begin(), starts.end(), address);
  if (it == starts.end() || *it != address) return false;
  last_found_ = static_cast<std::size_t>(it - starts.begin());
  return true;
}

bool RunInstructionSource::repeats_at(std::uint32_t address, std::uint32_t next) const {
  if (!contains(next)) return false;
  // Both windows whole: near the end of the image a decode reads fewer bytes
  // at the later address.
  constexpr std::size_t window = vq::m68k::kMaxInstructionBytes;
  const std::span<const std::uint8_t> from = image_bytes_from(image_, address);
  const std::span<const std::uint8_t> to = image_bytes_from(image_, next);
  return from.size() >= window && to.size() >= window && std::equal(from.begin(), from.begin() + window, to.begin());
}

std::optional<DecodedInstruction> RunInstructionSource::at(std::uint32_t address) const {
  if (!contains(address)) return std::nullopt;
  return decode(address);
}

std::optional<DecodedInstruction> RunInstructionSource::ending_at(std::uint32_t address) const {
  const auto& starts = starts_;
  auto it = std::lower_bound(starts.begin(), starts.end(), address);
  while (it != starts.begin()) {
    --it;
    if (address - *it > vq::m68k::kMaxInstructionBytes) break;
    auto insn = decode(*it);
    if (insn && std::uint64_t{*it} + insn->length == address) return insn;
  }
  return std::nullopt;
}

void RunInstructionSource::for_each(const std::function<void(const DecodedInstruction&)>& visit) const {
  for (const std::uint32_t a : starts_) {
    if (const auto insn = decode(a)) visit(*insn);
  }
}

void RunInstructionSource::for_each_jump(const std::function<void(const DecodedInstruction&)>& visit) const {
  for (const std::uint32_t a : starts_) {
    const auto word = opcode_at(image_, a);
    if (!word || !may_be_jump(*word)) continue;
    if (const auto insn = decode(a)) visit(*insn);
  }
}

DiscoveryInputs gather_discovery_inputs(const FunctionHandoffInputs& from, const InstructionSource& code) {
  const TosProgram& program = from.program;
  const WalkLabelIndex labels(from.walk_labels);
  DiscoveryInputs in;
  const std::string* entry_name = labels.find(program.text_start);
  in.seeds.push_back({entry_name != nullptr ? *entry_name : std::string("entry"), program.text_start,
                      FunctionEvidence::ProgramEntry});
  for (const ProgramSymbol& s : program.symbols) {
    if (s.global && s.segment == SymbolSegment::Text && !is_reserved_label_name(s.name)) {
      in.seeds.push_back({s.name, s.value, FunctionEvidence::GlobalSymbol});
    }
  }
  for (const auto& [address, name] : from.walk_labels) {
    // One seed per labelled address, under the first name the walk gave it.
    if (*labels.find(address) != name || !code.contains(address)) continue;
    if (match_library_signature(image_bytes_from(from.image, address), true, true) != nullptr) {
      in.seeds.push_back({name, address, FunctionEvidence::LibraryIdentity});
    }
  }
  for (const std::uint32_t a : from.instruction_starts) {
    const auto word = opcode_at(from.image, a);
    if (!word || *word < kRte || *word > kRtr) continue;
    const auto insn = code.at(a);
    if (!insn || !is_return(insn->mnemonic_class)) continue;
    const auto after = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::uint64_t{a} + insn->length, std::numeric_limits<std::uint32_t>::max()));
    if (!code.contains(after)) continue;
    if (const LibrarySignature* s = match_library_signature(image_bytes_from(from.image, after), true, false)) {
      in.seeds.push_back({make_c_symbol_name(s->name), after, FunctionEvidence::LibraryIdentity});
    }
  }
  // The code references, by instruction and then target; site 0 marks a
  // seed that no instruction refers to. An operand of (d8,PC,Xn) in the
  // first slot has its mode and register (7, 3) in the low six bits of the
  // opcode word, so only those instructions are decoded.
  std::optional<std::uint32_t> last_site;
  bool dispatch = false;
  for (const auto& [site, target] : from.code_refs) {
    if (site == 0) continue;
    if (site != last_site) {
      last_site = site;
      const auto word = opcode_at(from.image, site);
      dispatch = false;
      if (word && (*word & 0x3F) == kPcIndexedEa) {
        const auto insn = code.at(site);
        dispatch = insn && insn->operands[0].is<vq::m68k::PcIdx>();
      }
    }
    if (dispatch && code.contains(target)) in.jump_tables[site].push_back(target);
  }
  if (dispatches_through_a6(from.gfa_program)) add_call_hints(from, code, labels, in.call_hints);
  return in;
}

void name_discovered_routines(const FunctionHandoffInputs& in, FunctionDiscovery& discovery) {
  const WalkLabelIndex labels(in.walk_labels);
  auto& names = discovery.symbol_names;
  for (const auto& [address, name] : in.named_labels) names[address] = name;
  for (const ProgramSymbol& s : in.program.symbols) {
    if (!s.name.empty()) names[s.value] = s.name;
  }
  labels.for_each([&names](std::uint32_t address, const std::string& name) {
    if (!name.empty()) names[address] = name;
  });
  for (RoutineRecord& routine : discovery.routines) {
    if (routine.name.starts_with("sub_")) {
      if (const std::string* label = labels.find(routine.address)) routine.name = *label;
    }
    for (FunctionCall& call : routine.calls) {
      if (call.symbol || call.tail || !call.target) continue;
      if (const std::string* label = labels.find(*call.target)) call.symbol = *label;
    }
  }
}

FunctionHandoffProduct run_function_discovery_handoff(const FunctionHandoffInputs& in,
                                                      const FunctionHandoffSettings& settings) {
  FunctionHandoffProduct out;
  const auto refuse_contracts = [&] {
    if (!settings.c_contracts.empty()) out.contract_message = std::string(kContractsRefused);
  };
  if (!settings.c_annotation) {
    refuse_contracts();
    return out;
  }
  FunctionDiscovery discovery;
  {
    const RunInstructionSource code(in.image, in.instruction_starts);
    const DiscoveryInputs seeds = gather_discovery_inputs(in, code);
    discovery = discover_functions(code, seeds.seeds, seeds.call_hints, seeds.jump_tables);
  }
  name_discovered_routines(in, discovery);
  if (in.gfa_program == nullptr && settings.annotate_stdlib) {
    const CStringReader read_string = [image = in.image](std::uint32_t a) { return read_cstring_in_image(image, a); };
    // Discovery read the code through the source and kept no decoded
    // records; the C flow walk reads each routine's instructions from the
    // unit.
    {
      const RunInstructionSource code(in.image, in.instruction_starts);
      for (const RoutineRecord& routine : discovery.routines) {
        for (const std::uint32_t a : routine.instructions) {
          if (discovery.instructions.contains(a)) continue;
          if (auto insn = code.at(a)) discovery.instructions.emplace(a, *insn);
        }
      }
    }
    std::vector<FunctionDiscovery> routines;
    routines.push_back(std::move(discovery));
    if (auto applied = apply_c_contracts(routines, settings.c_contracts, settings.abi, read_string); !applied) {
      out.contract_message = fmt_dis_error(applied.error());
    }
    discovery = std::move(routines.front());
    out.c_view = render_c_view(discovery, read_string, in.annotations);
  } else {
    refuse_contracts();
  }
  out.function_summaries = function_details_of(discovery.routines);
  out.functions = function_rows(std::span<const FunctionDiscovery>(&discovery, 1));
  return out;
}

std::size_t discovered_routine_count(const FunctionHandoffInputs& in, const FunctionHandoffSettings& settings) {
  // The step makes no rows at all without the C annotation.
  if (!settings.c_annotation) return 0;
  const RunInstructionSource code(in.image, in.instruction_starts);
  const DiscoveryInputs seeds = gather_discovery_inputs(in, code);
  return discover_functions(code, seeds.seeds, seeds.call_hints, seeds.jump_tables).routines.size();
}

}  // namespace zuviz
