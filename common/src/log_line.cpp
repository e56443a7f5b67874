#include <chrono>
#include <ctime>

#include "quillmarsh/common/log.hpp"

namespace quillmarsh::log {
namespace {

constexpr std::string_view kPadded[] = {"TRACE", "DEBUG", " INFO", " WARN", "ERROR", "  OFF"};
constexpr std::string_view kColours[] = {"\x1b[35m", "\x1b[34m", "\x1b[32m", "\x1b[33m", "\x1b[31m", ""};

std::string timestamp() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto since_epoch = now.time_since_epoch();
    if (since_epoch.count() < 0) return "<unknown time>";
    const std::time_t seconds = system_clock::to_time_t(time_point_cast<std::chrono::seconds>(now));
    std::tm utc{};
    if (gmtime_r(&seconds, &utc) == nullptr) return "<unknown time>";
    const auto micros = duration_cast<microseconds>(since_epoch).count() % 1'000'000;
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                       utc.tm_hour, utc.tm_min, utc.tm_sec, micros);
}

class LineSink final : public Sink {
public:
    LineSink(std::function<void(std::string_view)> write, bool colours) : write_(std::move(write)), colours_(colours) {}
    void write(const Record& record) override { write_(format_line(record, colours_)); }

private:
    std::function<void(std::string_view)> write_;
    bool colours_;
};

class TeeSink final : public Sink {
public:
    explicit TeeSink(std::vector<std::shared_ptr<Sink>> sinks) : sinks_(std::move(sinks)) {}
    void write(const Record& record) override {
        for (const auto& sink : sinks_) sink->write(record);
    }

private:
    std::vector<std::shared_ptr<Sink>> sinks_;
};

}  // namespace

std::string format_line(const Record& record, bool colours) {
    const auto level = static_cast<std::size_t>(record.level);
    std::string line = timestamp();
    line += ' ';
    if (colours) line += kColours[level];
    line += kPadded[level];
    if (colours) line += "\x1b[0m";
    line += ' ';
    line += record.target;
    line += ": ";
    line += render_body(record);
    line += '\n';
    return line;
}

std::shared_ptr<Sink> line_sink(std::function<void(std::string_view line)> write, bool colours) {
    return std::make_shared<LineSink>(std::move(write), colours);
}

std::shared_ptr<Sink> tee_sink(std::vector<std::shared_ptr<Sink>> sinks) { return std::make_shared<TeeSink>(std::move(sinks)); }

}  // namespace quillmarsh::log
