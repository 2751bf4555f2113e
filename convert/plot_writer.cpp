#include "plot_writer.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Blocks go to a buffered file; the header is written over its place at the
// end. The first failure's errno is kept.
class FilePlotSink : public PlotSink {
  public:
    explicit FilePlotSink(FILE* file) : file_(file) {}
    bool write_block(std::span<const uint8_t> block) override {
        return check(std::fwrite(block.data(), 1, block.size(), file_) == block.size());
    }
    bool write_header(const PlotHeader& header) override {
        return check(std::fseek(file_, 0, SEEK_SET) == 0 &&
                     std::fwrite(header.bytes, 1, PLOT_HDR_SIZE, file_) == PLOT_HDR_SIZE &&
                     std::fflush(file_) == 0);
    }
    bool placeholder() {
        const uint8_t zeros[PLOT_HDR_SIZE] = {};
        return check(std::fwrite(zeros, 1, sizeof zeros, file_) == sizeof zeros);
    }
    int error() const { return error_; }

  private:
    bool check(bool ok) {
        if (!ok && error_ == 0) {
            error_ = errno != 0 ? errno : EIO;
        }
        return ok;
    }
    FILE* file_;
    int error_ = 0;
};

PlotWrite failed(int err) {
    return PlotWrite{false, err != 0 ? err : EIO};
}

} // namespace

bool MemoryPlotSink::write_block(std::span<const uint8_t> block) {
    bytes_.insert(bytes_.end(), block.begin(), block.end());
    return true;
}

bool MemoryPlotSink::write_header(const PlotHeader& header) {
    std::memcpy(bytes_.data(), header.bytes, PLOT_HDR_SIZE);
    return true;
}

std::vector<uint8_t> convert_to_bytes(Converter& converter, const Job& job,
                                      ConversionReport* report) {
    MemoryPlotSink sink;
    converter.convert(job, sink, report);
    return sink.bytes();
}

PlotWrite write_plot_file(const char* path, const Job& job, Converter& converter,
                          ConversionReport* report) {
    // The temporary plot file beside the target: the target's path, a dot,
    // the process id and a serial number, and ".tmp".
    char temp_path[PATH_MAX + 40];
    if (std::strlen(path) + 40 > sizeof temp_path) {
        return failed(ENAMETOOLONG);
    }
    // Renaming over the target would replace a plot file that the user may
    // not write: refuse it, as opening it for writing would.
    if (access(path, F_OK) == 0 && access(path, W_OK) != 0) {
        return failed(errno);
    }
    int fd = -1;
    for (unsigned serial = 0; serial < 100 && fd < 0; ++serial) {
        std::snprintf(temp_path, sizeof temp_path, "%s.%ld-%u.tmp", path,
                      static_cast<long>(getpid()), serial);
        // 0666: the umask applies as to any file the user creates.
        fd = open(temp_path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        return failed(errno);
    }
    FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        const int err = errno;
        close(fd);
        unlink(temp_path);
        return failed(err);
    }

    FilePlotSink sink(file);
    bool ok = sink.placeholder() && converter.convert(job, sink, report);
    int err = sink.error();
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && std::rename(temp_path, path) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(temp_path);
        return failed(err);
    }
    return PlotWrite{true, 0};
}
