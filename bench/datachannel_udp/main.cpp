// Bulk data channel transfers over real UDP sockets inside a private network namespace (the browser
// tests' harness): two of our peer connections, ours and Chromium either way, and Chromium to
// Chromium in the same run for comparison. Prints MB/s (10^6 bytes, receiver-timed), the UDP payload
// bytes on the namespace's loopback per payload byte (both ways: DATA, SACKs and every header above
// UDP), the datagrams dropped at a full receive socket, and our CPU per MiB and end.
// Options: --total-mib=64 --runs=3 --sizes=16,64,256 (KiB) --directions=oo,oc,co,cc
// Needs what the browser tests need (a namespace, Chromium, the node packages the browser_node_modules
// test installs into the build folder); without Chromium it measures ours to ours only.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "browser.hpp"
#include "quillmarsh/test_support/private_network.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/testing/temp_dir.hpp"
#include "transfers.hpp"

namespace {

using namespace quillmarsh;
using namespace std::chrono_literals;

struct Options {
    std::size_t total_mib = 64;
    int runs = 3;
    std::vector<std::size_t> sizes_kib{16, 64, 256};
    std::vector<bench::Direction> directions{bench::Direction::ChromiumToChromium, bench::Direction::OursToOurs,
                                             bench::Direction::OursToChromium, bench::Direction::ChromiumToOurs};
};

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> parts;
    for (std::size_t start = 0; start <= text.size();) {
        auto end = std::min(text.find(',', start), text.size());
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

Options parse_options(int argc, char** argv) {
    Options o;
    const std::map<std::string, bench::Direction> names{{"oo", bench::Direction::OursToOurs},
                                                         {"oc", bench::Direction::OursToChromium},
                                                         {"co", bench::Direction::ChromiumToOurs},
                                                         {"cc", bench::Direction::ChromiumToChromium}};
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = arg.substr(arg.find('=') + 1);
        if (arg.starts_with("--total-mib=")) o.total_mib = std::stoul(value);
        if (arg.starts_with("--runs=")) o.runs = std::stoi(value);
        if (arg.starts_with("--sizes=")) {
            o.sizes_kib.clear();
            for (const auto& s : split(value)) o.sizes_kib.push_back(std::stoul(s));
        }
        if (arg.starts_with("--directions=")) {
            o.directions.clear();
            for (const auto& s : split(value))
                if (names.contains(s)) o.directions.push_back(names.at(s));
        }
    }
    return o;
}

bool involves_us(bench::Direction d) { return d != bench::Direction::ChromiumToChromium; }
int our_ends(bench::Direction d) { return d == bench::Direction::OursToOurs ? 2 : 1; }

template <class T>
T median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    log::install(log::Filter(log::Level::Error), log::console_sink(log::Destination::Stderr, false));
    Options options = parse_options(argc, argv);
    // Before any thread starts: everything below lives in it. Without one there is nothing to measure.
    if (auto isolated = test_support::enter_private_network(); !isolated) {
        std::printf("skipped: no private network: %s\n", isolated.error().chain_text().c_str());
        return 0;
    }
    std::unique_ptr<tests::browser::TestServer> server;
    std::unique_ptr<tests::browser::Browser> browser;
    testing::TempDir profile;
    std::optional<bench::ChromiumSide> chromium;
    if (std::any_of(options.directions.begin(), options.directions.end(),
                    [](auto d) { return d != bench::Direction::OursToOurs; })) {
        auto tools = tests::browser::find_browser_tools();
        if (!tools) {
            std::printf("ours to ours only: %s\n", tools.error().chain_text().c_str());
            options.directions = {bench::Direction::OursToOurs};
        } else {
            auto started = tests::browser::TestServer::start(QUILLMARSH_BULK_PAGES);
            if (!started) return std::fprintf(stderr, "%s\n", started.error().chain_text().c_str()), 1;
            server = std::move(*started);
            auto launched = tests::browser::Browser::launch(*tools, profile.path(), 30s);
            if (!launched) return std::fprintf(stderr, "%s\n", launched.error().chain_text().c_str()), 1;
            browser = std::move(*launched);
            chromium.emplace(bench::ChromiumSide{*server, *browser});
        }
    }
    const std::size_t total = options.total_mib * 1024 * 1024;
    const double mib = static_cast<double>(options.total_mib);
    std::printf("%zu MiB per transfer, %d runs, medians (min-max of MB/s)\n", options.total_mib, options.runs);
    std::printf("%-22s %8s %22s %12s %8s %14s\n", "direction", "message", "MB/s", "udp/payload", "drops",
                "CPU ms/MiB/end");
    int failures = 0;
    for (std::size_t kib : options.sizes_kib) {
        for (auto direction : options.directions) {
            std::vector<double> rates, wire, cpu;
            std::vector<std::uint64_t> drops;
            for (int run = 0; run < options.runs; ++run) {
                auto measured = bench::run_transfer({direction, kib * 1024, total}, chromium);
                if (!measured) {
                    std::fprintf(stderr, "%s, %zu KiB: %s\n", std::string(to_string(direction)).c_str(), kib,
                                 measured.error().chain_text().c_str());
                    ++failures;
                    continue;
                }
                rates.push_back(measured->megabytes_per_second);
                // Each packet on loopback carries 20 bytes of IPv4 and 8 of UDP header.
                const auto& counted = measured->counted;
                wire.push_back(static_cast<double>(counted.loopback_bytes - 28 * counted.loopback_packets) /
                               static_cast<double>(total));
                drops.push_back(measured->counted.receive_buffer_drops);
                cpu.push_back(std::chrono::duration<double, std::milli>(measured->counted.cpu).count() / mib /
                              our_ends(direction));
            }
            if (rates.empty()) continue;
            auto [low, high] = std::minmax_element(rates.begin(), rates.end());
            std::string range = fmt::format("{:.1f} ({:.1f}-{:.1f})", median(rates), *low, *high);
            std::string cpu_text = involves_us(direction) ? fmt::format("{:.1f}", median(cpu)) : "-";
            std::printf("%-22s %6zuKi %22s %12.3f %8llu %14s\n", std::string(to_string(direction)).c_str(), kib,
                        range.c_str(), median(wire), static_cast<unsigned long long>(median(drops)), cpu_text.c_str());
            std::fflush(stdout);
        }
    }
    return failures == 0 ? 0 : 1;
}
