#include "quillmarsh/common/log.hpp"

#include "log_file_sink.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>

namespace quillmarsh::log {
namespace {

constexpr std::string_view kLevelNames[] = {"trace", "debug", "info", "warn", "error", "off"};

spdlog::level::level_enum to_spdlog(Level level) {
    switch (level) {
        case Level::Trace: return spdlog::level::trace;
        case Level::Debug: return spdlog::level::debug;
        case Level::Info: return spdlog::level::info;
        case Level::Warn: return spdlog::level::warn;
        case Level::Error: return spdlog::level::err;
        case Level::Off: break;
    }
    return spdlog::level::off;
}

bool target_matches(std::string_view target, std::string_view prefix) {
    if (!target.starts_with(prefix)) return false;
    return target.size() == prefix.size() || target.substr(prefix.size()).starts_with("::");
}

bool valid_target(std::string_view target) {
    if (target.empty()) return false;
    for (char c : target) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == ':' || c == '-';
        if (!ok) return false;
    }
    return true;
}

class SpdlogSink final : public Sink {
public:
    explicit SpdlogSink(std::shared_ptr<spdlog::sinks::sink> sink) : logger_("quillmarsh", std::move(sink)) {
        logger_.set_formatter(std::make_unique<spdlog::pattern_formatter>(
            "%Y-%m-%dT%H:%M:%S.%fZ %^%5l%$ %v", spdlog::pattern_time_type::utc));
        logger_.set_level(spdlog::level::trace);
        logger_.flush_on(spdlog::level::trace);
    }
    void write(const Record& record) override {
        logger_.log(to_spdlog(record.level), "{}: {}", record.target, render_body(record));
    }

private:
    spdlog::logger logger_;
};

struct Global {
    std::shared_mutex mutex;
    Filter filter = Filter::default_filter();
    std::shared_ptr<Sink> sink;
};

Global& global() {
    static Global g;
    return g;
}

std::shared_ptr<Sink> fallback_sink() {
    static std::shared_ptr<Sink> sink = console_sink(Destination::Stderr, colours_wanted());
    return sink;
}

}  // namespace

std::string_view level_name(Level level) { return kLevelNames[static_cast<int>(level)]; }

std::optional<Level> parse_level(std::string_view text) {
    std::string lower;
    for (char c : text) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (lower == "warning") return Level::Warn;
    for (int i = 0; i < 6; ++i) {
        if (lower == kLevelNames[i]) return static_cast<Level>(i);
    }
    return std::nullopt;
}

std::optional<Filter> Filter::parse(std::string_view directives) {
    // Without a bare level, targets not named stay quiet but for errors.
    Filter filter(Level::Error);
    bool any = false;
    for (std::size_t begin = 0; begin <= directives.size();) {
        std::size_t comma = std::min(directives.find(',', begin), directives.size());
        std::string_view item = directives.substr(begin, comma - begin);
        begin = comma + 1;
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        if (item.empty()) continue;
        std::size_t eq = item.find('=');
        if (eq == std::string_view::npos) {
            if (auto level = parse_level(item)) {
                filter.fallback_ = *level;
            } else if (valid_target(item)) {
                filter.set(std::string(item), Level::Trace);
            } else {
                return std::nullopt;
            }
        } else {
            std::string_view target = item.substr(0, eq);
            auto level = parse_level(item.substr(eq + 1));
            if (!level || !valid_target(target)) return std::nullopt;
            filter.set(std::string(target), *level);
        }
        any = true;
    }
    if (!any) return std::nullopt;
    return filter;
}

Filter Filter::default_filter() {
    Filter filter(Level::Info);
    filter.set("quillmarsh_rtc", Level::Warn);
    for (auto target : {"quillmarsh_rtc::mdns", "quillmarsh_rtc::ice", "quillmarsh_rtc::dtls",
                        "quillmarsh_rtc::peer_connection"}) {
        filter.set(target, Level::Error);
    }
    filter.set("quillmarsh_rtc::ice::gather", Level::Off);
    return filter;
}

Filter& Filter::set(std::string target, Level level) {
    for (auto& [name, existing] : directives_) {
        if (name == target) {
            existing = level;
            return *this;
        }
    }
    directives_.emplace_back(std::move(target), level);
    return *this;
}

Level Filter::level_for(std::string_view target) const {
    Level level = fallback_;
    std::size_t best = 0;
    for (const auto& [name, directive_level] : directives_) {
        if (name.size() >= best && target_matches(target, name)) {
            best = name.size();
            level = directive_level;
        }
    }
    return level;
}

bool Filter::enabled(std::string_view target, Level level) const {
    Level threshold = level_for(target);
    return threshold != Level::Off && level >= threshold;
}

Filter filter_from_environment() {
    const char* value = std::getenv("QUILLMARSH_LOG");
    if (value != nullptr) {
        if (auto parsed = Filter::parse(value)) return *parsed;
    }
    return Filter::default_filter();
}

std::string render_body(const Record& record) {
    std::string body = record.message;
    for (const auto& field : record.fields) {
        body += ' ';
        body += field.name;
        body += '=';
        bool quote = field.value.empty() || field.value.find_first_of(" \t\"=") != std::string::npos;
        if (quote) {
            body += '"';
            for (char c : field.value) {
                if (c == '"' || c == '\\') body += '\\';
                body += c;
            }
            body += '"';
        } else {
            body += field.value;
        }
    }
    return body;
}

std::shared_ptr<Sink> console_sink(Destination destination, bool colours) {
    auto mode = colours ? spdlog::color_mode::automatic : spdlog::color_mode::never;
    std::shared_ptr<spdlog::sinks::sink> sink;
    if (destination == Destination::Stdout) {
        sink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(mode);
    } else {
        sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(mode);
    }
    return std::make_shared<SpdlogSink>(std::move(sink));
}

std::shared_ptr<Sink> file_sink(const std::string& path, bool truncate) {
    auto file = open_log_file_sink(path, truncate);
    if (!file) return nullptr;
    return std::make_shared<SpdlogSink>(std::move(file));
}

bool colours_wanted() {
    const char* value = std::getenv("NO_COLOR");
    return value == nullptr || value[0] == '\0';
}

void install(Filter filter, std::shared_ptr<Sink> sink) {
    auto& g = global();
    std::unique_lock lock(g.mutex);
    g.filter = std::move(filter);
    g.sink = std::move(sink);
}

bool enabled(const Target& target, Level level) {
    auto& g = global();
    std::shared_lock lock(g.mutex);
    return g.filter.enabled(target.name, level);
}

void emit(Record record) {
    auto& g = global();
    std::shared_ptr<Sink> sink;
    {
        std::shared_lock lock(g.mutex);
        sink = g.sink;
    }
    if (!sink) sink = fallback_sink();
    sink->write(record);
}

Line::Line(Level level, std::string_view target, std::string message)
    : record_(Record{level, std::string(target), std::move(message), {}}) {}

Line::Line(Line&& other) noexcept : record_(std::move(other.record_)) { other.record_.reset(); }

Line::~Line() {
    if (record_) emit(std::move(*record_));
}

struct Capture::State final : Sink {
    mutable std::mutex mutex;
    std::vector<Record> records;
    void write(const Record& record) override {
        std::lock_guard lock(mutex);
        records.push_back(record);
    }
};

Capture::Capture(Filter filter) : state_(std::make_shared<State>()) {
    auto& g = global();
    std::unique_lock lock(g.mutex);
    previous_sink_ = g.sink;
    previous_filter_ = g.filter;
    g.filter = std::move(filter);
    g.sink = state_;
}

Capture::~Capture() {
    auto& g = global();
    std::unique_lock lock(g.mutex);
    g.sink = previous_sink_;
    g.filter = previous_filter_;
}

std::vector<Record> Capture::records() const {
    std::lock_guard lock(state_->mutex);
    return state_->records;
}

bool Capture::contains(std::string_view text) const { return count(text) > 0; }

std::size_t Capture::count(std::string_view text) const {
    std::lock_guard lock(state_->mutex);
    std::size_t n = 0;
    for (const auto& record : state_->records) {
        if (render_body(record).find(text) != std::string::npos) ++n;
    }
    return n;
}

void Capture::clear() {
    std::lock_guard lock(state_->mutex);
    state_->records.clear();
}

}  // namespace quillmarsh::log
