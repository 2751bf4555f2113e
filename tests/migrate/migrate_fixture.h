// What the migration tests share: the program run as a user runs it, the
// reference set, and the files a run left behind.
#pragma once

#include "test_support.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace migrate_test {

namespace fs = std::filesystem;

inline const fs::path GOLDEN = ZUB_GOLDEN_DIR;

inline test_support::ProcessResult zubmigrate(std::vector<std::string> args,
                                              const fs::path& stdin_file = {}) {
    args.insert(args.begin(), ZUBMIGRATE_BIN);
    return test_support::run_process(args, stdin_file);
}

// The rows of a reference table: its columns, comments left out.
inline std::vector<std::vector<std::string>> read_table(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::vector<std::string> row;
        std::string f;
        while (fields >> f) {
            row.push_back(f);
        }
        rows.push_back(row);
    }
    return rows;
}

inline std::string plot_of(const std::string& job) {
    return job.substr(0, job.size() - 4) + ".plt";
}

// Every file below dir, relative and sorted.
inline std::vector<std::string> files_below(const fs::path& dir) {
    std::vector<std::string> files;
    if (!fs::exists(dir)) {
        return files;
    }
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_directory()) {
            files.push_back(fs::relative(e.path(), dir).string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

// The fields of a CSV record on one line, quoted ones unquoted.
inline std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            fields.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// The field of a report row under the header's column name.
inline std::string column(const std::vector<std::string>& csv, size_t row,
                          const std::string& name) {
    const auto header = fields_of(csv.at(0));
    const auto at = std::find(header.begin(), header.end(), name);
    const auto fields = fields_of(csv.at(row));
    const auto i = static_cast<size_t>(at - header.begin());
    return at == header.end() || i >= fields.size() ? "<no " + name + ">" : fields[i];
}

} // namespace migrate_test
