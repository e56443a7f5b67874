#include "support/reed_solomon_test_decoder.hpp"

#include <utility>

#include "fec/gf256.hpp"

namespace quillmarsh::host::testing {

Result<std::vector<fec::Shard>> rebuild_data_shards(std::size_t d, const std::vector<std::optional<fec::Shard>>& shards) {
    const auto& t = fec::build_gf256_tables();
    // The first d present shards with their generator rows: a d x d system in the data.
    std::vector<std::vector<std::uint8_t>> rows;
    std::vector<fec::Shard> values;
    for (std::size_t s = 0; s < shards.size() && rows.size() < d; ++s) {
        if (!shards[s]) continue;
        std::vector<std::uint8_t> row(d, 0);
        for (std::size_t j = 0; j < d; ++j) row[j] = s < d ? (s == j ? 1 : 0) : fec::cauchy_coefficient(d, s - d, j);
        rows.push_back(std::move(row));
        values.push_back(*shards[s]);
    }
    if (rows.size() < d) return fail("too few shards to rebuild the block");
    const std::size_t length = values.front().size();
    for (std::size_t col = 0; col < d; ++col) {
        std::size_t pivot = col;
        while (pivot < d && rows[pivot][col] == 0) ++pivot;
        if (pivot == d) return fail("the shards' rows are singular");
        std::swap(rows[pivot], rows[col]);
        std::swap(values[pivot], values[col]);
        const std::uint8_t scale = fec::gf_inv(t, rows[col][col]);
        for (auto& v : rows[col]) v = fec::gf_mul(t, v, scale);
        for (auto& v : values[col]) v = fec::gf_mul(t, v, scale);
        for (std::size_t r = 0; r < d; ++r) {
            const std::uint8_t f = rows[r][col];
            if (r == col || f == 0) continue;
            for (std::size_t j = 0; j < d; ++j) rows[r][j] ^= fec::gf_mul(t, f, rows[col][j]);
            for (std::size_t k = 0; k < length; ++k) values[r][k] ^= fec::gf_mul(t, f, values[col][k]);
        }
    }
    return values;
}

}  // namespace quillmarsh::host::testing
