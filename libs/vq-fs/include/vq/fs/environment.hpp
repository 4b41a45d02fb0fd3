// The process environment as the libraries see it: variables, the current
// directory, the program's own path, the user's folders and the names of the
// operating system and processor. `RealEnvironment` asks the host on every
// query; `MockEnvironment` answers from a shared table for tests and for
// runs that must not touch the host.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vq::fs {

enum class EnvErrorKind {
  NotFound,        // payload: variable name
  InvalidUnicode,  // payload: variable name, value (lossy UTF-8)
  CurrentExe,      // payload: message
  CurrentDir,      // payload: message
  Io,              // payload: message
  Other,           // payload: message
};

class EnvError {
 public:
  static EnvError not_found(std::string name);
  static EnvError invalid_unicode(std::string name, std::string value);
  static EnvError current_exe(std::string message);
  static EnvError current_dir(std::string message);
  static EnvError io(std::string message);
  static EnvError other(std::string message);

  EnvErrorKind kind() const { return kind_; }
  // The variable name for NotFound and InvalidUnicode, the message otherwise.
  const std::string& detail() const { return detail_; }
  // The offending value of InvalidUnicode, already made valid UTF-8.
  const std::string& value() const { return value_; }

  std::string message() const;

  friend bool operator==(const EnvError&, const EnvError&) = default;

 private:
  EnvError(EnvErrorKind kind, std::string detail, std::string value)
      : kind_(kind), detail_(std::move(detail)), value_(std::move(value)) {}

  EnvErrorKind kind_;
  std::string detail_;
  std::string value_;
};

using EnvVars = std::vector<std::pair<std::string, std::string>>;

// The order of the virtual functions is the order of the interface's
// dispatch table; keep it.
class Environment {
 public:
  virtual ~Environment() = default;

  virtual bool is_host() const = 0;
  virtual std::expected<std::string, EnvError> var(std::string_view name) const = 0;
  virtual std::optional<std::string> var_opt(std::string_view name) const = 0;
  virtual bool has_var(std::string_view name) const = 0;
  virtual EnvVars vars() const = 0;
  virtual std::expected<std::filesystem::path, EnvError> current_exe() const = 0;
  virtual std::expected<std::filesystem::path, EnvError> current_dir() const = 0;
  virtual std::optional<std::filesystem::path> config_dir() const = 0;
  virtual std::optional<std::filesystem::path> data_dir() const = 0;
  virtual std::optional<std::filesystem::path> home_dir() const = 0;
  // Names in the presets' vocabulary: "linux", "macos", "windows"; "x64", "arm64".
  virtual std::string os() const = 0;
  virtual std::string arch() const = 0;

 protected:
  Environment() = default;
  Environment(const Environment&) = default;
  Environment& operator=(const Environment&) = default;
};

// The host's environment. Stateless: every query is a live host call, so a
// variable changed during the run is seen by the next query.
class RealEnvironment final : public Environment {
 public:
  bool is_host() const override { return true; }
  std::expected<std::string, EnvError> var(std::string_view name) const override;
  std::optional<std::string> var_opt(std::string_view name) const override;
  bool has_var(std::string_view name) const override;
  EnvVars vars() const override;
  std::expected<std::filesystem::path, EnvError> current_exe() const override;
  std::expected<std::filesystem::path, EnvError> current_dir() const override;
  // $XDG_CONFIG_HOME, else ~/.config.
  std::optional<std::filesystem::path> config_dir() const override;
  // $XDG_DATA_HOME, else ~/.local/share.
  std::optional<std::filesystem::path> data_dir() const override;
  // $HOME, else the home folder of the user's password entry.
  std::optional<std::filesystem::path> home_dir() const override;
  std::string os() const override;
  std::string arch() const override;
};

std::expected<std::string, EnvError> real_env_var(std::string_view name);

// Whether `name` is present, whatever its value (an empty value counts);
// the form in which the run driver asks about NO_COLOR and the like.
inline bool env_has_var(const Environment& env, std::string_view name) { return env.has_var(name); }

// A handle to one shared table; copies of the handle share it, so a setter
// called through one copy is seen through all of them. Queries take the lock
// shared and return copies of the state.
class MockEnvironment final : public Environment {
 public:
  struct State;

  // The Linux preset.
  MockEnvironment();
  static MockEnvironment linux_preset();
  // os "linux", arch "x64", no paths, no variables.
  static MockEnvironment empty();
  static MockEnvironment windows_preset();
  static MockEnvironment macos_preset();
  // A snapshot of the host taken now: every variable whose name and value
  // are valid UTF-8, and the five paths asked once.
  static MockEnvironment from_host();

  MockEnvironment(const MockEnvironment&) = default;
  MockEnvironment& operator=(const MockEnvironment&) = default;
  ~MockEnvironment() override;

  bool is_host() const override { return false; }
  std::expected<std::string, EnvError> var(std::string_view name) const override;
  std::optional<std::string> var_opt(std::string_view name) const override;
  bool has_var(std::string_view name) const override;
  // In byte order of the names.
  EnvVars vars() const override;
  std::expected<std::filesystem::path, EnvError> current_exe() const override;
  std::expected<std::filesystem::path, EnvError> current_dir() const override;
  std::optional<std::filesystem::path> config_dir() const override;
  std::optional<std::filesystem::path> data_dir() const override;
  std::optional<std::filesystem::path> home_dir() const override;
  std::string os() const override;
  std::string arch() const override;

  // Fills the table: sets or replaces one variable.
  void set_var(std::string name, std::string value) const;
  void clear_vars() const;
  // The removed value, or none when the name was not set.
  std::optional<std::string> remove_var(std::string_view name) const;
  void set_os(std::string_view name) const;
  void set_arch(std::string_view name) const;
  // The same on this handle, returning it, for chained construction:
  // `MockEnvironment::macos_preset().with_arch("x64")`.
  MockEnvironment with_os(std::string_view name) const;
  MockEnvironment with_arch(std::string_view name) const;

 private:
  explicit MockEnvironment(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

std::expected<std::string, EnvError> mock_env_var(const MockEnvironment& env, std::string_view name);

}  // namespace vq::fs
