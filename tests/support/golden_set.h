// The reference set in tests/data/golden as the tests walk it: the batch
// manifest, the range sequence, and a byte comparison that says where two
// plot files part.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

struct ManifestRow {
    std::string job;    // NNNN.job
    int status;         // 1 success, 0 failure
    std::string second; // the kind (batch) or the plot-differs mark (range)
    std::string source; // range only: the batch job it was made from
};

// batch/manifest.tsv (range false) or range/sequence.tsv (range true).
std::vector<ManifestRow> read_tsv(const std::filesystem::path& file, bool range);

// NNNN.job -> NNNN.plt
std::string plot_name(const std::string& job);

// "" when equal, else the sizes and the first differing byte.
std::string first_difference(const std::vector<uint8_t>& want, const std::vector<uint8_t>& got);

} // namespace test_support
