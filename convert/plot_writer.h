// The plot file writer: a converted job into a file, or into memory. It owns
// the file; the converter never sees one.
#pragma once

#include "converter.h"

#include <cstdint>
#include <span>
#include <vector>

// A plot file held in memory: the header's place first, then the blocks;
// the header is written over its place when the conversion ends.
class MemoryPlotSink : public PlotSink {
  public:
    MemoryPlotSink() : bytes_(PLOT_HDR_SIZE, 0) {}
    bool write_block(std::span<const uint8_t> block) override;
    bool write_header(const PlotHeader& header) override;
    const std::vector<uint8_t>& bytes() const { return bytes_; }

  private:
    std::vector<uint8_t> bytes_;
};

// The bytes of job's plot file.
std::vector<uint8_t> convert_to_bytes(Converter& converter, const Job& job,
                                      ConversionReport* report = nullptr);

struct PlotWrite {
    bool ok = false;
    int error = 0; // errno of the first failure
};

// Converts job into the plot file at path. The file is written beside the
// target under a temporary name and renamed over it only when complete, so
// that a failure never leaves a partial plot file or loses the old one; a
// new file gets the permissions 0666 less the umask.
PlotWrite write_plot_file(const char* path, const Job& job, Converter& converter,
                          ConversionReport* report = nullptr);
