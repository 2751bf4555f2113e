// convert_in_order OUTDIR JOB...: converts the jobs in the order given in one
// process, each into OUTDIR/<job file stem>.plt, as the range run does, so
// that the builder's kept state carries from job to job the same way.
// Exit status 0 when every job converted.
#include "job_reader.h"
#include "plot_writer.h"

#include <cstdio>
#include <memory>
#include <string>

using namespace zub3;

int main(int argc, char** argv) {
    const auto converter = std::make_unique<detail::Converter>();
    const auto loaded = std::make_unique<Job>();
    int failed = 0;
    for (int i = 2; i < argc; ++i) {
        std::string job = argv[i];
        size_t slash = job.find_last_of('/');
        std::string stem = job.substr(slash == std::string::npos ? 0 : slash + 1);
        stem = stem.substr(0, stem.find('.'));
        std::string plot = std::string(argv[1]) + "/" + stem + ".plt";
        JobError error;
        if (!read_job_file(job.c_str(), *loaded, error) ||
            !write_plot_file(plot.c_str(), *loaded, *converter).ok) {
            std::fprintf(stderr, "convert_in_order: %s failed\n", job.c_str());
            ++failed;
        }
    }
    return failed == 0 && argc > 2 ? 0 : 1;
}
