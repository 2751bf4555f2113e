/*
 * Adds the page of each job that has one to a shared PDF book and keeps the first fault, which
 * stops further pages and makes close refuse the book.
 */
#include "migrate_book.h"

#include "report_fields.h"

#include <filesystem>

void BookPages::add(const JobResult& r) {
    if (r.page == nullptr || !fault_.empty()) {
        return;
    }
    zub3::ExportInfo info;
    info.number = r.source == "-" ? -1 : zub3::export_job_number(r.source);
    info.date = r.date;
    // Compared as text, without touching the disk: with dest "out", directory "out/a/b" gives
    // "a/b". A directory equal to dest or outside it gives no folder.
    const std::filesystem::path rel =
        std::filesystem::path(directory_of(r.target))
            .lexically_normal()
            .lexically_relative(std::filesystem::path(dest_).lexically_normal());
    info.folder = rel.empty() || rel == "." || *rel.begin() == ".." ? "" : rel.string();
    const zub3::ExportResult added = book_.add_page(*r.page, info);
    if (!added.ok) {
        fault_ = added.reason;
    }
}

std::string BookPages::close() {
    // A book that lost a page is not put in place: the previous file stays.
    if (!fault_.empty()) {
        return fault_ + "; not written";
    }
    const zub3::ExportResult closed = book_.close();
    return closed.ok ? "" : closed.reason;
}
