#include "log_file_sink.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include <spdlog/sinks/base_sink.h>

#include "quillmarsh/common/private_file.hpp"

namespace quillmarsh::log {
namespace {

class DescriptorFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit DescriptorFileSink(int fd) : fd_(fd) {}
    ~DescriptorFileSink() override { ::close(fd_); }

protected:
    void sink_it_(const spdlog::details::log_msg& message) override {
        spdlog::memory_buf_t line;
        formatter_->format(message, line);
        const char* data = line.data();
        std::size_t left = line.size();
        while (left > 0) {
            const ssize_t n = ::write(fd_, data, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;  // a full disk loses the line, never the program
            data += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    void flush_() override {}

private:
    int fd_;
};

}  // namespace

std::shared_ptr<spdlog::sinks::sink> open_log_file_sink(const std::string& path, bool truncate) {
    // Logs hold channel names and ids: the owner's alone.
    auto fd = open_private_file(path, O_WRONLY | (truncate ? O_TRUNC : O_APPEND));
    if (!fd) return nullptr;
    return std::make_shared<DescriptorFileSink>(*fd);
}

}  // namespace quillmarsh::log
