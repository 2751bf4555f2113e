/*
 * Builds an HTML page of thumbnails for the plot files in a directory, and holds two helpers, one
 * that tells a plot from a job and one that saves text. The index first lists and sorts the
 * regular files and maps the job files by stem, then reads each file, draws those that parse and
 * captions them with the name from the job beside them. The figures are gathered before the page's
 * head is written, because the head states the totals. A file that fails adds a fault and the
 * index goes on; only a directory that cannot be opened makes it return false.
 */
#include "zv_view.h"

#include "output_file.h"
#include "plot_writer.h"
#include "quote_name.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>

using namespace zub3;

namespace fs = std::filesystem;

namespace {

// The job number from a name of digits ("0042.plt" is job 42), else the name.
std::string job_number(const std::string& stem) {
    // A negative result means that the stem is not a job number, and the stem is then shown as it
    // is.
    const long n = zv_job_number(stem);
    return n >= 0 ? std::to_string(n) : stem;
}

const char page_style[] = "<style>"
                          "body{font:14px sans-serif;margin:16px}"
                          ".grid{display:flex;flex-wrap:wrap;gap:12px}"
                          ".entry{border:1px solid #bbb;margin:0;padding:6px;width:260px}"
                          ".entry svg{display:block;margin:auto;background:#fff}"
                          ".damaged{background:#fde8e8}"
                          "figcaption{margin-top:4px}"
                          ".fault{color:#a00000}"
                          "</style>\n";

// The caption's name for plot file f: its job's, escaped, or why there is
// none. The name only of a file in dir that reads as a job.
std::string caption_name(const std::map<std::string, fs::path>& jobs, const fs::path& f,
                         const std::vector<std::string>& roots) {
    // The map's keys are lower-case stems, so the lookup needs the same form: "A12.PLT" finds
    // "a12.job".
    const auto job_it = jobs.find(zv_lower(f.stem().string()));
    if (job_it == jobs.end()) {
        return "(no job file)";
    }
    std::vector<uint8_t> jb;
    int read_error = 0;
    ZV_JOB job;
    JobError jf;
    if (zv_read_under(job_it->second.string(), roots, MAX_JOB_FILE_SIZE, jb, read_error) !=
        ZV_UNDER::ok) {
        return "(job file not read)";
    }
    if (!zv_read_job(jb, job, jf)) {
        return "(damaged job file)";
    }
    // The name's bytes are in code page 437 and leave here already escaped for the page, so the
    // caller must not escape them a second time.
    return job.name_len() == 0 ? "(no name)"
                               : zv_xml_escape_cp437(job.name_bytes(), job.name_len());
}

} // namespace

bool zv_make_index(const std::string& dir, std::string& html, int& entries,
                   std::vector<std::string>& faults, std::string& error) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) {
        error = zub3::quote_name(dir) + ": " + ec.message();
        return false;
    }
    std::vector<fs::path> files;
    for (const fs::directory_entry& e : it) {
        std::error_code fec;
        if (e.is_regular_file(fec)) {
            files.push_back(e.path());
        }
    }
    // A directory is read in no particular order; sorting makes the page come out the same each
    // time and settles which of two job files with the same key is kept.
    std::sort(files.begin(), files.end());
    // Job files by their lower-case stem, to find the one beside a plot file.
    std::map<std::string, fs::path> jobs;
    for (const fs::path& f : files) {
        if (zv_lower(f.extension().string()) == ".job") {
            // emplace keeps the first entry for a key. Of "A.job" and "a.job" that is "A.job",
            // which sorts first.
            jobs.emplace(zv_lower(f.stem().string()), f);
        }
    }

    // Files are read only where they lie in dir, as they are opened: a link
    // out of it is not followed.
    const std::vector<std::string> roots = {fs::weakly_canonical(dir, ec).string()};
    std::string grid;
    int total_features = 0;
    int total_points = 0;
    entries = 0;
    for (const fs::path& f : files) {
        std::vector<uint8_t> bytes;
        std::string err;
        int read_error = 0;
        const ZV_UNDER read =
            zv_read_under(f.string(), roots, MAX_PLOT_FILE_SIZE, bytes, read_error);
        if (read != ZV_UNDER::ok) {
            // Only a file with the plot extension is reported when it cannot be read. Anything
            // else in the directory may have nothing to do with plots and is passed over.
            if (zv_lower(f.extension().string()) == ".plt") {
                faults.push_back(quote_name(f.string()) + ": " + zv_under_words(read));
            }
            continue;
        }
        const bool plot_ext = zv_lower(f.extension().string()) == ".plt";
        // Either the content or the extension is enough. A plot under another name is shown, and a
        // .plt file that does not look like one is kept so that its fault appears on the page.
        if (!looks_like_plot(bytes) && !plot_ext) {
            continue;
        }
        ++entries;
        const std::string fname = f.filename().string();
        Plot plot;
        PlotError fault;
        const bool ok = read_plot(bytes, plot, fault);

        const std::string name = caption_name(jobs, f, roots);

        grid += ok ? "<figure class=\"entry\">\n" : "<figure class=\"entry damaged\">\n";
        ZV_DRAWN drawn;
        // drawn is filled in by the drawing, so its counts are used only for a plot that was read;
        // a damaged one adds nothing to the totals.
        if (ok) {
            grid += zv_plot_svg(plot, nullptr, 240, false, &drawn);
            total_features += drawn.features;
            total_points += drawn.points;
        }
        grid += "<figcaption><b>job " + zv_xml_escape(job_number(f.stem().string())) + "</b> " +
                name + "<br>" + zv_xml_escape(fname) + "<br>";
        if (ok) {
            grid += std::to_string(drawn.features) + " features, " + std::to_string(drawn.points) +
                    " points";
        } else {
            // The same fault goes to the caller's list and into the figure; on the page it has to
            // be escaped.
            faults.push_back(quote_name(fname) + ": " + fault.message());
            grid += "<span class=\"fault\">" + zv_xml_escape(fault.message()) + "</span>";
        }
        grid += "</figcaption>\n</figure>\n";
    }

    const std::string title = zv_xml_escape(dir);
    html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
           title + "</title>\n" + page_style + "</head>\n<body>\n<h1>" + title + "</h1>\n<p>" +
           std::to_string(entries) + " plot files, " + std::to_string(total_features) +
           " features, " + std::to_string(total_points) + " points";
    if (!faults.empty()) {
        html += ", " + std::to_string(faults.size()) + " damaged";
    }
    html += "</p>\n<div class=\"grid\">\n" + grid + "</div>\n</body>\n</html>\n";
    return true;
}

ZV_KIND zv_kind(const std::string& path, const uint8_t* data, size_t size) {
    // Content goes before the name, so a job saved as "x.plt" is still taken for a job. The
    // extension decides only when neither test knows the bytes, for instance with a damaged
    // header.
    if (looks_like_plot({data, size})) {
        return ZV_KIND::plot;
    }
    if (looks_like_job({data, size})) {
        return ZV_KIND::job;
    }
    const std::string ext = zv_lower(fs::path(path).extension().string());
    if (ext == ".plt") {
        return ZV_KIND::plot;
    }
    if (ext == ".job") {
        return ZV_KIND::job;
    }
    return ZV_KIND::unknown;
}

bool zv_save_file(const std::string& path, const std::string& text, std::string& error) {
    // Through the programs' one writer: a regular file is replaced whole or
    // not at all, a device or a pipe gets the text as a stream.
    const char* target = path == "-" ? "/dev/stdout" : path.c_str();
    // write_output_file gets the text's own bytes, with no copy and no terminating zero, so text
    // and path have to stay unchanged until it returns.
    const OutputResult r = write_output_file(
        target,
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    if (!r.ok) {
        error = (path == "-" ? std::string("standard output") : zub3::quote_name(path)) + ": " +
                std::strerror(r.error);
        return false;
    }
    return true;
}
