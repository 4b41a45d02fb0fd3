#include "tests/hatari_run.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <fmt/format.h>

#include "tests/packers/codec_test_support.hpp"
#include "vq/pack/prg.hpp"
#include "vq/testing/hatari.hpp"
#include "vq/testing/tools.hpp"

namespace vq::pack::hatari_testing {
namespace {

namespace fs = std::filesystem;
using ::vq::testing::hatari_rom;
using ::vq::testing::shell_quote;

std::string hatari_read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A run's outcome is a function of what the emulator is given: its version,
// the ROM, the command and the debugger's files (scratch paths aside), the
// folder's TEXT and the program. The sanitizer
// tests record each outcome under VQ_HATARI_RECORD=<folder>; the optimised
// build's tests, given VQ_HATARI_REPLAY=<the same folder>, take the recorded
// outcome of a run whose inputs are byte for byte the same and run the
// emulator for any other. So the second build's packers are still held to
// every loader: a packed program that differs in one byte runs again.
constexpr std::string_view kScratchMark = "@SCRATCH@";


// The emulator's version line and the ROM's size and hash, read once per
// process.
const std::string& hatari_identity() {
  static const std::string identity = [] {
    std::string s = "hatari-run 1\n";
    if (FILE* pipe = ::popen("SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy hatari --version 2>&1", "r")) {
      char buf[256];
      std::size_t n = 0;
      while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) s.append(buf, n);
      ::pclose(pipe);
    }
    const std::string rom = hatari_read_text(hatari_rom());
    s += fmt::format("\nrom: {} bytes, {:016x}\n", rom.size(), ::vq::pack::testing::fnv1a64(rom));
    return s;
  }();
  return identity;
}

std::string hatari_memo_key(const std::string& command_and_inputs, const std::string& scratch,
                            const HatariRun& run) {
  std::string cmd = command_and_inputs;
  for (std::size_t at = cmd.find(scratch); !scratch.empty() && at != std::string::npos;
       at = cmd.find(scratch, at + kScratchMark.size())) {
    cmd.replace(at, scratch.size(), kScratchMark);
  }
  std::string key = hatari_identity();
  key += cmd;
  key += "\nprogram:";
  key.append(run.program.begin(), run.program.end());
  return key;
}

fs::path hatari_memo_file(const char* folder, const std::string& key) {
  return fs::path(folder) / fmt::format("{:016x}-{}.run", ::vq::pack::testing::fnv1a64(key), key.size());
}

// Length-prefixed fields: the key, then MIDI, printer, serial, the number
// of files and each file's name and contents.
void memo_put(std::string& out, std::string_view field) {
  out += std::to_string(field.size());
  out += ':';
  out += field;
}

bool memo_get(std::string_view& in, std::string& field) {
  const std::size_t colon = in.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 20) return false;
  std::size_t n = 0;
  for (const char c : in.substr(0, colon)) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  in.remove_prefix(colon + 1);
  if (n > in.size()) return false;
  field.assign(in.substr(0, n));
  in.remove_prefix(n);
  return true;
}

std::optional<HatariOutcome> hatari_replayed(const std::string& key) {
  const char* folder = std::getenv("VQ_HATARI_REPLAY");
  if (folder == nullptr || *folder == '\0') return std::nullopt;
  const std::string text = hatari_read_text(hatari_memo_file(folder, key));
  std::string_view in = text;
  std::string stored_key, count;
  HatariOutcome o;
  if (!memo_get(in, stored_key) || stored_key != key || !memo_get(in, o.midi) || !memo_get(in, o.printer) ||
      !memo_get(in, o.serial) || !memo_get(in, count) || count.empty() || count.size() > 6) {
    return std::nullopt;
  }
  const unsigned long files = std::strtoul(count.c_str(), nullptr, 10);
  for (unsigned long i = 0; i < files; ++i) {
    std::string name, contents;
    if (!memo_get(in, name) || !memo_get(in, contents)) return std::nullopt;
    o.files[name] = contents;
  }
  if (!in.empty()) return std::nullopt;
  return o;
}

void hatari_record(const std::string& key, const HatariOutcome& o) {
  const char* folder = std::getenv("VQ_HATARI_RECORD");
  if (folder == nullptr || *folder == '\0') return;
  std::error_code ec;
  fs::create_directories(folder, ec);
  std::string out;
  memo_put(out, key);
  memo_put(out, o.midi);
  memo_put(out, o.printer);
  memo_put(out, o.serial);
  memo_put(out, std::to_string(o.files.size()));
  for (const auto& [name, contents] : o.files) {
    memo_put(out, name);
    memo_put(out, contents);
  }
  // Shards record at once: each writes a file of its own and renames it in.
  const fs::path file = hatari_memo_file(folder, key);
  static std::atomic<unsigned> serial{0};
  const fs::path part = file.string() + fmt::format(".{}.{}", ::getpid(), serial++);
  if (::vq::testing::write_file(part, std::vector<std::uint8_t>(out.begin(), out.end()))) fs::rename(part, file, ec);
  if (ec) fs::remove(part, ec);
}

HatariOutcome hatari_run_one(const HatariRun& run) {
  HatariOutcome outcome;
  ::vq::testing::ScratchFolder scratch;
  if (!scratch.ok()) {
    outcome.midi = "(no scratch folder)";
    return outcome;
  }
  const fs::path drive = scratch / "c";
  const fs::path home = scratch / "home";
  const fs::path empty = scratch / "empty";
  std::error_code ec;
  fs::create_directories(drive, ec);
  fs::create_directories(home, ec);
  const std::vector<std::uint8_t> text(kHatariText.begin(), kHatariText.end());
  ::vq::testing::write_file(drive / "PROG.PRG", run.program);
  ::vq::testing::write_file(drive / "TEXT", text);
  ::vq::testing::write_file(empty, {});
  ::vq::testing::write_hatari_serial_config(home);
  // Read-only, as the test programs expect their input to be.
  ::chmod((drive / "TEXT").c_str(), 0444);
  // VQ_HATARI_DUMP=<folder> keeps a copy of each program for a run by hand.
  if (const char* dump = std::getenv("VQ_HATARI_DUMP"); dump != nullptr && *dump != '\0') {
    std::string file = run.name;
    std::replace_if(file.begin(), file.end(), [](char c) { return c == ' ' || c == '/'; }, '_');
    ::vq::testing::write_file(fs::path(dump) / file, run.program);
  }

  // The machine stops 10 frames after the program first ends (Pterm0,
  // Pterm) or waits for a key (Cconin, Crawcin, Cnecin), which no run ever
  // gets: nothing it does after that reaches an output, and the frames left
  // to `vbls` were most of a run's time. The 10 frames are a margin for the
  // ports (300 bytes sent to the serial port just before Pterm0 all arrive
  // with none at all). A program that does neither runs out its frames, as
  // does every run from a folder whose path the debugger could not read (a
  // space in it).
  ::vq::testing::HatariCommand emulator{.home = home,
                                        .drive = drive,
                                        .midi_in = empty,
                                        .midi_out = scratch / "midi.txt",
                                        .printer = scratch / "prn.txt",
                                        .rs232_out = scratch / "aux.txt",
                                        .run_vbls = run.vbls,
                                        .log = scratch / "hatari.log"};
  // What the emulator reads besides the program: the folder's TEXT and the
  // debugger's files.
  std::string inputs = "text:" + std::string(kHatariText) + "\nconfig:" + std::string(::vq::testing::kHatariSerialConfig);
  const auto stop = ::vq::testing::write_hatari_stop_files(scratch.path(), {"0x00", "0x4C", "0x01", "0x07", "0x08"});
  if (stop) {
    emulator.parse = stop->ended;
    inputs += "\nended:" + stop->ended_text + "\nsettle:" + stop->settle_text + "\nstop:" + stop->stop_text;
  }
  // An empty regular file for the MIDI input keeps the port on. The serial
  // port's input is left unset by the configuration file in HOME, which
  // keeps the port on without the polling of an input file.
  const std::string command = ::vq::testing::hatari_command(emulator);
  const std::string key = hatari_memo_key(command + "\n" + inputs, scratch.path().string(), run);
  if (std::optional<HatariOutcome> replayed = hatari_replayed(key)) return *std::move(replayed);
  // The exit status tells nothing about the program; its output does.
  static_cast<void>(std::system(command.c_str()));

  outcome.midi = hatari_read_text(scratch / "midi.txt");
  outcome.printer = hatari_read_text(scratch / "prn.txt");
  outcome.serial = hatari_read_text(scratch / "aux.txt");
  for (const auto& entry : fs::directory_iterator(drive, ec)) {
    const std::string name = entry.path().filename().string();
    if (name == "PROG.PRG" || name == "TEXT") continue;
    outcome.files[name] = hatari_read_text(entry.path());
  }
  hatari_record(key, outcome);
  return outcome;
}

}  // namespace

std::string hatari_outcome_text(const HatariOutcome& o) {
  std::string s = "midi: " + ::testing::PrintToString(o.midi) + "\nprinter: " + ::testing::PrintToString(o.printer) +
                  "\nserial: " + ::testing::PrintToString(o.serial) + "\nfiles:";
  for (const auto& [name, contents] : o.files) s += " " + name + "=" + ::testing::PrintToString(contents);
  return s;
}

void expect_group_outcomes(const std::vector<HatariRun>& runs, const std::vector<HatariOutcome>& outcomes) {
  ASSERT_EQ(outcomes.size(), runs.size());
  ASSERT_FALSE(runs.empty());
  const HatariOutcome minimal_expected = hatari_minimal_outcome();
  const HatariOutcome check_expected = hatari_check_outcome();
  const HatariOutcome nothing;
  const HatariOutcome& gemdos_expected = outcomes[0];
  EXPECT_FALSE(gemdos_expected.midi.empty()) << hatari_outcome_text(gemdos_expected);
  EXPECT_FALSE(gemdos_expected.files.empty()) << hatari_outcome_text(gemdos_expected);
  for (std::size_t i = 1; i < runs.size(); ++i) {
    const std::string& name = runs[i].name;
    const HatariOutcome& expected = name.starts_with("MINIMAL")  ? minimal_expected
                                    : name.starts_with("check")  ? check_expected
                                    : name.starts_with("GEMDOS") ? gemdos_expected
                                                                 : nothing;
    EXPECT_EQ(outcomes[i], expected) << name << "\ngot:\n"
                                     << hatari_outcome_text(outcomes[i]) << "\nexpected:\n"
                                     << hatari_outcome_text(expected);
  }
}

std::string hatari_missing() {
  if (::vq::testing::find_tool("hatari").empty()) return "hatari is not installed";
  if (::vq::testing::find_tool("timeout").empty()) return "timeout is not installed";
  if (!fs::is_regular_file(hatari_rom())) return "the EmuTOS ROM " + hatari_rom().string() + " is missing";
  return {};
}

std::vector<HatariOutcome> hatari_run_all(const std::vector<HatariRun>& runs) {
  std::vector<HatariOutcome> outcomes(runs.size());
  std::size_t jobs = runs.size();
  if (const char* limit = std::getenv("VQ_HATARI_JOBS"); limit != nullptr) {
    const unsigned long n = std::strtoul(limit, nullptr, 10);
    if (n > 0 && n < jobs) jobs = n;
  }
  std::atomic<std::size_t> next{0};
  {
    std::vector<std::jthread> workers;
    workers.reserve(jobs);
    for (std::size_t w = 0; w < jobs; ++w) {
      workers.emplace_back([&runs, &outcomes, &next] {
        for (std::size_t i = next++; i < runs.size(); i = next++) outcomes[i] = hatari_run_one(runs[i]);
      });
    }
  }
  return outcomes;
}

// A small program that says "success" on MIDI when it starts as TOS starts
// a program (its basepage at 4(sp), 256 bytes below its TEXT) and its
// 256-byte BSS is all zero (and, with a relocation, when its DATA pointer
// was relocated), and "failure" otherwise. Its symbol table lies where the
// BSS starts once it is unpacked, so a BSS that is not cleared is seen.
constexpr std::string_view kHatariCheckSource = R"(
start:
	movea.l	4(%sp),%a0
	lea	start-256(%pc),%a1
	cmpa.l	%a1,%a0
	bne.s	fail
	lea	bss(%pc),%a0
	move.w	#255,%d0
1:	tst.b	(%a0)+
	bne.s	fail
	dbf	%d0,1b
.ifdef RELOC
	move.l	pointer(%pc),%d0
	lea	start(%pc),%a0
	cmp.l	%a0,%d0
	bne.s	fail
.endif
)" VQ_HATARI_VERDICT R"(
.ifdef RELOC
pointer:
	.long	0
.endif
.ifdef ODD
	.byte	0x55
.endif
bss:
)";

// The check program: without relocations (stream 00 00 00 00, an even
// symbol table), or with its DATA pointer relocated from a stream that
// starts at an odd file offset (a 3-byte symbol table); or, `odd_bss`, with
// a DATA of one byte behind an even TEXT, so that its BSS starts at an odd
// address.
namespace {

std::vector<std::uint8_t> hatari_assemble_check(const ::vq::testing::ScratchFolder& scratch, bool relocated,
                                                bool odd_bss) {
  using ::vq::testing::shell_quote;
  const std::string name = odd_bss ? "check_odd" : relocated ? "check_reloc" : "check_plain";
  const auto src = scratch / (name + ".s");
  const auto obj = scratch / (name + ".o");
  const auto bin = scratch / (name + ".bin");
  ::vq::testing::write_file(src, ByteVec(kHatariCheckSource.begin(), kHatariCheckSource.end()));
  const std::string defsym = std::string(relocated ? " --defsym RELOC=1" : "") + (odd_bss ? " --defsym ODD=1" : "");
  EXPECT_TRUE(::vq::testing::run_shell("m68k-linux-gnu-as -m68000" + defsym + " -o " + shell_quote(obj.string()) +
                                       " " + shell_quote(src.string())));
  EXPECT_TRUE(::vq::testing::run_shell("m68k-linux-gnu-objcopy -O binary -j .text " + shell_quote(obj.string()) +
                                       " " + shell_quote(bin.string())));
  const ByteVec code = ::vq::testing::read_file(bin).value_or(ByteVec{});
  EXPECT_GE(code.size(), 8u);
  const std::uint32_t data = relocated ? 4 : odd_bss ? 1 : 0;
  const std::uint32_t text = static_cast<std::uint32_t>(code.size()) - data;
  const std::string symbols = relocated ? "VQV" : "VQVQ";
  ByteVec out(28, 0);
  out[0] = 0x60;
  out[1] = 0x1A;
  testing::put_be32(out, 2, text);
  testing::put_be32(out, 6, data);
  testing::put_be32(out, 10, 256);
  testing::put_be32(out, 14, static_cast<std::uint32_t>(symbols.size()));
  out.insert(out.end(), code.begin(), code.end());
  out.insert(out.end(), symbols.begin(), symbols.end());
  ByteVec stream(4, 0);
  if (relocated) {
    testing::put_be32(stream, 0, text);
    stream.push_back(0);
  }
  out.insert(out.end(), stream.begin(), stream.end());
  EXPECT_TRUE(check_prg_relocations(out));
  return out;
}

}  // namespace

std::vector<std::uint8_t> hatari_check_program(const ::vq::testing::ScratchFolder& scratch, bool relocated) {
  return hatari_assemble_check(scratch, relocated, false);
}

std::vector<std::uint8_t> hatari_odd_bss_program(const ::vq::testing::ScratchFolder& scratch) {
  const ByteVec out = hatari_assemble_check(scratch, false, true);
  EXPECT_EQ((testing::be32_at(out, 2) + testing::be32_at(out, 6)) % 2, 1u) << "TEXT + DATA must be odd";
  return out;
}

namespace {

// Checked in the order TOS fills these in; every check branches to `fail`.
constexpr std::string_view kHandOverSource = R"(
start:
.ifdef PLANT
	movea.w	#1,%a0
.endif
	move.l	%a0,%d7
	movea.l	4(%sp),%a0
	lea	start-256(%pc),%a1
	cmpa.l	%a1,%a0
	jne	fail
	tst.l	%d7
	jne	fail
	lea	start(%pc),%a1
	cmpa.l	8(%a0),%a1
	jne	fail
	cmpi.l	#data-start,12(%a0)
	jne	fail
	lea	data(%pc),%a1
	cmpa.l	16(%a0),%a1
	jne	fail
	cmpi.l	#bss-data,20(%a0)
	jne	fail
	lea	bss(%pc),%a1
	cmpa.l	24(%a0),%a1
	jne	fail
	cmpi.l	#BSS,28(%a0)
	jne	fail
	move.l	#BSS-1,%d0
1:	tst.b	(%a1)+
	jne	fail
	subq.l	#1,%d0
	jcc	1b
	move.l	pointer(%pc),%d0
	lea	start(%pc),%a1
	cmp.l	%a1,%d0
	jne	fail
)" VQ_HATARI_VERDICT R"(
	.fill	TEXT_PAD,1,0x4E
data:
	.fill	DATA_PAD,1,0x55
pointer:
	.long	start
	.rept	64
	.ascii	"The loader ran this program. ", "Packers refuse what would grow. "
	.endr
	.fill	DATA_TAIL,1,0xAA
bss:
)";

}  // namespace

std::vector<std::uint8_t> hatari_handover_program(const ::vq::testing::ScratchFolder& scratch, HandOverLayout layout,
                                                  bool planted_a0) {
  using ::vq::testing::shell_quote;
  struct Shape {
    const char* name;
    unsigned text_pad, data_pad, data_tail;
    std::uint32_t bss;
    std::string_view symbols;
  };
  const Shape shape = layout == HandOverLayout::even            ? Shape{"even", 0, 0, 0, 256, "VQVQ"}
                      : layout == HandOverLayout::odd_text_data ? Shape{"odd_text_data", 1, 1, 1, 255, "VQV"}
                                                                : Shape{"odd_bss", 0, 0, 2, 4139, "VQVQ"};
  const std::string name = std::string("handover_") + shape.name + (planted_a0 ? "_planted" : "");
  const auto src = scratch / (name + ".s");
  const auto obj = scratch / (name + ".o");
  const auto bin = scratch / (name + ".bin");
  ::vq::testing::write_file(src, ByteVec(kHandOverSource.begin(), kHandOverSource.end()));
  const std::string defsym = fmt::format(" --defsym TEXT_PAD={} --defsym DATA_PAD={} --defsym DATA_TAIL={} --defsym BSS={}{}",
                                         shape.text_pad, shape.data_pad, shape.data_tail, shape.bss,
                                         planted_a0 ? " --defsym PLANT=1" : "");
  EXPECT_TRUE(::vq::testing::run_shell("m68k-linux-gnu-as -m68000" + defsym + " -o " + shell_quote(obj.string()) +
                                       " " + shell_quote(src.string())));
  EXPECT_TRUE(::vq::testing::run_shell("m68k-linux-gnu-objcopy -O binary -j .text " + shell_quote(obj.string()) +
                                       " " + shell_quote(bin.string())));
  const ByteVec code = ::vq::testing::read_file(bin).value_or(ByteVec{});
  const std::uint32_t data = 4 + 64 * 61 + shape.data_pad + shape.data_tail;
  EXPECT_GE(code.size(), data + 64);
  if (code.size() < data + 64) return {};
  const std::uint32_t text = static_cast<std::uint32_t>(code.size()) - data;
  const std::uint32_t pointer = text + shape.data_pad;
  ByteVec out(28, 0);
  out[0] = 0x60;
  out[1] = 0x1A;
  testing::put_be32(out, 2, text);
  testing::put_be32(out, 6, data);
  testing::put_be32(out, 10, shape.bss);
  testing::put_be32(out, 14, static_cast<std::uint32_t>(shape.symbols.size()));
  out.insert(out.end(), code.begin(), code.end());
  out.insert(out.end(), shape.symbols.begin(), shape.symbols.end());
  ByteVec stream(4, 0);
  testing::put_be32(stream, 0, pointer);
  stream.push_back(0);
  out.insert(out.end(), stream.begin(), stream.end());
  EXPECT_TRUE(check_prg_relocations(out));
  return out;
}

std::vector<std::uint8_t> hatari_with_odd_data(std::span<const std::uint8_t> program) {
  ByteVec out(program.begin(), program.end());
  if (out.size() < 28) return out;
  const std::uint64_t text = testing::be32_at(out, 2);
  const std::uint64_t data = testing::be32_at(out, 6);
  if (28 + text + data > out.size() || data == 0xFFFFFFFFu) return out;
  out.insert(out.begin() + static_cast<std::ptrdiff_t>(28 + text + data), std::uint8_t{0x5A});
  testing::put_be32(out, 6, static_cast<std::uint32_t>(data + 1));
  return out;
}

std::optional<std::vector<std::uint8_t>> assemble_loader_source(const ::vq::testing::ScratchFolder& scratch,
                                                                const std::filesystem::path& source) {
  using ::vq::testing::shell_quote;
  const std::string stem = source.stem().string();
  const auto obj = scratch / (stem + ".o");
  const auto bin = scratch / (stem + ".bin");
  if (!::vq::testing::run_shell("m68k-linux-gnu-as -m68000 -I " + shell_quote(source.parent_path().string()) + " -o " +
                                shell_quote(obj.string()) + " " + shell_quote(source.string())) ||
      !::vq::testing::run_shell("m68k-linux-gnu-objcopy -O binary -j .text " + shell_quote(obj.string()) + " " +
                                shell_quote(bin.string()))) {
    return std::nullopt;
  }
  return ::vq::testing::read_file(bin);
}

std::size_t loader_source_count(const std::filesystem::path& folder) {
  std::size_t sources = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".s") ++sources;
  }
  return sources;
}

}  // namespace vq::pack::hatari_testing
