// The plot file writer: a converted job into a file, or into memory. The
// whole plot is assembled in a buffer of the largest size a job can make and
// written at once through the output file writer, so that a target is
// replaced whole or not at all and a stream target gets one write.
#pragma once

#include "converter.h"
#include "output_file.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace zub3 {

// The largest plot file: the header, a block for every record (a circle's is
// the largest) with the orphan feature's and the closing block's headers.
constexpr int MAX_PLOT_FILE_SIZE =
    PLOT_HDR_SIZE + (MAX_JOB_RECS + 2) * FEAT_HDR_SIZE + MAX_JOB_RECS * CIRCLE_DATA_SIZE;

// A plot file held in memory: the header's place first, then the blocks;
// the header is written over its place when the conversion ends. Fixed in
// size: nothing is allocated during a conversion.
class PlotBuffer : public PlotSink {
  public:
    bool write_block(std::span<const uint8_t> block) override;
    bool write_header(const PlotHeader& header) override;
    void clear() { size_ = PLOT_HDR_SIZE; }
    std::span<const uint8_t> bytes() const { return {bytes_, size_}; }

  private:
    uint8_t bytes_[MAX_PLOT_FILE_SIZE];
    size_t size_ = PLOT_HDR_SIZE;
};

// One writer serves a whole run: its buffer is allocated once.
class PlotFileWriter {
  public:
    // Not zeroed: every byte of a plot is written before it is read, and
    // zeroing the buffer touched all of its pages for every batch run.
    PlotFileWriter() : buffer_(std::make_unique_for_overwrite<PlotBuffer>()) {}

    // Converts job with converter and writes the plot file at path (see
    // write_output_file for what each kind of target gets). The result is
    // the output writer's own; a job the format cannot hold fails with EFBIG.
    OutputResult write(const char* path, const Job& job, detail::Converter& converter,
                       ConversionReport* report = nullptr, const OutputOptions& options = {});

    // The bytes of job's plot file, valid until the next call; observer
    // (an export's recorder) is told what the conversion draws.
    std::span<const uint8_t> convert(const Job& job, detail::Converter& converter,
                                     ConversionReport* report = nullptr,
                                     ConversionObserver* observer = nullptr);

  private:
    std::unique_ptr<PlotBuffer> buffer_;
};

// For one job: a writer of its own.
OutputResult write_plot_file(const char* path, const Job& job, detail::Converter& converter,
                             ConversionReport* report = nullptr);

// The bytes of job's plot file.
std::vector<uint8_t> convert_to_bytes(detail::Converter& converter, const Job& job,
                                      ConversionReport* report = nullptr);

} // namespace zub3
