#include "fec/simd_encode.hpp"

#include <map>
#include <memory>
#include <mutex>

#include <isa-l/erasure_code.h>

namespace quillmarsh::host::fec {
namespace {

// ISA-L's vector kernels take whole 32-byte lanes; shorter shards are not worth the set-up.
constexpr std::size_t kMinimumLength = 64;

using ExpandedTables = std::vector<unsigned char>;

// Built once per (d, m) and read-only afterwards, so a reader may use them without the lock.
const ExpandedTables& tables_for(std::size_t d, std::size_t m) {
    static std::mutex mutex;
    static std::map<std::pair<std::size_t, std::size_t>, std::unique_ptr<ExpandedTables>> cache;
    std::lock_guard lock(mutex);
    auto& slot = cache[{d, m}];
    if (!slot) {
        std::vector<unsigned char> rows(d * m);
        for (std::size_t i = 0; i < m; ++i) {
            for (std::size_t j = 0; j < d; ++j) rows[i * d + j] = cauchy_coefficient(d, i, j);
        }
        slot = std::make_unique<ExpandedTables>(32 * d * m);
        ec_init_tables(static_cast<int>(d), static_cast<int>(m), rows.data(), slot->data());
    }
    return *slot;
}

}  // namespace

bool simd_encode(std::span<const std::span<const std::uint8_t>> data, std::span<Shard> parity) {
    const std::size_t length = data.front().size();
    if (length < kMinimumLength) return false;
    const std::size_t d = data.size(), m = parity.size();
    auto& tables = const_cast<ExpandedTables&>(tables_for(d, m));
    std::vector<unsigned char*> sources(d), outputs(m);
    // ISA-L's signature is not const-correct; it only reads the sources.
    for (std::size_t j = 0; j < d; ++j) sources[j] = const_cast<unsigned char*>(data[j].data());
    for (std::size_t i = 0; i < m; ++i) outputs[i] = parity[i].data();
    ec_encode_data(static_cast<int>(length), static_cast<int>(d), static_cast<int>(m), tables.data(), sources.data(),
                   outputs.data());
    return true;
}

}  // namespace quillmarsh::host::fec
