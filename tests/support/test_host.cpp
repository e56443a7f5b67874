// A stand-in host for tests: a client of the priority service's pipes, driven over its standard
// input and output, one line at a time.
//   gpu                       prints the reply byte, holds the pipe until the line "close" or the end of
//                             standard input, then prints "closed" and waits for the end of standard input
//   input                     prints "connected"; every hex line of standard input is written to the pipe
//                             ("sent"); the line "wait-closed" waits until the service closes it ("closed")
//   screen x y w h dw dh      sends the request; prints one line per frame, then "closed"
// With --new-session first, it runs in a Unix session of its own.

#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "quillmarsh/platform/named_pipes.hpp"

namespace {

using quillmarsh::platform::PipeConnection;

void say(const std::string& line) {
    std::cout << line << std::endl;
}

std::vector<std::uint8_t> from_hex(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint32_t get_u32(const std::uint8_t* in) {
    return std::uint32_t{in[0]} | std::uint32_t{in[1]} << 8 | std::uint32_t{in[2]} << 16 | std::uint32_t{in[3]} << 24;
}

PipeConnection connect_or_exit(std::string_view pipe) {
    auto connection = quillmarsh::platform::connect_pipe(pipe);
    if (!connection) {
        say("refused " + connection.error().chain_text());
        std::exit(2);
    }
    return std::move(*connection);
}

int gpu() {
    auto pipe = connect_or_exit(quillmarsh::platform::kGpuPriorityPipe);
    std::uint8_t reply[1];
    auto n = pipe.read_some(reply);
    say(n && *n == 1 ? std::string(1, static_cast<char>(reply[0])) : std::string("no reply"));
    std::string line;
    while (std::getline(std::cin, line) && line != "close") {
    }
    pipe.close();
    say("closed");
    while (std::getline(std::cin, line)) {
    }
    return 0;
}

int input() {
    auto pipe = connect_or_exit(quillmarsh::platform::kSecureInputPipe);
    say("connected");
    for (std::string line; std::getline(std::cin, line);) {
        if (line == "wait-closed") {
            std::uint8_t byte[1];
            auto n = pipe.read_some(byte);
            say(!n || *n == 0 ? "closed" : "unexpected data");
            continue;
        }
        say(pipe.write_all(from_hex(line)) ? "sent" : "write failed");
    }
    return 0;
}

int screen(const std::vector<std::string>& area) {
    auto pipe = connect_or_exit(quillmarsh::platform::kSecureScreenPipe);
    std::vector<std::uint8_t> request;
    put_u32(request, 0x31534D51);
    for (const auto& value : area) put_u32(request, static_cast<std::uint32_t>(std::stoll(value)));
    if (!pipe.write_all(request)) {
        say("closed");
        return 0;
    }
    for (;;) {
        std::uint8_t header[9];
        if (!pipe.read_exact(header)) break;
        const std::uint32_t width = get_u32(header + 1), height = get_u32(header + 5);
        if (header[0] == 0) {
            say(fmt::format("keepalive {} {}", width, height));
            continue;
        }
        std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
        if (!pipe.read_exact(pixels)) break;
        // The first pixel as red green blue: enough for tests that paint the screen in one colour.
        say(fmt::format("picture {} {} {:02x}{:02x}{:02x}", width, height, pixels[2], pixels[1], pixels[0]));
    }
    say("closed");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && arguments.front() == "--new-session") {
        ::setsid();
        arguments.erase(arguments.begin());
    }
    if (arguments.empty()) return 64;
    if (arguments[0] == "gpu") return gpu();
    if (arguments[0] == "input") return input();
    if (arguments[0] == "screen" && arguments.size() == 7) return screen({arguments.begin() + 1, arguments.end()});
    return 64;
}
