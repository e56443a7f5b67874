#pragma once

// Structured logging: a target per module, filter directives, fields rendered into the line.
//
//   inline constexpr log::Target kLog{"quillmarsh_host::agent"};
//   log::info(kLog, "heartbeat failed: {}", error).field("status", 403);

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace quillmarsh::log {

enum class Level : std::uint8_t { Trace, Debug, Info, Warn, Error, Off };

std::string_view level_name(Level level);
std::optional<Level> parse_level(std::string_view text);

struct Target {
    std::string_view name;
};

// "info,quillmarsh_host::session=debug": a default level and per-target levels.
// A directive's target matches itself and every target below it ("a" covers "a::b").
class Filter {
public:
    explicit Filter(Level fallback = Level::Info) : fallback_(fallback) {}
    // nullopt when any directive is malformed; the caller then keeps its default.
    static std::optional<Filter> parse(std::string_view directives);
    // "info" with the WebRTC stack's targets lowered.
    static Filter default_filter();

    Filter& set(std::string target, Level level);
    Level level_for(std::string_view target) const;
    bool enabled(std::string_view target, Level level) const;

private:
    Level fallback_;
    std::vector<std::pair<std::string, Level>> directives_;  // longest prefix wins
};

// The filter from QUILLMARSH_LOG when it is set and parses, else the default.
Filter filter_from_environment();

struct Field {
    std::string name;
    std::string value;
};

struct Record {
    Level level;
    std::string target;
    std::string message;
    std::vector<Field> fields;
};

// "message key=value key2=value2" (values with spaces are quoted).
std::string render_body(const Record& record);

class Sink {
public:
    virtual ~Sink() = default;
    virtual void write(const Record& record) = 0;
};

enum class Destination { Stdout, Stderr };

// Console sink: "2026-12-15T18:14:09.123456Z  INFO target: message fields".
std::shared_ptr<Sink> console_sink(Destination destination, bool colours);
// A file sink writing whole lines under a lock; nullptr when the file cannot be opened.
std::shared_ptr<Sink> file_sink(const std::string& path, bool truncate);
// "2026-12-15T18:14:09.123456Z  INFO target: message fields\n" (UTC, level padded on the left to
// five), the level in ANSI colours when asked.
std::string format_line(const Record& record, bool colours);
// Each record as one formatted line, handed whole to `write` (one call per line).
std::shared_ptr<Sink> line_sink(std::function<void(std::string_view line)> write, bool colours);
// Each record to every sink in turn.
std::shared_ptr<Sink> tee_sink(std::vector<std::shared_ptr<Sink>> sinks);
// NO_COLOR set to a non-empty value turns colours off.
bool colours_wanted();

// Installs the process logger. Until then, records go to stderr at the default filter.
void install(Filter filter, std::shared_ptr<Sink> sink);
bool enabled(const Target& target, Level level);
void emit(Record record);

// A line being built; it is written when it goes out of scope.
class Line {
public:
    Line() = default;
    Line(Level level, std::string_view target, std::string message);
    Line(Line&& other) noexcept;
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;
    Line& operator=(Line&&) = delete;
    ~Line();

    template <class V>
    Line& field(std::string_view name, const V& value) & {
        if (record_) record_->fields.push_back({std::string(name), fmt::format("{}", value)});
        return *this;
    }
    template <class V>
    Line&& field(std::string_view name, const V& value) && {
        field(name, value);
        return std::move(*this);
    }

private:
    std::optional<Record> record_;
};

template <class... A>
Line at(Level level, const Target& target, fmt::format_string<A...> format, A&&... args) {
    if (!enabled(target, level)) return Line();
    return Line(level, target.name, fmt::format(format, std::forward<A>(args)...));
}

template <class... A>
Line trace(const Target& t, fmt::format_string<A...> f, A&&... a) { return at(Level::Trace, t, f, std::forward<A>(a)...); }
template <class... A>
Line debug(const Target& t, fmt::format_string<A...> f, A&&... a) { return at(Level::Debug, t, f, std::forward<A>(a)...); }
template <class... A>
Line info(const Target& t, fmt::format_string<A...> f, A&&... a) { return at(Level::Info, t, f, std::forward<A>(a)...); }
template <class... A>
Line warn(const Target& t, fmt::format_string<A...> f, A&&... a) { return at(Level::Warn, t, f, std::forward<A>(a)...); }
template <class... A>
Line error(const Target& t, fmt::format_string<A...> f, A&&... a) { return at(Level::Error, t, f, std::forward<A>(a)...); }

// Test helper: while alive, every record (at the given filter) is kept here instead of printed.
class Capture {
public:
    explicit Capture(Filter filter = Filter(Level::Trace));
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::vector<Record> records() const;
    // True when some record's rendered body contains `text`.
    bool contains(std::string_view text) const;
    std::size_t count(std::string_view text) const;
    void clear();

private:
    struct State;
    std::shared_ptr<State> state_;
    std::shared_ptr<Sink> previous_sink_;
    Filter previous_filter_;
};

}  // namespace quillmarsh::log
