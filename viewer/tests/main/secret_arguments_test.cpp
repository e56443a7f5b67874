#include "main/secret_arguments.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quillmarsh::viewer::main {
namespace {

// The arguments laid out as the kernel lays them out, one block of strings each ended by a zero byte,
// which is what /proc/PID/cmdline shows.
struct ArgumentBlock {
    explicit ArgumentBlock(const std::vector<std::string>& arguments) {
        for (const auto& argument : arguments) block.append(argument).push_back('\0');
        for (std::size_t at = 0; at < block.size(); at = block.find('\0', at) + 1) pointers.push_back(block.data() + at);
    }
    std::string block;
    std::vector<char*> pointers;
};

TEST(SecretArguments, LinksAndTheirSecretsAreZeroedInPlaceAndTheRestKept) {
    struct Row {
        std::vector<std::string> arguments;
        std::vector<bool> blanked;
    };
    const Row rows[] = {
        {{"quillmarsh-client", "--headless", "30", "quillmarsh://connect?session=s&ticket=t&key=k"},
         {false, false, false, true}},
        {{"quillmarsh-client", "quillmarsh://signed-in?code=c&state=s"}, {false, true}},
        {{"quillmarsh-client", "--fps", "60", "ticket=abc", "xkey=1"}, {false, false, false, true, true}},
        {{"quillmarsh-client", "--link-stdin", "--bind", "198.18.0.1"}, {false, false, false, false}},
        // The program's own path is never touched, whatever it holds.
        {{"/opt/q?x=1/quillmarsh-client"}, {false}},
        {{"quillmarsh-client", ""}, {false, false}},
    };
    for (const Row& row : rows) {
        ArgumentBlock argv(row.arguments);
        blank_secret_arguments(static_cast<int>(argv.pointers.size()), argv.pointers.data());
        std::string expected;
        for (std::size_t i = 0; i < row.arguments.size(); ++i) {
            expected += row.blanked[i] ? std::string(row.arguments[i].size(), '\0') : row.arguments[i];
            expected += '\0';
        }
        EXPECT_EQ(argv.block, expected) << row.arguments.back();
    }
}

}  // namespace
}  // namespace quillmarsh::viewer::main
