// Reading and writing a typical input packet and a 2 KB control message, beside nlohmann/json.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "quillmarsh/json/json.hpp"

namespace {

enum class PointerMode { Absolute, Relative };
struct Motion { std::uint64_t epoch = 0, seq = 0; PointerMode mode = PointerMode::Absolute; double x = 0, y = 0; };
struct MouseDown { std::uint8_t b = 0; double x = 0, y = 0; };
struct MouseUp { std::uint8_t b = 0; double x = 0, y = 0; };
using Event = std::variant<MouseDown, MouseUp>;
struct Edge { std::uint64_t epoch = 0; std::optional<Motion> motion; std::optional<Event> event; };
struct Checkpoint { Motion motion; };
using Packet = std::variant<Edge, Checkpoint>;

struct MonitorInfo {
    std::uint32_t index = 0; std::string name; std::uint32_t width = 0, height = 0;
    std::int32_t x = 0, y = 0; double scale = 1.0; bool primary = false;
};
struct Monitors { std::vector<MonitorInfo> monitors; };
struct Pong { double sent_at = 0; };
using Control = std::variant<Monitors, Pong>;

}  // namespace

namespace quillmarsh::json {
using namespace std::string_view_literals;
template <> struct Names<PointerMode> {
    static constexpr std::array<std::pair<PointerMode, std::string_view>, 2> names{{{PointerMode::Absolute, "absolute"}, {PointerMode::Relative, "relative"}}};
};
template <> struct Record<Motion> {
    static constexpr std::string_view name = "Motion";
    static constexpr auto members = std::tuple{member("epoch", &Motion::epoch), member("seq", &Motion::seq),
                                               member("mode", &Motion::mode), member("x", &Motion::x), member("y", &Motion::y)};
};
template <> struct Record<MouseDown> {
    static constexpr std::string_view name = "MouseDown";
    static constexpr auto members = std::tuple{member("b", &MouseDown::b), member("x", &MouseDown::x), member("y", &MouseDown::y)};
};
template <> struct Record<MouseUp> {
    static constexpr std::string_view name = "MouseUp";
    static constexpr auto members = std::tuple{member("b", &MouseUp::b), member("x", &MouseUp::x), member("y", &MouseUp::y)};
};
template <> struct Enum<Event> {
    static constexpr std::string_view name = "InputMessage", tag = "t";
    static constexpr std::array tags{"md"sv, "mu"sv};
};
template <> struct Record<Edge> {
    static constexpr std::string_view name = "Edge";
    static constexpr auto members = std::tuple{member("epoch", &Edge::epoch), member("motion", &Edge::motion), member("event", &Edge::event)};
};
template <> struct Record<Checkpoint> {
    static constexpr std::string_view name = "Checkpoint";
    static constexpr auto members = std::tuple{member("motion", &Checkpoint::motion)};
};
template <> struct Enum<Packet> {
    static constexpr std::string_view name = "Packet", tag = "t";
    static constexpr std::array tags{"input-edge"sv, "motion-checkpoint"sv};
};
template <> struct Record<MonitorInfo> {
    static constexpr std::string_view name = "MonitorInfo";
    static constexpr auto members = std::tuple{
        member("index", &MonitorInfo::index), member("name", &MonitorInfo::name), member("width", &MonitorInfo::width),
        member("height", &MonitorInfo::height), member("x", &MonitorInfo::x), member("y", &MonitorInfo::y),
        member("scale", &MonitorInfo::scale, kCompactNumber), member("primary", &MonitorInfo::primary)};
};
template <> struct Record<Monitors> {
    static constexpr std::string_view name = "Monitors";
    static constexpr auto members = std::tuple{member("monitors", &Monitors::monitors)};
};
template <> struct Record<Pong> {
    static constexpr std::string_view name = "Pong";
    static constexpr auto members = std::tuple{member("sentAt", &Pong::sent_at)};
};
template <> struct Enum<Control> {
    static constexpr std::string_view name = "ControlMessage", tag = "type";
    static constexpr std::array tags{"monitors"sv, "pong"sv};
};
}  // namespace quillmarsh::json

namespace {

namespace json = quillmarsh::json;

const std::string kInput =
    R"({"epoch":3,"event":{"b":0,"t":"md","x":0.4821875,"y":0.517578125},)"
    R"("motion":{"epoch":3,"mode":"absolute","seq":7,"t":"motion","x":0.4821875,"y":0.517578125},"t":"input-edge"})";

std::string control_text() {
    Monitors monitors;
    for (std::uint32_t i = 0; monitors.monitors.size() < 15; ++i) {
        monitors.monitors.push_back(MonitorInfo{i, "\\\\.\\DISPLAY" + std::to_string(i + 1) + " (Generic PnP Monitor)",
                                                2560, 1440, static_cast<std::int32_t>(i * 2560), 0, i % 2 ? 1.5 : 1.25, i == 0});
    }
    return json::to_json(Control{monitors});
}

const std::string kControl = control_text();

void report(benchmark::State& state, const std::string& text) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["bytes"] = static_cast<double>(text.size());
}

template <class T>
void quillmarsh_read_record(benchmark::State& state, const std::string& text) {
    for (auto _ : state) benchmark::DoNotOptimize(json::read<T>(text));
    report(state, text);
}

template <class T>
void quillmarsh_write_record(benchmark::State& state, const std::string& text) {
    T record = *json::read<T>(text);
    std::string out;
    for (auto _ : state) {
        out.clear();
        json::append(out, record);
        benchmark::DoNotOptimize(out.data());
    }
    report(state, out);
}

void quillmarsh_parse_value(benchmark::State& state, const std::string& text) {
    for (auto _ : state) benchmark::DoNotOptimize(json::parse(text));
    report(state, text);
}

void quillmarsh_write_value(benchmark::State& state, const std::string& text) {
    json::Value value = *json::parse(text);
    std::string out;
    for (auto _ : state) {
        out.clear();
        json::Writer(out).value(value);
        benchmark::DoNotOptimize(out.data());
    }
    report(state, out);
}

void nlohmann_parse(benchmark::State& state, const std::string& text) {
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
    report(state, text);
}

void nlohmann_dump(benchmark::State& state, const std::string& text) {
    nlohmann::json value = nlohmann::json::parse(text);
    std::string out;
    for (auto _ : state) {
        out = value.dump();
        benchmark::DoNotOptimize(out.data());
    }
    report(state, out);
}

void quillmarsh_read_packet(benchmark::State& s, const std::string& t) { quillmarsh_read_record<Packet>(s, t); }
void quillmarsh_write_packet(benchmark::State& s, const std::string& t) { quillmarsh_write_record<Packet>(s, t); }
void quillmarsh_read_control(benchmark::State& s, const std::string& t) { quillmarsh_read_record<Control>(s, t); }
void quillmarsh_write_control(benchmark::State& s, const std::string& t) { quillmarsh_write_record<Control>(s, t); }

BENCHMARK_CAPTURE(quillmarsh_read_packet, input, kInput);
BENCHMARK_CAPTURE(quillmarsh_parse_value, input, kInput);
BENCHMARK_CAPTURE(nlohmann_parse, input, kInput);
BENCHMARK_CAPTURE(quillmarsh_write_packet, input, kInput);
BENCHMARK_CAPTURE(quillmarsh_write_value, input, kInput);
BENCHMARK_CAPTURE(nlohmann_dump, input, kInput);
BENCHMARK_CAPTURE(quillmarsh_read_control, control, kControl);
BENCHMARK_CAPTURE(quillmarsh_parse_value, control, kControl);
BENCHMARK_CAPTURE(nlohmann_parse, control, kControl);
BENCHMARK_CAPTURE(quillmarsh_write_control, control, kControl);
BENCHMARK_CAPTURE(quillmarsh_write_value, control, kControl);
BENCHMARK_CAPTURE(nlohmann_dump, control, kControl);

}  // namespace

BENCHMARK_MAIN();
