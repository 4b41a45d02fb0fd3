#include "main/host_pipeline.hpp"

#include <string_view>

#include <vq/fs/environment.hpp>

#include "main/terminal.hpp"

namespace zuviz::cli {

PipelineServices host_pipeline_services(const DisContext& context) {
  PipelineServices services = default_pipeline_services();
  services.has_var = [env = context.env](std::string_view name) { return env->has_var(name); };
  services.profile_sink = [terminal = context.terminal](std::string_view line) {
    // A timing line that cannot be written is lost; the listing goes on.
    (void)terminal->terminal_write_stderr(line);
  };
  return services;
}

}  // namespace zuviz::cli
