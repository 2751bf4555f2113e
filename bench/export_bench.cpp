// export_bench: every job file under DIR converted in one process loop, as
// a migration would: MODE plt the plot bytes alone, dxf (or svg, pdf) the
// export alone, plt+dxf (and so on) both from one conversion that records
// the drawing on the way. With OUT, each file is written there through the
// safe writer, else the bytes are only counted. MODE book binds every job
// into the PDF book OUT, a page each, a folder of the outline a directory.
//   export_bench DIR plt|FORMAT|plt+FORMAT|book [OUT]
#include "job_export.h"
#include "plot_writer.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace zub3;

namespace fs = std::filesystem;

namespace {

bool save(const fs::path& out, const fs::path& job, const char* ext,
          std::span<const uint8_t> bytes) {
    if (out.empty()) {
        return true;
    }
    const fs::path target = out / job.filename().replace_extension(ext);
    return write_output_file(target.c_str(), bytes).ok;
}

std::vector<fs::path> jobs_under(const fs::path& dir) {
    std::vector<fs::path> jobs;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
        if (e.is_regular_file() && e.path().extension() == ".job") {
            jobs.push_back(e.path());
        }
    }
    std::sort(jobs.begin(), jobs.end());
    return jobs;
}

int bind_book(const fs::path& dir, const char* out) {
    const auto job = std::make_unique<Job>();
    PdfBook book;
    if (!book.open(out).ok) {
        std::fprintf(stderr, "export_bench: cannot open %s\n", out);
        return 1;
    }
    long failed = 0;
    for (const fs::path& path : jobs_under(dir)) {
        JobError error;
        ExportInfo info;
        info.number = export_job_number(path.filename().string());
        info.folder = fs::relative(path.parent_path(), dir).string();
        if (!read_job_file(path.c_str(), *job, error) || !book.add_job(*job, info).ok) {
            ++failed;
        }
    }
    const int pages = book.pages();
    if (!book.close().ok) {
        std::fprintf(stderr, "export_bench: the book was not written\n");
        return 1;
    }
    std::printf("%d pages, %ld jobs not bound\n", pages, failed);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: export_bench DIR plt|FORMAT|plt+FORMAT [OUT]\n", stderr);
        return 2;
    }
    const std::string mode = argv[2];
    if (mode == "book") {
        return argc > 3 ? bind_book(argv[1], argv[3]) : 2;
    }
    const bool plot = mode.rfind("plt", 0) == 0;
    const std::string format_name = plot ? (mode.size() > 4 ? mode.substr(4) : "") : mode;
    zub3::ExportFormat format{};
    const bool exported = !format_name.empty();
    if (exported && !zub3::parse_export_format(format_name, format)) {
        std::fprintf(stderr, "export_bench: %s: no such format\n", format_name.c_str());
        return 2;
    }
    const fs::path out = argc > 3 ? fs::path(argv[3]) : fs::path();

    const std::vector<fs::path> jobs = jobs_under(argv[1]);

    // Allocated once for the whole run, as a migration holds them.
    const auto job = std::make_unique<Job>();
    const auto converter = std::make_unique<detail::Converter>();
    const auto plot_buffer = std::make_unique<PlotBuffer>();
    const auto drawing = std::make_unique<zub3::Drawing>();
    zub3::DrawingRecorder recorder(*drawing);
    std::vector<uint8_t> file;
    long converted = 0, refused = 0, failed = 0;
    unsigned long long plot_bytes = 0, export_bytes = 0;
    for (const fs::path& path : jobs) {
        JobError error;
        if (!read_job_file(path.c_str(), *job, error)) {
            ++failed;
            continue;
        }
        ++converted;
        converter->forget_previous_job();
        plot_buffer->clear();
        if (exported) {
            recorder.begin(*job);
        }
        converter->convert(*job, *plot_buffer, nullptr, exported ? &recorder : nullptr);
        if (plot) {
            plot_bytes += plot_buffer->bytes().size();
            if (!save(out, path, ".plt", plot_buffer->bytes())) {
                ++failed;
            }
        }
        if (!exported) {
            continue;
        }
        file.clear();
        if (!recorder.finish().ok || !zub3::write_drawing(*drawing, format, {}, file).ok) {
            ++refused;
            continue;
        }
        export_bytes += file.size();
        if (!save(out, path, ("." + format_name).c_str(), file)) {
            ++failed;
        }
    }
    std::printf("%zu jobs: %ld converted, %ld not exported, %ld failed; %llu plot bytes, %llu %s "
                "bytes\n",
                jobs.size(), converted, refused, failed, plot_bytes, export_bytes,
                format_name.c_str());
    return 0;
}
