/*
 * Answers what a program asks about its surroundings (variables, program path, working folder,
 * config, data and home folders, OS and CPU names), either from the host or from memory.
 * RealEnvironment asks the host again on each call: variable text passes through real_env_var,
 * which insists on UTF-8, while the home folder falls back from HOME to the passwd entry.
 * MockEnvironment keeps its answers in a State behind a shared_ptr, where readers take the lock
 * shared and writers take it exclusively. from_host joins the two by copying what RealEnvironment
 * reports into a new State.
 */
#include "vq/fs/environment.hpp"

#include <fmt/format.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <system_error>

#include "os_error.hpp"
#include "vq/base/text.hpp"

// POSIX leaves this declaration to the program. It has to stand outside vq::fs, since inside the
// namespace it would name a different variable from the C library's.
extern char** environ;

namespace vq::fs {

namespace {

// A name that the host cannot hold (empty, or with '=' or NUL) is never set;
// asking getenv about it would match the wrong entry.
bool valid_var_name(std::string_view name) {
  // A NUL would cut short the C string that host_getenv passes on, so "PATH\0x" would be answered
  // with the value of PATH.
  return !name.empty() && name.find('=') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// Returns a pointer into the process environment, or null when the name is unset or not valid. The
// name is copied first because a string_view need not end in NUL, which getenv requires.
const char* host_getenv(std::string_view name) {
  if (!valid_var_name(name)) return nullptr;
  return std::getenv(std::string(name).c_str());
}

// Treats a variable set to the empty string like an unset one, so callers go on to their fallback.
// The bytes are not checked for UTF-8, unlike in real_env_var.
std::optional<std::filesystem::path> non_empty_env_path(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::filesystem::path(v);
}

// XDG folders count only when absolute, as the XDG base-directory rules say.
std::optional<std::filesystem::path> xdg_dir(const char* name, const char* fallback_under_home,
                                             const RealEnvironment& env) {
  // A relative value is passed over, not joined to anything: with XDG_CONFIG_HOME=cfg and
  // HOME=/home/a the result is /home/a/.config.
  if (auto p = non_empty_env_path(name); p && p->is_absolute()) return p;
  auto home = env.home_dir();
  if (!home) return std::nullopt;
  return *home / fallback_under_home;
}

// Looks up the home folder of the real user id in the user database, for when HOME gives nothing.
// Any failure, a missing entry or an empty folder field ends as nullopt.
std::optional<std::filesystem::path> passwd_home() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when the system states no size. Starting from 16384, the eight attempts
  // double the buffer up to 2097152 bytes.
  std::size_t buf_size = size > 0 ? static_cast<std::size_t>(size) : 16384;
  // Retry with a bigger buffer while the entry does not fit, up to a limit.
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string buf(buf_size, '\0');
    struct passwd pw {};
    struct passwd* result = nullptr;
    int rc = ::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result);
    if (rc == ERANGE) {
      buf_size *= 2;
      continue;
    }
    // getpwuid_r reports an unknown user as rc 0 with a null result, so rc alone does not prove
    // that pw was filled.
    if (rc != 0 || result == nullptr || pw.pw_dir == nullptr || *pw.pw_dir == '\0') return std::nullopt;
    // pw_dir points into buf, so the path must take its own copy before buf goes out of scope.
    return std::filesystem::path(pw.pw_dir);
  }
  return std::nullopt;
}

constexpr const char* host_os_name() {
#if defined(__APPLE__)
  return "macos";
#elif defined(_WIN32)
  return "windows";
#elif defined(__linux__)
  return "linux";
#elif defined(__FreeBSD__)
  return "freebsd";
#else
  return "unknown";
#endif
}

constexpr const char* host_arch_name() {
#if defined(__x86_64__) || defined(_M_X64)
  return "x64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "arm64";
#elif defined(__i386__) || defined(_M_IX86)
  return "x86";
#elif defined(__arm__)
  return "arm";
#else
  return "unknown";
#endif
}

}  // namespace

// ---- EnvError -------------------------------------------------------------

EnvError EnvError::not_found(std::string name) { return {EnvErrorKind::NotFound, std::move(name), {}}; }
EnvError EnvError::invalid_unicode(std::string name, std::string value) {
  return {EnvErrorKind::InvalidUnicode, std::move(name), std::move(value)};
}
EnvError EnvError::current_exe(std::string message) { return {EnvErrorKind::CurrentExe, std::move(message), {}}; }
EnvError EnvError::current_dir(std::string message) { return {EnvErrorKind::CurrentDir, std::move(message), {}}; }
EnvError EnvError::io(std::string message) { return {EnvErrorKind::Io, std::move(message), {}}; }
EnvError EnvError::other(std::string message) { return {EnvErrorKind::Other, std::move(message), {}}; }

// What detail_ holds depends on the kind: the variable's name for NotFound and InvalidUnicode, a
// ready message for the others. value_ is filled only by invalid_unicode.
std::string EnvError::message() const {
  switch (kind_) {
    case EnvErrorKind::NotFound:
      return fmt::format("environment variable not found: {}", detail_);
    case EnvErrorKind::InvalidUnicode:
      return fmt::format("environment variable '{}' contains invalid unicode: {}", detail_, value_);
    case EnvErrorKind::CurrentExe:
      return fmt::format("failed to determine current executable: {}", detail_);
    case EnvErrorKind::CurrentDir:
      return fmt::format("failed to determine current working directory: {}", detail_);
    case EnvErrorKind::Io:
      return fmt::format("environment I/O error: {}", detail_);
    case EnvErrorKind::Other:
      return detail_;
  }
  return detail_;
}

// ---- RealEnvironment ------------------------------------------------------

std::expected<std::string, EnvError> real_env_var(std::string_view name) {
  const char* v = host_getenv(name);
  if (v == nullptr) return std::unexpected(EnvError::not_found(std::string(name)));
  std::string_view value(v);
  if (!is_valid_utf8(value)) {
    // The error carries a lossy copy of the value, so that message() can print it as text.
    return std::unexpected(EnvError::invalid_unicode(std::string(name), utf8_lossy(value)));
  }
  return std::string(value);
}

std::expected<std::string, EnvError> RealEnvironment::var(std::string_view name) const {
  return real_env_var(name);
}

// Folds both errors into nullopt, so a caller who must tell an unset variable from an undecodable
// one needs var.
std::optional<std::string> RealEnvironment::var_opt(std::string_view name) const {
  auto v = real_env_var(name);
  if (!v) return std::nullopt;
  return std::move(*v);
}

// Tests presence only and does not look at the value. For a variable that is not UTF-8 this
// returns true while var_opt returns nullopt.
bool RealEnvironment::has_var(std::string_view name) const { return host_getenv(name) != nullptr; }

EnvVars RealEnvironment::vars() const {
  EnvVars out;
  if (environ == nullptr) return out;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    // A leading '=' belongs to the name (hosts that allow such names).
    auto eq = entry.find('=', 1);
    // For "=C:=C:\dir" the search from index 1 finds the '=' at 3, giving the name "=C:" and the
    // value "C:\dir". An entry with no such '=' has no name to split off and is skipped.
    if (eq == std::string_view::npos) continue;
    auto name = entry.substr(0, eq);
    auto value = entry.substr(eq + 1);
    // Entries that are not UTF-8 are dropped without an error, so the list can be shorter than the
    // host's own.
    if (!is_valid_utf8(name) || !is_valid_utf8(value)) continue;
    out.emplace_back(std::string(name), std::string(value));
  }
  return out;
}

std::expected<std::filesystem::path, EnvError> RealEnvironment::current_exe() const {
  std::error_code ec;
  // On Linux this link names the running program's file. The error_code overload keeps a failure
  // from throwing, so that it can be returned as an EnvError.
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(EnvError::current_exe(detail::os_error_text(ec.value())));
  return p;
}

std::expected<std::filesystem::path, EnvError> RealEnvironment::current_dir() const {
  std::string buf(512, '\0');
  for (;;) {
    if (::getcwd(buf.data(), buf.size()) != nullptr) {
      // getcwd writes a NUL-terminated string into a larger buffer; without this cut the path
      // would carry the unused NUL bytes along.
      buf.resize(std::char_traits<char>::length(buf.c_str()));
      return std::filesystem::path(buf);
    }
    // Saved at once, because later calls may overwrite errno.
    int err = errno;
    // Paths beyond a megabyte are not real; stop growing there.
    if (err != ERANGE || buf.size() >= (std::size_t{1} << 20)) {
      return std::unexpected(EnvError::current_dir(detail::os_error_text(err)));
    }
    // Doubling from 512 reaches 1048576 bytes after eleven steps. That size is still tried once
    // before ERANGE is returned as an error.
    buf.resize(buf.size() * 2);
  }
}

std::optional<std::filesystem::path> RealEnvironment::config_dir() const {
  return xdg_dir("XDG_CONFIG_HOME", ".config", *this);
}

std::optional<std::filesystem::path> RealEnvironment::data_dir() const {
  return xdg_dir("XDG_DATA_HOME", ".local/share", *this);
}

// HOME wins over the user database, so a user can redirect the folder. config_dir and data_dir
// build on this result when their XDG variable does not count.
std::optional<std::filesystem::path> RealEnvironment::home_dir() const {
  if (auto p = non_empty_env_path("HOME")) return p;
  return passwd_home();
}

std::string RealEnvironment::os() const { return host_os_name(); }
std::string RealEnvironment::arch() const { return host_arch_name(); }

// ---- MockEnvironment ------------------------------------------------------

struct MockEnvironment::State {
  mutable std::shared_mutex lock;
  std::optional<std::filesystem::path> current_exe;
  std::optional<std::filesystem::path> current_dir;
  std::optional<std::filesystem::path> config_dir;
  std::optional<std::filesystem::path> data_dir;
  std::optional<std::filesystem::path> home_dir;
  std::string os = "linux";
  std::string arch = "x64";
  // std::less<> on std::string compares as unsigned bytes (char_traits), which
  // gives the byte order of names.
  std::map<std::string, std::string, std::less<>> vars;
};

namespace {

// Builds a new State on each call, so two presets do not affect each other. It sets every path but
// no variables. The arguments must not be null, as they become strings and paths.
std::shared_ptr<MockEnvironment::State> make_state(const char* os, const char* arch, const char* exe,
                                                   const char* cwd, const char* config, const char* data,
                                                   const char* home) {
  auto s = std::make_shared<MockEnvironment::State>();
  s->os = os;
  s->arch = arch;
  s->current_exe = std::filesystem::path(exe);
  s->current_dir = std::filesystem::path(cwd);
  s->config_dir = std::filesystem::path(config);
  s->data_dir = std::filesystem::path(data);
  s->home_dir = std::filesystem::path(home);
  return s;
}

std::shared_ptr<MockEnvironment::State> linux_state() {
  return make_state("linux", "x64", "/usr/local/bin/vq-tool", "/home/user/workspace", "/home/user/.config",
                    "/home/user/.local/share", "/home/user");
}

}  // namespace

MockEnvironment::MockEnvironment() : state_(linux_state()) {}
MockEnvironment::MockEnvironment(std::shared_ptr<State> state) : state_(std::move(state)) {}
MockEnvironment::~MockEnvironment() = default;

MockEnvironment MockEnvironment::linux_preset() { return MockEnvironment(linux_state()); }

// Leaves all paths unset and holds no variables, but os and arch still answer "linux" and "x64"
// from the defaults in State.
MockEnvironment MockEnvironment::empty() { return MockEnvironment(std::make_shared<State>()); }

MockEnvironment MockEnvironment::windows_preset() {
  // On a POSIX host a backslash is an ordinary character in std::filesystem::path, so these paths
  // are kept as text but do not split into folders there.
  return MockEnvironment(make_state("windows", "x64", "C:\\Program Files\\vq-tool\\vq-tool.exe",
                                    "C:\\Users\\user\\workspace", "C:\\Users\\user\\AppData\\Roaming",
                                    "C:\\Users\\user\\AppData\\Roaming", "C:\\Users\\user"));
}

MockEnvironment MockEnvironment::macos_preset() {
  return MockEnvironment(make_state("macos", "arm64", "/Applications/vq-tool.app/Contents/MacOS/vq-tool",
                                    "/Users/user/workspace", "/Users/user/Library/Application Support",
                                    "/Users/user/Library/Application Support", "/Users/user"));
}

MockEnvironment MockEnvironment::from_host() {
  RealEnvironment host;
  auto s = std::make_shared<State>();
  s->os = host.os();
  s->arch = host.arch();
  // A failed lookup leaves the field unset, so the mock then returns its own "not set" error in
  // place of the host's.
  if (auto p = host.current_exe()) s->current_exe = std::move(*p);
  if (auto p = host.current_dir()) s->current_dir = std::move(*p);
  s->config_dir = host.config_dir();
  s->data_dir = host.data_dir();
  s->home_dir = host.home_dir();
  // If the host lists a name twice, the later entry wins. Entries that vars() skipped are missing
  // here too.
  for (auto& [name, value] : host.vars()) s->vars.insert_or_assign(std::move(name), std::move(value));
  return MockEnvironment(std::move(s));
}

std::expected<std::string, EnvError> mock_env_var(const MockEnvironment& env, std::string_view name) {
  return env.var(name);
}

std::expected<std::string, EnvError> MockEnvironment::var(std::string_view name) const {
  std::shared_lock guard(state_->lock);
  auto it = state_->vars.find(name);
  if (it == state_->vars.end()) return std::unexpected(EnvError::not_found(std::string(name)));
  return it->second;
}

std::optional<std::string> MockEnvironment::var_opt(std::string_view name) const {
  // Takes no lock here because var takes it; a thread must not lock a std::shared_mutex that it
  // already holds.
  auto v = var(name);
  if (!v) return std::nullopt;
  return std::move(*v);
}

bool MockEnvironment::has_var(std::string_view name) const {
  std::shared_lock guard(state_->lock);
  return state_->vars.find(name) != state_->vars.end();
}

EnvVars MockEnvironment::vars() const {
  std::shared_lock guard(state_->lock);
  // Copies the whole map under the lock, so the caller gets one consistent snapshot, sorted by
  // name.
  return EnvVars(state_->vars.begin(), state_->vars.end());
}

std::expected<std::filesystem::path, EnvError> MockEnvironment::current_exe() const {
  std::shared_lock guard(state_->lock);
  if (!state_->current_exe) return std::unexpected(EnvError::current_exe("current_exe not set in MockEnvironment"));
  return *state_->current_exe;
}

std::expected<std::filesystem::path, EnvError> MockEnvironment::current_dir() const {
  std::shared_lock guard(state_->lock);
  if (!state_->current_dir) return std::unexpected(EnvError::current_dir("current_dir not set in MockEnvironment"));
  return *state_->current_dir;
}

std::optional<std::filesystem::path> MockEnvironment::config_dir() const {
  std::shared_lock guard(state_->lock);
  return state_->config_dir;
}

std::optional<std::filesystem::path> MockEnvironment::data_dir() const {
  std::shared_lock guard(state_->lock);
  return state_->data_dir;
}

std::optional<std::filesystem::path> MockEnvironment::home_dir() const {
  std::shared_lock guard(state_->lock);
  return state_->home_dir;
}

std::string MockEnvironment::os() const {
  std::shared_lock guard(state_->lock);
  return state_->os;
}

std::string MockEnvironment::arch() const {
  std::shared_lock guard(state_->lock);
  return state_->arch;
}

// Can be const because it changes the State that state_ points to, not the pointer itself. An
// existing value is replaced.
void MockEnvironment::set_var(std::string name, std::string value) const {
  std::unique_lock guard(state_->lock);
  state_->vars.insert_or_assign(std::move(name), std::move(value));
}

void MockEnvironment::clear_vars() const {
  std::unique_lock guard(state_->lock);
  state_->vars.clear();
}

std::optional<std::string> MockEnvironment::remove_var(std::string_view name) const {
  std::unique_lock guard(state_->lock);
  auto it = state_->vars.find(name);
  if (it == state_->vars.end()) return std::nullopt;
  // The value is moved out before erase, which destroys the map node that it refers to.
  std::string old = std::move(it->second);
  state_->vars.erase(it);
  return old;
}

void MockEnvironment::set_os(std::string_view name) const {
  std::unique_lock guard(state_->lock);
  state_->os = std::string(name);
}

void MockEnvironment::set_arch(std::string_view name) const {
  std::unique_lock guard(state_->lock);
  state_->arch = std::string(name);
}

// Changes the State of this object first and then returns a copy of the object, so the original
// reports the new name as well. set_os has released its lock by the time the copy is made.
MockEnvironment MockEnvironment::with_os(std::string_view name) const {
  set_os(name);
  return *this;
}

MockEnvironment MockEnvironment::with_arch(std::string_view name) const {
  set_arch(name);
  return *this;
}

}  // namespace vq::fs
