// Runs a fuzz target without libFuzzer: every seed, then bounded random mutations of them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::vector<std::uint8_t>> load_seeds(int argc, char** argv) {
    std::vector<std::vector<std::uint8_t>> seeds;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path root(argv[i]);
        std::vector<std::filesystem::path> files;
        if (std::filesystem::is_directory(root)) {
            for (const auto& entry : std::filesystem::directory_iterator(root)) files.push_back(entry.path());
        } else {
            files.push_back(root);
        }
        for (const auto& file : files) {
            std::ifstream in(file, std::ios::binary);
            seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    if (seeds.empty()) seeds.emplace_back();
    return seeds;
}

void mutate(std::vector<std::uint8_t>& data, std::mt19937& rng) {
    int steps = 1 + static_cast<int>(rng() % 4);
    for (int s = 0; s < steps; ++s) {
        switch (rng() % 5) {
            case 0:
                if (!data.empty()) data[rng() % data.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
                break;
            case 1:
                if (!data.empty()) data[rng() % data.size()] = static_cast<std::uint8_t>(rng());
                break;
            case 2:
                data.insert(data.begin() + static_cast<std::ptrdiff_t>(data.empty() ? 0 : rng() % (data.size() + 1)),
                            static_cast<std::uint8_t>(rng()));
                break;
            case 3:
                if (!data.empty()) data.erase(data.begin() + static_cast<std::ptrdiff_t>(rng() % data.size()));
                break;
            case 4:
                if (!data.empty()) data.resize(rng() % (data.size() + 1));
                break;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    auto seeds = load_seeds(argc, argv);
    const char* env = std::getenv("QUILLMARSH_FUZZ_RUNS");
    long runs = env ? std::atol(env) : 20000;
    std::mt19937 rng(12345);
    for (const auto& seed : seeds) LLVMFuzzerTestOneInput(seed.data(), seed.size());
    for (long i = 0; i < runs; ++i) {
        auto input = seeds[rng() % seeds.size()];
        mutate(input, rng);
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("fuzz driver: %zu seeds, %ld mutated runs, no crash\n", seeds.size(), runs);
    return 0;
}
