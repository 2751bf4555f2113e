// The public converter: a facade over the engine and a plot buffer of the
// largest size a job can make, both allocated once.
#include "converter.h"
#include "plot_writer.h"

#include <zub3/converter.h>
#include <zub3/version.h>
#include <zub3/write_file.h>

#include <cerrno>
#include <cstring>

namespace zub3 {

struct Converter::State {
    detail::Converter engine;
    PlotFileWriter writer;
};

Converter::Converter() : state_(std::make_unique<State>()) {}
Converter::~Converter() = default;
Converter::Converter(Converter&&) noexcept = default;
Converter& Converter::operator=(Converter&&) noexcept = default;

Status Converter::convert(const Job& job, Conversion& into) {
    const std::span<const uint8_t> bytes =
        state_->writer.convert(job, state_->engine, &into.report);
    if (bytes.empty()) {
        // The buffer holds the largest plot the format allows.
        return {ErrorKind::plot_too_large, 0, EFBIG, std::strerror(EFBIG)};
    }
    into.plot.assign(bytes.begin(), bytes.end());
    into.records = job.record_count();
    // The header counts the feature starts plus one.
    int16_t starts = 0;
    std::memcpy(&starts, bytes.data() + PH_FEATURE_COUNT, sizeof starts);
    into.features = starts - 1;
    return {};
}

Result<Conversion> Converter::convert(const Job& job) {
    Result<Conversion> conversion{Conversion{}};
    Status status = convert(job, *conversion);
    if (!status) {
        return status;
    }
    return conversion;
}

void Converter::forget_previous_job() {
    state_->engine.forget_previous_job();
}

Result<Conversion> convert(const Job& job) {
    return Converter().convert(job);
}

Status convert(const Job& job, Conversion& into) {
    return Converter().convert(job, into);
}

Status write_file(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    const OutputResult r = write_output_file(path.c_str(), bytes);
    if (!r.ok) {
        return {ErrorKind::cannot_write, 0, r.error, std::strerror(r.error)};
    }
    return {};
}

const char* version() noexcept {
    return ZUB3_VERSION_STRING;
}

} // namespace zub3
