#pragma once

// A receiver's side of the shard code for tests: Gaussian elimination over the code's rows (the
// identity for data shards, the Cauchy rows for parity shards) rebuilds the data from any d shards.

#include <optional>
#include <vector>

#include "fec/reed_solomon.hpp"

namespace quillmarsh::host::testing {

// `shards` holds the d + m shards in block order, missing ones empty; all present ones equally long.
// Fails when fewer than d are present.
Result<std::vector<fec::Shard>> rebuild_data_shards(std::size_t d, const std::vector<std::optional<fec::Shard>>& shards);

}  // namespace quillmarsh::host::testing
