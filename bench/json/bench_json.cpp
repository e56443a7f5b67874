// Reading and writing a typical input packet and a 2 KB control message (a display list), beside nlohmann/json.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "quillmarsh/json/json.hpp"
#include "quillmarsh/records/control.hpp"
#include "quillmarsh/records/input.hpp"
#include "quillmarsh/records/motion.hpp"

namespace {

using quillmarsh::records::ControlMessage;
using quillmarsh::records::Incoming;
using quillmarsh::records::MonitorInfo;
namespace control = quillmarsh::records::control;

}  // namespace

namespace {

namespace json = quillmarsh::json;

const std::string kInput =
    R"({"epoch":3,"event":{"b":0,"t":"md","x":0.4821875,"y":0.517578125},)"
    R"("motion":{"epoch":3,"mode":"absolute","seq":7,"t":"motion","x":0.4821875,"y":0.517578125},"t":"input-edge"})";

std::string control_text() {
    control::Monitors monitors;
    for (std::uint32_t i = 0; monitors.list.size() < 15; ++i) {
        monitors.list.push_back(MonitorInfo{i, "\\\\.\\DISPLAY" + std::to_string(i + 1) + " (Generic PnP Monitor)",
                                                2560, 1440, static_cast<std::int32_t>(i * 2560), 0, i % 2 ? 1.5 : 1.25, i == 0});
    }
    return json::to_json(ControlMessage{monitors});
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

void quillmarsh_read_packet(benchmark::State& s, const std::string& t) { quillmarsh_read_record<Incoming>(s, t); }
void quillmarsh_write_packet(benchmark::State& s, const std::string& t) { quillmarsh_write_record<Incoming>(s, t); }
// The viewer's input edge as it sends one: built as a generic value, then written in name order.
void viewer_write_input_edge(benchmark::State& state, const std::string&) {
    const quillmarsh::records::InputMessage event = quillmarsh::records::input::MouseDown{0, 0.4821875, 0.517578125};
    std::string out;
    for (auto _ : state) {
        json::Object motion_members, edge_members;
        motion_members.reserve(6);
        edge_members.reserve(4);
        json::Value motion(std::move(motion_members));
        motion.set("epoch", json::Value(3));
        motion.set("mode", json::Value("absolute"));
        motion.set("seq", json::Value(7));
        motion.set("t", json::Value("motion"));
        motion.set("x", json::Value(0.4821875));
        motion.set("y", json::Value(0.517578125));
        json::Value edge(std::move(edge_members));
        edge.set("epoch", json::Value(3));
        edge.set("event", quillmarsh::records::input_message_value(event));
        edge.set("motion", std::move(motion));
        edge.set("t", json::Value("input-edge"));
        out.clear();
        json::Writer(out).value(edge, true);
        benchmark::DoNotOptimize(out.data());
    }
    report(state, out);
}

void quillmarsh_read_control(benchmark::State& s, const std::string& t) { quillmarsh_read_record<ControlMessage>(s, t); }
void quillmarsh_write_control(benchmark::State& s, const std::string& t) { quillmarsh_write_record<ControlMessage>(s, t); }

BENCHMARK_CAPTURE(quillmarsh_read_packet, input, kInput);
BENCHMARK_CAPTURE(quillmarsh_parse_value, input, kInput);
BENCHMARK_CAPTURE(nlohmann_parse, input, kInput);
BENCHMARK_CAPTURE(quillmarsh_write_packet, input, kInput);
BENCHMARK_CAPTURE(quillmarsh_write_value, input, kInput);
BENCHMARK_CAPTURE(viewer_write_input_edge, input, kInput);
BENCHMARK_CAPTURE(nlohmann_dump, input, kInput);
BENCHMARK_CAPTURE(quillmarsh_read_control, control, kControl);
BENCHMARK_CAPTURE(quillmarsh_parse_value, control, kControl);
BENCHMARK_CAPTURE(nlohmann_parse, control, kControl);
BENCHMARK_CAPTURE(quillmarsh_write_control, control, kControl);
BENCHMARK_CAPTURE(quillmarsh_write_value, control, kControl);
BENCHMARK_CAPTURE(nlohmann_dump, control, kControl);

}  // namespace

BENCHMARK_MAIN();
