// The whole mutable state of one assembly: the output sections being
// filled, the symbol and macro tables, the options in force, the pending
// references of the instruction being encoded, the OFFSET and ORG state and
// the counters and flags the driver reads after the last pass. Every
// operation of the assembler core takes it by reference; nothing in it is
// global, and diagnostics never live in it (each reporting operation takes
// the sink as an argument). One thread uses it at a time.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/execute_state.hpp"
#include "vq/assembler/fixup.hpp"
#include "vq/assembler/macro.hpp"
#include "vq/assembler/macro_names.hpp"
#include "vq/assembler/name_tables.hpp"
#include "vq/assembler/options.hpp"
#include "vq/assembler/statement.hpp"
#include "vq/assembler/symbol.hpp"
#include "vq/assembler/tape.hpp"

namespace vq::fs {
class FileSystem;
}

namespace vq::assembler {

// The display names are the kinds' names in messages.
enum class AsmRelocKind : std::uint8_t {
  Abs32 = 0,
  Abs16 = 1,
  Abs8 = 2,
  Pc32 = 3,
  Pc16 = 4,
  Pc8 = 5,
  GstLink = 6,  // only the linker flavour of the GST writer takes it
  Sub16 = 7,    // the subtracted half of a 16-bit difference, right after its Abs16
};
std::string_view reloc_kind_name(AsmRelocKind kind);

// The section of a relocation without a symbol name: code 0 text, 1 data,
// 2 bss, 3 named section `index`; `word` is carried along from the value
// that produced it.
struct RelocSection {
  std::uint16_t code = 0;
  std::uint16_t index = 0;
  std::uint32_t word = 0;
  friend bool operator==(const RelocSection&, const RelocSection&) = default;
};

struct AsmReloc {
  std::optional<std::string> symbol;  // none: the section below is the target
  RelocSection section;
  std::uint32_t start = 0;  // source position of the expression, for messages
  std::uint32_t end = 0;
  std::uint32_t offset = 0;  // section offset of the field to patch
  std::int32_t addend = 0;
  AsmRelocKind kind = AsmRelocKind::Abs32;
};

struct SectionReservation {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  friend bool operator==(const SectionReservation&, const SectionReservation&) = default;
};

// A section never holds more than this many bytes, emitted and reserved
// together.
inline constexpr std::uint32_t kSectionLimit = 0x10000000;
inline constexpr std::uint32_t kSectionLimitMiB = 256;
// 252 named sections of 256 MiB each could ask for 64 GiB at once: the
// bytes every section holds are capped together as well. An emission past
// the cap is dropped like one past a section's own limit.
inline constexpr std::uint64_t kContentLimit = 0x40000000;
inline constexpr std::uint32_t kContentLimitMiB = 1024;

struct AsmSection {
  std::vector<std::uint8_t> content;  // its length is the emitted size
  std::vector<SectionReservation> reservations;
  std::vector<AsmReloc> relocations;
  std::vector<std::uint32_t> section_values;
  std::vector<std::uint32_t> long_offsets;
  // Zero bytes after the content that are not materialised until something
  // is emitted behind them.
  std::uint32_t pending_fill = 0;
  std::uint32_t base = 0;       // address of offset 0
  std::uint32_t alignment = 0;  // the largest ever requested; 0 none
  bool overflowed = false;
};

struct NamedSection {
  std::string name;  // begins with '.'
  AsmSection section;
  std::uint32_t flags = 0;  // ELF flag bits
  std::uint32_t entry_size = 0;
  std::uint8_t marker = 0;  // 1: the GNU stack note
  std::uint8_t nobits = 0;
  std::uint8_t kind = 0;  // 0 text-like, 1 data-like, 2 bss-like
};
inline constexpr std::size_t kMaxNamedSections = 252;

// Tag 0: the fixed section `current_kind` names; tag 1: named section
// `index`.
struct SectionSelector {
  std::uint8_t tag = 0;
  std::uint64_t index = 0;
  static constexpr SectionSelector fixed() { return {}; }
  static constexpr SectionSelector named(std::uint64_t i) { return {1, i}; }
  friend bool operator==(const SectionSelector&, const SectionSelector&) = default;
};

struct SavedSection {
  std::uint8_t kind = 0;
  SectionSelector selector;
};

// What the last ORG set up: the address that section offset `offset` stands for.
struct OrgState {
  bool active = false;
  std::uint32_t address = 0;
  std::uint32_t offset = 0;
};

struct OffsetBlock {
  bool active = false;
  std::uint32_t counter = 0;
};

// An alignment the statement asked for, left for the tape recorder: an
// alignment item stays on the tape even when it needed no padding.
struct PendingAlignment {
  std::uint32_t alignment = 0;
  std::int32_t extra = 0;  // bytes added after the padding
};

// A label the first pass defined, kept for the replay of definitions: the
// symbol as it stood, and inside an OFFSET block its name, else the slot of
// the tape label recorded with it.
struct LabelRecord {
  std::uint8_t type = 0;  // 0 a statement label, 1 a counter directive's symbol
  SymbolInfo symbol;
  std::string name;
  std::optional<std::uint64_t> tape_slot;
};

// The expansion store: every generated text stays alive for the assembly,
// under one budget per run.
struct ExpansionStore {
  std::deque<std::string> texts;
  std::uint64_t total = 0;
  bool full = false;
};

// One line directive of the final pass: where it stood (the current
// section's length and kind: 0 text, 1 data, 2 bss) and what it named.
struct LineRecord {
  std::uint32_t offset = 0;
  std::uint32_t file = 0;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  std::uint8_t kind = 0;
  friend bool operator==(const LineRecord&, const LineRecord&) = default;
};

struct Assembler {
  // Section selection.
  SectionSelector current_section;
  std::uint8_t current_kind = 0;  // always a fixed kind; a named section's kind byte while it is current

  // Indexes into `section_names`, per fixed section.
  std::array<std::optional<std::size_t>, 3> opened_under{};
  std::array<std::optional<std::size_t>, 3> first_content_under{};

  AsmSection text;
  AsmSection data;
  AsmSection bss;
  std::vector<NamedSection> named_sections;

  std::vector<std::string> section_names;  // in first-selection order
  std::vector<std::uint8_t> section_name_kinds;
  std::vector<SavedSection> section_stack;
  std::vector<std::uint32_t> image_relocations;

  std::string fixup_names;  // the fixup-name pool
  std::string qualify_scratch;

  // The source lines of the final pass and the file directive's names by
  // number, for the line-number section.
  std::vector<LineRecord> line_records;
  std::map<std::uint32_t, std::string> file_names;

  OffsetBlock offset_block;
  std::uint32_t offset_start = 0;
  std::optional<std::uint32_t> rorg_target;
  // The structure counters __RS, __SO and __FO, and the names their
  // allocations defined.
  std::array<std::int64_t, 3> structure_counters{};
  std::unordered_set<std::string> rs_names;
  // Names a SET-like statement defined: they may take another value.
  std::unordered_set<std::string> redefinable_names;
  // EQUR names as written, with their registers.
  std::vector<std::pair<std::string, std::uint8_t>> equr_list;
  std::optional<std::uint32_t> org_region_start;
  std::optional<std::uint32_t> pending_org_target;
  std::optional<PendingAlignment> pending_alignment;

  // The pending-fixup pair of the statement being encoded.
  std::uint32_t pair_state = kPairIdle;
  std::uint32_t pair_offset = 0;
  std::array<Fixup, 2> pending_fixups{};

  OrgState org_state;

  std::uint32_t last_offset = 0;
  std::uint32_t bss_nonzero_bytes = 0;  // saturating
  // Bytes held in all sections together, against kContentLimit.
  std::uint64_t content_bytes = 0;
  bool flag_content_limit = false;

  bool flag_org_used = false;
  bool flag_reopened_with_content = false;
  bool flag_section_selected = false;
  bool flag_touched = false;
  bool flag_past_4gib = false;
  bool flag_emitted_since_org = false;
  bool flag_mwc_sections = false;
  std::uint8_t sections_used = 0;  // bit k: fixed section k was selected by a directive

  // The options in force (directives change them) and the caller's, copied
  // back over the first at the start of each pass.
  AsmOptions options;
  AsmOptions initial_options;

  AsmSymbolTable symbols;
  MacroState macros;

  std::vector<std::uint16_t> two_byte_stack;
  std::vector<LabelRecord> label_records;
  std::string scope_label;
  std::string label_scratch;

  std::vector<std::filesystem::path> include_list;
  std::vector<std::filesystem::path> include_list_copy;
  std::vector<PathMapping> include_path_pairs;
  // Every include file resolved so far, the splicer's and the run's.
  PathSet included_paths;

  // Environment. The statements and the file system belong to the caller
  // and outlive the assembly.
  const vq::fs::FileSystem* file_system = nullptr;
  std::span<const AsmStatement> statements;
  std::string source_text;
  std::string current_source_text;
  std::string source_name;

  std::vector<std::string> declared_alias_names;  // unique ignoring case
  std::optional<std::uint32_t> recorded_org;
  // What the output stage hands on besides the sections: the PRGFLAGS word,
  // the BSSWORD option, and the module name and comment a source recorded
  // for the object writers.
  std::uint32_t prg_flags = 0;
  bool bss_word = false;
  std::optional<std::string> module_name_override;
  std::optional<std::string> recorded_comment;
  MnemonicAliasMap mnemonic_aliases;
  std::optional<MacroSnapshot> macro_snapshot;

  ExpansionStore expansions;
  std::shared_ptr<FileSizeCache> file_sizes;
  LayoutTape tape;

  bool aliases_present = false;
  bool event_log_on = false;

  ExecutionState exec;
};

// `statements` is referenced, not copied: it must outlive the record.
Assembler new_assembler(const vq::fs::FileSystem& file_system, std::span<const AsmStatement> statements,
                        std::string_view source_text, std::string_view source_name, const AsmOptions& options,
                        std::vector<std::filesystem::path> include_list);

// A mnemonic-alias definition, found also in nested bodies.
bool statements_define_alias(const AsmStatement& statement);

// The register-alias names the statements define, nested bodies included,
// each once whatever its letter case, in order of first definition.
std::vector<std::string> collect_declared_alias_names(std::span<const AsmStatement> statements);

// The current section; a selector past the named sections is a fault of the
// program and stops it.
AsmSection& current_section_ref(Assembler& a);
const AsmSection& current_section_ref(const Assembler& a);

// A fault of the program, not of its input: ends the process.
[[noreturn]] void assembler_internal_stop(std::string_view what);

}  // namespace vq::assembler
