/*
 * Converts a job into plot bytes in one fixed buffer, then passes them to the output file writer
 * or copies them into a vector. All routes go through PlotFileWriter::convert, which clears the
 * buffer, lets the converter fill it through the sink calls and returns a view of it. An empty
 * view means refusal, since an accepted plot has at least its header's length.
 */
#include "plot_writer.h"

#include "far_curves.h"

#include <cstring>

namespace zub3 {

bool PlotBuffer::write_block(std::span<const uint8_t> block) {
    // The bound holds for every job; the test keeps a hand-made one inside.
    if (block.size() > sizeof bytes_ - size_) {
        // Nothing has been copied yet, so the earlier blocks stay intact.
        return false;
    }
    std::memcpy(bytes_ + size_, block.data(), block.size());
    size_ += block.size();
    return true;
}

bool PlotBuffer::write_header(const PlotHeader& header) {
    // size_ stays as it is: it has counted the header's place since clear.
    std::memcpy(bytes_, header.bytes, PLOT_HDR_SIZE);
    return true;
}

std::span<const uint8_t> PlotFileWriter::convert(const Job& job, detail::Converter& converter,
                                                 ConversionReport* report,
                                                 ConversionObserver* observer) {
    buffer_->clear();
    if (!converter.convert(job, *buffer_, report, observer)) {
        return {};
    }
    // Runs after the conversion because it needs the finished bytes.
    if (report != nullptr) {
        note_far_curves(job, buffer_->bytes(), *report);
    }
    return buffer_->bytes();
}

OutputResult PlotFileWriter::write(const char* path, const Job& job, detail::Converter& converter,
                                   ConversionReport* report, const OutputOptions& options) {
    const std::span<const uint8_t> bytes = convert(job, converter, report);
    // The buffer holds the largest plot a job can make: a refusal is a plot
    // larger than any the format allows.
    if (bytes.empty()) {
        return OutputResult{false, EFBIG};
    }
    return write_output_file(path, bytes, options);
}

OutputResult write_plot_file(const char* path, const Job& job, detail::Converter& converter,
                             ConversionReport* report) {
    PlotFileWriter writer;
    return writer.write(path, job, converter, report);
}

std::vector<uint8_t> convert_to_bytes(detail::Converter& converter, const Job& job,
                                      ConversionReport* report) {
    PlotFileWriter writer;
    const std::span<const uint8_t> bytes = writer.convert(job, converter, report);
    // Copied because the view points into the local writer's buffer. A refused job gives an empty
    // vector.
    return {bytes.begin(), bytes.end()};
}

} // namespace zub3
