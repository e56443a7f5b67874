#include "support/client_process.hpp"

#include "quillmarsh/test_support/child_process.hpp"

namespace quillmarsh::viewer::testing {

ProcessResult run_client(const std::vector<std::string>& args, const ProcessOptions& options) {
    std::vector<std::string> environment;
    for (const auto& [name, value] : options.environment) environment.push_back(value ? name + "=" + *value : name);
    auto run = test_support::run_captured(QUILLMARSH_CLIENT_BINARY, args, environment, options.stdin_text);
    return {.exit_code = run.exit_code, .signal = run.signal, .out = std::move(run.out), .err = std::move(run.err)};
}

}  // namespace quillmarsh::viewer::testing
