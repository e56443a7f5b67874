// A browser that signs in as its user would: it opens the sign-in page it is given, where the local
// backend's account is signed in at once, and hands the page's quillmarsh://signed-in link to the viewer
// as the system does (QUILLMARSH_CLIENT_PROGRAM --link-stdin, the link on its standard input). Tests and
// the demo make it the viewer's browser (QUILLMARSH_BROWSER_PROGRAM), so no token is written by hand.
//
// QUILLMARSH_TEST_CA_FILE: the backend's authority. QUILLMARSH_TEST_BROWSER_REPORT: a file that gets one
// line per hand-over with the client's exit code. QUILLMARSH_TEST_BROWSER_ANSWER plays a bad answer:
// "wrong-state" (the link's state changed), "replay" (the same link handed over twice).

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "quillmarsh/http/client.hpp"
#include "quillmarsh/platform/child_process.hpp"

namespace {

using namespace quillmarsh;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

Result<std::string> signed_in_link(const std::string& page) {
    http::Options options{.total_limit = std::chrono::seconds(20)};
    if (auto ca = environment("QUILLMARSH_TEST_CA_FILE"); !ca.empty()) options.ca_file = ca;
    auto client = http::Client::create(options);
    if (!client) return fail(std::move(client.error()));
    auto answer = client->get(page);
    if (!answer) return fail(std::move(answer.error()).context("opening the sign-in page"));
    for (const auto& [name, value] : answer->headers) {
        if ((name == "Location" || name == "location") && value.starts_with("quillmarsh://signed-in")) return value;
    }
    return fail(fmt::format("the sign-in page answered {} without a quillmarsh://signed-in link", answer->status));
}

// The link with another well-formed state, as a forged answer would carry it.
std::string with_wrong_state(std::string link) {
    const std::string forged = "state=" + std::string(32, 'f');
    const auto at = link.find("state=");
    if (at == std::string::npos) return link + "&" + forged;
    const auto end = link.find('&', at);
    return link.substr(0, at) + forged + (end == std::string::npos ? "" : link.substr(end));
}

Result<int> hand_over(const std::string& link) {
    const std::string program = environment("QUILLMARSH_CLIENT_PROGRAM");
    if (program.empty()) return fail("QUILLMARSH_CLIENT_PROGRAM is not set");
    auto child = platform::spawn_child(program, {"--link-stdin"});
    if (!child) return fail(std::move(child.error()));
    auto written = child->write_stdin(link + "\n");
    child->close_stdin();
    if (!written) return fail(std::move(written.error()));
    return child->wait();
}

void report(const std::string& line) {
    const std::string path = environment("QUILLMARSH_TEST_BROWSER_REPORT");
    if (path.empty()) return;
    std::ofstream(path, std::ios::app) << line << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: quillmarsh_test_browser URL\n";
        return 2;
    }
    auto link = signed_in_link(argv[1]);
    if (!link) {
        report("failed: " + link.error().chain_text());
        std::cerr << link.error().chain_text() << "\n";
        return 1;
    }
    const std::string answer = environment("QUILLMARSH_TEST_BROWSER_ANSWER");
    const std::string given = answer == "wrong-state" ? with_wrong_state(*link) : *link;
    const int rounds = answer == "replay" ? 2 : 1;
    for (int round = 0; round < rounds; ++round) {
        auto code = hand_over(given);
        if (!code) {
            report("failed: " + code.error().chain_text());
            return 1;
        }
        report(fmt::format("handed over: exit {}", *code));
    }
    return 0;
}
