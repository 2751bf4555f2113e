/*
 * Reads the lists of the reference set into rows, derives a plot's file name from its job's, and
 * describes where two byte sequences part. The functions share no state.
 */
#include "golden_set.h"

#include <fstream>
#include <sstream>

namespace test_support {

std::vector<ManifestRow> read_tsv(const std::filesystem::path& file, bool range) {
    std::ifstream in(file);
    std::vector<ManifestRow> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        ManifestRow row;
        if (range) {
            // A range line has no status column, so its row is given the success value here.
            row.status = 1;
            fields >> row.job >> row.source >> row.second;
        } else {
            fields >> row.job >> row.status >> row.second;
        }
        rows.push_back(row);
    }
    return rows;
}

std::string plot_name(const std::string& job) {
    return job.substr(0, job.size() - 4) + ".plt";
}

// When one input is a prefix of the other, the offset is the shorter length: 1 2 against 1 2 3
// reports byte 2.
std::string first_difference(const std::vector<uint8_t>& want, const std::vector<uint8_t>& got) {
    size_t i = 0;
    while (i < want.size() && i < got.size() && want[i] == got[i]) {
        ++i;
    }
    if (i == want.size() && i == got.size()) {
        return "";
    }
    std::ostringstream out;
    out << "sizes " << want.size() << " (want) and " << got.size() << ", first difference at byte "
        << i;
    return out.str();
}

} // namespace test_support
