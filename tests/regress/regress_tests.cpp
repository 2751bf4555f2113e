// Every seed and every kept finding of a fuzz target must satisfy that
// target's property. Findings live in fuzz/regress/<target>/, seeds in
// fuzz/corpus/<target>/.
#include "fuzz_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Check = std::string (*)(const uint8_t*, size_t);

std::vector<fs::path> inputs_of(const std::string& target) {
    std::vector<fs::path> files;
    for (const char* kind : {"corpus", "regress"}) {
        const fs::path dir = fs::path(ZUB_FUZZ_DIR) / kind / target;
        if (!fs::is_directory(dir)) {
            continue;
        }
        for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
            if (e.is_regular_file()) {
                files.push_back(e.path());
            }
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

void replay(const std::string& target, Check check) {
    const std::vector<fs::path> files = inputs_of(target);
    ASSERT_FALSE(files.empty()) << "no inputs for " << target;
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        ASSERT_TRUE(in) << file;
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        EXPECT_EQ(check(bytes.data(), bytes.size()), "") << file;
    }
}

} // namespace

// Each replay must also reach its property on part of the corpus: a corpus
// that fails before the property is checked proves nothing.
TEST(FuzzRegress, ConvertJob) {
    replay("convert_job", check_convert_job);
    EXPECT_GT(fuzz_reached.plots_validated, 0);
}

TEST(FuzzRegress, LanguageFiles) {
    replay("language_files", check_language_files);
    EXPECT_GT(fuzz_reached.messages_loaded, 0);
}

TEST(FuzzRegress, ViewerParsers) {
    replay("viewer_parsers", check_viewer_parsers);
    EXPECT_GT(fuzz_reached.plots_parsed, 0);
    EXPECT_GT(fuzz_reached.jobs_parsed, 0);
}

TEST(FuzzRegress, SalvageJob) {
    replay("salvage_job", check_salvage_job);
    EXPECT_GT(fuzz_reached.jobs_salvaged, 0);
}

TEST(FuzzRegress, ReportReader) {
    replay("report_reader", check_report_reader);
    EXPECT_GT(fuzz_reached.report_rows, 0);
}

TEST(FuzzRegress, DosPath) {
    replay("dos_path", check_dos_path);
    EXPECT_GT(fuzz_reached.paths_resolved, 0);
}
