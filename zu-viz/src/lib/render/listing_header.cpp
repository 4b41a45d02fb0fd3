/*
 * Builds the text that opens a listing: title lines, input name, sizes, run-time identification,
 * embedded DSP summary, assembler options, program flags and a DSP word macro. The entry point
 * makes one writer and hands it to the block writers in a fixed order, so the order of the calls
 * is the order of the lines. What appears depends on the input kind and on the traits of the
 * chosen dialect, and a block with nothing to say writes nothing, except that the DSP summary
 * still leaves a blank line. The remaining public functions turn a single finding or number into
 * text and hold no state.
 */
#include "render/listing_header.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "render/dialects.hpp"
#include "render/prgflags.hpp"
#include "vq/base/text.hpp"

namespace zuviz {
namespace {

// The names the header's run-time line gives the C families 0-8; 9 and 10
// read as their library names.
constexpr std::array<std::string_view, 9> kFamilyNames = {
    "Pure C",    "VBCC",    "Mintlib / GCC",   "Sozobon C",       "Lattice C",
    "AHCC",      "Alcyon C", "Megamax/Laser C", "Mark Williams C",
};

// Indexed by family code, so the order is significant. Entries 9 and 10 also serve `family_name`,
// whose own table stops at 8.
constexpr std::array<std::string_view, 11> kLibraryNames = {
    "Pure C stdlib",   "VBCC vc.lib", "Mintlib",   "Sozobon dlibs",   "Lattice C",
    "AHCC",            "Alcyon C (TOS)", "Megamax C", "Mark Williams C", "GFA-BASIC runtime",
    "C standard library",
};

// The position is the bit number in a finding's `library_code`: bit 0 is 3.50 and bit 4 is 3.6TTB.
constexpr std::array<std::string_view, 5> kGfaLibraryVersions = {"3.50", "3.50F", "3.60",
                                                                 "3.6DE", "3.6TTB"};

// A code of 11 or more is outside both tables and gives an empty name.
std::string_view family_name(std::uint8_t family) {
  return family < kFamilyNames.size() ? kFamilyNames[family] : runtime_library_name(family);
}

// One whole header line, so that a tracking writer records one entry for it.
void line(ListingWriter& w, std::string text) {
  text += '\n';
  push_listing_str(w, text);
}

void write_title(ListingWriter& w, const HeaderInputs& in) {
  for (std::string& text : dialect_title_lines(in.dialect, in.indent, true)) line(w, std::move(text));
}

// Gathers up to three competing identifications and lets `select_identity_note` pick one, so at
// most one run-time line is written. The GFA candidate carries a strength derived from its
// evidence grade, while the library vote passes its own confidence on.
void write_runtime_line(ListingWriter& w, const HeaderInputs& in) {
  std::vector<IdentityNote> candidates;
  if (in.stos_image) candidates.push_back(*in.stos_image);
  if (in.gfa_program) candidates.push_back(gfa_runtime_candidate(*in.gfa_program));
  if (in.library_vote) {
    candidates.push_back({"C library startup code or signature votes",
                          in.library_vote->confidence, in.library_vote->family});
  }
  const IdentityNote* chosen = select_identity_note(candidates);
  if (!chosen) return;
  if (chosen->kind < kFamilyStosCompiler) {
    line(w, fmt::format("; runtime: {}", family_name(chosen->kind)));
  } else if (chosen->kind == kFamilyStosCompiler) {
    // The detector is optional and is called only once the STOS compiler family has been chosen.
    // Any identity other than "compiled" leaves the header without a run-time line.
    if (!in.detect_stos_compiled) return;
    StosCompiledIdentity id = in.detect_stos_compiled();
    if (id.identity != "compiled") return;
    // The version is read from the file: it must not break the comment line.
    const std::string suffix =
        id.version ? stos_version_suffix(comment_safe(*id.version)) : std::string();
    // Without a version the suffix is empty and the line ends at "compiler".
    line(w, fmt::format("; runtime: STOS BASIC compiler{}", suffix));
  } else if (chosen->kind == kFamilyGfaBasic && in.gfa_program) {
    // The line is built from the finding itself, not from the chosen note, which is why the branch
    // also requires `gfa_program` to be present.
    const GfaRuntimeFinding& gfa = *in.gfa_program;
    line(w, fmt::format("; gfa: GFA-BASIC runtime, {}, library {} ({} signature matches)",
                        gfa_abi_text(gfa), gfa_library_text(gfa),
                        format_thousands(gfa.signature_matches)));
  }
}

void write_input_block(ListingWriter& w, const HeaderInputs& in) {
  // A lambda, so the text is formatted just for the kinds that print all three sizes.
  const auto sizes = [&] {
    return fmt::format("; text: {} bytes  data: {} bytes  bss: {} bytes",
                       format_thousands(in.text_size), format_thousands(in.data_size),
                       format_thousands(in.bss_size));
  };
  switch (in.kind) {
    case InputKind::Tos:
      line(w, sizes());
      if (in.symtab_note) {
        line(w, fmt::format("; symtab: {} ({} bytes not parsed)",
                            comment_safe(in.symtab_note->kind),
                            format_thousands(in.symtab_note->bytes)));
      }
      write_runtime_line(w, in);
      break;
    case InputKind::Elf:
    case InputKind::Dri:
    case InputKind::Aout:
    case InputKind::Gst:
    case InputKind::Archive:
      line(w, "; ELF object");
      break;
    case InputKind::Cpx:
      line(w, sizes() + " (CPX module)");
      break;
    case InputKind::Raw:
      line(w, fmt::format("; raw binary  org: ${:08X}  size: {} bytes", in.origin,
                          format_thousands(in.text_size)));
      break;
    case InputKind::Disk:
      line(w, "; disk image (no text section)");
      break;
  }
}

void write_options_block(ListingWriter& w, const HeaderInputs& in) {
  if (!dialect_traits(in.dialect).header_options) return;
  const auto opt = [&](std::string_view upper, std::string_view lower) {
    line(w, fmt::format("{}{}    {}", in.indent, in.lower ? "opt" : "OPT",
                        in.lower ? lower : upper));
  };
  opt("O-", "o-");
  opt("NOPEEP", "nopeep");
  // Widened before the addition so that two large 32-bit sizes cannot wrap. Text of 1000 and data
  // of 30 bytes give 1030, which leaves 2 modulo 4: the BSS that follows would start on a word
  // boundary but not a longword one. With an empty BSS the option is not written.
  const std::uint64_t loaded = std::uint64_t{in.text_size} + in.data_size;
  if (in.kind == InputKind::Tos && loaded % 4 == 2 && in.bss_size != 0) {
    opt("BSSWORD", "bssword");
  }
}

// Flags of zero produce no line at all. The dialect decides the spelling, and the forms that
// append a description drop it, with its punctuation, when `describe_prgflags` returns an empty
// string.
void write_prgflags(ListingWriter& w, const HeaderInputs& in) {
  if ((in.kind != InputKind::Tos && in.kind != InputKind::Cpx) || in.prgflags == 0) return;
  const std::string x = fmt::format("{:08X}", in.prgflags);
  const std::string d = describe_prgflags(in.prgflags);
  switch (dialect_traits(in.dialect).prgflags) {
    case PrgflagsForm::DotPrgflags:
      line(w, d.empty() ? fmt::format("{}.prgflags ${}", in.indent, x)
                        : fmt::format("{}.prgflags ${} ; {}", in.indent, x, d));
      break;
    case PrgflagsForm::CommentHead: {
      const PrgflagsEquates eq = emit_prgflags_equates(in.prgflags);
      // The equates go out before the COMMENT HEAD line because its expression refers to the names
      // they define. Each name is also passed to `note_used_name` along with `equated_names`.
      push_listing_str(w, eq.equates);
      for (const auto& name : eq.names) note_used_name(in.equated_names, name);
      line(w, fmt::format("{}COMMENT HEAD={}", in.indent, eq.expression));
      break;
    }
    case PrgflagsForm::DotPrgflagsHex:
      line(w, fmt::format("{}.prgflags 0x{}", in.indent, x));
      break;
    case PrgflagsForm::Keyword:
      line(w, fmt::format("{}PRGFLAGS ${}", in.indent, x));
      break;
    case PrgflagsForm::Comment:
      line(w, d.empty() ? fmt::format("{}; prgflags: ${}", in.indent, x)
                        : fmt::format("{}; prgflags: ${} ({})", in.indent, x, d));
      break;
  }
}

void write_dsp_macro(ListingWriter& w, const HeaderInputs& in) {
  if (!in.disasm_dsp || !dialect_traits(in.dialect).dsp_word_macro) return;
  const bool p56 = std::any_of(in.dsp_findings.begin(), in.dsp_findings.end(),
                               [](const EmbeddedDspFinding& f) { return f.format == "p56"; });
  if (!p56) return;
  const std::string_view name = in.dsp_word_macro.value_or("dc24");
  const std::string_view sep = in.indent.starts_with('\t') ? "\t" : "    ";
  // The DSP summary already ends in a blank line, so when neither options nor flags were written
  // after it, no second one is added.
  if (in.spacing && !w.text.ends_with("\n\n")) push_listing_str(w, "\n");
  line(w, "; 24-bit DSP word macro for P56 microkernel initialization");
  line(w, fmt::format("{}    macro", name));
  // Splits the argument into three bytes, high byte first: $123456 becomes $12,$34,$56. The
  // parentheses around \1 keep an argument such as A+B whole when it is shifted.
  line(w, fmt::format("{}dc.b{}((\\1)>>16)&$FF,((\\1)>>8)&$FF,(\\1)&$FF", in.indent, sep));
  line(w, fmt::format("{}endm", in.indent));
  if (in.spacing) push_listing_str(w, "\n");
}

}  // namespace

std::string_view runtime_library_name(std::uint8_t family) {
  return family < kLibraryNames.size() ? kLibraryNames[family] : std::string_view();
}

IdentityNote gfa_runtime_candidate(const GfaRuntimeFinding& finding) {
  IdentityNote c;
  c.kind = kFamilyGfaBasic;
  const std::uint8_t grade = finding.evidence_grade;
  if (grade <= kGfaGradeSignatures) {
    c.text = gfa_runtime_finding(static_cast<GfaEvidence>(grade));
  } else {
    // A grade the recogniser does not make: described, never chosen.
    c.text = fmt::format("GFA-BASIC runtime (grade {})", grade);
  }
  // Signature matches alone need at least three to count: two give strength 0, three give 1, the
  // same as dispatch evidence.
  switch (grade) {
    case kGfaGradeMagic: c.strength = 3; break;
    case kGfaGradeKnownRoutine: c.strength = 2; break;
    case kGfaGradeDispatches: c.strength = 1; break;
    case kGfaGradeSignatures: c.strength = finding.signature_matches >= 3 ? 1 : 0; break;
    default: c.strength = 0; break;
  }
  return c;
}

// For variant 1, the v3 wording needs both a determined library code and three or more signature
// matches. Any other variant is reported as v2 whatever the rest of the finding says.
std::string_view gfa_abi_text(const GfaRuntimeFinding& finding) {
  if (finding.variant != 1) return "v2 dispatch ABI";
  if (finding.library_code == kGfaLibraryUnknown || finding.library_code == kGfaLibraryAny) {
    return "no v2 dispatch base";
  }
  return finding.signature_matches >= 3 ? "v3 frame ABI" : "no v2 dispatch base";
}

// The two special codes must be tested before the bits are read, or they would be listed as
// versions. Otherwise each set bit adds a name: code 5 has bits 0 and 2 and gives "3.50/3.60".
// Bits above 4 are ignored, so a code with none of the low five set gives an empty string.
std::string gfa_library_text(const GfaRuntimeFinding& finding) {
  if (finding.library_code == kGfaLibraryAny) return "any";
  if (finding.library_code == kGfaLibraryUnknown) return "unknown";
  std::string out;
  for (std::size_t bit = 0; bit < kGfaLibraryVersions.size(); ++bit) {
    if ((finding.library_code >> bit) & 1u) {
      if (!out.empty()) out += '/';
      out += kGfaLibraryVersions[bit];
    }
  }
  return out;
}

// Both results end the block above with a blank line. Each finding falls into exactly one of three
// counts, so a non-empty span always yields at least one item. One program and two candidates read
// "1 program, 2 program candidates", and the size adds up all findings, whatever their class.
std::string summarize_embedded_dsp(std::span<const EmbeddedDspFinding> findings) {
  if (findings.empty()) return "\n";
  std::uint64_t programs = 0;
  std::uint64_t candidates = 0;
  std::uint64_t unclassified = 0;
  std::uint64_t size = 0;
  for (const EmbeddedDspFinding& f : findings) {
    if (!f.candidate_note) {
      ++programs;
    } else if (f.kind == kDspKindUnclassified) {
      ++unclassified;
    } else {
      ++candidates;
    }
    size += f.byte_size;
  }
  std::vector<std::string> items;
  const auto item = [&](std::uint64_t count, std::string_view noun) {
    if (count != 0) {
      items.push_back(fmt::format("{} {}{}", format_thousands(count), noun, count == 1 ? "" : "s"));
    }
  };
  item(programs, "program");
  item(candidates, "program candidate");
  item(unclassified, "unclassified payload");
  return fmt::format("; dsp: {}  size: {} bytes\n\n", fmt::join(items, ", "),
                     format_thousands(size));
}

ListingWriter write_listing_header(const HeaderInputs& in) {
  ListingWriter w;
  // Set before the first line is pushed, so that tracking covers the header from its start.
  w.track_addresses = in.track_addresses;
  write_title(w, in);
  if (in.display_name) line(w, fmt::format("; input: {}", vq::escape_terminal_controls(vq::utf8_lossy(*in.display_name))));
  write_input_block(w, in);
  push_listing_str(w, summarize_embedded_dsp(in.dsp_findings));
  write_options_block(w, in);
  write_prgflags(w, in);
  write_dsp_macro(w, in);
  return w;
}

std::string format_thousands(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever the digits still to come are a multiple of three. 1234567 gets one
    // before the 2 (six left) and one before the 5 (three left), giving 1,234,567. The test on `i`
    // stops 123456 from starting with a comma.
    if (i != 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

// The leading space belongs to the suffix, so the caller can append it directly and an absent
// version leaves no trailing space.
std::string stos_version_suffix(std::string version) {
  std::string out = " V";
  out += std::move(version);
  return out;
}

}  // namespace zuviz
