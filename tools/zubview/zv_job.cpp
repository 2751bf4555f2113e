#include "zv_view.h"

#include "plot_writer.h"

#include <memory>

using namespace zub3;

bool zv_read_job(std::span<const uint8_t> bytes, ZV_JOB& job, JobError& error) {
    job.size = bytes.size();
    const bool ok = read_job(bytes, *job.job, error);
    job.count = job.job->stParam.iRec_count;
    if (!ok) {
        // Only the records read: none unless whole ones are missing.
        job.job->stParam.iRec_count =
            error.kind == JobError::Kind::records_cut_short ? error.records : 0;
    }
    return ok;
}

namespace {

// As batch mode converts it: a fresh converter, nothing before the first
// record.
std::vector<uint8_t> converted(const ZV_JOB& job, ConversionReport* report) {
    const auto converter = std::make_unique<detail::Converter>();
    return convert_to_bytes(*converter, *job.job, report);
}

} // namespace

std::vector<uint8_t> zv_job_plot(const ZV_JOB& job) {
    return converted(job, nullptr);
}

std::vector<ZV_RECORD_FATE> zv_job_fates(const ZV_JOB& job) {
    ZV_CONVERTER with;
    return zv_job_fates(job, with);
}

std::vector<ZV_RECORD_FATE> zv_job_fates(const ZV_JOB& job, ZV_CONVERTER& with) {
    std::vector<ZV_RECORD_FATE> fates(job.records().size());
    // As a fresh converter: nothing inherited from the job before.
    with.converter->forget_previous_job();
    with.writer.convert(*job.job, *with.converter, with.report.get());
    for (const ConversionNote& note : with.report->notes()) {
        ZV_RECORD_FATE& fate = fates[static_cast<size_t>(note.record)];
        if (note.kind == NoteKind::curve_far_outside) {
            // Drawn as the job says: a fate of its own beside the others.
            fate.far = note.distance;
            continue;
        }
        fate.note = note.kind;
        fate.by = note.by;
        switch (note.kind) {
        case NoteKind::ignored_type:
            fate.fate = ZV_FATE::ignored;
            break;
        case NoteKind::dropped_near:
            fate.fate = ZV_FATE::dropped;
            break;
        case NoteKind::straight_near_start:
        case NoteKind::straight_fit_failed:
        case NoteKind::first_segment_straight:
            fate.fate = ZV_FATE::straight;
            break;
        case NoteKind::curve_far_outside:
            break;
        }
    }
    return fates;
}
