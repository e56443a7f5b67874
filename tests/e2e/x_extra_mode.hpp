#pragma once

// A mode added to an Xvfb's output, which offers only its start size: the server keeps it while the
// connection that made it stays open (X headers stay in the .cpp).

#include <memory>
#include <string>

namespace quillmarsh::e2e {

class XExtraMode {
public:
    // Null when the display cannot be opened or has no output.
    static std::unique_ptr<XExtraMode> add(const std::string& display, unsigned width, unsigned height);
    ~XExtraMode();

private:
    explicit XExtraMode(void* display) : display_(display) {}
    void* display_;
};

}  // namespace quillmarsh::e2e
