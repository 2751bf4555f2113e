// Reading job files and the failure reports of reading and writing.
#include "job_fixture.h"
#include "jtx_report.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/mount.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A short read may leave part of the parameter block behind.
constexpr int16_t kUnchecked = INT16_MIN;

std::vector<DiskReport> gReports;
void record_report(DiskReport which) {
    gReports.push_back(which);
}

// Reports reach the reporter only in interactive mode.
struct Interactive {
    Interactive() {
        gReports.clear();
        set_disk_reporter(record_report);
    }
    ~Interactive() { set_disk_reporter(nullptr); }
};

fs::path fresh_dir(const char* name) {
    fs::path d = fs::temp_directory_path() / ("reader_tests_" + std::to_string(getpid())) / name;
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

std::vector<uint8_t> job_bytes(int16_t count, int records, int16_t first_x = 7) {
    std::vector<uint8_t> b(JOB_RECS_OFFSET + 12 * records, 0);
    std::memcpy(b.data() + JOB_PARAM_OFFSET, &count, 2);
    for (int i = 0; i < records; ++i) {
        b[JOB_RECS_OFFSET + 12 * i] = i == 0 ? 16 : 17;
        const int16_t x = static_cast<int16_t>(first_x + i);
        std::memcpy(b.data() + JOB_RECS_OFFSET + 12 * i + 2, &x, 2);
    }
    return b;
}

void write_bytes(const fs::path& p, const std::vector<uint8_t>& b) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
}

std::vector<uint8_t> read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Recall, FileSizesAndCounts) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int16_t result;
        bool reported;
        int16_t count_after;
    };
    auto cut = [](std::vector<uint8_t> b, size_t n) {
        b.resize(n);
        return b;
    };
    const Case cases[] = {
        {"281 bytes", cut(job_bytes(0, 0), 281), 0, true, -1},
        {"282 bytes", cut(job_bytes(0, 0), 282), 0, true, -1},
        {"313 bytes", cut(job_bytes(0, 0), 313), 0, true, kUnchecked},
        {"no records", job_bytes(0, 0), 1, false, 0},
        {"negative count", job_bytes(-4, 2), 1, false, -4},
        {"three records", job_bytes(3, 3), 1, false, 3},
        {"records beyond the count", job_bytes(2, 5), 1, false, 2},
        {"fewer records than the count", job_bytes(4, 3), 0, true, 4},
        {"count above 3600", job_bytes(3601, 3601), 0, true, 3601},
        {"count of 3600", job_bytes(3600, 3600), 1, false, 3600},
    };
    const fs::path dir = fresh_dir("recall");
    for (const Case& c : cases) {
        Interactive on;
        const fs::path job = dir / "job";
        write_bytes(job, c.bytes);
        pcArray[2].iRec_x = -1;
        stParam.iRec_count = -1;
        EXPECT_EQ(recall(job.c_str()), c.result) << c.what;
        EXPECT_EQ(gReports.size(), c.reported ? 1u : 0u) << c.what;
        if (c.reported) {
            EXPECT_EQ(gReports[0], REPORT_DISK_ERROR) << c.what;
        }
        if (c.count_after != kUnchecked) {
            EXPECT_EQ(stParam.iRec_count, c.count_after) << c.what;
        }
        if (c.result == 1) {
            // Entries past the count keep what an earlier job left there.
            EXPECT_EQ(pcArray[2].iRec_x, c.count_after > 2 ? 9 : -1) << c.what;
        }
    }
    Interactive on;
    EXPECT_EQ(recall((dir / "missing").c_str()), 0);
    EXPECT_EQ(gReports.size(), 1u);
}

TEST(Recall, BatchModeReportsNothing) {
    gReports.clear();
    set_disk_reporter(nullptr);
    EXPECT_EQ(recall("/nonexistent/job"), 0);
    EXPECT_TRUE(gReports.empty());
}

// A full device is told apart from every other write failure.
TEST(WriteReport, FullDeviceDuringConversion) {
    Interactive on;
    forget_previous_job();
    load_job({{16, 0, 0, 0}, {17, 0, 5, 5}});
    FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    std::setvbuf(full, nullptr, _IONBF, 0);
    EXPECT_EQ(convert_job_data(full), 0);
    std::fclose(full);
    ASSERT_EQ(gReports.size(), 1u);
    EXPECT_EQ(gReports[0], REPORT_DISK_FULL);
}

TEST(WriteReport, MissingDirectoryIsADiskError) {
    Interactive on;
    const fs::path dir = fresh_dir("missing");
    load_job({{16, 0, 0, 0}, {17, 0, 5, 5}});
    EXPECT_EQ(write_plot_file((dir / "nope" / "0001.plt").c_str()), 0);
    ASSERT_EQ(gReports.size(), 1u);
    EXPECT_EQ(gReports[0], REPORT_DISK_ERROR);
    EXPECT_FALSE(fs::exists(dir / "nope"));
}

// On a full file system the old plot file stays as it was and no temporary
// file is left behind. Needs root for the small tmpfs.
TEST(WriteReport, FullFileSystemKeepsTheOldPlotFile) {
    const fs::path dir = fresh_dir("tmpfs");
    if (geteuid() != 0 || mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "a small tmpfs needs root";
    }
    const fs::path plot = dir / "0001.plt";
    const std::vector<uint8_t> old(1000, 0xA5);
    write_bytes(plot, old);
    write_bytes(dir / "filler", std::vector<uint8_t>(56 * 1024, 1));
    Interactive on;
    forget_previous_job();
    std::vector<Rec> many;
    for (int i = 0; i < 3000; ++i) {
        many.push_back({static_cast<uint8_t>(i % 3 == 0 ? 16 : 17), 0, int16_t(i), int16_t(i)});
    }
    load_job(many);
    EXPECT_EQ(write_plot_file(plot.c_str()), 0);
    ASSERT_EQ(gReports.size(), 1u);
    EXPECT_EQ(gReports[0], REPORT_DISK_FULL);
    EXPECT_EQ(read_bytes(plot), old);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
    umount(dir.c_str());
}

// Replacing a plot file is all or nothing; a read-only directory or an
// existing directory in the plot file's place fails cleanly.
TEST(WriteReport, ReplacesOrFailsCleanly) {
    const fs::path dir = fresh_dir("replace");
    const fs::path plot = dir / "0002.plt";
    write_bytes(plot, std::vector<uint8_t>(5000, 0x5A));
    forget_previous_job();
    load_job({{16, 0, 0, 0}, {17, 0, 5, 5}});
    ASSERT_EQ(write_plot_file(plot.c_str()), 1);
    EXPECT_EQ(fs::file_size(plot), 256u + 32 + 10 + 32);

    Interactive on;
    fs::create_directory(dir / "sub");
    EXPECT_EQ(write_plot_file((dir / "sub").c_str()), 0);
    EXPECT_TRUE(fs::is_directory(dir / "sub"));
    EXPECT_EQ(gReports.size(), 1u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

} // namespace
