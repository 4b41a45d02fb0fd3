#include "main/cli_definition.hpp"

#include <array>
#include <string>

#include "main/value_parsers.hpp"

namespace zuviz::cli {
namespace {

using K = ArgKind;

constexpr std::string_view kInput = "Input";
constexpr std::string_view kContainers = "Containers";
constexpr std::string_view kOutput = "Output";
constexpr std::string_view kDisplay = "Display";
constexpr std::string_view kRawImages = "Raw images";
constexpr std::string_view kListing = kListingLayoutHeading;
constexpr std::string_view kAnnotations = kAnnotationsHeading;
constexpr std::string_view kArchives = "Archives";
constexpr std::string_view kDiskImages = "Disk images";
constexpr std::string_view kStrings = "Strings";

// ---- value lists (row order is the enumerator order of cli.hpp) ----

constexpr std::array kOutputFormats{
    PossibleValue{"asm", "", "The disassembly listing (the default)"},
    PossibleValue{"raw", "", "A headerless DSP word image of one memory space (DSP only)"},
};
constexpr ValueList kOutputFormatList{kOutputFormats, true};

constexpr std::array kInspectViews{
    PossibleValue{"summary"},   PossibleValue{"header"},  PossibleValue{"sections"},
    PossibleValue{"symbols"},   PossibleValue{"relocs"},  PossibleValue{"functions"},
    PossibleValue{"cycles"},    PossibleValue{"strings"}, PossibleValue{"regions"},
    PossibleValue{"cpu"},       PossibleValue{"disk"},    PossibleValue{"embedded-dsp", "dsp"},
    PossibleValue{"stos"},      PossibleValue{"hw"},      PossibleValue{"all"},
};
constexpr ValueList kInspectViewList{kInspectViews, false};

constexpr std::array kColorWhens{
    PossibleValue{"auto", "", "Colour when stdout is a terminal and `NO_COLOR` is unset (the default)"},
    PossibleValue{"always", "", "Paint even when redirected (escape bytes included)"},
    PossibleValue{"never", "", "Never paint"},
};
constexpr ValueList kColorWhenList{kColorWhens, false};

// The help of `--banner line` shows the banner with the same notice of
// rights as the banner itself, joined at compile time.
constexpr std::string_view kBannerLineHelpHead = "One plain line (`zu-viz X.Y.Z - ";
constexpr std::string_view kBannerLineHelpTail = "`)";
constexpr auto kBannerLineHelpText = [] {
  std::array<char, kBannerLineHelpHead.size() + kRightsNotice.size() + kBannerLineHelpTail.size()> out{};
  std::size_t at = 0;
  for (const std::string_view part : {kBannerLineHelpHead, kRightsNotice, kBannerLineHelpTail}) {
    for (const char c : part) out[at++] = c;
  }
  return out;
}();

constexpr std::array kBannerStyles{
    PossibleValue{"none", "", "No masthead"},
    PossibleValue{"line", "", std::string_view(kBannerLineHelpText.data(), kBannerLineHelpText.size())},
    PossibleValue{"logo", "", "The block-glyph VQ logo + wordmark + tagline"},
};
constexpr ValueList kBannerStyleList{kBannerStyles, false};

constexpr std::array kArchChoices{
    PossibleValue{"auto"},
    PossibleValue{"68k", "m68k 68000"},
    PossibleValue{"dsp", "dsp56k dsp56001 56k"},
    PossibleValue{"hd6301", "6301 hd63xx 63xx ikbd", "", true},
};
constexpr ValueList kArchChoiceList{kArchChoices, true};

constexpr std::array kInputFormats{
    PossibleValue{"auto"}, PossibleValue{"tos"},          PossibleValue{"elf"},   PossibleValue{"dri"},
    PossibleValue{"gst"},  PossibleValue{"aout"},         PossibleValue{"ar", "archive"},
    PossibleValue{"cpx"},  PossibleValue{"disk", "st msa stx"}, PossibleValue{"raw"},
    PossibleValue{"p56"},  PossibleValue{"lod"},          PossibleValue{"out", "out56"},
    PossibleValue{"cooked", "dsp"},
};
constexpr ValueList kInputFormatList{kInputFormats, false};

constexpr std::array kCpuChoices{
    PossibleValue{"auto"},
    PossibleValue{"68000", "m68000 68k 000"},
    PossibleValue{"68010", "m68010 010"},
    PossibleValue{"68020", "m68020 020"},
    PossibleValue{"68030", "m68030 030"},
    PossibleValue{"68040", "m68040 040"},
    PossibleValue{"68060", "m68060 060"},
    PossibleValue{"coldfire", "cf cfv4e cf5208 cf548x"},
};
constexpr ValueList kCpuChoiceList{kCpuChoices, true};

constexpr std::array kFpuChoices{
    PossibleValue{"auto"},  PossibleValue{"none"},           PossibleValue{"68881"},
    PossibleValue{"68882"}, PossibleValue{"coldfire", "cf"},
};
constexpr ValueList kFpuChoiceList{kFpuChoices, true};

constexpr std::array kMachineModels{
    PossibleValue{"st"}, PossibleValue{"ste"}, PossibleValue{"mste", "mega-ste"},
    PossibleValue{"tt"}, PossibleValue{"falcon"},
};
constexpr ValueList kMachineModelList{kMachineModels, true};

constexpr std::array kSpaceChoices{PossibleValue{"p"}, PossibleValue{"x"}, PossibleValue{"y"}};
constexpr ValueList kSpaceChoiceList{kSpaceChoices, true};

constexpr std::array kFloatFormats{PossibleValue{"text", "decimal dec"}, PossibleValue{"raw", "hex"}};
constexpr ValueList kFloatFormatList{kFloatFormats, false};

constexpr std::array kImmFormats{PossibleValue{"auto"}, PossibleValue{"hex"}, PossibleValue{"dec"}};
constexpr ValueList kImmFormatList{kImmFormats, false};

constexpr std::array kDataWidths{
    PossibleValue{"auto"},
    PossibleValue{"byte", "b"},
    PossibleValue{"word", "w"},
    PossibleValue{"long", "l"},
};
constexpr ValueList kDataWidthList{kDataWidths, true};

constexpr std::array kLetterCases{PossibleValue{"upper"}, PossibleValue{"lower"}};
constexpr ValueList kLetterCaseList{kLetterCases, false};

constexpr std::array kDialects{
    PossibleValue{"vq-asm", "vqasm"},
    PossibleValue{"vasm"},
    PossibleValue{"devpac1", "genst1"},
    PossibleValue{"devpac2", "genst2"},
    PossibleValue{"devpac3", "devpac genst genst3"},
    PossibleValue{"lattice", "lc lc5"},
    PossibleValue{"purec", "pure-c pcc"},
    PossibleValue{"turboasm", "turbo-ass turbo"},
    PossibleValue{"gas", "gnu"},
    PossibleValue{"madmac"},
    PossibleValue{"rmac"},
    PossibleValue{"alcyon", "as68"},
    PossibleValue{"sozobon", "jas"},
    PossibleValue{"josy"},
    PossibleValue{"mwc", "markwilliams"},
    PossibleValue{"assempro"},
    PossibleValue{"gfaasm", "gfa-asm gfa-assembler"},
    PossibleValue{"brainstorm", "assemble"},
    PossibleValue{"metacomco"},
    PossibleValue{"gstasm", "gst"},
    PossibleValue{"seka", "k-seka"},
    PossibleValue{"aztec", "manx"},
    PossibleValue{"mri", "microtec"},
    PossibleValue{"genpc", "sc68"},
    PossibleValue{"motorola", "asm56000 mot"},
    PossibleValue{"a56"},
};
constexpr ValueList kDialectList{kDialects, true};

constexpr std::array kCAbis{
    PossibleValue{"vbcc32-stack"},       PossibleValue{"vbcc16-stack"},      PossibleValue{"purec-register"},
    PossibleValue{"purec-stack"},        PossibleValue{"ahcc-register"},     PossibleValue{"ahcc-stack"},
    PossibleValue{"alcyon16-stack"},     PossibleValue{"lattice32-stack"},   PossibleValue{"lattice16-stack"},
    PossibleValue{"lattice32-register"}, PossibleValue{"lattice16-register"}, PossibleValue{"sozobon16-stack"},
    PossibleValue{"sozobon32-stack"},    PossibleValue{"megamax16-stack"},   PossibleValue{"mwc16-stack"},
    PossibleValue{"gcc-mint32-stack"},   PossibleValue{"gcc-mint16-stack"},  PossibleValue{"stos-trap"},
};
constexpr ValueList kCAbiList{kCAbis, false};

constexpr std::array kStringsCharsets{PossibleValue{"ascii"}, PossibleValue{"printable"}, PossibleValue{"atari"}};
constexpr ValueList kStringsCharsetList{kStringsCharsets, false};

// ---- declarations, in the field order of `Cli` ----

constexpr std::string_view kConflictsOfUserDefinitions = "bootsector";

// clang-format off
constexpr OptionDecl kInputFileDecls[] = {
    {.id = "input", .value_name = "FILE", .kind = K::kPositional, .value_type = ValueType::kPath,
     .help = "Input binary: TOS/PRG executable, ELF/DRI/GST/a.out object, ar archive, or headerless raw image — "
             "format is auto-detected unless --input-format says otherwise"},
    {.id = "hex", .long_name = "hex", .value_name = "HEXSTRING", .kind = K::kSingle, .heading = kInput,
     .help = "Disassemble a raw hexadecimal byte string directly without an input file (e.g. `--hex \"48e78080 4e75\"`)",
     .conflicts = "input container bootsector disk"},
    {.id = "container", .long_name = "container", .value_name = "FILE", .kind = K::kSingle,
     .value_type = ValueType::kPath, .heading = kContainers,
     .help = "Surrounding container whose FILE member should be used as the input. With this flag, the positional "
             "FILE is a path inside the container, not a host path. Supports ZIP/LZH archives and FAT12-backed "
             ".ST/.MSA images",
     .long_help = "Surrounding container whose FILE member should be used as the input. With this flag, the "
                  "positional FILE is a path inside the container, not a host path. Supports ZIP/LZH archives and "
                  "FAT12-backed .ST/.MSA images.\n\nOmit the positional FILE to list the container's members "
                  "instead of disassembling one (`zu-viz --container demo.zip`)."},
    {.id = "output", .long_name = "output", .short_name = 'o', .value_name = "FILE", .kind = K::kSingle,
     .value_type = ValueType::kPath, .heading = kOutput, .help = "Write the artifact to FILE instead of stdout"},
    {.id = "output_format", .long_name = "output-format", .value_name = "FMT", .kind = K::kSingle,
     .values = &kOutputFormatList, .heading = kOutput,
     .help = "Output format: `asm` (the default listing) or `raw` (DSP only: one memory space as a headerless "
             "24-bit word image, written to -o). Reload it with `--arch dsp --input-format raw --space <SPACE> "
             "--org <ORG>`, where ORG is the address the command reports (stderr, or the `--json` envelope)"},
    {.id = "inspect", .long_name = "inspect", .value_name = "VIEW", .kind = K::kRepeatable, .optional_value = true,
     .bare_value = "summary", .value_delimiter = ',', .values = &kInspectViewList, .heading = kOutput,
     .help = "Metadata report instead of disassembly. Optional VIEW selects slices: `header`, `sections`, "
             "`symbols`, `relocs`, `functions`, `cycles`, `strings`, `regions`, `cpu`, `all`. Bare `--inspect` is "
             "a short summary (header + sections + counts — not the full tables)",
     .long_help =
         "Metadata report instead of disassembly. Optional VIEW selects slices: `header`, `sections`, `symbols`, "
         "`relocs`, `functions`, `cycles`, `strings`, `regions`, `cpu`, `all`. Bare `--inspect` is a short summary "
         "(header + sections + counts — not the full tables).\n\n"
         "`stos` reports whether the image is a STOS BASIC extension (and its name and token table) or a compiled "
         "STOS program (and its compiler version). Both probes are structural, so extension results are "
         "`probable` and compiled-program results are `confirmed` or `probable`. It is not part of `all`.\n\n"
         "`regions` is the one view that needs a disassembly pass: it reports the code/data/string/ bss "
         "classification the listing made, as `{start, end, kind, why}` records under `--json`.\n\n"
         "The `cpu` view reports the minimum CPU/FPU for code reached from the entry point, embedded executables "
         "and symbols, and states how many section bytes that walk decoded (`analysis scope`). A listing's "
         "`.cpu`/`.fpu` directives answer a wider question — they cover every region the listing emits as "
         "instructions, including unlabelled routine bodies no root reaches — so a listing can require more than "
         "this view reports. Both are deliberate: reporting the listing's wider set here would need the region "
         "analysis that only a full listing pays for, and scanning the remainder blindly reports 68020 on the "
         "data tables the narrow walk exists to skip.",
     .conflicts = "normalise"},
    {.id = "normalise", .long_name = "normalise", .hidden_aliases = "normalize", .heading = kOutput,
     .help = "Symbol-relative, layout-invariant listing for A/B diffing (objects and archives)"},
    {.id = "json", .long_name = "json", .heading = kOutput,
     .help = "Machine-readable JSON for every run (disassembly, inspect, normalize, version)"},
    {.id = "quiet", .long_name = "quiet", .short_name = 'q', .heading = kDisplay,
     .help = "Suppress startup banner, progress spinner, and format-autodetect notes"},
    {.id = "color", .long_name = "color", .value_name = "WHEN", .kind = K::kSingle, .default_value = "auto",
     .values = &kColorWhenList, .heading = kDisplay,
     .help = "When to colourise interactive output (honours NO_COLOR)"},
    {.id = "ascii", .long_name = "ascii", .heading = kDisplay,
     .help = "Draw inspect tables with ASCII characters instead of Unicode box-drawing glyphs"},
    {.id = "banner", .long_name = "banner", .value_name = "STYLE", .kind = K::kSingle, .values = &kBannerStyleList,
     .heading = kDisplay,
     .help = "Startup masthead: Omitted -> auto: the logo on a colour terminal, otherwise the one-line banner. "
             "Suppressed by `-q`/`--json`"},
};

constexpr OptionDecl kTargetDecls[] = {
    {.id = "arch", .long_name = "arch", .value_name = "ARCH", .kind = K::kSingle, .default_value = "auto",
     .values = &kArchChoiceList, .heading = kInput,
     .help = "Target processor architecture: auto, 68k, dsp (default: auto)"},
    {.id = "input_format", .long_name = "input-format", .shown_aliases = "format", .value_name = "FMT",
     .kind = K::kSingle, .default_value = "auto", .values = &kInputFormatList, .heading = kInput,
     .help = "Input container format override (default: auto-detect). `raw` is sugar for the headerless-image mode "
             "(--org/--offset/--len apply); with `--arch dsp` it is a headerless DSP word image instead "
             "(--space/--org/--offset/--len). `disk` forces the floppy pipeline (the same whole-image default as a "
             "bare `--disk`), so it can override an autodetected container that sniffed as something else"},
    {.id = "cpu", .long_name = "cpu", .short_name = 'm', .value_name = "MODEL", .kind = K::kSingle,
     .default_value = "auto", .values = &kCpuChoiceList, .heading = kInput,
     .help = "Target CPU model (default: auto). In auto mode, zu-viz decodes with 68030/FPU capabilities and "
             "outputs the minimal required CPU/FPU directives"},
    {.id = "fpu", .long_name = "fpu", .value_name = "MODEL", .kind = K::kSingle, .default_value = "auto",
     .values = &kFpuChoiceList, .heading = kInput,
     .help = "External FPU for 68000-68030 targets (68881, 68882, coldfire, none, or auto; default: auto)"},
    {.id = "auto_target", .long_name = "auto-target", .heading = kInput,
     .help = "Automatically calculate and emit minimal required CPU and FPU directives (default on)",
     .conflicts = "no_auto_target"},
    {.id = "no_auto_target", .long_name = "no-auto-target", .heading = kInput,
     .help = "Disable automatic minimal CPU/FPU directive calculation and emit exact configured target",
     .conflicts = "auto_target"},
    {.id = "machine", .long_name = "machine", .value_name = "MACHINE", .kind = K::kSingle,
     .values = &kMachineModelList, .heading = kInput,
     .help = "Target Atari hardware model (`st`, `ste`, `mste`, `tt`, `falcon`) for hardware register "
             "annotations. (For CPU model, use `-m`/`--cpu`). `mega-ste` is accepted as an alias for `mste`"},
    {.id = "org", .long_name = "org", .shown_aliases = "base", .value_name = "ADDR", .kind = K::kSingle,
     .reader = address_value_parser, .heading = kInput,
     .help = "Base load address for raw images (default 0) or TOS/PRG/CPX executables (default $00010000): "
             "0xFC0000, $FC0000, or decimal. Rebases .text, .data, .bss, symbols, and relocation fixups on "
             "TOS/PRG/CPX executables. With `--arch dsp --input-format raw` it is the word address of the first "
             "word instead (at most $FFFF)"},
    {.id = "space", .long_name = "space", .value_name = "SPACE", .kind = K::kSingle, .values = &kSpaceChoiceList,
     .heading = kRawImages,
     .help = "DSP memory space of a headerless DSP image (`--arch dsp --input-format raw`), or of a raw DSP output "
             "(`--output-format raw`): p, x or y. Defaults to p"},
    {.id = "offset", .long_name = "offset", .value_name = "N", .kind = K::kSingle, .default_value = "0",
     .reader = address_value_parser, .heading = kRawImages,
     .help = "Skip the first N bytes before disassembling (the base advances with it). A headerless DSP image "
             "skips whole 3-byte words only"},
    {.id = "len", .long_name = "len", .value_name = "N", .kind = K::kSingle, .reader = address_value_parser,
     .heading = kRawImages, .help = "Disassemble only N bytes"},
};

constexpr OptionDecl kUserDefinitionDecls[] = {
    {.id = "sym", .long_name = "sym", .value_name = "FILE", .kind = K::kSingle, .value_type = ValueType::kPath,
     .heading = kInput, .help = "DRI/GST .sym sidecar for named labels (raw images and TOS executables)",
     .conflicts = kConflictsOfUserDefinitions},
    {.id = "equates", .long_name = "equates", .value_name = "FILE", .kind = K::kRepeatable,
     .value_type = ValueType::kPath, .heading = kInput,
     .help = "User equate table: one `<NAME> <VALUE>` row per line, `#` comments and blanks skipped. Repeatable; "
             "applied after `--sym` (a user row wins its own name). Raw and TOS/PRG only",
     .conflicts = kConflictsOfUserDefinitions},
    {.id = "equate", .long_name = "equate", .value_name = "NAME=VALUE", .kind = K::kRepeatable, .heading = kInput,
     .help = "Define one equate inline (`--equate NAME=$VALUE`); whitespace or `=` separates. Repeatable",
     .conflicts = kConflictsOfUserDefinitions},
    {.id = "labels", .long_name = "labels", .value_name = "FILE", .kind = K::kRepeatable,
     .value_type = ValueType::kPath, .heading = kInput,
     .help = "User label table: one `<LOCATION> <NAME>` row per line, `#` comments and blanks skipped. "
             "Repeatable; the location is a guest address or an existing name to rename. Raw and TOS/PRG only",
     .conflicts = kConflictsOfUserDefinitions},
    {.id = "label", .long_name = "label", .value_name = "LOCATION=NAME", .kind = K::kRepeatable, .heading = kInput,
     .help = "Name one location inline (`--label $1234=MAIN`); whitespace or `=` separates. Repeatable",
     .conflicts = kConflictsOfUserDefinitions},
    {.id = "comments", .long_name = "comments", .value_name = "FILE", .kind = K::kRepeatable,
     .value_type = ValueType::kPath, .heading = kInput,
     .help = "User address comments file: one `<ADDR> <TEXT>` or `<ADDR>=<TEXT>` (or `cmt <ADDR> <TEXT>`) row per "
             "line, `#` comments and blanks skipped. Repeatable. Raw and TOS/PRG only",
     .conflicts = kConflictsOfUserDefinitions},
    {.id = "comment", .long_name = "comment", .value_name = "ADDR=TEXT", .kind = K::kRepeatable, .heading = kInput,
     .help = "Attach a comment to one address inline (`--comment '$10004=Initialize video'`). Repeatable",
     .conflicts = kConflictsOfUserDefinitions},
    {.id = "regions", .long_name = "regions", .value_name = "FILE", .kind = K::kRepeatable,
     .value_type = ValueType::kPath, .heading = kInput,
     .help = "User section override table: one `<START> <END> <KIND>` row per line, a half-open guest range "
             "forced to `code` or `data`. `#` comments and blanks skipped. Repeatable. Raw and TOS/PRG only",
     .conflicts = kConflictsOfUserDefinitions},
    {.id = "region_code", .long_name = "region-code", .value_name = "START:END", .kind = K::kRepeatable,
     .heading = kInput,
     .help = "Force one section range to code inline (`--region-code '$1234:$1240'`); `START:END`, a half-open "
             "guest range. Repeatable. Raw and TOS/PRG only",
     .conflicts = kConflictsOfUserDefinitions},
    {.id = "region_data", .long_name = "region-data", .value_name = "START:END", .kind = K::kRepeatable,
     .heading = kInput,
     .help = "Force one section range to data inline (`--region-data '$1234:$1240'`); `START:END`, a half-open "
             "guest range. Repeatable. Raw and TOS/PRG only",
     .conflicts = kConflictsOfUserDefinitions},
    {.id = "record_decisions", .long_name = "record-decisions", .heading = kOutput,
     .help = "Record per-decision code/data provenance: fills the `rule` column of `--inspect "
             "regions` and the JSON `rule` key. Off by default; the fast path stays zero-alloc and byte-identical"},
    {.id = "explain", .long_name = "explain", .value_name = "ADDR", .kind = K::kSingle,
     .reader = address_value_parser, .heading = kOutput,
     .help = "Explain one guest address's code/data classification (`--explain '$10006'`; hex `0x\u2026`/`$\u2026` "
             "or decimal): the covering region plus every recorded arm vote, in evaluation order. Implies "
             "`--record-decisions` and replaces the listing output. Raw and TOS/PRG only",
     .conflicts = "inspect normalise bootsector"},
    {.id = "unpack", .long_name = "unpack", .heading = kInput,
     .help = "Automatically detect and decompress packed executables and data containers (Ice, Atomik, "
             "Automation, Pompey, SpeedPacker, Fire, etc.) before disassembling"},
};

constexpr OptionDecl kListingDecls[] = {
    {.id = "float_format", .long_name = "float-format", .value_name = "MODE", .kind = K::kSingle,
     .default_value = "text", .values = &kFloatFormatList, .heading = kListing,
     .help = "Spelling for FPU float immediates: text or raw. Formatting for floating-point immediates: `text` "
             "(decimal `#1.0`) or `raw` (IEEE hex `#{$3F800000}`). Also accepts `decimal`/`dec` and `hex` as "
             "aliases"},
    {.id = "imm_format", .long_name = "imm-format", .value_name = "MODE", .kind = K::kSingle,
     .default_value = "auto", .values = &kImmFormatList, .heading = kListing,
     .help = "Spelling for integer immediates (`#` operands): auto, hex, or dec",
     .long_help = "Spelling for integer immediates (`#` operands): auto, hex, or dec.\n\nAuto renders byte "
                  "immediates as unsigned decimal and word/long immediates as decimal when they fit in a signed "
                  "8-bit range; larger values stay hex."},
    {.id = "unused_equates", .long_name = "unused-equates", .heading = kListing,
     .help = "Keep equates that nothing in the emitted body references", .conflicts = "no_unused_equates"},
    {.id = "no_unused_equates", .long_name = "no-unused-equates", .heading = kListing,
     .help = "Prune equates that nothing in the emitted body references",
     .long_help = "Prune equates that nothing in the emitted body references.\n\nThis is the default; the flag is "
                  "retained for explicit overrides.",
     .conflicts = "unused_equates"},
    {.id = "spaces", .long_name = "spaces", .value_name = "N", .kind = K::kSingle, .optional_value = true,
     .bare_value = "4", .reader = indent_count_value_parser, .heading = kListing,
     .help = "Indent lines using spaces (optional number of spaces, default 4)", .conflicts = "tabs"},
    {.id = "tabs", .long_name = "tabs", .value_name = "N", .kind = K::kSingle, .optional_value = true,
     .bare_value = "1", .reader = indent_count_value_parser, .heading = kListing,
     .help = "Indent lines using tabs (optional number of tabs, default 1)", .conflicts = "spaces"},
    {.id = "smart_labels", .long_name = "smart-labels", .heading = kListing,
     .help = "Replace synthetic address labels (_L12A4, _BBA17E) with contextually aware semantic names derived "
             "from string literals, system variable saves, trap I/O, and vector destinations",
     .long_help = "Replace synthetic address labels (_L12A4, _BBA17E) with contextually aware semantic names "
                  "derived from string literals, system variable saves, trap I/O, and vector destinations.\n\nOn "
                  "by default."},
    {.id = "no_smart_labels", .long_name = "no-smart-labels", .heading = kListing,
     .help = "Disable contextual smart labelling, restoring synthetic address labels (_L12A4, _BBA17E)",
     .conflicts = "smart_labels"},
    {.id = "label_prefix", .long_name = "label-prefix", .value_name = "PREFIX", .kind = K::kSingle,
     .reader = label_prefix_value_parser, .heading = kListing,
     .help = "Custom prefix for generated synthetic address labels (default: `_L` or `_l`)"},
    {.id = "label_start", .long_name = "label-start", .value_name = "N", .kind = K::kSingle,
     .reader = address_value_parser, .heading = kListing,
     .help = "Custom starting sequence number or offset for generated synthetic address labels (default: 0)"},
    {.id = "spacing", .long_name = "spacing", .heading = kListing,
     .help = "Insert contextual blank lines around logical code blocks (after subroutine/ISR terminations like "
             "RTS/RTE and surrounding system call stack setup and cleanup)",
     .long_help = "Insert contextual blank lines around logical code blocks (after subroutine/ISR terminations "
                  "like RTS/RTE and surrounding system call stack setup and cleanup).\n\nOn by default."},
    {.id = "no_spacing", .long_name = "no-spacing", .heading = kListing,
     .help = "Disable contextual blank line spacing around logical code blocks", .conflicts = "spacing"},
    {.id = "jump_tables", .long_name = "jump-tables", .heading = kListing,
     .help = "Reconstruct data-space jump tables as symbolic label references",
     .long_help = "Reconstruct data-space jump tables as symbolic label references.\n\nOn by default."},
    {.id = "no_jump_tables", .long_name = "no-jump-tables", .heading = kListing,
     .help = "Disable reconstruction of data-space jump tables as symbolic label references",
     .conflicts = "jump_tables"},
    {.id = "strings", .long_name = "strings", .heading = kListing,
     .help = "Detect and reconstruct ASCII string and character literals in data directives (680x0 `dc.b` and "
             "DSP P-space `dc`)",
     .long_help = "Detect and reconstruct ASCII string and character literals in data directives (680x0 `dc.b` "
                  "and DSP P-space `dc`).\n\nOn by default."},
    {.id = "no_strings", .long_name = "no-strings", .heading = kListing,
     .help = "Disable ASCII string and character literal folding in data directives (emit numeric hex instead)",
     .conflicts = "strings"},
    {.id = "data_pack", .long_name = "data-pack", .heading = kListing,
     .help = "Pack multiple comma-separated data values (`dc.b`, `dc.w`, `dc.l`) per line (up to 80 columns / 16 "
             "bytes). On by default"},
    {.id = "no_data_pack", .long_name = "no-data-pack", .heading = kListing,
     .help = "Disable data packing (emit at most one data item per line)", .conflicts = "data_pack"},
    {.id = "data_width", .long_name = "data-width", .value_name = "WIDTH", .kind = K::kSingle,
     .values = &kDataWidthList, .heading = kListing,
     .help = "Unit width for data directives: `auto`, `byte`, `word`, `long`. Default: `auto`",
     .long_help = "Unit width for data directives: `auto`, `byte`, `word`, `long`. Default: `auto`.\n\n`word` and "
                  "`long` emit `dc.w` / `dc.l` units for the data (a trailing odd byte stays `dc.b`) and turn "
                  "ASCII string folding off for that data, so the explicit unit is what the listing shows. `auto` "
                  "and `byte` keep the byte-level `dc.b` form, folding strings."},
    {.id = "no_abs_parens", .long_name = "no-abs-parens", .heading = kListing,
     .help = "Omit enclosing parentheses around absolute short/long addresses (e.g. `$FFFF8240.w`)"},
    {.id = "lower", .long_name = "lower", .heading = kListing,
     .help = "Emit lower-case mnemonics, registers, and hexadecimal constants. The last of `--case`, `--upper` "
             "and `--lower` on the command line wins"},
    {.id = "upper", .long_name = "upper", .heading = kListing,
     .help = "Force upper-case mnemonics and registers (default). The last of `--case`, `--upper` and `--lower` "
             "on the command line wins"},
    {.id = "case", .long_name = "case", .value_name = "CASE", .kind = K::kSingle, .values = &kLetterCaseList,
     .heading = kListing,
     .help = "Case format for instructions, registers, and constants: `upper` (default) or `lower`. `--upper` and "
             "`--lower` are shorthands for it; the last of the three on the command line wins, whichever order "
             "they are typed in"},
    {.id = "sp", .long_name = "sp", .shown_aliases = "sp-reg", .heading = kListing,
     .help = "Emit `SP` instead of `A7` for the stack pointer register"},
};

constexpr OptionDecl kDialectDecls[] = {
    {.id = "dialect", .long_name = "dialect", .value_name = "DIALECT", .kind = K::kSingle, .values = &kDialectList,
     .heading = kListing,
     .help = "Assembly export dialect syntax (default: `vq-asm`). Options: `vasm`, `devpac`, `purec`, `lattice`, "
             "`turboasm`, `gas`, `madmac`, `rmac`, `alcyon`, `sozobon`, `josy`, `mwc`, `assempro`, `gfaasm`, "
             "`brainstorm`, `metacomco`, `gstasm`, `seka`, `aztec`, `mri`, `genpc`. Note: Pass `--dialect vasm` "
             "when targeting Motorola vasm reassembly (`SECTION`, `OPT P=`, 8-bit byte immediates)"},
    {.id = "entry_symbol", .long_name = "entry-symbol", .value_name = "NAME", .kind = K::kSingle,
     .reader = entry_symbol_value_parser, .heading = kListing,
     .help = "Entry-point symbol name for disassembly output (DSP). An assembler identifier: a letter or `_`, then "
             "letters, digits or `_`"},
    {.id = "embedded_dsp", .long_name = "embedded-dsp", .heading = kOutput,
     .help = "Detect and list embedded DSP binaries in 68k executables (sugar for `--inspect embedded-dsp`)"},
    {.id = "disasm_dsp", .long_name = "disasm-dsp", .shown_aliases = "embedded-dsp-disasm", .heading = kOutput,
     .help = "Disassemble embedded DSP microkernels as DSP56001 code blocks (`pushcpu 56001` ... `popcpu`)",
     .long_help = "Disassemble embedded DSP microkernels as DSP56001 code blocks (`pushcpu 56001` ... "
                  "`popcpu`).\n\nEnabled by default for the `vq-asm` dialect. Disabled by default for third-party "
                  "assembler dialects (`vasm`, `devpac`, `purec`, `gas`, `rmac`, etc.) that do not support "
                  "multi-architecture `pushcpu` blocks.",
     .conflicts = "no_disasm_dsp"},
    {.id = "extract_dsp", .long_name = "extract-dsp", .shown_aliases = "export-dsp", .value_name = "DIR",
     .kind = K::kSingle, .optional_value = true, .bare_value = "", .heading = kOutput,
     .help = "Extract detected embedded DSP microkernels and host transfers to standalone files (default: .asm). "
             "Target directory defaults to `<input_stem>_dsp/`"},
    {.id = "extract_dsp_all", .long_name = "extract-dsp-all", .shown_aliases = "export-dsp-all", .value_name = "DIR",
     .kind = K::kSingle, .optional_value = true, .bare_value = "", .heading = kOutput,
     .help = "Extract detected DSP microkernels and host transfers in all supported formats (.asm, .lod, .bin, "
             ".p56)"},
    {.id = "extract_dsp_asm", .long_name = "extract-dsp-asm", .shown_aliases = "export-dsp-asm", .value_name = "DIR",
     .kind = K::kSingle, .optional_value = true, .bare_value = "", .heading = kOutput,
     .help = "Extract detected DSP microkernels and host transfers as standalone Motorola DSP56001 assembly (.asm)"},
    {.id = "extract_dsp_lod", .long_name = "extract-dsp-lod", .shown_aliases = "export-dsp-lod", .value_name = "DIR",
     .kind = K::kSingle, .optional_value = true, .bare_value = "", .heading = kOutput,
     .help = "Extract detected DSP microkernels and host transfers as Motorola .lod text files"},
    {.id = "extract_dsp_bin", .long_name = "extract-dsp-bin", .shown_aliases = "export-dsp-bin", .value_name = "DIR",
     .kind = K::kSingle, .optional_value = true, .bare_value = "", .heading = kOutput,
     .help = "Extract detected DSP microkernels and host transfers as raw binary slices (.bin)"},
    {.id = "extract_dsp_p56", .long_name = "extract-dsp-p56", .shown_aliases = "export-dsp-p56", .value_name = "DIR",
     .kind = K::kSingle, .optional_value = true, .bare_value = "", .heading = kOutput,
     .help = "Extract detected DSP microkernels and host transfers as Brainstorm packed .p56 binary files"},
};

constexpr OptionDecl kAnnotationDecls[] = {
    {.id = "annotate_traps", .long_name = "annotate-traps", .heading = kAnnotations,
     .help = "Comment each GEMDOS/BIOS/XBIOS call with its name and its stack arguments",
     .long_help = "Comment each GEMDOS/BIOS/XBIOS call with its name and its stack arguments.\n\nOn by default. "
                  "Annotations are comments only — they never change a mnemonic, an operand, an equate, or a data "
                  "directive."},
    {.id = "annotate_hw", .long_name = "annotate-hw", .heading = kAnnotations,
     .help = "Comment each access to a documented Atari address meaning with its name and purpose",
     .long_help = "Comment each access to a documented Atari address meaning with its name and purpose.\n\nOn by "
                  "default, and comments only — same fidelity guarantee as `--annotate-traps`."},
    {.id = "annotate_externs", .long_name = "annotate-externs", .heading = kAnnotations,
     .help = "Comment external symbol references and relocations in object files",
     .long_help = "Comment external symbol references and relocations in object files.\n\nOn by default for object "
                  "files and archive members."},
    {.id = "annotate_vt52", .long_name = "annotate-vt52", .heading = kAnnotations,
     .help = "Comment VT-52 terminal escape sequences in string data",
     .long_help = "Comment VT-52 terminal escape sequences in string data.\n\nOn by default in the CLI. "
                  "Annotations are comments only."},
    {.id = "annotate_cycles", .long_name = "annotate-cycles", .heading = kAnnotations,
     .help = "Comment each instruction line with its cycle cost (68000 and 68030 timing models)",
     .long_help = "Comment each instruction line with its cycle cost (68000 and 68030 timing models).\n\nOff by "
                  "default. Annotations are comments only."},
    {.id = "cycle_pairing", .long_name = "cycle-pairing", .heading = kAnnotations,
     .help = "Model MC68000 bus prefetch pairing in cycle annotations (default on for 68000)"},
    {.id = "annotate_offsets", .long_name = "annotate-offsets", .heading = kAnnotations,
     .help = "Prefix each addressable line's comment with the address the line sits at, as a fixed-width "
             "`$`-prefixed hex field",
     .long_help =
         "Prefix each addressable line's comment with the address the line sits at, as a fixed-width `$`-prefixed "
         "hex field.\n\n"
         "The address is the line's place in memory — its offset in the loaded image, with any `org` applied — so "
         "a PRG's first `.text` line is `$000000` (the 28-byte header is not loaded). The field is one width for "
         "the whole listing, sized from the highest address emitted, so the column stays readable and addresses "
         "compare at a glance. Bare labels, blank lines and directives that emit nothing carry no address and get "
         "no field.\n\n"
         "A `--disk` listing is stamped like any other: the selection is one address space, so every line has an "
         "address in it. Without the flag a sector's address is still readable from its `; --- track \u2026 "
         "(file +0x\u2026, org +0x\u2026) ---` banner.\n\n"
         "Off by default: it comments on every line, which is noisy."},
    {.id = "annotate_vdi", .long_name = "annotate-vdi", .heading = kAnnotations,
     .help = "Comment and format VDI parameter blocks (VDIPB) and pointer tables",
     .long_help = "Comment and format VDI parameter blocks (VDIPB) and pointer tables.\n\nOn by default in the CLI."},
    {.id = "annotate_aes", .long_name = "annotate-aes", .heading = kAnnotations,
     .help = "Comment and format AES parameter blocks (AESPB) and pointer tables",
     .long_help = "Comment and format AES parameter blocks (AESPB) and pointer tables.\n\nOn by default in the CLI."},
    {.id = "annotate_embedded_executables", .long_name = "annotate-embedded-executables", .heading = kAnnotations,
     .help = "Comment and format embedded GEMDOS TOS executables (trackers, sound drivers, overlays)",
     .long_help = "Comment and format embedded GEMDOS TOS executables (trackers, sound drivers, overlays).\n\nOn by "
                  "default in the CLI."},
    {.id = "annotate_stdlib", .long_name = "annotate-stdlib", .hidden_aliases = "annotate-libs",
     .heading = kAnnotations,
     .help = "Identify standard C and runtime library routines (Pure C, VBCC, AHCC, Lattice C, Sozobon, Mintlib, "
             "Alcyon, Megamax, Mark Williams) and annotate call sites with formal parameter names"},
    {.id = "c_abi", .long_name = "c-abi", .value_name = "C_ABI", .kind = K::kSingle, .values = &kCAbiList,
     .heading = kAnnotations,
     .help = "Supply the known C integer/argument model when binary evidence is insufficient"},
    {.id = "c_contracts", .long_name = "c-contracts", .value_name = "FILE", .kind = K::kRepeatable,
     .value_type = ValueType::kPath, .heading = kAnnotations,
     .help = "Apply ASCII function contracts to this input or selected archive member (repeatable)",
     .conflicts = "inspect normalise bootsector disk"},
    {.id = "annotate_gfa", .long_name = "annotate-gfa", .heading = kAnnotations,
     .help = "Identify and annotate GFA-BASIC runtime library routines (GFA3BLIB, GFARUN)",
     .long_help = "Identify and annotate GFA-BASIC runtime library routines (GFA3BLIB, GFARUN).\n\nOn by default in "
                  "the CLI. Use `--no-annotate-gfa` to disable."},
    {.id = "annotate_stos", .long_name = "annotate-stos", .heading = kAnnotations,
     .help = "Name the runtime calls of a compiled STOS image: a call into a library routine gets a comment with "
             "the routine's English name. On by default in the CLI, and only for images that carry the STOS "
             "compiler banner, which the tool detects itself. Use `--no-annotate-stos` to disable"},
    {.id = "no_annotate_stos", .long_name = "no-annotate-stos", .heading = kAnnotations,
     .help = "Disable STOS naming: the runtime call names (`*_CALL` equates and operands), the BASIC line and "
             "section labels, and the variable names with their comments",
     .conflicts = "annotate_stos"},
    {.id = "stos_source", .long_name = "stos-source", .value_name = "FILE", .kind = K::kSingle,
     .value_type = ValueType::kPath, .heading = kAnnotations,
     .help = "Name the variables of a compiled STOS image from its companion source, a tokenized `.BAS` file as "
             "the 2.06 compiler reads it. The compiled code uses each variable at a fixed slot, in the order the "
             "source first mentions it, so the slots take the source's names. Names are withheld when the code "
             "uses a slot the source does not declare"},
    {.id = "annotate_basepage", .long_name = "annotate-basepage", .heading = kAnnotations,
     .help = "Identify and annotate TOS program startup basepage reading and Mshrink sizing",
     .long_help = "Identify and annotate TOS program startup basepage reading and Mshrink sizing.\n\nOn by default "
                  "in the CLI. Use `--no-annotate-basepage` to disable."},
    {.id = "annotate", .long_name = "annotate", .heading = kAnnotations,
     .help = "Enable every annotation family: `--annotate-traps`, `--annotate-hw`, `--annotate-externs`, "
             "`--annotate-vt52`, `--annotate-vdi`, `--annotate-aes`, `--annotate-embedded-executables`, "
             "`--annotate-stdlib`, `--annotate-gfa`, `--annotate-basepage`, `--annotate-cycles`, and "
             "`--annotate-offsets`. Combine with `--no-annotate-<family>` to enable the set and then drop one "
             "family; the `no-` spelling wins"},
    {.id = "no_annotate", .long_name = "no-annotate", .heading = kAnnotations,
     .help = "Disable every annotation family",
     .conflicts = "annotate annotate_traps annotate_hw annotate_externs annotate_vt52 annotate_cycles "
                  "annotate_offsets annotate_vdi annotate_aes annotate_embedded_executables annotate_stdlib "
                  "annotate_stos annotate_gfa annotate_basepage"},
    {.id = "no_annotate_traps", .long_name = "no-annotate-traps", .heading = kAnnotations,
     .help = "Disable trap-call annotations, leaving other annotations on", .conflicts = "annotate_traps"},
    {.id = "no_annotate_hw", .long_name = "no-annotate-hw", .heading = kAnnotations,
     .help = "Disable hardware-register annotations, leaving other annotations on", .conflicts = "annotate_hw"},
    {.id = "no_annotate_externs", .long_name = "no-annotate-externs", .heading = kAnnotations,
     .help = "Disable external symbol reference annotations in object files, leaving other annotations on",
     .conflicts = "annotate_externs"},
    {.id = "no_annotate_vt52", .long_name = "no-annotate-vt52", .heading = kAnnotations,
     .help = "Disable VT-52 terminal escape sequence annotations, leaving other annotations on",
     .conflicts = "annotate_vt52"},
    {.id = "no_annotate_cycles", .long_name = "no-annotate-cycles", .heading = kAnnotations,
     .help = "Disable cycle cost annotations, leaving other annotations on", .conflicts = "annotate_cycles"},
    {.id = "no_cycle_pairing", .long_name = "no-cycle-pairing", .heading = kAnnotations,
     .help = "Disable MC68000 bus prefetch pairing in cycle annotations, reporting standalone instruction cycles",
     .conflicts = "cycle_pairing"},
    {.id = "no_annotate_offsets", .long_name = "no-annotate-offsets", .heading = kAnnotations,
     .help = "Disable per-line address fields, leaving other annotations on", .conflicts = "annotate_offsets"},
    {.id = "no_annotate_vdi", .long_name = "no-annotate-vdi", .heading = kAnnotations,
     .help = "Disable VDI parameter block annotations and pointer formatting, leaving other annotations on",
     .conflicts = "annotate_vdi"},
    {.id = "no_annotate_aes", .long_name = "no-annotate-aes", .heading = kAnnotations,
     .help = "Disable AES parameter block annotations and pointer formatting, leaving other annotations on",
     .conflicts = "annotate_aes"},
    {.id = "no_annotate_embedded_executables", .long_name = "no-annotate-embedded-executables",
     .heading = kAnnotations, .help = "Disable embedded executable annotations, leaving other annotations on",
     .conflicts = "annotate_embedded_executables"},
    {.id = "no_disasm_dsp", .long_name = "no-disasm-dsp", .shown_aliases = "no-embedded-dsp", .heading = kOutput,
     .help = "Disable embedded DSP section disassembly, leaving it as raw 68k data bytes (`dc.b`)",
     .conflicts = "disasm_dsp"},
    {.id = "no_annotate_stdlib", .long_name = "no-annotate-stdlib", .hidden_aliases = "no-annotate-libs",
     .heading = kAnnotations,
     .help = "Disable standard C library routine identification, leaving other annotations on",
     .conflicts = "annotate_stdlib"},
    {.id = "no_annotate_gfa", .long_name = "no-annotate-gfa", .heading = kAnnotations,
     .help = "Disable GFA-BASIC runtime routine identification", .conflicts = "annotate_gfa"},
    {.id = "no_annotate_basepage", .long_name = "no-annotate-basepage", .heading = kAnnotations,
     .help = "Disable startup basepage and Mshrink annotations, leaving other annotations on",
     .conflicts = "annotate_basepage"},
};

constexpr OptionDecl kLastDecls[] = {
    {.id = "archive_member", .long_name = "archive-member", .value_name = "NAME|INDEX", .kind = K::kSingle,
     .heading = kArchives,
     .help = "Archive member to inspect: 0-based index or exact name (required for scoped `--inspect` views on "
             "`.a` inputs; bare `--inspect` lists members)"},
    {.id = "bootsector", .long_name = "bootsector", .heading = kDiskImages,
     .help = "Extract and disassemble the floppy boot sector (track 0 / side 0 / sector 1) from a disk image "
             "(`.ST`, `.MSA`, `.STX`)",
     .conflicts = "normalise sym disk"},
    {.id = "disk", .long_name = "disk", .value_name = "RANGE", .kind = K::kSingle, .optional_value = true,
     .bare_value = "all", .heading = kDiskImages,
     .help = "Disassemble a floppy disk image (`.ST`, `.MSA`, `.STX`). A loadable floppy image is routed here by "
             "autodetect anyway; this flag is how you ask for a RANGE (track (`10`), track range (`10..12`), "
             "sector range (`0/0/1..0/1/9`), or `boot`) — and it *refuses* when the image will not load, where "
             "autodetect falls back to the raw bytes",
     .conflicts = "bootsector sym equates equate labels label comments comment regions region_code region_data"},
    {.id = "strings_min_len", .long_name = "strings-min-len", .value_name = "N", .kind = K::kSingle,
     .default_value = "4", .reader = number_value_parser, .heading = kStrings,
     .help = "Minimum string length for string extraction (default: 4)"},
    {.id = "strings_charset", .long_name = "strings-charset", .value_name = "SET", .kind = K::kSingle,
     .default_value = "ascii", .values = &kStringsCharsetList, .heading = kStrings,
     .help = "String character set: ascii (default), printable, atari"},
    {.id = "strings_min_score", .long_name = "strings-min-score", .value_name = "N", .kind = K::kSingle,
     .default_value = "40", .reader = min_score_value_parser, .heading = kStrings,
     .help = "Minimum string quality score (0-100, default: 40)"},
    {.id = "strings_include_code", .long_name = "strings-include-code", .heading = kStrings,
     .help = "Report runs found inside decoded instruction regions too",
     .long_help = "Report runs found inside decoded instruction regions too.\n\nOff by default: a decoded "
                  "instruction region is mostly opcode bytes that happen to be printable (`NOP`/`RTS` decode as "
                  "`Nq`/`Nu`), so its runs crowd out the real text. `--strings-min-score 0` reports them as well, "
                  "because it disables filtering altogether."},
    {.id = "version", .long_name = "version", .help = "Show version (honours --json)"},
    {.id = "version_short", .short_name = 'V',
     .help = "`-V` form of `--version` (hidden from help so the options list stays flat)", .hidden = true},
    {.id = "help", .long_name = "help", .kind = K::kHelp, .help_form = HelpForm::kLong,
     .help = "Show help (long form)"},
    {.id = "help_short", .short_name = 'h', .kind = K::kHelp, .help_form = HelpForm::kShort,
     .help = "`-h` short help (hidden from `--help` list — keeps the options column flat)", .hidden = true},
};
// clang-format on

}  // namespace

Command build_cli_command(Command command) {
  const std::span<const OptionDecl> families[] = {kInputFileDecls,  kTargetDecls,     kUserDefinitionDecls,
                                                  kListingDecls,    kDialectDecls,    kAnnotationDecls,
                                                  kLastDecls};
  ArgGroup group{std::string(kCliGroup), {}, true, false};
  for (auto family : families) {
    for (const auto& decl : family) {
      group.ids.push_back(decl.id);
      command.options.push_back(decl);
    }
  }
  command.groups.push_back(std::move(group));
  command.about = std::string(kAbout);
  command.version = std::string(kVersion);
  command.builtin_help = false;
  command.builtin_version = false;
  return command;
}

}  // namespace zuviz::cli
