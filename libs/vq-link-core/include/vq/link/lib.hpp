// The linker's entry: m68k objects (ELF, DRI, a.out) and ar libraries in,
// as bytes, a GEMDOS program (or one relocatable ELF object) out, with the
// side outputs asked for. Nothing here reads or writes files.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vq/link/diagnostic.hpp"
#include "vq/link/layout.hpp"
#include "vq/link/object.hpp"
#include "vq/link/program.hpp"
#include "vq/link/relax.hpp"
#include "vq/link/symbols.hpp"

namespace vq::link {

// Names the readers' model by what the linker makes of it.
using LinkObject = ObjectFile;
using LinkSection = ObjectSection;
using LinkSymbol = ObjectSymbol;
using LinkReloc = ObjectReloc;

struct LinkInput {
  std::string name;  // the file of its diagnostics
  // Borrowed for the call; objects read from it copy what they keep.
  std::span<const std::uint8_t> data;
  bool is_archive = false;  // an ar library: members are linked on demand
};

// The caller decides every field; the zero values below only spare a
// caller that wants them from spelling them out.
struct LinkOptions {
  std::optional<std::uint64_t> symbol_name_limit;
  std::vector<std::string> keep_symbols;
  std::vector<std::string> undefined_names;
  std::vector<std::pair<std::string, std::uint32_t>> defined_symbols;
  std::optional<std::string> entry_name;
  std::optional<std::uint32_t> data_start;
  std::optional<std::uint32_t> bss_start;
  std::uint32_t min_section_align = 1;
  std::uint32_t program_flags = 0;
  std::uint32_t base_address = 0;
  bool relocatable = false;
  bool globals_only = false;
  bool discard_temp_labels = false;
  bool constructor_lists = false;
  bool allow_undefined = false;
  bool emit_map = false;
  bool dead_code = false;
  bool emit_label_file = false;
  bool include_locals = false;
  bool strip_local_prefix = false;
  bool no_reserved_symbols = false;
  bool word_bss_align = false;
  bool equate_absolutes = false;
  bool no_reloc_absflag = false;
  bool symtab_variant = false;
  bool identity_marker = false;
  bool relax = false;
  bool small_data = false;
  bool relax_all = false;
  std::uint8_t strip_mode = 0;    // 2: symbol outputs keep only `keep_symbols`
  std::uint8_t gc_sections = 0;   // 0 off, 1 unreferenced sections, 2 only those of size 0
  std::uint8_t symbol_table = 0;  // 0, 1 in the program (1 long names); 2 nm listing; 3 none
};

struct LinkOutput {
  std::optional<LinkRelaxStats> relax_stats;
  std::vector<std::uint8_t> image;  // the program, or the ELF object
  std::optional<std::string> symbol_listing;
  std::optional<std::string> label_file;
  std::optional<std::string> link_map;
  std::optional<ProgramLayout> program_layout;  // for a program only
};

struct LinkSuccess {
  LinkOutput output;
  std::vector<LinkDiagnostic> warnings;
};

// One complete link. Failure hands back every diagnostic of the run;
// success the output and the warnings.
std::expected<LinkSuccess, std::vector<LinkDiagnostic>> link_objects(std::span<const LinkInput> inputs,
                                                                     const LinkOptions& options);

// The stages of one link in their order, appending to `diagnostics`. The
// output only when no error was appended.
std::optional<LinkOutput> link_driver(std::span<const LinkInput> inputs, const LinkOptions& options,
                                      std::vector<LinkDiagnostic>& diagnostics);

// An object of the link, read by the reader its first bytes choose (ELF
// 7F 45 4C 46, DRI 60 1A, a.out with 01 07 at byte 2); nothing, with an
// error about `name` appended, when none fits or the reader refuses it.
std::optional<LinkObject> read_link_object(std::span<const std::uint8_t> bytes, std::string_view name,
                                           std::vector<LinkDiagnostic>& diagnostics);

// Largest image region, region start or image the linker writes.
inline constexpr std::uint64_t kMaxImageSize = 0x10000000;  // 256 MiB

// The layout parameters of a link: the entry section is the caller's.
LayoutOptions layout_options_for(const LinkOptions& options,
                                 std::optional<std::pair<std::uint32_t, std::uint16_t>> entry_section);

// The section that holds the entry symbol: `entry_name`, else "_start",
// else "__start", looked up among the strong globals only. None (and no
// message) when the name is missing or not defined in a section.
std::optional<std::pair<std::uint32_t, std::uint16_t>> entry_section_of(const GlobalSymbolTable& table,
                                                                        const LinkOptions& options);

// Appends the error that ends a link whose layout the image cannot hold:
// regions or starts past kMaxImageSize, or an explicit data or bss start
// that would cut the text or fold the data. True when the layout passes.
bool check_image_limits(const LinkLayout& layout, const LinkOptions& options,
                        std::vector<LinkDiagnostic>& diagnostics);

struct ImageBuffers {
  std::vector<std::uint8_t> text;  // `data_start` bytes: the text region and the gap after it
  std::vector<std::uint8_t> data;  // `data_size` bytes
};

// The text and data buffers with every placed section's bytes copied in
// (its relaxed bytes, where relaxation changed it), and the identity marker in the reserved room when `identity_marker`.
ImageBuffers assemble_image(std::span<const LinkObject> objects, const LinkLayout& layout, bool identity_marker,
                            const RelaxedContents* relaxed = nullptr);

// 60 04 "VQCC": a short branch over the four-byte tag.
inline constexpr std::uint8_t kIdentityMarker[6] = {0x60, 0x04, 0x56, 0x51, 0x43, 0x43};

}  // namespace vq::link
