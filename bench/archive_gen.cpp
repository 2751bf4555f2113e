// archive_gen: a migrated archive to index, made up: DIR/jobs/NN/NNNN.job,
// DIR/plots/NN/NNNN.plt and the migration's report DIR/report.csv (or
// .jsonl), with jobs converted with notes, jobs that failed (cut short),
// salvaged ones (cut short, their whole records kept), plots an --update
// run left alone and damaged plots (cut short after the conversion).
//   archive_gen DIR COUNT [RECORDS [csv|jsonl]]
#include "conversion_report.h"
#include "job_reader.h"
#include "plot_writer.h"
#include "test_support.h"
#include "zv_view.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

using namespace zub3;

namespace {

namespace fs = std::filesystem;

// Rings of 40 records, straight and arc points in turn; every seventh job
// has records of a type the converter ignores.
std::vector<test_support::JobRecord> records_of(int job, int count) {
    std::vector<test_support::JobRecord> recs;
    constexpr int ring = 40;
    const double pi = std::acos(-1.0);
    for (int i = 0; i < count; ++i) {
        // Ring number and place within the ring: record 85 is place 5 of ring 2. A count that is
        // no multiple of 40 leaves the last ring open.
        const int r = i / ring;
        const int k = i % ring;
        // Runs from 300 to 300 + 320 + 28 = 648, so neighbouring rings and successive jobs differ
        // in size. With the default 3600 records there are 90 rings, and the largest coordinate
        // stays below 9000 + 648, well inside int16_t.
        const double radius = 300.0 + 40.0 * (r % 9) + 7.0 * (job % 5);
        const double cx = 1000.0 * (r % 10);
        const double cy = 1000.0 * (r / 10);
        // Dividing by 39 and not 40 puts the last place, k = 39, at a full turn, on the ring's
        // first point, which closes the ring.
        const double a = 2 * pi * k / (ring - 1);
        // Each ring starts with a 16; after it places 1, 5, 9 and so on get 17, and the rest 33.
        uint8_t type = k == 0 ? 16 : (k % 4 == 1 ? 17 : 33);
        // Hits jobs 3, 10, 17 and so on, once per ring, in place of a 17.
        if (job % 7 == 3 && k == 5) {
            type = 99;
        }
        recs.push_back({type, 0, static_cast<int16_t>(std::lround(cx + radius * std::cos(a))),
                        static_cast<int16_t>(std::lround(cy + radius * std::sin(a))), 0});
    }
    return recs;
}

// Doubles the quotes inside and wraps the whole, so a comma in a path or reason stays within its
// field: a"b becomes "a""b".
std::string csv_quote(const std::string& s) {
    std::string q = "\"";
    for (const char c : s) {
        q += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return q + "\"";
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: archive_gen DIR COUNT [RECORDS [csv|jsonl]]\n", stderr);
        return 2;
    }
    const fs::path dir = argv[1];
    const int count = std::atoi(argv[2]);
    const int records = argc > 3 ? std::atoi(argv[3]) : 3600;
    const bool jsonl = argc > 4 && std::string(argv[4]) == "jsonl";
    const auto job = std::make_unique<Job>();
    const auto converter = std::make_unique<detail::Converter>();
    const auto report = std::make_unique<ConversionReport>();
    PlotFileWriter writer;
    std::string out = jsonl ? "" : "kind,source,target,status,reason_code,reason,records,features";
    // The note columns follow the numeric order of the kinds; the loop that writes each row must
    // use the same order.
    for (int k = 0; k < NOTE_KINDS; ++k) {
        out += jsonl ? "" : std::string(",") + note_kind_name(static_cast<NoteKind>(k));
    }
    out += jsonl ? "" : ",written\n";
    for (int n = 1; n <= count; ++n) {
        // Whole thousands name the directory: job 7 becomes jobs/0/0007.job and job 1234
        // jobs/1/1234.job.
        const std::string sub = std::to_string(n / 1000);
        const std::string stem = zv_printf("%04d", n);
        const fs::path jp = fs::absolute(dir / "jobs" / sub / (stem + ".job"));
        const fs::path pp = fs::absolute(dir / "plots" / sub / (stem + ".plt"));
        std::vector<uint8_t> jb =
            test_support::job_bytes("Job " + std::to_string(n) + " plate", records_of(n, records));
        // Jobs 97, 997, 1097 and so on.
        if (n % 997 == 0 || n % 1000 == 97) {
            jb.resize(jb.size() / 2); // the migration fails on it
        }
        test_support::write_bytes(jp, jb);
        // Jobs 199, 1199, 1999 and so on. The file is written a second time, since the uncut bytes
        // are already on disk.
        if (n % 1999 == 0 || n % 1000 == 199) {
            jb.resize(jb.size() * 3 / 4); // salvaged by the migration
            test_support::write_bytes(jp, jb);
        }
        std::string status, reason, code;
        long feats = 0;
        JobError err;
        const bool read = read_job(jb, *job, err);
        // Salvage is tried only for the numbers picked for it; otherwise a job cut in half to fail
        // could be salvaged as well.
        const bool salvaged = !read && (n % 1999 == 0 || n % 1000 == 199) && salvage_job(err, *job);
        // A failed job gets no plot file, and its feature count stays 0.
        if (!read && !salvaged) {
            status = "failed";
            reason = err.message();
            code = "records-cut-short";
        } else {
            converter->forget_previous_job();
            const std::span<const uint8_t> plot = writer.convert(*job, *converter, report.get());
            // A copy, because the span is a read-only view of the writer's buffer and some plots
            // are cut below.
            std::vector<uint8_t> pb(plot.begin(), plot.end());
            Plot read;
            PlotError fault;
            read_plot(pb, read, fault);
            // Counted before any cut, so the report gives the features of the whole plot even
            // where the file on disk is damaged.
            feats = static_cast<long>(read.features.size());
            // Jobs 250, 500, 1250 and so on; their rows keep the status of a good conversion, so
            // only the plot itself shows the damage.
            if (n % 1000 == 500 || n % 1000 == 250) {
                pb.resize(pb.size() * 2 / 3); // damaged after the migration
            }
            test_support::write_bytes(pp, pb);
            // Salvaged takes precedence over notes, but the row still lists the note counts.
            status = salvaged ? "salvaged" : report->empty() ? "converted" : "converted with notes";
            if (salvaged) {
                reason = salvage_message(err);
                code = "records-cut-short";
            }
        }
        const bool wrote = status != "failed";
        // Jobs 300, 1300 and so on are reported as not written, though their plots are on disk.
        const bool written = wrote && n % 1000 != 300; // left alone by an --update run
        if (jsonl) {
            // A missing reason code is null here and an empty field in the CSV. The records value
            // is the number asked for, also for a job that was cut.
            out += "{\"kind\":\"job\",\"source\":\"" + jp.string() + "\",\"target\":\"" +
                   pp.string() + "\",\"status\":\"" + status +
                   "\",\"reason_code\":" + (code.empty() ? "null" : "\"" + code + "\"") +
                   ",\"reason\":\"" + reason + "\",\"records\":" + std::to_string(records) +
                   ",\"features\":" + std::to_string(feats) + ",\"notes\":{";
            for (int k = 0; k < NOTE_KINDS; ++k) {
                const auto kind = static_cast<NoteKind>(k);
                // After a failed job the report still holds the notes of an earlier conversion,
                // hence the 0; the CSV row does the same.
                out += std::string(k ? "," : "") + "\"" + note_kind_name(kind) +
                       "\":" + std::to_string(wrote ? report->count(kind) : 0);
            }
            out += std::string("},\"written\":") + (written ? "true" : "false") + "}\n";
        } else {
            out += "job," + csv_quote(jp.string()) + "," + csv_quote(pp.string()) + "," + status +
                   "," + code + "," + csv_quote(reason) + "," + std::to_string(records) + "," +
                   std::to_string(feats);
            for (int k = 0; k < NOTE_KINDS; ++k) {
                out += "," + std::to_string(wrote ? report->count(static_cast<NoteKind>(k)) : 0);
            }
            out += written ? ",yes\n" : ",no\n";
        }
    }
    // The report is gathered in memory and written once, after the last job.
    test_support::write_text(dir / (jsonl ? "report.jsonl" : "report.csv"), out);
    return 0;
}
