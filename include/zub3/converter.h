// The conversion of a job into a plot file: once in a fresh state, as batch
// mode converts, or through a Converter that keeps what a range run carries
// from one job to the next.
#pragma once

#include <zub3/conversion_report.h>
#include <zub3/export.h>
#include <zub3/job.h>
#include <zub3/result.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace zub3 {

// What one conversion gives.
struct Conversion {
    std::vector<uint8_t> plot; // the plot file's bytes, as zub3totd JOB PLOT writes them
    ConversionReport report;   // every record the plot does not carry as the job says
    int records = 0;           // the job's records walked
    int features = 0;          // the feature starts, as the plot header counts them
};

// A conversion context. It owns every buffer a conversion needs (about
// 350 KB, allocated once) and the values a job inherits from the one before
// it: a job's first record sees the previous job's last converted record as
// the record before it. Reusable; one per thread (two converters share
// nothing). A moved-from converter may only be assigned to or destroyed.
class ZUB3_API Converter {
  public:
    Converter();
    ~Converter();
    Converter(Converter&&) noexcept;
    Converter& operator=(Converter&&) noexcept;

    // Converts job after the jobs converted before, as the range run does.
    [[nodiscard]] Result<Conversion> convert(const Job& job);
    // The same into a Conversion kept by the caller: once its vector has
    // grown to a plot's size, converting allocates nothing.
    [[nodiscard]] Status convert(const Job& job, Conversion& into);

    // Puts the values a job inherits back as at start: the next conversion
    // gives what a fresh converter gives.
    void forget_previous_job();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Converts job in a fresh state, as batch mode (zub3totd JOB PLOT) does.
[[nodiscard]] ZUB3_API Result<Conversion> convert(const Job& job);
[[nodiscard]] ZUB3_API Status convert(const Job& job, Conversion& into);

} // namespace zub3
