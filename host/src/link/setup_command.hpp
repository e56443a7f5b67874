#pragma once

// `setup`: pair when needed, turn autostart on, end the other hosts and start the agent in the
// background. What the installer runs, and what a double-click runs.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "startup/cli.hpp"
#include "config/config.hpp"
#include "ports/self_update.hpp"
#include "quillmarsh/common/error.hpp"
#include "quillmarsh/runtime/task.hpp"

namespace quillmarsh::host::setup_command {

inline constexpr std::string_view kFirstPrompt =
    "Enter the six-character pairing code from your Quillmarsh dashboard (Add computer).";
inline constexpr std::string_view kCodePrompt = "Pairing code: ";
inline constexpr std::string_view kClosePrompt = "\nPress Enter to close.";
inline constexpr std::string_view kNotPairedText = "this computer is not paired yet";
inline constexpr std::string_view kHostFileName = "quillmarsh-host";
inline constexpr std::size_t kMostProcessIds = 4096;

// The processes of the computer, as setup ends and starts them.
class ProcessTable {
public:
    virtual ~ProcessTable() = default;
    virtual std::uint32_t own_id() = 0;
    virtual Result<std::filesystem::path> own_executable() = 0;
    virtual std::vector<std::uint32_t> ids(std::size_t limit) = 0;
    virtual std::optional<std::filesystem::path> image_path(std::uint32_t pid) = 0;
    virtual void terminate(std::uint32_t pid) = 0;
    virtual Result<void> start_background(const std::filesystem::path& program, std::vector<std::string> arguments) = 0;
};

struct SetupServices {
    // Pairs with the code and stores the pairing into the config; the failure's text otherwise.
    std::function<runtime::awaitable<std::optional<std::string>>(config::Config& config, std::string code)> pair;
    ports::SelfUpdate* self_update = nullptr;
    ProcessTable* processes = nullptr;
    std::function<bool()> packaged;  // asked anew, not the kept answer
    std::function<void()> pause;     // the 500 ms before the new host starts
    std::istream* in = nullptr;
    std::ostream* out = nullptr;
    bool console = false;  // standard input is a console
};

// A text to print, nothing to print, or an error.
using SetupOutcome = Result<std::optional<std::string>>;

runtime::awaitable<SetupOutcome> setup_procedure(config::Config& config, const cli::Setup& setup, SetupServices& services);

// Ends every other copy of the host: by file name without a package identity, by the exact
// executable (ASCII letters folded) with one.
void end_other_hosts(ProcessTable& processes, bool packaged);

// Whether two paths name the same file once ASCII letters are folded to lower case.
bool same_image_path(const std::filesystem::path& a, const std::filesystem::path& b);

// Prints the outcome (errors on `err`), waits for Enter on a console when prompting is allowed;
// the exit code: 0, or 1 after an error.
int report_outcome(const SetupOutcome& outcome, const cli::Setup& setup, SetupServices& services, std::ostream& err);

// The command: an error ends the process with exit code 1 right after it is printed.
runtime::awaitable<Result<void>> run_setup(config::Config& config, const cli::Setup& setup);

}  // namespace quillmarsh::host::setup_command
