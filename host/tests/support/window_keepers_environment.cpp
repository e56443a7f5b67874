// Every test program of the host ends as the host does: no window keeper touches X while it exits.

#include <gtest/gtest.h>

#include "display/window_keepers.hpp"

namespace {

class WindowKeepersStopAtExit final : public ::testing::Environment {
public:
    void TearDown() override { quillmarsh::host::display::stop_window_keepers(); }
};

[[maybe_unused]] const auto* const registered = ::testing::AddGlobalTestEnvironment(new WindowKeepersStopAtExit);

}  // namespace
