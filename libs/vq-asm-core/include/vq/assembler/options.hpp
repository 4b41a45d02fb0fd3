// What every entry of the 68k assembler takes: the options record, the
// settings the assembler derives from it, the options' overrides of a
// dialect's feature row, the option words that give each dialect's native
// output, and reading a source file through the file system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/dialect.hpp"

namespace vq::fs {
class FileSystem;
}

namespace vq::assembler {

// The option word of a dialect ("vasm", "devpac1", ...); empty beyond the
// table.
std::string_view asm_dialect_name(AsmDialect dialect);

// The object formats.
enum class AsmObjFormat : std::uint8_t {
  Elf = 0,
  Gst = 1,
  Aout = 2,
  Purec = 3,
  Dri = 4,
  Lout = 5,
  Seka = 6,
  Hunk = 7,
};

// An object format selects its writer; Prg is an ELF object that a link
// step turns into a program; Raw a flat image. 9 is never used.
enum class AsmOutputKind : std::uint8_t {
  Elf = 0,
  Gst = 1,
  Aout = 2,
  Purec = 3,
  Dri = 4,
  Lout = 5,
  Seka = 6,
  Hunk = 7,
  Prg = 8,
  Raw = 10,
};

struct PathMapping {
  std::string from;
  std::string to;
};

struct AsmOptions {
  std::optional<std::uint64_t> relax_pass_limit;  // none: computed
  std::vector<std::filesystem::path> include_dirs;
  std::vector<PathMapping> path_mappings;
  std::vector<std::pair<std::string, std::int64_t>> predefined_symbols;
  std::function<void(std::string_view)> on_message;  // PRINT output, one call per text
  std::optional<std::uint16_t> date;                 // DOS-packed
  std::optional<std::uint16_t> time;                 // DOS-packed
  std::uint32_t optimisation_mask = 0;
  bool pic = false;
  bool encoder_flag_b2 = false;
  bool eval_flag_b9 = false;
  bool strict_dialect = false;
  bool lowercase_macro_args = false;
  bool rmac_feature_off = false;
  std::uint8_t no_output = 0;  // 1: assemble and check only
  bool symbol_order_discovery = false;
  bool raw_reloc_table = false;
  std::uint8_t raw_trim_zeros = 0;
  std::uint8_t even_align_code = 2;  // 0 off, 1 on, 2 the dialect's default
  std::uint8_t feature_byte24 = 2;   // numeric locals: 0 off, 1 on, 2 the dialect's default
  std::uint8_t feature_byte4 = 2;    // 2 keeps the dialect's gas-syntax byte
  DiagnosticLevels levels = kDefaultDiagnosticLevels;
  std::uint8_t fpu = 0;  // 0 none, 1 68881, 2 68882, 3 68040, 4 68060, 5 ColdFire
  std::uint8_t cpu = 0;  // 0 68000, 1 68010, 2 68020, 3 68030, 4 68040, 5 68060, 6 ColdFire
  AsmOutputKind output_kind = AsmOutputKind::Elf;
  AsmDialect dialect = AsmDialect::Vasm;
  bool reloc_pairs = false;           // the object format holds relocation pairs
  bool gst_link_mode = false;         // GST linkable output: references the linker resolves PC-relative
  bool setstr_substitution = false;   // "[name]" operands stand for string variable name
  bool shadow_image_relative = false; // image-relative relocation by shadow values
  std::uint8_t line_info = 0;         // 1: a ".debug_line" section of the line directives
  bool record_org = false;            // outside a raw flat image an ORG is kept for the writer
};

// What the assembler state keeps of the options.
struct AsmSettings {
  std::optional<std::uint64_t> relax_pass_limit;
  std::function<void(std::string_view)> on_message;
  std::uint32_t optimisation_mask = 0;
  std::uint16_t date = 0;
  std::uint16_t time = 0;
  bool pic = false;
  bool encoder_flag_b2 = false;
  bool eval_flag_b9 = false;
  bool elf_based = false;
  bool elf_based_b8 = false;
  bool raw = false;
  bool dri_output = false;
  bool keep_comment = false;
  bool lowercase_args = false;
  bool even_align_code = false;
  bool align_by_exponent = false;
  bool raw_reloc_table = false;
  std::uint8_t fpu = 0;
  std::uint8_t cpu = 0;
  AsmDialect dialect = AsmDialect::Vasm;
};

// The host's local date and time, as its local-time conversion gives them.
struct LocalDateTime {
  int year = 1980;
  unsigned month = 1;  // 1..12
  unsigned day = 1;    // 1..31
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
};
using LocalClock = std::function<LocalDateTime()>;
LocalDateTime host_local_now();

// DOS-packed: the year from 1980 clamped to 0..127, month and day clamped
// into range; seconds in steps of two.
std::uint16_t pack_dos_date(const LocalDateTime& t);
std::uint16_t pack_dos_time(const LocalDateTime& t);

// The clock is read once, and only when the date or the time is absent.
AsmSettings build_asm_settings(const AsmOptions& options, const LocalClock& clock = host_local_now);
// Makes an absent date or time present from one reading of the clock.
void fill_missing_timestamp(AsmOptions& options, const LocalClock& clock = host_local_now);

// Whether instructions are aligned to even addresses on their own.
bool even_alignment_in_force(const AsmOptions& options);
// The options that make the object a DRI object, and a GST object of the
// gstasm dialect, which keeps the COMMENT text.
inline bool writes_dri_object(const AsmOptions& o) { return o.output_kind == AsmOutputKind::Dri; }
inline bool keeps_comment_text(const AsmOptions& o) {
  return o.output_kind == AsmOutputKind::Gst && o.dialect == AsmDialect::Gstasm;
}

// The dialect's feature row with the options' overrides.
DialectFeatures dialect_features_for_options(const AsmOptions& options);

// "--dialect=NAME" followed by the option words that reproduce the
// dialect's own assembler's output.
std::vector<std::string> dialect_profile_args(AsmDialect dialect);

// The file's bytes as text, bytes that are not UTF-8 kept as U+E000 escape
// pairs; none when the file cannot be read.
std::optional<std::string> read_text_file(const vq::fs::FileSystem& fs, const std::filesystem::path& path);

}  // namespace vq::assembler
