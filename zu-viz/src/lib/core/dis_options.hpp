// The options of one disassembly run. `default_dis_options` makes the record,
// the run driver overwrites it field by field from the command line, and from
// then on every stage reads it without changing it, so one record may be
// shared read-only between threads.
//
// Naming across the tool: the command-line layer calls some of these fields
// by their option names. Its `c_abi` is `abi`, `stos_source_variables` is
// `stos_source`, `case` is `letter_case`, `sp` is `sp_name`, `input_file_name`
// is `input_name`, and the "count set to 16 that the run driver does not
// touch" is `trap_scan_limit`. The label and equate rows it collects are
// `UserLabel` and `UserEquate` (see user_labels.hpp); region and comment rows
// are the records of their readers, `UserRegion` and `UserComment`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/abi_profile.hpp"
#include "core/function_contract.hpp"
#include "core/option_codes.hpp"
#include "core/stos_source_program.hpp"
#include "core/user_labels.hpp"
#include "core/user_rows.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

// The listing's indentation unit: `width` spaces, or `width` tabs.
struct Indent {
  bool use_tabs = false;
  std::uint64_t width = 4;
  friend bool operator==(const Indent&, const Indent&) = default;
};

struct DisOptions {
  Indent indent;
  std::vector<FunctionContract> c_contracts;
  std::vector<std::uint32_t> extra_words;  // carried, never filled by the run driver
  std::vector<UserEquate> equates;
  std::vector<UserLabel> labels;
  std::vector<UserRegion> regions;
  std::vector<UserComment> comments;
  std::optional<StosSourceProgram> stos_source;
  std::optional<std::string> input_name;
  std::optional<std::string> dsp_word_macro;  // none: the pipeline writes "dc24"
  std::optional<std::string> label_prefix;
  std::optional<std::uint32_t> org;
  std::optional<std::uint32_t> label_start;
  std::optional<AbiProfile> abi;
  std::uint64_t null_run_switch = 1;  // 0 turns the judge's null_run arm off
  std::uint64_t trap_scan_limit = 16;  // step limit of the judge's trap-word scan
  bool annotate_externs = true;
  FloatFormat float_format = FloatFormat::Text;
  bool unused_equates = false;
  bool annotate_traps = true;
  bool annotate_stos = true;
  bool annotate_hw = true;
  bool annotate_vt52 = true;
  bool annotate_cycles = false;
  bool annotate_offsets = false;
  bool annotate_vdi = true;
  bool annotate_aes = true;
  bool annotate_embedded_executables = true;
  bool disasm_dsp = true;
  bool smart_labels = true;
  bool annotate_stdlib = true;
  bool annotate_gfa = true;
  bool annotate_basepage = true;
  bool spacing = true;
  bool jump_tables = true;
  bool strings = true;
  bool data_pack = true;
  bool auto_target = true;
  bool abs_parens = true;
  LetterCase letter_case = LetterCase::Upper;
  bool sp_name = false;
  bool record_decisions = false;
  bool cycle_pairing = true;
  ImmFormat imm_format = ImmFormat::Auto;
  DataWidth data_width = DataWidth::Auto;
  vq::m68k::FpuKind fpu = vq::m68k::FpuKind::M68882;
  vq::m68k::CpuModel cpu = vq::m68k::CpuModel::M68030;
  MachineFilter machine = MachineFilter::Any;
  ListingDialect dialect = ListingDialect::VqAsm;

  friend bool operator==(const DisOptions&, const DisOptions&) = default;
};

DisOptions default_dis_options();

// The options of the library entry points that take none: the defaults with
// every annotation family that names system calls, hardware, strings or
// embedded programs off, and synthetic labels only.
DisOptions plain_dis_options();

// Appends one indentation unit (a tab or a space) `indent.width` times.
void write_indent(std::string& out, const Indent& indent);

// "auto", "b"/"byte", "w"/"word", "l"/"long", in any letter case; none for
// anything else, the empty text included.
std::optional<DataWidth> parse_data_width(std::string_view text);

struct CpuFpuSettings {
  vq::m68k::CpuModel cpu;
  vq::m68k::FpuKind fpu;
  // The line the run driver prints on standard error when `--fpu` is ignored.
  std::optional<std::string_view> warning;

  friend bool operator==(const CpuFpuSettings&, const CpuFpuSettings&) = default;
};

// The decode model and FPU mode of a `--cpu`/`--fpu` pair. Auto stands for
// both a `--fpu auto` and an absent `--fpu`: they behave the same.
CpuFpuSettings derive_cpu_fpu(CpuChoice cpu, FpuChoice fpu);

// The switches a listing run carries beside its options. Whoever starts a
// run owns one record and hands it down to the drivers and pipeline runs
// below, so every run, and every thread that runs one, has its own and none
// of it lives in global or per-thread storage. A fresh record is clear.
struct RunSwitches {
  // Set by a driver to the negation of `annotate_stdlib` for the runs it
  // starts: C library recognition is on when `annotate_stdlib` is set or
  // this is clear.
  bool stdlib_suppressed = false;
  // Set when a pipeline run took its region-walk results from a cache
  // record; the listing driver clears it before each listing.
  bool region_walk_cache_used = false;
  // Set by a run driver whose caller files no annotation records (no JSON
  // summary, or a raw image's, which never holds them): the system-call
  // pass then makes the listing's comments only. A program of system calls
  // has a record every two bytes, several hundred bytes each.
  bool annotation_records_unread = false;
};

void set_stdlib_suppressed(RunSwitches& switches, bool flag);
bool stdlib_suppressed(const RunSwitches& switches);

// Sets the switch to the negation of `annotate_stdlib` for one run and puts
// the previous value back when the run ends, however it ends.
class StdlibSuppressionScope {
 public:
  StdlibSuppressionScope(RunSwitches& switches, const DisOptions& options);
  ~StdlibSuppressionScope();
  StdlibSuppressionScope(const StdlibSuppressionScope&) = delete;
  StdlibSuppressionScope& operator=(const StdlibSuppressionScope&) = delete;

 private:
  RunSwitches& switches_;
  bool saved_;
};

}  // namespace zuviz
