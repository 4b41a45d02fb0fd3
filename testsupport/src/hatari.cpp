#include "vq/testing/hatari.hpp"

#include <fstream>
#include <string>

#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

namespace vq::testing {
namespace {

namespace fs = std::filesystem;

// " <name> <path>", or nothing for a path not given.
std::string path_option(std::string_view name, const fs::path& value) {
  std::string option;
  if (value.empty()) return option;
  // Appended piece by piece: GCC 12 at -O3 takes `" " + std::string` for an
  // overlapping copy and warns.
  option.append(" ").append(name).append(" ").append(shell_quote(value.string()));
  return option;
}

bool write_text(const fs::path& file, std::string_view text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

}  // namespace

fs::path hatari_rom() { return corpus_dir() / "emutos" / "etos192uk.img"; }

bool write_hatari_serial_config(const fs::path& home) {
  std::error_code ec;
  const fs::path folder = home / ".config" / "hatari";
  fs::create_directories(folder, ec);
  if (ec) return false;
  return write_text(folder / "hatari.cfg", kHatariSerialConfig);
}

// For the MIDI input, an empty regular file: with /dev/null or no device
// the port is switched off. --fast-boot skips the ROM's memory test: the
// program starts some 150 frames sooner.
std::string hatari_command(const HatariCommand& run) {
  return "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME=" + shell_quote(run.home.string()) +
         " timeout 120 hatari --confirm-quit false --sound off --fast-forward on --fast-boot on --tos " +
         shell_quote(hatari_rom().string()) + " --machine st --memsize 1024 -d " + shell_quote(run.drive.string()) +
         " --auto " + shell_quote("C:\\PROG.PRG") + path_option("--midi-in", run.midi_in) +
         path_option("--midi-out", run.midi_out) + path_option("--printer", run.printer) +
         path_option("--rs232-out", run.rs232_out) + path_option("--parse", run.parse) + " --run-vbls " +
         std::to_string(run.run_vbls) + " >" + shell_quote(run.log.string()) + " 2>&1";
}

// A debugger file cannot resume the machine, so each breakpoint only traces
// and hands over to the next file. A path with a blank or a quote in it is
// one the debugger cannot read back from these files.
std::expected<HatariStopFiles, std::string> write_hatari_stop_files(const fs::path& folder,
                                                                    std::initializer_list<std::string_view> opcodes) {
  if (folder.string().find_first_of(" \t\"") != std::string::npos) {
    return std::unexpected(std::string("the debugger files need a folder without blanks or quotes"));
  }
  const fs::path settle = folder / "settle.ini";
  const fs::path stop = folder / "stop.ini";
  HatariStopFiles files{.ended = folder / "ended.ini"};
  for (const std::string_view opcode : opcodes) {
    files.ended_text +=
        "b GemdosOpcode = " + std::string(opcode) + " :trace :once :quiet :file " + settle.string() + "\n";
  }
  files.settle_text = "b VBL = \"VBL+10\" :trace :once :quiet :file " + stop.string() + "\n";
  files.stop_text = "quit\n";
  if (!write_text(files.ended, files.ended_text) || !write_text(settle, files.settle_text) ||
      !write_text(stop, files.stop_text)) {
    return std::unexpected(std::string("cannot write the debugger files"));
  }
  return files;
}

}  // namespace vq::testing
