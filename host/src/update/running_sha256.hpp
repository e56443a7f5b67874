#pragma once

#include <memory>
#include <span>
#include <string>

namespace quillmarsh::host::update {

// SHA-256 fed piece by piece, so an installer is hashed while it streams.
class RunningSha256 {
public:
    RunningSha256();
    ~RunningSha256();
    RunningSha256(RunningSha256&&) noexcept;
    RunningSha256& operator=(RunningSha256&&) noexcept;

    void update(std::span<const char> bytes);
    // 64 lower-case hexadecimal digits; the hash cannot be fed afterwards.
    std::string hex_digest();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace quillmarsh::host::update
