// Loads a job straight into the reader's buffers and converts it into
// memory, the way write_plot_file does into a file.
#pragma once

#include "jtx_cvt.h"
#include "jtx_read.h"
#include "plot_decode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

struct Rec {
    uint8_t type;
    uint8_t flag;
    int16_t x;
    int16_t y;
    int16_t radius = 0;
};

inline void load_job(const std::vector<Rec>& recs, uint16_t measure = 0) {
    stParam = JOB_PARAM{};
    stParam.iRec_count = static_cast<int16_t>(recs.size());
    stParam.uJob_measure = measure;
    for (size_t i = 0; i < recs.size(); ++i) {
        pcArray[i] = JOB_REC{};
        pcArray[i].cRec_type = recs[i].type;
        pcArray[i].cRec_flag = recs[i].flag;
        pcArray[i].iRec_x = recs[i].x;
        pcArray[i].iRec_y = recs[i].y;
        pcArray[i].iRec_radius = recs[i].radius;
    }
}

inline std::vector<uint8_t> convert_loaded() {
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    const uint8_t placeholder[PLOT_HDR_SIZE] = {};
    std::fwrite(placeholder, 1, sizeof placeholder, f);
    EXPECT_EQ(convert_job_data(f), 1);
    std::fclose(f);
    std::vector<uint8_t> bytes(buf, buf + len);
    std::free(buf);
    std::copy(stPlthdr, stPlthdr + PLOT_HDR_SIZE, bytes.begin());
    return bytes;
}

// Converts a job (inheriting nothing unless keep is set) and decodes it;
// the result must be well-formed.
inline DecodedPlot convert(const std::vector<Rec>& recs, bool keep = false) {
    if (!keep) {
        forget_previous_job();
    }
    load_job(recs);
    DecodedPlot plot = decode_plot(convert_loaded());
    EXPECT_EQ(plot.error, "");
    return plot;
}
