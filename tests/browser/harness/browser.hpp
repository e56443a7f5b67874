#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/json/value.hpp"

namespace quillmarsh::tests::browser {

struct BrowserTools {
    std::filesystem::path node;
    std::filesystem::path chromium = "/usr/bin/chromium";
    std::filesystem::path driver;        // driver.mjs
    std::filesystem::path node_modules;  // holds playwright-core
    std::vector<std::string> chromium_args;  // besides the driver's own
};

// The tools of this machine, or why the browser tests cannot run here.
Result<BrowserTools> find_browser_tools();

// One headless Chromium behind the node driver, in a fresh profile. Pages are opened by URL; what
// they report arrives as JSON objects ({"type": ..., "page": <the URL's id parameter>, ...}).
class Browser {
public:
    // Waits until the browser is up.
    static Result<std::unique_ptr<Browser>> launch(const BrowserTools& tools, const std::filesystem::path& profile,
                                                   std::chrono::milliseconds timeout);
    ~Browser();
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    Result<void> open(const std::string& url);
    // Hands the driver one command line ("click <page> <selector>", "press ...", "post ..."); what it
    // did comes as a report.
    Result<void> tell(const std::string& line);
    // Saves what `page` shows as a PNG file, within `timeout`.
    Result<void> screenshot(std::string_view page, const std::filesystem::path& file, std::chrono::milliseconds timeout);
    // The first report (in arrival order) that `match` accepts, waiting up to `timeout` for it.
    std::optional<json::Value> wait_for(const std::function<bool(const json::Value&)>& match,
                                        std::chrono::milliseconds timeout);
    // The first report of `page` whose type is `type`, or a "pageerror" of that page.
    std::optional<json::Value> wait_for(std::string_view page, std::string_view type, std::chrono::milliseconds timeout);

private:
    Browser() = default;
    void read_reports();

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<json::Value> reports_;
    bool ended_ = false;
};

// A member of a report as text, empty when absent.
std::string text_of(const json::Value& report, std::string_view name);

}  // namespace quillmarsh::tests::browser
