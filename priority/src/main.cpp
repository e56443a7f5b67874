#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "input_helper.hpp"
#include "install.hpp"
#include "modes.hpp"
#include "screen_helper.hpp"
#include "service.hpp"

int main(int argc, char** argv) {
    using namespace quillmarsh::priority;
    // Writes to a client that went away fail instead of ending the process.
    ::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    switch (select_mode(arguments)) {
        case Mode::Install: return report_outcome(install_service(), stderr);
        case Mode::Uninstall: return report_outcome(uninstall_service(), stderr);
        case Mode::SecureInputHelper: return run_input_helper();
        case Mode::SecureScreenHelper: return run_screen_helper(std::span(arguments).subspan(1));
        case Mode::Service: return run_service();
    }
    return 0;
}
