// Runs the whole tool inside the test process: a scripted terminal, a mock
// environment, the host file system and a temporary folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <vq/fs/environment.hpp>
#include <vq/fs/real_fs.hpp>

#include "main/dis_context.hpp"
#include "main/run_cli.hpp"
#include "main/terminal.hpp"

namespace zuviz::cli::testing {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zu-viz-run-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  std::string write(const std::string& name, const std::string& bytes) const {
    const auto p = path_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }

 private:
  std::filesystem::path path_;
};

struct RunHarness {
  explicit RunHarness(ScriptedTerminalSetup setup = {}, bool no_color = false)
      : terminal(std::make_shared<ScriptedTerminal>(setup)),
        env(std::make_shared<vq::fs::MockEnvironment>(vq::fs::MockEnvironment::empty())) {
    if (no_color) env->set_var("NO_COLOR", "");
    context = DisContext{vq::fs::new_shared_real_fs(), terminal, env};
  }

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

inline constexpr const char* kBanner = "zu-viz 0.11.36 - (c) 2026 the zu-viz authors";

}  // namespace zuviz::cli::testing
