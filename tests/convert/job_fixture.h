// Builds a job in memory and converts it into memory, the way the plot
// writer does into a file.
#pragma once

#include "plot_decode.h"
#include "plot_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace zub3 {

struct Rec {
    uint8_t type;
    uint8_t flag;
    int16_t x;
    int16_t y;
    int16_t radius = 0;
};

// One converter for the whole test program, so that a test can convert a
// job after another as a range run does.
inline detail::Converter& test_converter() {
    static const std::unique_ptr<detail::Converter> converter =
        std::make_unique<detail::Converter>();
    return *converter;
}

inline Job& test_job() {
    static const std::unique_ptr<Job> job = std::make_unique<Job>();
    return *job;
}

inline Job& load_job(const std::vector<Rec>& recs, uint16_t measure = 0) {
    Job& job = test_job();
    job = Job{};
    job.stParam.iRec_count = static_cast<int16_t>(recs.size());
    job.stParam.uJob_measure = measure;
    for (size_t i = 0; i < recs.size(); ++i) {
        job.pcArray[i].cRec_type = recs[i].type;
        job.pcArray[i].cRec_flag = recs[i].flag;
        job.pcArray[i].iRec_x = recs[i].x;
        job.pcArray[i].iRec_y = recs[i].y;
        job.pcArray[i].iRec_radius = recs[i].radius;
    }
    return job;
}

inline std::vector<uint8_t> convert_loaded(ConversionReport* report = nullptr) {
    return convert_to_bytes(test_converter(), test_job(), report);
}

// Converts a job (inheriting nothing unless keep is set) and decodes it;
// the result must be well-formed.
inline DecodedPlot convert(const std::vector<Rec>& recs, bool keep = false,
                           ConversionReport* report = nullptr) {
    if (!keep) {
        test_converter().forget_previous_job();
    }
    load_job(recs);
    DecodedPlot plot = decode_plot(convert_loaded(report));
    EXPECT_EQ(plot.error, "");
    return plot;
}

} // namespace zub3
