// Runs the whole tool inside the test process: a scripted terminal, a mock
// environment, the host file system and a temporary folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <vq/fs/environment.hpp>
#include <vq/fs/error.hpp>
#include <vq/fs/real_fs.hpp>
#include <vq/fs/traits.hpp>

#include "main/dis_context.hpp"
#include "main/run_cli.hpp"
#include "main/terminal.hpp"

namespace zuviz::cli::testing {

// Owns one fresh directory for as long as the object lives: the constructor makes it, the
// destructor deletes it with all its contents. A path handed out by write() is therefore good only
// while the folder exists.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zu-viz-run-XXXXXX").string();
    // mkdtemp overwrites the six X's in the buffer it is given, so on success `pattern` itself
    // holds the new directory's name. On failure path_ stays empty, and the destructor reads that
    // as nothing to delete.
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    // The overload with an error code reports a failed delete there instead of throwing. An
    // exception leaving a destructor would end the whole test process.
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  // Two copies would hold the same path, and the first one destroyed would delete the directory
  // under the other. Declaring the copy operations also keeps the compiler from adding moves.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Returns the full path as a string, ready to be passed as a command line argument. An earlier
  // file of the same name is replaced.
  std::string write(const std::string& name, const std::string& bytes) const {
    const auto p = path_ / name;
    // Binary mode keeps newline bytes as given. The stream is a temporary that closes at the end
    // of this statement, so the bytes have been handed to the host before the path is returned.
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }

 private:
  std::filesystem::path path_;
};

// One run's surroundings, with the parts a test looks at afterwards kept as members.
struct RunHarness {
  explicit RunHarness(ScriptedTerminalSetup setup = {}, bool no_color = false)
      : terminal(std::make_shared<ScriptedTerminal>(setup)),
        env(std::make_shared<vq::fs::MockEnvironment>(vq::fs::MockEnvironment::empty())) {
    if (no_color) env->set_var("NO_COLOR", "");
    // The context shares the terminal and environment with the members instead of having its own,
    // so what the run prints is what out() and err() read back. The real file system lets the run
    // open paths that `folder` wrote.
    context = DisContext{vq::fs::new_shared_real_fs(), terminal, env};
  }

  // Takes the arguments without the program name and puts it in front, where a command line has
  // it: run({"--json"}) passes {"zu-viz", "--json"}. The result is the run's exit status.
  int run(std::vector<std::string> args) {
    args.insert(args.begin(), "zu-viz");
    return run_cli(args, context);
  }

  std::string out() const { return terminal->captured_stdout(); }
  std::string err() const { return terminal->captured_stderr(); }

  std::shared_ptr<ScriptedTerminal> terminal;
  std::shared_ptr<vq::fs::MockEnvironment> env;
  DisContext context;
  TempFolder folder;
};

// A file system that holds a few files in a map and can do nothing else:
// whatever the run reads must come through it, never from the host. With
// `reads_run_out_of_memory`, every read fails as an allocation would.
using Files = std::map<std::string, std::string>;

class MapFs final : public vq::fs::FileSystem {
 public:
  explicit MapFs(Files files, bool reads_run_out_of_memory = false)
      : files_(std::move(files)), out_of_memory_(reads_run_out_of_memory) {}

  void fmt(std::string& sink) const override { sink += "MapFs"; }
  bool is_host() const override { return false; }
  // The memory failure is tested first, so it is thrown even for a name the map lacks. It leaves
  // as an exception, as a real allocation failure would, and not as an IoResult error. Names must
  // match a key exactly, since paths are not normalised: "./a" does not find "a".
  vq::fs::IoResult<std::vector<std::uint8_t>> read(const std::filesystem::path& p) const override {
    if (out_of_memory_) throw std::bad_alloc();
    const auto it = files_.find(p.string());
    if (it == files_.end()) return std::unexpected(vq::fs::IoError::from_kind(vq::fs::IoErrorKind::NotFound));
    return std::vector<std::uint8_t>(it->second.begin(), it->second.end());
  }
  // Refused even for a file in the map, which leaves read() as the one way to its contents.
  vq::fs::IoResult<std::string> read_to_string(const std::filesystem::path&) const override { return no(); }
  vq::fs::IoResult<void> write(const std::filesystem::path&, std::span<const std::uint8_t>) const override { return no(); }
  vq::fs::IoResult<std::uint64_t> copy(const std::filesystem::path&, const std::filesystem::path&) const override { return no(); }
  vq::fs::IoResult<void> rename(const std::filesystem::path&, const std::filesystem::path&) const override { return no(); }
  vq::fs::IoResult<void> remove_file(const std::filesystem::path&) const override { return no(); }
  vq::fs::IoResult<void> remove_dir(const std::filesystem::path&) const override { return no(); }
  vq::fs::IoResult<void> remove_dir_all(const std::filesystem::path&) const override { return no(); }
  vq::fs::IoResult<void> create_dir(const std::filesystem::path&) const override { return no(); }
  vq::fs::IoResult<void> create_dir_all(const std::filesystem::path&) const override { return no(); }
  // Answers from the map alone, so a file still exists when reads are set to run out of memory.
  bool exists(const std::filesystem::path& p) const override { return files_.contains(p.string()); }
  vq::fs::IoResult<vq::fs::Metadata> metadata(const std::filesystem::path&) const override { return no(); }
  vq::fs::IoResult<vq::fs::Metadata> symlink_metadata(const std::filesystem::path&) const override { return no(); }
  vq::fs::IoResult<void> set_permissions(const std::filesystem::path&, const vq::fs::Permissions&) const override { return no(); }
  vq::fs::IoResult<std::vector<vq::fs::DirEntry>> read_dir(const std::filesystem::path&) const override { return no(); }
  vq::fs::IoResult<std::filesystem::path> canonicalize(const std::filesystem::path&) const override { return no(); }
  vq::fs::IoResult<vq::fs::DosAttributes> dos_attributes(const std::filesystem::path&) const override { return no(); }
  vq::fs::IoResult<void> set_dos_attributes(const std::filesystem::path&, const vq::fs::DosAttributes&) const override {
    return no();
  }
  vq::fs::IoResult<void> symlink_file(const std::filesystem::path&, const std::filesystem::path&) const override { return no(); }
  vq::fs::IoResult<void> symlink_dir(const std::filesystem::path&, const std::filesystem::path&) const override { return no(); }
  vq::fs::IoResult<std::filesystem::path> read_link(const std::filesystem::path&) const override { return no(); }
  vq::fs::IoResult<void> hard_link(const std::filesystem::path&, const std::filesystem::path&) const override { return no(); }
  vq::fs::IoResult<vq::fs::FileHandlePtr> open(const std::filesystem::path&, const vq::fs::OpenOptions&) const override {
    return no();
  }
  vq::fs::IoResult<vq::fs::FileHandlePtr> create(const std::filesystem::path&) const override { return no(); }
  vq::fs::IoResult<vq::fs::FileHandlePtr> open_read(const std::filesystem::path&) const override { return no(); }
  // The return type has no room for an error, so this gives a fixed path; creating anything
  // temporary is still refused below.
  std::filesystem::path temp_dir() const override { return "/tmp"; }
  vq::fs::IoResult<vq::fs::TempFileGuard> create_temp_file(const vq::fs::TempOptions&) const override { return no(); }
  vq::fs::IoResult<vq::fs::TempDirGuard> create_temp_dir(const vq::fs::TempOptions&) const override { return no(); }

 private:
  // Returns the bare std::unexpected, which converts to an IoResult of any value type, so one
  // helper serves all the refusals above.
  static std::unexpected<vq::fs::IoError> no() { return std::unexpected(vq::fs::IoError::from_kind(vq::fs::IoErrorKind::Unsupported)); }
  Files files_;
  bool out_of_memory_;
};

// A GEMDOS program of three NOPs and an RTS, without symbols or relocations.
inline std::string tiny_program() {
  // The 28 bytes are the program header, with big-endian fields. Byte 5 is the low byte of the
  // text length at offset 2, so it says 8: four instructions of two bytes each. The other sizes
  // stay zero.
  std::string prg(28, '\0');
  prg[0] = '\x60';
  prg[1] = '\x1a';
  prg[5] = '\x08';
  // The text follows the header directly, and the final zero long stands where the relocation
  // table would begin, meaning there is none. The file is 28 + 8 + 4 = 40 bytes; changing the code
  // means changing byte 5 too.
  return prg + std::string("\x4e\x71\x4e\x71\x4e\x71\x4e\x75", 8) + std::string(4, '\0');
}

inline constexpr const char* kBanner = "zu-viz 0.11.36 - (c) 2026 the zu-viz authors";

}  // namespace zuviz::cli::testing
