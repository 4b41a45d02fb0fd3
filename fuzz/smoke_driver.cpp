// A stand-alone driver for the fuzz targets, linked into the sanitizer build
// so that CI's short fuzz smoke reuses that build's objects instead of
// compiling every library a second time with clang. It runs every seed, then
// mutations of them (bit flips, byte changes, inserts, cuts, splices) until
// the time is up. It has no coverage feedback: long runs are libFuzzer's
// (`make fuzz`). It takes the libFuzzer options fuzz/run passes:
//   -max_total_time=S  -timeout=S  -rss_limit_mb=M  -artifact_prefix=P  -seed=N
// (others are accepted and ignored), then corpus folders or files. A finding
// (sanitizer report, broken promise, timeout, memory over the limit) writes
// the input to P + "crash-<n>" and ends the run with a non-zero status.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" void __sanitizer_set_death_callback(void (*callback)());

namespace {

using Input = std::vector<std::uint8_t>;

// What a finding writes out: set before each run of the target.
const Input* g_current = nullptr;
std::string g_artifact_prefix;
std::uint64_t g_runs = 0;

void write_current(const char* why) {
  if (g_current == nullptr) return;
  const std::string path = g_artifact_prefix + "crash-" + std::to_string(g_runs);
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    if (!g_current->empty()) std::fwrite(g_current->data(), 1, g_current->size(), f);
    std::fclose(f);
    std::fprintf(stderr, "==smoke== %s; Test unit written to %s\n", why, path.c_str());
  }
}

void on_death() { write_current("finding"); }

void on_abort(int) {
  write_current("broken promise or abort");
  std::signal(SIGABRT, SIG_DFL);
  std::abort();
}

void on_alarm(int) {
  std::fprintf(stderr, "==smoke== ERROR: timeout of one input\n");
  write_current("timeout");
  _exit(70);
}

std::uint64_t rss_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<std::uint64_t>(u.ru_maxrss) / 1024;
}

bool read_file(const std::filesystem::path& p, Input& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// One mutation of `in`, drawing on the seeds for splices.
Input mutate(const Input& in, const std::vector<Input>& seeds, std::mt19937_64& rng) {
  Input out = in;
  const auto pick = [&](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng() % n); };
  const int steps = 1 + static_cast<int>(rng() % 4);
  for (int s = 0; s < steps; ++s) {
    switch (rng() % 7) {
      case 0:  // flip a bit
        if (!out.empty()) out[pick(out.size())] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        break;
      case 1: {  // an interesting byte
        static constexpr std::uint8_t kBytes[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0x4E, 0x60, 0x20};
        if (!out.empty()) out[pick(out.size())] = kBytes[rng() % std::size(kBytes)];
        break;
      }
      case 2:  // a random byte
        if (!out.empty()) out[pick(out.size())] = static_cast<std::uint8_t>(rng());
        break;
      case 3: {  // insert a few bytes
        const std::size_t at = pick(out.size() + 1);
        const std::size_t n = 1 + pick(8);
        Input add(n);
        for (auto& b : add) b = static_cast<std::uint8_t>(rng());
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), add.begin(), add.end());
        break;
      }
      case 4: {  // cut a run
        if (out.empty()) break;
        const std::size_t at = pick(out.size());
        const std::size_t n = std::min(out.size() - at, 1 + pick(16));
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(at), out.begin() + static_cast<std::ptrdiff_t>(at + n));
        break;
      }
      case 5: {  // copy a run within the input
        if (out.size() < 2) break;
        const std::size_t from = pick(out.size());
        const std::size_t to = pick(out.size());
        const std::size_t n = std::min({out.size() - from, out.size() - to, 1 + pick(32)});
        std::memmove(out.data() + to, out.data() + from, n);
        break;
      }
      default: {  // splice with another seed
        const Input& other = seeds[pick(seeds.size())];
        const std::size_t at = pick(out.size() + 1);
        const std::size_t from = pick(other.size() + 1);
        out.resize(at);
        out.insert(out.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
        break;
      }
    }
  }
  return out;
}

bool option(std::string_view arg, std::string_view name, std::string& value) {
  if (arg.size() <= name.size() + 2 || arg[0] != '-' || arg.substr(1, name.size()) != name ||
      arg[name.size() + 1] != '=')
    return false;
  value = std::string(arg.substr(name.size() + 2));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  long total_seconds = 10;
  unsigned timeout_seconds = 10;
  std::uint64_t rss_limit_mb = 0;
  std::uint64_t seed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  std::vector<std::filesystem::path> places;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::string v;
    if (option(arg, "max_total_time", v)) {
      total_seconds = std::strtol(v.c_str(), nullptr, 10);
    } else if (option(arg, "timeout", v)) {
      timeout_seconds = static_cast<unsigned>(std::strtoul(v.c_str(), nullptr, 10));
    } else if (option(arg, "rss_limit_mb", v)) {
      rss_limit_mb = std::strtoull(v.c_str(), nullptr, 10);
    } else if (option(arg, "artifact_prefix", v)) {
      g_artifact_prefix = v;
    } else if (option(arg, "seed", v)) {
      seed = std::strtoull(v.c_str(), nullptr, 10);
    } else if (!arg.empty() && arg[0] == '-') {
      // libFuzzer tuning (-entropic_..., -print_final_stats, ...): no meaning here.
    } else {
      places.emplace_back(arg);
    }
  }

  std::vector<Input> seeds;
  for (const auto& place : places) {
    std::error_code ec;
    if (std::filesystem::is_directory(place, ec)) {
      std::vector<std::filesystem::path> files;
      for (const auto& e : std::filesystem::recursive_directory_iterator(place, ec))
        if (e.is_regular_file()) files.push_back(e.path());
      std::sort(files.begin(), files.end());
      for (const auto& f : files) {
        Input in;
        if (read_file(f, in)) seeds.push_back(std::move(in));
      }
    } else {
      Input in;
      if (read_file(place, in)) seeds.push_back(std::move(in));
    }
  }
  if (seeds.empty()) seeds.emplace_back();

  __sanitizer_set_death_callback(on_death);
  std::signal(SIGABRT, on_abort);
  std::signal(SIGALRM, on_alarm);
  std::fprintf(stderr, "==smoke== seed %llu, %zu inputs to start from, %ld s\n",
               static_cast<unsigned long long>(seed), seeds.size(), total_seconds);

  const auto run = [&](const Input& in) {
    g_current = &in;
    ++g_runs;
    alarm(timeout_seconds);
    LLVMFuzzerTestOneInput(in.empty() ? nullptr : in.data(), in.size());
    alarm(0);
    g_current = nullptr;
    if (rss_limit_mb != 0 && rss_mb() > rss_limit_mb) {
      std::fprintf(stderr, "==smoke== ERROR: out-of-memory (used: %lluMb; exceeds: %lluMb)\n",
                   static_cast<unsigned long long>(rss_mb()), static_cast<unsigned long long>(rss_limit_mb));
      g_current = &in;
      write_current("memory over the limit");
      std::exit(71);
    }
  };

  const auto start = std::chrono::steady_clock::now();
  for (const Input& in : seeds) run(in);
  std::mt19937_64 rng(seed);
  const auto deadline = start + std::chrono::seconds(total_seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    const Input next = mutate(seeds[static_cast<std::size_t>(rng() % seeds.size())], seeds, rng);
    run(next);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "#%llu\tDONE   runs: %llu exec/s: %.0f rss: %lluMb\n", static_cast<unsigned long long>(g_runs),
               static_cast<unsigned long long>(g_runs), seconds > 0 ? static_cast<double>(g_runs) / seconds : 0.0,
               static_cast<unsigned long long>(rss_mb()));
  return 0;
}
