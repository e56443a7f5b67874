#pragma once

// Installs a logger that keeps every record, for tests that check what a piece logs.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "quillmarsh/common/log.hpp"

namespace quillmarsh::host::testing {

class RecordedLog {
public:
    explicit RecordedLog(log::Level level = log::Level::Trace) : sink_(std::make_shared<Keeper>()) {
        log::install(log::Filter(level), sink_);
    }
    ~RecordedLog() { log::install(log::Filter::default_filter(), log::console_sink(log::Destination::Stderr, false)); }

    std::vector<log::Record> records() const {
        std::lock_guard lock(sink_->mutex);
        return sink_->records;
    }
    // The messages at `level`, in order.
    std::vector<std::string> messages(log::Level level) const {
        std::vector<std::string> out;
        for (const auto& r : records()) {
            if (r.level == level) out.push_back(r.message);
        }
        return out;
    }

private:
    struct Keeper final : log::Sink {
        void write(const log::Record& record) override {
            std::lock_guard lock(mutex);
            records.push_back(record);
        }
        mutable std::mutex mutex;
        std::vector<log::Record> records;
    };
    std::shared_ptr<Keeper> sink_;
};

}  // namespace quillmarsh::host::testing
