#include "zv_view.h"

#include "plot_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

using namespace zub3;

namespace {

JOB_REC record_at(const uint8_t* p) {
    JOB_REC r{};
    r.cRec_type = p[0];
    r.cRec_flag = p[1];
    r.iRec_x = zv_get16(p + 2);
    r.iRec_y = zv_get16(p + 4);
    std::memcpy(r.cUnused, p + 6, sizeof r.cUnused);
    r.iRec_radius = zv_get16(p + 10);
    return r;
}

// The converter's nearness rule: both differences, in 16-bit arithmetic,
// below 3.

} // namespace

bool zv_is_job(const uint8_t* data, size_t size) {
    if (size < static_cast<size_t>(JOB_RECS_OFFSET)) {
        return false;
    }
    const int16_t count = zv_get16(data + JOB_PARAM_OFFSET);
    if (count > MAX_JOB_RECS) {
        return false;
    }
    return count <= 0 || static_cast<size_t>(count) <= (size - JOB_RECS_OFFSET) / JOB_REC_SIZE;
}

bool zv_read_job(const uint8_t* data, size_t size, ZV_JOB& job, ZV_FAULT& fault) {
    job = ZV_JOB{};
    job.size = size;
    if (size < static_cast<size_t>(JOB_PARAM_OFFSET)) {
        return zv_fail(
            fault, size,
            zv_printf("a 282-byte job header (name and four 64-byte blocks), the file ends "
                      "after %zu bytes",
                      size));
    }
    std::memcpy(job.name, data, JOB_NAME_SIZE);
    while (job.name_len < JOB_NAME_SIZE && job.name[job.name_len] != 0) {
        ++job.name_len;
    }
    if (size < static_cast<size_t>(JOB_RECS_OFFSET)) {
        return zv_fail(
            fault, size,
            zv_printf("the 32-byte parameter block at offset 282, the file ends after %zu "
                      "bytes",
                      size));
    }
    job.count = zv_get16(data + JOB_PARAM_OFFSET);
    job.measure = static_cast<uint16_t>(zv_get16(data + JOB_PARAM_OFFSET + 12));
    if (job.count > MAX_JOB_RECS) {
        return zv_fail(fault, JOB_PARAM_OFFSET,
                       zv_printf("a record count of at most 3600, found %d", job.count));
    }
    // A negative count loads an empty job, as the converter does.
    const size_t want = job.count > 0 ? static_cast<size_t>(job.count) : 0;
    const size_t have = (size - JOB_RECS_OFFSET) / JOB_REC_SIZE;
    const size_t n = want < have ? want : have;
    job.records.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        job.records.push_back(record_at(data + JOB_RECS_OFFSET + i * JOB_REC_SIZE));
    }
    if (have < want) {
        return zv_fail(
            fault, JOB_RECS_OFFSET + have * JOB_REC_SIZE,
            zv_printf("%zu job records of 12 bytes, the file holds %zu complete ones", want, have));
    }
    return true;
}

namespace {

// As batch mode converts it: a fresh converter, nothing before the first
// record.
std::vector<uint8_t> converted(const ZV_JOB& job, ConversionReport* report) {
    const auto whole = std::make_unique<Job>();
    const size_t n = job.records.size() < MAX_JOB_RECS ? job.records.size() : MAX_JOB_RECS;
    std::copy(job.records.begin(), job.records.begin() + static_cast<long>(n), whole->pcArray);
    whole->stParam.iRec_count = static_cast<int16_t>(n);
    whole->stParam.uJob_measure = job.measure;
    std::memcpy(whole->cName, job.name, JOB_NAME_SIZE);
    const auto converter = std::make_unique<Converter>();
    return convert_to_bytes(*converter, *whole, report);
}

} // namespace

std::vector<uint8_t> zv_job_plot(const ZV_JOB& job) {
    return converted(job, nullptr);
}

std::vector<ZV_RECORD_FATE> zv_job_fates(const ZV_JOB& job) {
    std::vector<ZV_RECORD_FATE> fates(job.records.size());
    const auto report = std::make_unique<ConversionReport>();
    converted(job, report.get());
    for (const ConversionNote& note : report->notes()) {
        ZV_RECORD_FATE& fate = fates[static_cast<size_t>(note.record)];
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
        }
    }
    return fates;
}
