/*
 * Turns 68k listings into bytes with external tools and reports how those bytes differ from the
 * expected ones. A gas listing is first respelled line by line into MRI syntax, then the
 * round-trip script rebuilds it and its output file is taken apart into sections and relocations.
 * A second route assembles MRI source, links it at two addresses and writes a GEMDOS program from
 * what moved. Files pass between the steps in a temporary folder that lives as long as the calling
 * function, so results have to be read into memory before it returns. Failures come back as text
 * in the error value.
 */
#include "reassembly.hpp"

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <tuple>

#include <fmt/format.h>

#include <vq/base/bytes.hpp>
#include <vq/testing/support.hpp>

namespace zuviz::roundtrip {
namespace {

namespace fs = std::filesystem;

// The cast to unsigned char matters: toupper is undefined for negative values, which a plain char
// above 0x7F can be.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The result points into the argument's storage, so a caller that goes on to change the string has
// to copy it first.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Where the comment of a line starts, quotes of both kinds respected.
std::size_t comment_start(std::string_view line) {
  // Holds the quote character that is open, or 0 outside a string. A doubled quote needs no case
  // of its own: it closes the string and reopens it at once, so the ';' in 'a'';b' is still seen
  // as quoted.
  char quote = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ';') {
      return i;
    }
  }
  // Without a comment, or with a quote left open, the whole line counts as code and the caller's
  // substr(cut) is empty.
  return line.size();
}

// "..." runs become '...' with apostrophes doubled; a doubled "" inside a
// double-quoted run stands for one quote character.
std::string single_quoted(std::string_view code) {
  // Worked example: dc.b "it's\n" becomes dc.b 'it''s',$5C,'n'. The backslash ends the first run,
  // stands alone as a number, and the n starts a new run.
  std::string out;
  for (std::size_t i = 0; i < code.size();) {
    const char c = code[i];
    if (c == '\'') {  // an MRI string already: copy it whole
      const std::size_t end = code.find('\'', i + 1);
      // A string with no closing quote is copied to the end of the line. Doubled apostrophes come
      // out unchanged too, since 'a''b' is copied as two strings that touch.
      const std::size_t stop = end == std::string_view::npos ? code.size() : end + 1;
      out.append(code.substr(i, stop - i));
      i = stop;
      continue;
    }
    if (c != '"') {
      out.push_back(c);
      ++i;
      continue;
    }
    // GNU as reads a backslash before the closing quote as an escaped quote,
    // so backslashes leave the quotes as $5C.
    std::vector<std::string> pieces;
    std::string run;
    // Empty runs are dropped, so a backslash at either end of the string, or two in a row, leaves
    // no stray '' among the pieces.
    const auto close_run = [&] {
      if (!run.empty()) pieces.push_back("'" + run + "'");
      run.clear();
    };
    ++i;
    while (i < code.size()) {
      if (code[i] == '"') {
        // The doubled quote has to be tested before the single one is taken as the end of the
        // string, and both characters are consumed together.
        if (i + 1 < code.size() && code[i + 1] == '"') {
          run.push_back('"');
          i += 2;
          continue;
        }
        ++i;
        break;
      }
      if (code[i] == '\\') {
        close_run();
        pieces.push_back("$5C");
      } else {
        if (code[i] == '\'') run.push_back('\'');
        run.push_back(code[i]);
      }
      ++i;
    }
    close_run();
    // The pieces become separate operands, which is why commas join them; text outside the quotes
    // was already copied as it stood.
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      if (k != 0) out.push_back(',');
      out += pieces[k];
    }
  }
  return out;
}

// A numeric immediate as the listings write it: decimal, "$" hex, either
// with a leading minus.
bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Expects text already in upper case. It reads letters and digits up to the first other character,
// so "OPT P=68020,F=1" gives "68020" and ".CPU 68030" gives "68030". With nothing after the marker
// there is no value, and the caller keeps the processor it had.
std::optional<std::string> cpu_of(std::string_view key) {
  std::size_t at = key.find("P=");
  if (at != std::string_view::npos) {
    at += 2;
  } else if (key.starts_with(".CPU")) {
    at = 4;
    while (at < key.size() && std::isspace(static_cast<unsigned char>(key[at]))) ++at;
  } else {
    return std::nullopt;
  }
  std::size_t end = at;
  while (end < key.size() && std::isalnum(static_cast<unsigned char>(key[end]))) ++end;
  // An empty name is refused here because the value ends up in the assembler's options.
  if (end == at) return std::nullopt;
  return std::string(key.substr(at, end - at));
}

// Owns a temporary folder and deletes it with its contents when the scope ends. The path stays
// empty when the folder could not be made, so users test that before writing anything. Copying is
// disabled because two owners would delete the same folder.
struct Folder {
  Folder() {
    // mkdtemp replaces the X characters in place, hence a writable string and not a constant one.
    std::string pattern = (fs::temp_directory_path() / "zu-viz-roundtrip-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~Folder() {
    // The error_code form of remove_all reports failure without throwing filesystem errors, which
    // suits a destructor.
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  fs::path path;
};

// A file that cannot be opened reads as an empty string, so callers that must tell the two apart
// use read_file instead.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs `command` with its standard error caught; the error carries it.
std::expected<void, std::string> run(const std::string& command, const fs::path& dir) {
  const fs::path err = dir / "stderr.txt";
  // Only standard error is redirected here, so a command can carry its own "> file" for standard
  // output, as the objdump calls do. Each run in the same folder overwrites the messages of the
  // one before.
  const std::string full = command + " 2>'" + err.string() + "'";
  if (std::system(full.c_str()) != 0) {
    // The first lines say enough; a listing that fails everywhere would
    // otherwise bury the test report.
    std::string messages = slurp(err);
    std::size_t cut = 0;
    for (int lines = 0; lines < 12 && cut != std::string::npos; ++lines) {
      cut = messages.find('\n', cut == 0 ? 0 : cut + 1);
    }
    if (cut != std::string::npos) messages = messages.substr(0, cut) + "\n...";
    return std::unexpected(fmt::format("`{}` failed:\n{}", command, messages));
  }
  return {};
}

// For cpu "68000" with fpu set the command starts "m68k-linux-gnu-as --mri -m68000 -m68881". The
// extra options go in unquoted, so they can hold several words.
std::string as_command(const fs::path& source, const fs::path& object, std::string_view cpu,
                       bool fpu, std::string_view extra = {}) {
  std::string cmd = fmt::format("m68k-linux-gnu-as --mri -m{}", cpu);
  if (fpu) cmd += " -m68881";
  if (!extra.empty()) cmd += fmt::format(" {}", extra);
  cmd += fmt::format(" -o '{}' '{}'", object.string(), source.string());
  return cmd;
}

// Writes `text` into `dir` and assembles it; the object's path.
std::expected<fs::path, std::string> assemble_in(const fs::path& dir, std::string_view text,
                                                 std::string_view cpu, bool fpu,
                                                 std::string_view extra = {}) {
  const fs::path src = dir / "source.s";
  const fs::path obj = dir / "source.o";
  // The stream is a temporary that closes at the end of this statement, so the text is on disk
  // before the assembler opens the file.
  std::ofstream(src, std::ios::binary) << text;
  if (auto r = run(as_command(src, obj, cpu, fpu, extra), dir); !r) {
    return std::unexpected(r.error());
  }
  return obj;
}

// Links `object` with the TEXT at `base`, the DATA directly after it and the
// BSS after that, and reads the three sections back.
std::expected<Sections, std::string> link_sections(const fs::path& dir, const fs::path& object,
                                                   std::uint32_t base, std::string_view tag) {
  // The tag keeps the files of two links in one folder apart. The names are relied on elsewhere:
  // build_gemdos_program reads the symbols from "linked0.elf".
  const fs::path script = dir / fmt::format("link{}.ld", tag);
  const fs::path elf = dir / fmt::format("linked{}.elf", tag);
  // fmt prints a doubled brace as a single one; only the base address is filled in. The ". :"
  // addresses make DATA and BSS follow on from TEXT, so all three move together when the base
  // changes.
  std::ofstream(script) << fmt::format(
      // The assembler's own .text/.data/.bss stay empty in MRI sources, but
      // their 4-byte alignment would still pad the sections: they are
      // discarded with the rest. Section names keep the listing's letter
      // case. A named data section (an object's .rodata) joins DATA where
      // the listing has it: one pattern keeps the input order.
      "SECTIONS {{\n"
      "  .text 0x{:X} : {{ *(TEXT) *(text) }}\n"
      "  .data . : {{ *(DATA data .rodata .rodata.*) }}\n"
      "  .bss . : {{ *(BSS) *(bss) }}\n"
      "  /DISCARD/ : {{ *(*) }}\n"
      "}}\n",
      base);
  if (auto r = run(fmt::format("m68k-linux-gnu-ld -T '{}' -o '{}' '{}'", script.string(),
                               elf.string(), object.string()),
                   dir);
      !r) {
    return std::unexpected(r.error());
  }
  Sections out;
  for (const auto& [name, target] :
       {std::pair{".text", &out.text}, std::pair{".data", &out.data}}) {
    // name + 1 skips the leading dot, which gives "text0.bin" for .text with tag "0".
    const fs::path bin = dir / fmt::format("{}{}.bin", name + 1, tag);
    // MRI sections carry no "alloc" flag, and a binary copy takes only
    // allocated sections.
    if (auto r = run(fmt::format("m68k-linux-gnu-objcopy --set-section-flags {}=alloc,load,contents "
                                 "-O binary -j {} '{}' '{}'",
                                 name, name, elf.string(), bin.string()),
                     dir);
        !r) {
      return std::unexpected(r.error());
    }
    if (auto bytes = vq::testing::read_file(bin)) *target = std::move(*bytes);
  }
  // The BSS holds no bytes in the binary; its size comes from the section
  // table.
  const fs::path table = dir / fmt::format("sections{}.txt", tag);
  if (auto r = run(fmt::format("m68k-linux-gnu-objdump -h '{}' > '{}'", elf.string(),
                               table.string()),
                   dir);
      !r) {
    return std::unexpected(r.error());
  }
  // Section rows start with index, name and size, the size in hexadecimal without a prefix.
  // Heading and flag rows do not have ".bss" as their second word and fall through; with no such
  // row the size stays 0.
  std::istringstream lines(slurp(table));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string index, name, size;
    if (fields >> index >> name >> size && name == ".bss") {
      out.bss_size = static_cast<std::uint32_t>(std::stoul(size, nullptr, 16));
    }
  }
  return out;
}

// Writes the high byte first, the order of the 68000 and of the GEMDOS header: 0x0001F400 goes out
// as 00 01 F4 00.
void put_be32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// "$" and one to eight hexadecimal digits.
std::optional<std::uint32_t> hex_value(std::string_view t) {
  // At most nine characters keeps the value within 32 bits. The lower bound rejects a lone "$",
  // for which all_of would be true over no digits and stoul would then throw.
  if (t.size() < 2 || t.size() > 9 || t.front() != '$' || !std::all_of(t.begin() + 1, t.end(), is_hex)) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(std::stoul(std::string(t.substr(1)), nullptr, 16));
}

// The address of an origin line ("ORG $..." or ".org $...").
std::optional<std::uint32_t> origin_of(std::string_view trimmed) {
  // The line has to be exactly two words: "ORG $FC0000" gives 0xFC0000, while further text after
  // the address, or an address in another notation, gives no origin.
  std::istringstream fields{std::string(trimmed)};
  std::string first, second, rest;
  fields >> first >> second;
  std::getline(fields, rest);
  const std::string key = upper(first);
  if ((key != "ORG" && key != ".ORG") || !trim(rest).empty()) return std::nullopt;
  return hex_value(second);
}

// The round-trip script of the repository: the one bridge between a listing
// and GNU as, the same one the README gives users.
fs::path roundtrip_script() { return vq::testing::source_dir() / "scripts/gnu-as-roundtrip"; }

// What one run of the script made: its output file and the lines it bridged.
struct ScriptRun {
  Bytes out;
  std::vector<std::string> bridged;
};

// Runs the script on `text` in `dir`; with `as_listing`, GNU as's own
// listing of the source is written there too.
std::expected<ScriptRun, std::string> run_script(const fs::path& dir, std::string_view text,
                                                 const fs::path& as_listing = {}, bool dri_symbols = false,
                                                 const fs::path& object = {}) {
  const fs::path listing = dir / "listing.s";
  const fs::path out = dir / "listing.out";
  const fs::path report = dir / "script.txt";
  std::ofstream(listing, std::ios::binary) << text;
  std::string command = fmt::format("'{}' '{}' '{}'", roundtrip_script().string(), listing.string(),
                                    out.string());
  if (!as_listing.empty()) command += fmt::format(" --as-listing '{}'", as_listing.string());
  if (dri_symbols) command += " --symbols";
  if (!object.empty()) command += fmt::format(" --object '{}'", object.string());
  // Does not go through run(), because standard error is wanted on success as well: that is where
  // the script names the lines it bridged.
  const int status = std::system(fmt::format("{} 2>'{}'", command, report.string()).c_str());
  ScriptRun run;
  std::string failure;
  std::istringstream lines(slurp(report));
  for (std::string line; std::getline(lines, line);) {
    // "gnu-as-roundtrip: bridged line N (KIND): ..." is kept as "KIND: N: ...".
    constexpr std::string_view kBridged = "gnu-as-roundtrip: bridged line ";
    const std::size_t open = line.find(" (");
    const std::size_t close = line.find("): ");
    if (line.starts_with(kBridged) && open != std::string::npos && close > open) {
      run.bridged.push_back(fmt::format("{}: {}: {}", line.substr(open + 2, close - open - 2),
                                        line.substr(kBridged.size(), open - kBridged.size()),
                                        line.substr(close + 3)));
    } else {
      failure += line + "\n";
    }
  }
  // The status is looked at only after the report has been split, so the error shows the script's
  // other messages without the bridged lines.
  if (status != 0) return std::unexpected(fmt::format("`{}` failed:\n{}", command, failure));
  auto bytes = vq::testing::read_file(out);
  if (!bytes) return std::unexpected(fmt::format("`{}` wrote no {}", command, out.string()));
  run.out = std::move(*bytes);
  return run;
}

}  // namespace

// The text before the first colon is the rule, and a line without a colon counts under its full
// text. The map sorts the rules, so the result does not depend on line order: two "quotes" entries
// around one "gas-directive" entry give "gas-directive: 1, quotes: 2".
std::string rule_counts(const std::vector<std::string>& explained) {
  std::map<std::string, std::size_t> counts;
  for (const auto& line : explained) ++counts[line.substr(0, line.find(':'))];
  std::string out;
  for (const auto& [rule, n] : counts) out += fmt::format("{}{}: {}", out.empty() ? "" : ", ", rule, n);
  return out.empty() ? "none" : out;
}

// Every input line yields exactly one output line, even when its code is emptied, so line numbers
// reported for the result fit the listing too. The head values (processor, FPU, origin) are
// gathered for both dialects; text is respelled only for gas.
AssemblySource prefilter_listing(std::string_view listing, ListingDialect dialect) {
  AssemblySource out;
  const bool gas = dialect == ListingDialect::Gas;
  std::size_t pos = 0;
  while (pos < listing.size()) {
    const std::size_t nl = listing.find('\n', pos);
    const std::string_view line =
        listing.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    // A last line without a line end is still handled and gains one, while a listing that ends in
    // a line end gets no extra empty line.
    pos = nl == std::string_view::npos ? listing.size() : nl + 1;

    const std::size_t cut = comment_start(line);
    std::string code(line.substr(0, cut));
    const std::string_view comment = line.substr(cut);
    // A copy, not a view: code is replaced further down, and the record of the original line is
    // made from this string.
    const std::string trimmed(trim(code));
    const std::string key = upper(trimmed);
    // Statements with a label field ("NAME .equ VALUE") are read by fields.
    std::istringstream fields(trimmed);
    std::string first, second, rest;
    fields >> first >> second;
    std::getline(fields, rest);
    const std::string first_key = upper(first);
    const std::string second_key = upper(second);
    const std::string indent = code.substr(0, code.find_first_not_of(" \t"));

    // This has to run before the respelling below, which writes out.cpu into the OPT line. The key
    // test keeps a "P=" in some other statement from being taken for a processor; if several lines
    // name one, the last wins.
    if (auto cpu = cpu_of(key); cpu && (key.starts_with("OPT") || key.starts_with(".CPU"))) out.cpu = *cpu;
    // Once set, the flag stays set for the rest of the listing.
    out.fpu = out.fpu || key.starts_with(".FPU") || (key.starts_with("OPT") && key.find("F=") != std::string::npos);
    if (const auto place = origin_of(trimmed)) out.origin = place;

    // Records the line as it was, under the rule's name, and then replaces the code. The comment
    // is held separately and is not touched.
    const auto respelled = [&](std::string_view rule, std::string text) {
      out.explained.push_back(fmt::format("{}: {}", rule, trimmed));
      code = std::move(text);
    };
    if (!gas || trimmed.empty()) {
      // The mri dialect goes to the script as it is.
    } else if (key.starts_with(".CPU")) {
      // With a leading tab, ".cpu 68030" becomes tab, "OPT", tab, "P=68030".
      respelled("gas-directive", fmt::format("{}OPT\tP={}", indent, out.cpu));
    } else if (first_key == ".FPU") {
      respelled("gas-directive", fmt::format("{}OPT\tF={}", indent, trim(trimmed.substr(first.size()))));
    } else if (first_key == ".ORG" && out.origin) {
      respelled("gas-directive", fmt::format("{}ORG     {}", indent, second));
    } else if (key == ".TEXT" || key == ".DATA" || key == ".BSS") {
      // The whole line has to be the directive. Dropping the dot from the upper-case key gives
      // "SECTION TEXT" for ".text".
      respelled("gas-directive", indent + "SECTION " + key.substr(1));
    } else if (first_key == ".SECTION") {
      // A named data section: the mri dialect names it alone.
      respelled("gas-directive", indent + "SECTION " + second.substr(0, second.find(',')));
    } else if (first_key == ".GLOBL") {
      respelled("gas-directive", indent + "XDEF " + std::string(trim(trimmed.substr(first.size()))));
    } else if (second_key == ".EQU") {
      // The label is put in the first column whatever indent the line had: "MAX .equ 16" becomes
      // "MAX EQU 16".
      respelled("gas-directive", first + " EQU " + std::string(trim(rest)));
    } else if (first_key == ".PRGFLAGS") {
      // The flags word, where the script reads it for the program header.
      const auto value = hex_value("$" + (second.starts_with("0x") ? second.substr(2) : second));
      // "0x7" is rewritten to "$7" for hex_value and comes out as "; prgflags: $00000007". A value
      // that cannot be read leaves the code empty but keeps the line.
      respelled("prgflags", value ? fmt::format("; prgflags: ${:08X}", *value) : std::string());
    } else if (code.find('"') != std::string::npos) {
      respelled("quotes", single_quoted(code));
    }
    // Code and comment were cut at the same point, so joining them restores the line exactly when
    // nothing was respelled. Quotes inside comments are never rewritten.
    out.text += code;
    out.text += comment;
    out.text += '\n';
  }
  return out;
}

std::expected<Sections, std::string> assemble_listing(const AssemblySource& source,
                                                      std::uint32_t text_base) {
  // The script places TEXT where the listing's origin line says, a program
  // at 0: a caller that expects another place has misread the listing.
  if (text_base != source.origin.value_or(0)) {
    return std::unexpected(fmt::format("the listing is placed at ${:X}, not at ${:X}",
                                       source.origin.value_or(0), text_base));
  }
  Folder dir;
  if (dir.path.empty()) return std::unexpected("no temporary folder");
  auto run = run_script(dir.path, source.text, {}, source.dri_symbols);
  if (!run) return std::unexpected(run.error());
  Sections out;
  // An image has no header to parse, so the script's output is the TEXT as a whole and DATA and
  // BSS stay empty.
  if (source.origin) {
    out.text = run->out;
  } else if (auto sections = gemdos_sections(run->out)) {
    out = std::move(*sections);
  } else {
    return std::unexpected("the script wrote no GEMDOS program");
  }
  // Both fields are set after the branches because the program branch replaces the whole of out.
  // The raw file is moved last, once its sections have been copied from it.
  out.bridged = std::move(run->bridged);
  out.file = std::move(run->out);
  return out;
}

namespace {

// An assembled object linked at 0, and the relocations found by linking it
// a second time, higher up.
struct Linked {
  Sections at_zero;
  Relocations relocations;
};

// Expects the object to hold the sections link_sections collects. The first link uses tag "0" and
// its ELF file stays in the folder for later use.
std::expected<Linked, std::string> link_twice(const fs::path& dir, const fs::path& object) {
  auto at_zero = link_sections(dir, object, 0, "0");
  if (!at_zero) return std::unexpected(at_zero.error());
  constexpr std::uint32_t kShift = 0x10000;
  auto shifted = link_sections(dir, object, kShift, "1");
  if (!shifted) return std::unexpected(shifted.error());

  // Joining DATA to TEXT makes an index into the image the same thing as a relocation offset,
  // which is counted from the start of TEXT.
  Bytes image = at_zero->text;
  image.insert(image.end(), at_zero->data.begin(), at_zero->data.end());
  Bytes moved = shifted->text;
  moved.insert(moved.end(), shifted->data.begin(), shifted->data.end());
  // The scan below reads both images at the same offsets but is bounded by one of them, so equal
  // sizes are a precondition.
  if (moved.size() != image.size()) return std::unexpected("the two links differ in size");

  // A long that grows by the shift between the two links is a relocated one.
  Relocations relocs;
  // Goes byte by byte, as a long may start anywhere. Take 00 00 01 24 at offset 6, which becomes
  // 00 01 01 24: the windows at offsets 4 and 5 differ by 1 and 0x100, and only the one at 6
  // differs by 0x10000. References relative to the program counter are equal in both links, since
  // all sections move together.
  for (std::size_t i = 0; i + 4 <= image.size();) {
    if (*vq::read_be32(moved, i) - *vq::read_be32(image, i) == kShift) {
      // The step table written later gives the byte 1 a special meaning. Even offsets keep the
      // steps even, so a real step can never be 1.
      if (i % 2 != 0) return std::unexpected(fmt::format("relocated long at odd offset {}", i));
      relocs.push_back(static_cast<std::uint32_t>(i));
      i += 4;
    } else {
      ++i;
    }
  }
  return Linked{std::move(*at_zero), std::move(relocs)};
}

}  // namespace

// Asks the script to keep its object and reads it before the folder goes. No symbol table is
// requested, whatever source.dri_symbols says, because the program file itself is not used.
std::expected<Bytes, std::string> gnu_as_object(const AssemblySource& source) {
  Folder dir;
  if (dir.path.empty()) return std::unexpected("no temporary folder");
  const fs::path object = dir.path / "source.o";
  if (auto run = run_script(dir.path, source.text, {}, false, object); !run) return std::unexpected(run.error());
  auto bytes = vq::testing::read_file(object);
  if (!bytes) return std::unexpected("the script wrote no object");
  return std::move(*bytes);
}

// Uses the same script run as the other functions, with the listing path added. The text is read
// in full before the folder is removed.
std::expected<std::string, std::string> assembler_listing(const AssemblySource& source) {
  Folder dir;
  if (dir.path.empty()) return std::unexpected("no temporary folder");
  const fs::path listing = dir.path / "source.lst";
  if (auto run = run_script(dir.path, source.text, listing); !run) return std::unexpected(run.error());
  return slurp(listing);
}

namespace {

// The DRI records of the labels of a program linked at 0, as `objdump -t`
// lists them: "VALUE FLAGS SECTION SIZE NAME", the sections' own symbols
// named as their section.
std::expected<Bytes, std::string> dri_symbol_table(const fs::path& dir, const fs::path& elf) {
  // Needs the ELF file linked at 0, because the addresses are stored as offsets from the start of
  // TEXT. Each label becomes a 14-byte record: eight of name, two of kind, four of value.
  const fs::path listing = dir / "symbols.txt";
  if (auto r = run(fmt::format("m68k-linux-gnu-objdump -t '{}' > '{}'", elf.string(),
                               listing.string()),
                   dir);
      !r) {
    return std::unexpected(r.error());
  }
  Bytes out;
  std::istringstream lines(slurp(listing));
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream words(line);
    for (std::string word; words >> word;) fields.push_back(word);
    // Heading lines fail one of these tests. Four is the smallest count with a section in it, when
    // the flags column is blank.
    if (fields.size() < 4 || !std::all_of(fields[0].begin(), fields[0].end(), is_hex)) continue;
    std::string name = fields.back();
    // Counted from the end because the flags can split into a varying number of words: in
    // "00000010 l .text 00000000 loop" the section is third from last.
    const std::string& where = fields[fields.size() - 3];
    if (name == where) continue;
    std::uint16_t section = 0;
    if (where == ".text") {
      section = 0x0200;
    } else if (where == ".data") {
      section = 0x0400;
    } else if (where == ".bss") {
      section = 0x0100;
    } else {
      // Symbols outside the three sections, such as absolute constants, get no record.
      continue;
    }
    const std::string& value = fields[0];
    // The name field is fixed at eight bytes. A longer name is an error and not cut short, which
    // could make two labels look alike; a shorter one is filled with zeros.
    if (name.size() > 8) return std::unexpected(fmt::format("symbol name too long: {}", name));
    name.resize(8, '\0');
    out.insert(out.end(), name.begin(), name.end());
    // A TEXT label gets 0x8200. "loop" at 0x10 is then stored as 6C 6F 6F 70 00 00 00 00 82 00 00
    // 00 00 10.
    const std::uint16_t kind = 0x8000 | section;  // defined, in its section
    out.push_back(static_cast<std::uint8_t>(kind >> 8));
    out.push_back(static_cast<std::uint8_t>(kind));
    put_be32(out, static_cast<std::uint32_t>(std::stoul(value, nullptr, 16)));
  }
  return out;
}

}  // namespace

// Assembles, links twice, then writes header, TEXT, DATA, symbols and relocation table in that
// order. The readers below find each part by adding up the sizes in the header, so the order and
// the sizes have to agree.
std::expected<Bytes, std::string> build_gemdos_program(std::string_view mri_source,
                                                       std::string_view cpu, SymbolTable symbols,
                                                       bool fpu) {
  Folder dir;
  if (dir.path.empty()) return std::unexpected("no temporary folder");
  const auto obj = assemble_in(dir.path, mri_source, cpu, fpu);
  if (!obj) return std::unexpected(obj.error());
  auto linked = link_twice(dir.path, *obj);
  if (!linked) return std::unexpected(linked.error());
  const Sections& at_zero = linked->at_zero;
  const Relocations& relocs = linked->relocations;
  Bytes table;
  if (symbols == SymbolTable::Dri) {
    // The file name comes from link_twice's first link, the one at address 0, so this can only run
    // after it.
    auto records = dri_symbol_table(dir.path, dir.path / "linked0.elf");
    if (!records) return std::unexpected(records.error());
    table = std::move(*records);
  }

  // The header is 28 bytes: a two-byte magic number, six longs and one word. gemdos_sections and
  // gemdos_relocations read the same fields at offsets 2, 6, 10, 14 and 26.
  Bytes file = {0x60, 0x1A};
  put_be32(file, static_cast<std::uint32_t>(at_zero.text.size()));
  put_be32(file, static_cast<std::uint32_t>(at_zero.data.size()));
  put_be32(file, at_zero.bss_size);
  put_be32(file, static_cast<std::uint32_t>(table.size()));
  put_be32(file, 0);  // reserved
  put_be32(file, 0);  // program flags
  file.push_back(0);  // relocations present
  file.push_back(0);
  file.insert(file.end(), at_zero.text.begin(), at_zero.text.end());
  file.insert(file.end(), at_zero.data.begin(), at_zero.data.end());
  file.insert(file.end(), table.begin(), table.end());
  // A first offset of zero means that there is nothing to relocate, and no step bytes or end byte
  // follow it.
  if (relocs.empty()) {
    put_be32(file, 0);
    return file;
  }
  put_be32(file, relocs.front());
  // Worked example: offsets 0x10, 0x18 and 0x218 give the long 00000010 and the bytes 08 01 01 04
  // 00. The last step is 512, written as two bytes of 1 worth 254 each plus 4. A step of exactly
  // 254 still fits in one byte, hence the strict comparison.
  for (std::size_t k = 1; k < relocs.size(); ++k) {
    std::uint32_t step = relocs[k] - relocs[k - 1];
    while (step > 254) {
      file.push_back(1);
      step -= 254;
    }
    file.push_back(static_cast<std::uint8_t>(step));
  }
  // Zero ends the table. It cannot be mistaken for a step, because two relocations never share an
  // offset.
  file.push_back(0);
  return file;
}

std::optional<Sections> gemdos_sections(const Bytes& file) {
  // The length test comes first, since the header reads below are dereferenced without a check of
  // their own.
  if (file.size() < 28 || vq::read_be16(file, 0) != 0x601A) return std::nullopt;
  // 64-bit sums keep large sizes from wrapping: 0xFFFFFFF0 + 0x20 would be 0x10 in 32 bits and
  // pass the bounds test.
  const std::uint64_t text = *vq::read_be32(file, 2);
  const std::uint64_t data = *vq::read_be32(file, 6);
  if (28 + text + data > file.size()) return std::nullopt;
  Sections out;
  out.text.assign(file.begin() + 28, file.begin() + static_cast<std::ptrdiff_t>(28 + text));
  out.data.assign(file.begin() + static_cast<std::ptrdiff_t>(28 + text),
                  file.begin() + static_cast<std::ptrdiff_t>(28 + text + data));
  // Only a size is taken, as BSS occupies no bytes in the file. That is also why it is left out of
  // the bounds test.
  out.bss_size = *vq::read_be32(file, 10);
  return out;
}

// Reads the table that build_gemdos_program writes, with each offset checked against the image.
// The result is strictly ascending, since every step added is above zero, and compare_relocations
// depends on that.
std::expected<Relocations, std::string> gemdos_relocations(const Bytes& file) {
  if (file.size() < 28 || vq::read_be16(file, 0) != 0x601A) {
    return std::unexpected("not a GEMDOS program");
  }
  const std::uint64_t image = std::uint64_t{*vq::read_be32(file, 2)} + *vq::read_be32(file, 6);
  // The table starts after the symbols, whose size is at offset 14.
  const std::uint64_t table = 28 + image + *vq::read_be32(file, 14);
  if (table > file.size()) return std::unexpected("segments run past the end of the file");
  // A nonzero word here says the program has no relocation table, so nothing after the symbols is
  // read.
  if (*vq::read_be16(file, 26) != 0) return Relocations{};
  // The table position may equal the file size, so this read can find no long; that is an error,
  // unlike a stored zero.
  const auto first = vq::read_be32(file, static_cast<std::size_t>(table));
  if (!first) return std::unexpected("relocation table missing");
  Relocations out;
  if (*first == 0) return out;
  std::uint64_t at = *first;
  // Reading 08 01 01 04 00 from 0x10 gives 0x18, then 254 + 254 + 4 more for 0x218, then the end.
  // Each pass moves k forward and stops at the end of the file, so a damaged table cannot loop for
  // ever.
  for (std::size_t k = static_cast<std::size_t>(table) + 4;; ++k) {
    // All four bytes of the long have to lie inside TEXT and DATA. The test applies to the offsets
    // reached by a full step, not to the positions passed through in jumps of 254.
    if (at + 4 > image) {
      return std::unexpected(fmt::format("relocation at offset {} outside TEXT and DATA", at));
    }
    out.push_back(static_cast<std::uint32_t>(at));
    std::uint8_t step = 0;
    // The bound is tested before the byte is read, and step keeps the byte that ended the loop for
    // the tests below.
    while (k < file.size() && (step = file[k]) == 1) {
      at += 254;
      ++k;
    }
    if (k >= file.size()) return std::unexpected("relocation table not ended");
    if (step == 0) return out;
    at += step;
  }
}

// An image has no header or table to read, so it is refused before any tool is started. The symbol
// option is not passed on, as symbols have no part in the table.
std::expected<Relocations, std::string> rebuilt_relocations(const AssemblySource& source) {
  if (source.origin) return std::unexpected("a listing with an origin line is an image, not a program");
  Folder dir;
  if (dir.path.empty()) return std::unexpected("no temporary folder");
  auto run = run_script(dir.path, source.text);
  if (!run) return std::unexpected(run.error());
  return gemdos_relocations(run->out);
}

// set_difference needs both lists in ascending order. For {2, 8, 14} against {2, 14, 20} it finds
// 8 lost and 20 added, which leaves 2 of 3 kept.
RelocationCheck compare_relocations(const Relocations& original, const Relocations& rebuilt) {
  RelocationCheck out;
  out.original = original.size();
  std::set_difference(original.begin(), original.end(), rebuilt.begin(), rebuilt.end(),
                      std::back_inserter(out.lost));
  std::set_difference(rebuilt.begin(), rebuilt.end(), original.begin(), original.end(),
                      std::back_inserter(out.added));
  out.kept = original.size() - out.lost.size();
  return out;
}

// The original file is parsed first, so a malformed one is reported without running the script.
std::expected<RelocationCheck, std::string> compare_program_relocations(
    const Bytes& original_file, const AssemblySource& listing) {
  auto original = gemdos_relocations(original_file);
  if (!original) return std::unexpected(original.error());
  auto rebuilt = rebuilt_relocations(listing);
  if (!rebuilt) return std::unexpected(rebuilt.error());
  return compare_relocations(*original, *rebuilt);
}

// Works on bytes alone and starts no tools, which makes it the cheaper form when assemble_listing
// has already returned the file.
std::expected<RelocationCheck, std::string> compare_program_relocations(const Bytes& original_file,
                                                                        const Bytes& rebuilt_file) {
  auto original = gemdos_relocations(original_file);
  if (!original) return std::unexpected(original.error());
  auto rebuilt = gemdos_relocations(rebuilt_file);
  if (!rebuilt) return std::unexpected(rebuilt.error());
  return compare_relocations(*original, *rebuilt);
}

// Depends on describe_difference returning the literal "exact" for equal bytes; changing that word
// there would make every section show up here.
std::string describe_sections_difference(const Sections& expected, const Sections& rebuilt) {
  std::string out;
  // The tuples hold pointers so that the byte vectors are not copied into the list.
  for (const auto& [what, want, got] : {std::tuple{"TEXT", &expected.text, &rebuilt.text},
                                        std::tuple{"DATA", &expected.data, &rebuilt.data}}) {
    if (const auto d = describe_difference(what, *want, *got); d != "exact") out += d + "\n";
  }
  if (rebuilt.bss_size != expected.bss_size) {
    out += fmt::format("BSS: {} bytes expected, {} assembled\n", expected.bss_size, rebuilt.bss_size);
  }
  return out;
}

// With 3 of 4 kept and 0x1A lost the line reads "relocations: 3 of 4 kept; lost: $1A; added:".
// Each list stops after eight offsets, and " ..." marks that there are more.
std::string describe_relocation_check(const RelocationCheck& check) {
  if (check.exact()) return {};
  const auto offsets = [](const Relocations& r) {
    std::string out;
    for (std::size_t k = 0; k < r.size() && k < 8; ++k) out += fmt::format(" ${:X}", r[k]);
    return r.size() > 8 ? out + " ..." : out;
  };
  return fmt::format("relocations: {} of {} kept; lost:{}; added:{}\n", check.kept, check.original,
                     offsets(check.lost), offsets(check.added));
}

std::string describe_difference(std::string_view what, const Bytes& expected,
                                const Bytes& actual) {
  const std::size_t common = std::min(expected.size(), actual.size());
  std::size_t i = 0;
  while (i < common && expected[i] == actual[i]) ++i;
  // When one side is merely a shorter copy of the other, i stops at the end of the shorter one.
  // The sizes then tell them apart, and that end is reported as the first difference.
  if (i == common && expected.size() == actual.size()) return "exact";
  const auto window = [&](const Bytes& b) {
    std::string out;
    // Shows up to six bytes before the difference and nine after it. The test avoids unsigned wrap
    // near the start, and a side that ends before i shows no bracketed byte.
    const std::size_t from = i >= 6 ? i - 6 : 0;
    for (std::size_t k = from; k < std::min(b.size(), i + 10); ++k) {
      out += k == i ? fmt::format("[{:02X}]", b[k]) : fmt::format(" {:02X}", b[k]);
    }
    return out;
  };
  return fmt::format("{}: {} bytes expected, {} assembled; first difference at offset ${:X}\n"
                     "  expected: {}\n  assembled:{}",
                     what, expected.size(), actual.size(), i, window(expected), window(actual));
}

}  // namespace zuviz::roundtrip
