#include "hatari_run.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "vq/testing/tools.hpp"

namespace vq::pack::hatari_testing {
namespace {

namespace fs = std::filesystem;
using ::vq::testing::shell_quote;

fs::path hatari_rom() { return ::vq::testing::corpus_dir() / "emutos" / "etos192uk.img"; }

std::string hatari_read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), {});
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
  // Read-only, as the test programs expect their input to be.
  ::chmod((drive / "TEXT").c_str(), 0444);
  // VQ_HATARI_DUMP=<folder> keeps a copy of each program for a run by hand.
  if (const char* dump = std::getenv("VQ_HATARI_DUMP"); dump != nullptr && *dump != '\0') {
    std::string file = run.name;
    std::replace_if(file.begin(), file.end(), [](char c) { return c == ' ' || c == '/'; }, '_');
    ::vq::testing::write_file(fs::path(dump) / file, run.program);
  }

  // Empty regular files for the input ports: with /dev/null or no device
  // the ports are switched off, or the run crawls.
  const std::string command =
      "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME=" + shell_quote(home.string()) +
      " timeout 120 hatari --confirm-quit false --sound off --fast-forward on --tos " +
      shell_quote(hatari_rom().string()) + " --machine st --memsize 1024 -d " + shell_quote(drive.string()) +
      " --auto " + shell_quote("C:\\PROG.PRG") + " --midi-in " + shell_quote(empty.string()) + " --midi-out " +
      shell_quote((scratch / "midi.txt").string()) + " --printer " + shell_quote((scratch / "prn.txt").string()) +
      " --rs232-in " + shell_quote(empty.string()) + " --rs232-out " + shell_quote((scratch / "aux.txt").string()) +
      " --run-vbls 600 >" + shell_quote((scratch / "hatari.log").string()) + " 2>&1";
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
  return outcome;
}

}  // namespace

std::string hatari_outcome_text(const HatariOutcome& o) {
  std::string s = "midi: " + ::testing::PrintToString(o.midi) + "\nprinter: " + ::testing::PrintToString(o.printer) +
                  "\nserial: " + ::testing::PrintToString(o.serial) + "\nfiles:";
  for (const auto& [name, contents] : o.files) s += " " + name + "=" + ::testing::PrintToString(contents);
  return s;
}

std::string hatari_missing() {
  if (::vq::testing::find_tool("hatari").empty()) return "hatari is not installed";
  if (::vq::testing::find_tool("timeout").empty()) return "timeout is not installed";
  if (!fs::is_regular_file(hatari_rom())) return "the EmuTOS ROM " + hatari_rom().string() + " is missing";
  return {};
}

std::vector<HatariOutcome> hatari_run_all(const std::vector<HatariRun>& runs) {
  std::vector<HatariOutcome> outcomes(runs.size());
  {
    std::vector<std::jthread> workers;
    workers.reserve(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
      workers.emplace_back([&runs, &outcomes, i] { outcomes[i] = hatari_run_one(runs[i]); });
    }
  }
  return outcomes;
}

}  // namespace vq::pack::hatari_testing
