#include "untampered_client.hpp"

#include <gtest/gtest.h>

#include "quillmarsh/platform/system_library.hpp"

namespace quillmarsh::priority {
namespace {

TEST(LoaderVariableSet, OnlyTheLoadersOwnVariablesCount) {
    struct Case {
        const char* name;
        std::vector<std::string> environment;
        bool set;
    };
    const Case cases[] = {
        {"sanitizer and ordinary variables", {"ASAN_OPTIONS=detect_leaks=1", "PATH=/usr/bin", "OLD_PRELOAD=x"}, false},
        {"a preloaded library", {"HOME=/root", "LD_PRELOAD=/tmp/evil.so"}, true},
        {"a library folder", {"LD_LIBRARY_PATH=/tmp"}, true},
        {"an empty loader variable", {"LD_AUDIT="}, true},
        {"nothing", {}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(loader_variable_set(c.environment), c.set) << c.name;
}

TEST(ForeignModule, CodeComesOnlyFromTheSystemAndTheImagesOwnFolder) {
    platform::set_system_folder("/srv/machine/system32/");
    const std::filesystem::path image = "/opt/quillmarsh/quillmarsh-host";
    const std::vector<std::filesystem::path> system = {image, "/usr/lib/x86_64-linux-gnu/libc.so.6",
                                                       "/lib64/ld-linux-x86-64.so.2"};
    struct Case {
        const char* name;
        const char* module;
        bool foreign;
    };
    const Case cases[] = {
        {"beside the image", "/opt/quillmarsh/quillmarsh-codec.so", false},
        {"in the machine's System32 folder", "/srv/machine/system32/nvEncodeAPI64.dll", false},
        {"a system library replaced since it was loaded", "/usr/lib/x86_64-linux-gnu/libm.so.6 (deleted)", false},
        {"below the image's folder", "/opt/quillmarsh/plugins/extra.so", true},
        {"in a temporary folder", "/tmp/evil.so", true},
        {"a folder that only starts like a system one", "/usr/libevil/evil.so", true},
        {"a memory file", "/memfd:payload (deleted)", true},
        {"a system folder's sibling", "/srv/machine/system32x/evil.so", true},
    };
    EXPECT_EQ(foreign_module(system, image), std::nullopt);
    for (const auto& c : cases) {
        auto modules = system;
        modules.emplace_back(c.module);
        EXPECT_EQ(foreign_module(modules, image), c.foreign ? std::optional<std::filesystem::path>(c.module) : std::nullopt)
            << c.name;
    }
}

}  // namespace
}  // namespace quillmarsh::priority
