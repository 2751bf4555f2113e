// A plot for the index's tests to place in an archive: a job file's bytes
// converted in memory, as a migration would have written it.
#pragma once

#include "job_reader.h"
#include "plot_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace zubview_test {

inline std::vector<uint8_t> plot_of(const std::vector<uint8_t>& job_file) {
    const auto job = std::make_unique<zub3::Job>();
    zub3::JobError err;
    EXPECT_TRUE(zub3::read_job(job_file, *job, err)) << err.message();
    const auto converter = std::make_unique<zub3::detail::Converter>();
    return zub3::convert_to_bytes(*converter, *job);
}

} // namespace zubview_test
