// Reading job files, and the failures of writing plot files.
#include "job_fixture.h"
#include "test_support.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/mount.h>
#include <unistd.h>

using namespace zub3;

namespace fs = std::filesystem;
using test_support::read_bytes;
using test_support::ScratchDir;
using test_support::write_bytes;

namespace {

// The stated count and the records really present are set separately, so a file can claim more or
// fewer than it holds. x rises by one from first_x: 7, 8, 9.
std::vector<uint8_t> job_bytes(int16_t count, int records, int16_t first_x = 7) {
    std::vector<test_support::JobRecord> recs;
    for (int i = 0; i < records; ++i) {
        recs.push_back(
            {static_cast<uint8_t>(i == 0 ? 16 : 17), 0, static_cast<int16_t>(first_x + i), 0});
    }
    return test_support::job_bytes("", recs, 0, count);
}

// Takes its own copy, so the shortened bytes never touch the caller's. n stays below the size
// here; a larger n would pad with zeros.
std::vector<uint8_t> cut(std::vector<uint8_t> b, size_t n) {
    b.resize(n);
    return b;
}

using Kind = JobError::Kind;
// For a file that ends too early, offset is the length at which it ends; for a count out of range
// it is the place of the count, 282. On success it is 0.
struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    Kind fault;
    size_t offset;
    int16_t count; // the count read, on success
};

// The parameters end at byte 314 and each record takes 12 bytes, so three whole records end at 314
// + 3 * 12 = 350. A count of 4 then fails at 350, and cutting one byte from three records fails at
// 349.
std::vector<Case> reader_cases() {
    return {
        {"281 bytes", cut(job_bytes(0, 0), 281), Kind::short_header, 281, 0},
        {"282 bytes", cut(job_bytes(0, 0), 282), Kind::short_parameters, 282, 0},
        {"313 bytes", cut(job_bytes(0, 0), 313), Kind::short_parameters, 313, 0},
        {"no records", job_bytes(0, 0), Kind::none, 0, 0},
        {"negative count", job_bytes(-4, 2), Kind::none, 0, -4},
        {"three records", job_bytes(3, 3), Kind::none, 0, 3},
        {"records beyond the count", job_bytes(2, 5), Kind::none, 0, 2},
        {"fewer records than the count", job_bytes(4, 3), Kind::records_cut_short, 350, 4},
        {"last record cut short", cut(job_bytes(3, 3), 349), Kind::records_cut_short, 349, 3},
        {"count above 3600", job_bytes(3601, 3601), Kind::count_too_large, 282, 3601},
        {"count of 3600", job_bytes(3600, 3600), Kind::none, 0, 3600},
    };
}

TEST(ReadJob, SizesCountsAndWhereTheFaultIs) {
    const std::vector<Case> cases = reader_cases();
    // One job serves every case in turn, so the order matters: the three-record case leaves x 9 in
    // entry 2, and the next case, with a count of 2, must find 0 there although its file holds a
    // third record.
    const auto job = std::make_unique<Job>();
    for (const Case& c : cases) {
        JobError error;
        const bool ok = read_job(c.bytes, *job, error);
        EXPECT_EQ(ok, c.fault == Kind::none) << c.what;
        EXPECT_EQ(error.kind, c.fault) << c.what;
        EXPECT_EQ(error.offset, c.offset) << c.what;
        if (ok) {
            EXPECT_EQ(job->stParam.iRec_count, c.count) << c.what;
            // A negative count stays in the parameters as read, but record_count() gives 0 for it.
            EXPECT_EQ(job->record_count(), c.count < 0 ? 0 : c.count) << c.what;
            // Entries past the count are not carried over from an earlier job.
            EXPECT_EQ(job->pcArray[2].iRec_x, c.count > 2 ? 9 : 0) << c.what;
        }
    }
}

// The file reader reads the records straight into the job: it must give
// what the reader of bytes gives, job and fault, records past the count
// zero whatever the job held before.
TEST(ReadJob, AFileReadsAsItsBytes) {
    ScratchDir dir("zub-reader");
    const auto from_bytes = std::make_unique<Job>();
    const auto from_file = std::make_unique<Job>();
    for (const Case& c : reader_cases()) {
        SCOPED_TRACE(c.what);
        write_bytes(dir / "job", c.bytes);
        // Both jobs start from the same non-zero filling, so a byte that only one reader sets
        // shows up in the memcmp below.
        std::memset(static_cast<void*>(from_bytes.get()), 0xCC, sizeof(Job));
        std::memset(static_cast<void*>(from_file.get()), 0xCC, sizeof(Job));
        JobError bytes_error;
        JobError file_error;
        const bool ok = read_job(c.bytes, *from_bytes, bytes_error);
        EXPECT_EQ(read_job_file((dir / "job").c_str(), *from_file, file_error), ok);
        EXPECT_EQ(file_error.kind, bytes_error.kind);
        EXPECT_EQ(file_error.offset, bytes_error.offset);
        EXPECT_EQ(file_error.records, bytes_error.records);
        // A job cut short in its records must also match byte for byte, including what was read
        // before the end. After the other faults the job's contents are not compared.
        if (ok || c.fault == Kind::records_cut_short) {
            EXPECT_EQ(std::memcmp(from_file.get(), from_bytes.get(), sizeof(Job)), 0);
        }
    }
}

TEST(ReadJob, MessagesSayWhatAndWhere) {
    const auto job = std::make_unique<Job>();
    JobError error;
    // Twelve whole records end at 314 + 12 * 12 = 458, so the thirteenth is the one reported.
    ASSERT_FALSE(read_job(job_bytes(40, 12), *job, error));
    EXPECT_EQ(error.message(), "record 13 of 40 is cut short at byte 458");
    // No record follows the header here, yet the fault is the count: the limit is checked before
    // the records are looked for.
    ASSERT_FALSE(read_job(job_bytes(3601, 0), *job, error));
    EXPECT_EQ(error.message(), "record count 3601 at byte 282 is above 3600");
    ASSERT_FALSE(read_job(cut(job_bytes(0, 0), 100), *job, error));
    EXPECT_EQ(error.message(),
              "the file ends at byte 100, inside the name and header blocks (282 bytes)");
}

TEST(ReadJob, FromAFileOrItsAbsence) {
    ScratchDir dir("zub-reader");
    std::vector<uint8_t> bytes = job_bytes(2, 2);
    const char name[] = "Gear housing";
    // The name starts at byte 0; its terminating zero is left out of the copy.
    std::copy(name, name + sizeof name - 1, bytes.begin());
    bytes.resize(bytes.size() + 100000, 0xEE); // trailing bytes are never needed
    write_bytes(dir / "job", bytes);
    const auto job = std::make_unique<Job>();
    JobError error;
    ASSERT_TRUE(read_job_file((dir / "job").c_str(), *job, error)) << error.message();
    EXPECT_EQ(job->name(), "Gear housing");
    EXPECT_EQ(job->pcArray[1].iRec_x, 8);

    EXPECT_FALSE(read_job_file((dir / "missing").c_str(), *job, error));
    EXPECT_EQ(error.kind, JobError::Kind::cannot_open);
    EXPECT_EQ(error.sys_error, ENOENT);
    // Linux lets a directory be opened for reading and refuses only the read, hence EISDIR and no
    // check of the kind.
    EXPECT_FALSE(read_job_file(dir.path().c_str(), *job, error));
    EXPECT_EQ(error.sys_error, EISDIR);
}

// A sink that takes n blocks and then fails as a full device does.
class FullAfter : public PlotSink {
  public:
    explicit FullAfter(int blocks) : left_(blocks) {}
    // The allowance keeps falling below zero, so once a block is refused all later ones are too.
    bool write_block(std::span<const uint8_t>) override { return left_-- > 0; }
    // Uses up nothing, but is refused as soon as the allowance is spent, even if no block was
    // refused before it.
    bool write_header(const PlotHeader&) override { return left_ > 0; }

  private:
    int left_;
};

TEST(WritePlot, ARefusedWriteStopsTheConversion) {
    load_job({{16, 0, 0, 0}, {17, 0, 5, 5}, {16, 0, 9, 9}, {17, 0, 1, 1}});
    for (int blocks : {0, 1, 2}) {
        FullAfter sink(blocks);
        EXPECT_FALSE(test_converter().convert(test_job(), sink)) << blocks;
    }
}

TEST(WritePlot, MissingDirectoryFails) {
    ScratchDir dir("zub-writer");
    load_job({{16, 0, 0, 0}, {17, 0, 5, 5}});
    const OutputResult w =
        write_plot_file((dir / "nope" / "0001.plt").c_str(), test_job(), test_converter());
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.error, ENOENT);
    EXPECT_FALSE(fs::exists(dir / "nope"));
}

// On a full file system the old plot file stays as it was and no temporary
// file is left behind. Needs root for the small tmpfs.
TEST(WritePlot, FullFileSystemKeepsTheOldPlotFile) {
    ScratchDir dir("zub-writer");
    // The mount is tried only as root, and a root that may not mount skips the test as well.
    if (geteuid() != 0 || mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "a small tmpfs needs root";
    }
    const fs::path plot = dir / "0001.plt";
    const std::vector<uint8_t> old(1000, 0xA5);
    // Written after the mount, since files made before it would be hidden beneath it.
    write_bytes(plot, old);
    // With 4 KiB pages the filler takes 56 KiB and the old plot one page, leaving 4 KiB of the 64.
    // The job below has 1000 contours, whose 32-byte headers alone need 32000 bytes.
    write_bytes(dir / "filler", std::vector<uint8_t>(56 * 1024, 1));
    std::vector<Rec> many;
    for (int i = 0; i < 3000; ++i) {
        many.push_back({static_cast<uint8_t>(i % 3 == 0 ? 16 : 17), 0, int16_t(i), int16_t(i)});
    }
    load_job(many);
    const OutputResult w = write_plot_file(plot.c_str(), test_job(), test_converter());
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.error, ENOSPC);
    EXPECT_EQ(read_bytes(plot), old);
    // Just the old plot and the filler.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
    // The checks above are EXPECTs, which carry on after a failure, so this line is still reached;
    // an ASSERT would return with the tmpfs mounted.
    umount(dir.path().c_str());
}

// Replacing a plot file is all or nothing; an existing directory in the plot
// file's place fails cleanly.
TEST(WritePlot, ReplacesOrFailsCleanly) {
    ScratchDir dir("zub-writer");
    const fs::path plot = dir / "0002.plt";
    write_bytes(plot, std::vector<uint8_t>(5000, 0x5A));
    // The converter is shared by the whole test program; forgetting the earlier job makes the size
    // below depend on this one alone.
    test_converter().forget_previous_job();
    load_job({{16, 0, 0, 0}, {17, 0, 5, 5}});
    ASSERT_TRUE(write_plot_file(plot.c_str(), test_job(), test_converter()).ok);
    // Plot header, feature header, two 5-byte points and the closing block: 330 bytes, with
    // nothing left of the old 5000.
    EXPECT_EQ(fs::file_size(plot), 256u + 32 + 10 + 32);

    fs::create_directory(dir / "sub");
    EXPECT_FALSE(write_plot_file((dir / "sub").c_str(), test_job(), test_converter()).ok);
    EXPECT_TRUE(fs::is_directory(dir / "sub"));
    // The plot and the directory remain, with no temporary file from the failed write.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

} // namespace
