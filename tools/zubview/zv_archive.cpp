#include "zv_view.h"

#include "quote_name.h"
#include "tree_walk.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>
#include <unordered_map>

using namespace zub3;

namespace fs = std::filesystem;

namespace {

std::string lower(const std::string& s) {
    return zv_lower(s);
}

// "sub/0012.plt" -> "sub/0012", lower case: how a plot finds its job.
std::string stem_key(const fs::path& rel) {
    return lower((rel.parent_path() / rel.stem()).generic_string());
}

// The first bytes of a file: enough for the content tests and a job's name.
std::vector<uint8_t> head_of(const fs::path& p, size_t n) {
    std::vector<uint8_t> b(n);
    std::ifstream in(p, std::ios::binary);
    in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(n));
    b.resize(static_cast<size_t>(std::max<std::streamsize>(0, in.gcount())));
    return b;
}

// A job's name from its file, escaped; "" when the file has none to give.
std::string job_name(const fs::path& p) {
    const std::vector<uint8_t> b = head_of(p, JOB_NAME_SIZE);
    if (b.size() < static_cast<size_t>(JOB_NAME_SIZE)) {
        return "";
    }
    size_t n = 0;
    while (n < b.size() && b[n] != 0) {
        ++n;
    }
    return zv_xml_escape_cp437(b.data(), n);
}

struct ENTRY {
    fs::path plot;     // "" for a job the migration did not write
    std::string rel;   // the plot's path under DIR, or the report's target
    fs::path job;      // the job file, where one was found
    long number = -1;  // from the file name
    std::string label; // the number, or the file name's stem
    ZV_STATUS status = ZV_STATUS::converted;
    std::string reason;
    long not_converted = 0; // records the plot does not carry as the job says
    int row = -1;           // in the report
    // Filled while the sheets are written:
    std::string name; // escaped
    int features = 0, points = 0, sheet = 0;
};

struct STATUS_TEXT {
    const char* name;  // for the filter
    const char* words; // for a reader
    int rank;          // on the first page: damaged and failed first
};
// In the order of ZV_STATUS.
constexpr STATUS_TEXT status_text[] = {{"converted", "converted", 4},
                                       {"notes", "converted with notes", 3},
                                       {"failed", "failed", 1},
                                       {"skipped", "skipped", 2},
                                       {"damaged", "damaged plot", 0}};

const STATUS_TEXT& text_of(ZV_STATUS s) {
    return status_text[static_cast<size_t>(s)];
}

const char page_style[] =
    "<style>"
    "body{font:14px sans-serif;margin:16px;color:#111}"
    "[hidden]{display:none!important}"
    "nav a{margin-right:1em}"
    ".filter{margin:8px 0;padding:8px;background:#f2f2f2}"
    ".filter label{margin-right:1em}"
    ".totals span{display:inline-block;margin-right:1.5em}"
    ".grid{display:flex;flex-wrap:wrap;gap:10px}"
    ".grid .entry{border:1px solid #bbb;margin:0;padding:6px;width:180px}"
    ".thumb{display:block;width:100%;height:auto;max-height:180px;background:#fff}"
    ".thumb path{vector-effect:non-scaling-stroke;stroke-width:1;fill:none;stroke:#1d4f91}"
    ".thumb .k2{fill:#c8dcf0;fill-rule:evenodd}"
    ".thumb .k1{stroke:#5a5a5a}"
    ".nothumb{height:120px;display:flex;align-items:center;justify-content:center;"
    "background:#eee;color:#555}"
    "figcaption{margin-top:4px;overflow-wrap:anywhere}"
    ".damaged{background:#fde8e8}.failed{background:#fbe3d0}.skipped{background:#eeeeee}"
    ".notes{background:#fff6d6}"
    ".why{color:#a00000}"
    "table{border-collapse:collapse}td,th{border:1px solid #ccc;padding:3px 6px;text-align:left}"
    "</style>\n";

// Filter and search from the controls, or from the address on load
// ("#status=failed&q=0012" or "?status=failed&q=0012"), so that a link or a
// saved address shows the same entries. Entry links carry the filter on.
const char page_script[] =
    "<script>\n"
    "(function(){\n"
    "var sel=document.getElementById('status'),box=document.getElementById('q');\n"
    "function params(){var p={},h=location.hash.slice(1),s=location.search.slice(1);\n"
    " (s+'&'+(h.indexOf('=')>0?h:'')).split('&').forEach(function(kv){var i=kv.indexOf('=');\n"
    "  "
    "if(i>0)p[decodeURIComponent(kv.slice(0,i))]=decodeURIComponent(kv.slice(i+1).replace(/\\+/g,' "
    "'));});\n"
    " return p;}\n"
    "function matches(e,st,t){var s=e.getAttribute('data-status');\n"
    " if(st!=='all'&&st!==s&&!(st==='problems'&&s!=='converted'))return false;\n"
    " if(t==='')return true;\n"
    " if(/^[0-9]+$/.test(t)&&e.getAttribute('data-number')===String(parseInt(t,10)))return true;\n"
    " return e.getAttribute('data-key').toLowerCase().indexOf(t)>=0;}\n"
    "function apply(){var st=sel.value,t=box.value.trim().toLowerCase(),shown=0,i;\n"
    " var es=document.querySelectorAll('.entry');\n"
    " for(i=0;i<es.length;i++){var ok=matches(es[i],st,t);es[i].hidden=!ok;if(ok)shown++;}\n"
    " document.getElementById('shown').textContent=String(shown);\n"
    " var n=/^[0-9]+$/.test(t)?parseInt(t,10):-1,ss=document.querySelectorAll('.sheet');\n"
    " for(i=0;i<ss.length;i++){var "
    "a=+ss[i].getAttribute('data-from'),b=+ss[i].getAttribute('data-to');\n"
    "  ss[i].hidden=n>=0&&!(a<=n&&n<=b);}\n"
    " var h='status='+encodeURIComponent(st)+(t?'&q='+encodeURIComponent(t):'');\n"
    " var ls=document.querySelectorAll('a.carry');\n"
    " for(i=0;i<ls.length;i++)ls[i].href=ls[i].getAttribute('data-href')+'#'+h;\n"
    " return h;}\n"
    "var p=params();if(p.status)sel.value=p.status;if(!sel.value)sel.value='all';\n"
    "if(p.q)box.value=p.q;\n"
    "function update(){history.replaceState(null,'','#'+apply());}\n"
    "sel.addEventListener('change',update);box.addEventListener('input',update);\n"
    "apply();document.body.setAttribute('data-ready','1');\n"
    "})();\n"
    "</script>\n";

std::string filter_controls(bool problems_default) {
    std::string s = "<div class=\"filter\"><label>Status <select id=\"status\">";
    const char* const opts[][2] = {{"all", "all"},
                                   {"problems", "problems (all but converted)"},
                                   {"converted", "converted"},
                                   {"notes", "converted with notes"},
                                   {"failed", "failed"},
                                   {"skipped", "skipped"},
                                   {"damaged", "damaged plot"}};
    for (const auto& o : opts) {
        const bool chosen = std::string(o[0]) == (problems_default ? "problems" : "all");
        s += std::string("<option value=\"") + o[0] + "\"" + (chosen ? " selected" : "") + ">" +
             o[1] + "</option>";
    }
    s += "</select></label><label>Job number or name <input id=\"q\" type=\"search\" "
         "size=\"24\"></label> <span id=\"shown\"></span> shown</div>\n";
    return s;
}

std::string page_head(const std::string& title) {
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width\">\n<title>" +
           title + "</title>\n" + page_style + "</head>\n<body>\n";
}

std::string sheet_name(int sheet) {
    return zv_printf("sheet-%03d.html", sheet);
}

// The attributes the filter reads.
std::string entry_data(const ENTRY& e) {
    return " data-status=\"" + std::string(zv_status_name(e.status)) + "\" data-number=\"" +
           (e.number >= 0 ? std::to_string(e.number) : std::string()) + "\" data-key=\"" +
           lower(e.name + " " + zv_xml_escape(e.rel)) + "\"";
}

std::string caption_facts(const ENTRY& e) {
    std::string s;
    if (!e.plot.empty() && e.status != ZV_STATUS::damaged) {
        s = std::to_string(e.features) + (e.features == 1 ? " feature, " : " features, ") +
            std::to_string(e.points) + (e.points == 1 ? " point" : " points");
    }
    if (e.not_converted > 0) {
        s += (s.empty() ? "" : ", ") + std::to_string(e.not_converted) +
             (e.not_converted == 1 ? " record" : " records") + " not converted";
    }
    return s;
}

// The files below root, by their path under it, through the walk zubmigrate
// takes: what that walk reports (a directory that cannot be read, a loop, a
// FIFO or device named as a plot or a job) is a fault here too, in the same
// words. false with error when root itself cannot be read.
bool walk(const std::string& root, bool follow_links, std::vector<fs::path>& files,
          std::vector<std::string>& faults, std::string& error) {
    WalkOptions options;
    options.follow_links = follow_links;
    bool reached = true;
    walk_tree(root, options, [&](const WalkEntry& e) {
        const std::string line = quote_name(e.path) + ": " + walk_fault(e);
        switch (e.event) {
        case WalkEvent::missing:
            error = line;
            reached = false;
            return false;
        case WalkEvent::unreadable:
            if (e.root) {
                error = line;
                reached = false;
                return false;
            }
            faults.push_back(line);
            return true;
        case WalkEvent::loop:
            faults.push_back(line);
            return true;
        case WalkEvent::special: {
            const std::string ext = lower(fs::path(std::string(e.relative)).extension().string());
            if (ext == ".plt" || ext == ".job") {
                faults.push_back(line);
            }
            return true;
        }
        case WalkEvent::file:
            if (!e.root) {
                files.emplace_back(std::string(e.relative));
            }
            return true;
        case WalkEvent::directory:
        case WalkEvent::directory_link:
            return true;
        }
        return true;
    });
    return reached;
}

// The plot a report's target names: by its path, else by the longest tail
// of its path that is a plot's path under DIR (the migration may have run
// elsewhere, or with DIR mounted at another place).
int find_plot(const std::string& target, const fs::path& root,
              const std::unordered_map<std::string, int>& by_rel,
              const std::unordered_multimap<std::string, int>& by_file,
              const std::vector<ENTRY>& entries) {
    if (target.empty()) {
        return -1;
    }
    std::error_code ec;
    const fs::path t = fs::path(target).lexically_normal();
    const fs::path abs = fs::weakly_canonical(t, ec);
    if (!ec) {
        const fs::path rel = abs.lexically_relative(root);
        if (!rel.empty() && *rel.begin() != "..") {
            const auto hit = by_rel.find(rel.generic_string());
            if (hit != by_rel.end()) {
                return hit->second;
            }
        }
    }
    const std::string tail = "/" + lower(t.generic_string());
    int best = -1;
    size_t best_len = 0;
    const auto range = by_file.equal_range(lower(t.filename().string()));
    for (auto i = range.first; i != range.second; ++i) {
        const std::string rel = "/" + lower(entries[static_cast<size_t>(i->second)].rel);
        if (rel.size() <= tail.size() &&
            tail.compare(tail.size() - rel.size(), rel.size(), rel) == 0 && rel.size() > best_len) {
            best = i->second;
            best_len = rel.size();
        }
    }
    return best;
}

// A report's path as the pages show it: under DIR where it lies there.
std::string under(const std::string& path, const fs::path& root) {
    std::error_code ec;
    const fs::path rel = fs::weakly_canonical(path, ec).lexically_relative(root);
    return !ec && !rel.empty() && *rel.begin() != ".." ? rel.generic_string() : path;
}

// The report's word on each plot, and an entry of its own for each job it
// names that left no plot under DIR.
void apply_report(const std::vector<ZV_REPORT_ROW>& rows, const fs::path& root,
                  std::vector<ENTRY>& entries) {
    std::error_code ec;
    std::unordered_map<std::string, int> by_rel;
    std::unordered_multimap<std::string, int> by_file;
    for (size_t i = 0; i < entries.size(); ++i) {
        by_rel.emplace(entries[i].rel, static_cast<int>(i));
        by_file.emplace(lower(fs::path(entries[i].rel).filename().string()), static_cast<int>(i));
    }
    for (size_t r = 0; r < rows.size(); ++r) {
        const ZV_REPORT_ROW& row = rows[r];
        const int at = find_plot(row.target, root, by_rel, by_file, entries);
        ENTRY* e = nullptr;
        if (at >= 0 && entries[static_cast<size_t>(at)].row < 0) {
            e = &entries[static_cast<size_t>(at)];
        } else {
            // A job without a plot under DIR: failed, skipped, or lost.
            ENTRY n;
            n.rel = under(row.target, root);
            const fs::path named = row.source.empty() ? fs::path(row.target) : fs::path(row.source);
            n.number = zv_job_number(named.stem().string());
            n.label = n.number >= 0 ? std::to_string(n.number) : named.stem().string();
            entries.push_back(std::move(n));
            e = &entries.back();
        }
        e->row = static_cast<int>(r);
        e->status = row.status;
        e->reason = row.reason;
        for (const long n : row.notes) {
            e->not_converted += n;
        }
        if (e->plot.empty() && !row.source.empty()) {
            const fs::path src = row.source;
            if (fs::is_regular_file(src, ec)) {
                e->job = src;
            }
        }
        if (e->plot.empty() &&
            (row.status == ZV_STATUS::converted || row.status == ZV_STATUS::notes)) {
            e->status = ZV_STATUS::damaged;
            e->reason = "plot file not found: " + row.target;
        }
    }
}

// Entry i of the sorted list on its sheet: its plot read, validated and
// drawn small, its job's name read; a plot that does not validate becomes
// a damaged one.
std::string draw_entry(ENTRY& e, size_t i, const ZV_ARCHIVE_OPTIONS& o, std::vector<uint8_t>& bytes,
                       std::vector<std::string>& faults) {
    std::string picture;
    if (!e.plot.empty()) {
        Plot plot;
        PlotError fault;
        std::string err;
        if (!zv_load_file(e.plot.string(), bytes, err)) {
            e.status = ZV_STATUS::damaged;
            e.reason = err;
            faults.push_back(err);
        } else if (!read_plot(bytes, plot, fault)) {
            e.status = ZV_STATUS::damaged;
            e.reason = fault.message();
            faults.push_back(quote_name(e.plot.string()) + ": " + e.reason);
        } else {
            picture = zv_plot_thumb(plot, o.thumb_pixels, o.thumb_points);
            e.features = static_cast<int>(plot.features.size());
            for (const PlotFeature& f : plot.features) {
                e.points += static_cast<int>(f.points.size());
            }
        }
    }
    if (picture.empty()) {
        picture = std::string("<div class=\"nothumb\">") +
                  (e.plot.empty() ? "no plot file" : "not drawn") + "</div>";
    }
    if (!e.job.empty()) {
        e.name = job_name(e.job);
    }
    const std::string name = e.job.empty()    ? "(no job file)"
                             : e.name.empty() ? "(no name)"
                                              : e.name;
    std::string html = "<figure class=\"entry " + std::string(zv_status_name(e.status)) +
                       "\" id=\"e" + std::to_string(i + 1) + "\"" + entry_data(e) + ">" + picture +
                       "<figcaption><b>job " + zv_xml_escape(e.label) + "</b> " + name + "<br>" +
                       zv_xml_escape(e.rel) + "<br>" + text_of(e.status).words;
    const std::string facts = caption_facts(e);
    if (!facts.empty()) {
        html += ": " + facts;
    }
    if (!e.reason.empty()) {
        html += "<br><span class=\"why\">" + zv_xml_escape(e.reason) + "</span>";
    }
    return html + "</figcaption></figure>\n";
}

// The first page: the totals, the problem entries worst first, the sheets.
std::string first_page(const std::vector<ENTRY>& entries, const ZV_ARCHIVE_TOTALS& totals, int per,
                       const std::string& dir_title) {
    std::vector<const ENTRY*> problems;
    for (const ENTRY& e : entries) {
        if (e.status != ZV_STATUS::converted) {
            problems.push_back(&e);
        }
    }
    std::stable_sort(problems.begin(), problems.end(), [](const ENTRY* a, const ENTRY* b) {
        return text_of(a->status).rank < text_of(b->status).rank;
    });
    std::string page = page_head(dir_title);
    const auto total = [](const char* id, int n, const char* what) {
        return std::string("<span id=\"") + id + "\">" + std::to_string(n) + " " + what + "</span>";
    };
    page += "<h1>" + dir_title + "</h1>\n<p class=\"totals\">" +
            total("t-jobs", totals.entries, "jobs") +
            total("t-converted", totals.converted, "converted") +
            total("t-notes", totals.notes, "converted with notes") +
            total("t-failed", totals.failed, "failed") +
            total("t-skipped", totals.skipped, "skipped") +
            total("t-damaged", totals.damaged, "damaged plots") + "</p>\n<h2>Problems</h2>\n" +
            filter_controls(true);
    page += "<table id=\"problems\">\n<tr><th>job</th><th>name</th><th>status</th><th>what</th>"
            "<th>file</th></tr>\n";
    for (const ENTRY* e : problems) {
        std::string what = caption_facts(*e);
        if (!e->reason.empty()) {
            what += (what.empty() ? "" : "; ") + zv_xml_escape(e->reason);
        }
        const std::string link = sheet_name(e->sheet) + "#e" +
                                 std::to_string(static_cast<size_t>(e - entries.data()) + 1);
        page += "<tr class=\"entry " + std::string(zv_status_name(e->status)) + "\"" +
                entry_data(*e) + "><td><a href=\"" + link + "\">" + zv_xml_escape(e->label) +
                "</a></td><td>" + e->name + "</td><td>" + text_of(e->status).words + "</td><td>" +
                what + "</td><td>" + zv_xml_escape(e->rel) + "</td></tr>\n";
    }
    page += "</table>\n<h2>Sheets</h2>\n<ul>\n";
    for (int s = 0; s < totals.sheets; ++s) {
        const size_t from = static_cast<size_t>(s) * static_cast<size_t>(per);
        const size_t to = std::min(entries.size(), from + static_cast<size_t>(per));
        // The job numbers a sheet holds, for a search by number.
        long lo = -1, hi = -1;
        for (size_t i = from; i < to; ++i) {
            if (entries[i].number >= 0) {
                lo = lo < 0 ? entries[i].number : lo;
                hi = entries[i].number;
            }
        }
        const bool unnumbered = entries[to - 1].number < 0;
        page += "<li class=\"sheet\" data-from=\"" + std::to_string(lo) + "\" data-to=\"" +
                std::to_string(unnumbered ? 999999999L : hi) + "\"><a class=\"carry\" href=\"" +
                sheet_name(s + 1) + "\" data-href=\"" + sheet_name(s + 1) + "\">sheet " +
                std::to_string(s + 1) + "</a>: " +
                (lo >= 0 ? "jobs " + std::to_string(lo) + "–" + std::to_string(hi) : "") +
                (unnumbered ? " and files not named by number" : "") + "</li>\n";
    }
    page += "</ul>\n" + std::string(page_script) + "</body>\n</html>\n";
    return page;
}

} // namespace

const char* zv_status_name(ZV_STATUS status) {
    return text_of(status).name;
}

bool zv_make_archive(const ZV_ARCHIVE_OPTIONS& o, ZV_ARCHIVE_TOTALS& totals,
                     std::vector<std::string>& faults, std::string& error) {
    totals = {};
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(o.dir, ec);
    if (ec || !fs::is_directory(root, ec)) {
        error = quote_name(o.dir) + ": not a directory";
        return false;
    }
    // Only paths are kept from the walk; the files are read one at a time
    // while their sheet is written.
    std::vector<fs::path> files;
    if (!walk(o.dir, o.follow_links, files, faults, error)) {
        return false;
    }
    std::sort(files.begin(), files.end());
    std::unordered_map<std::string, fs::path> jobs; // by stem_key
    std::vector<ENTRY> entries;
    for (const fs::path& rel : files) {
        const std::string ext = lower(rel.extension().string());
        if (ext == ".job") {
            jobs.emplace(stem_key(rel), root / rel);
            continue;
        }
        if (ext != ".plt") {
            const std::vector<uint8_t> head = head_of(root / rel, PLOT_HDR_SIZE);
            if (!looks_like_plot(head)) {
                continue;
            }
        }
        ENTRY e;
        e.plot = root / rel;
        e.rel = rel.generic_string();
        e.number = zv_job_number(rel.stem().string());
        e.label = e.number >= 0 ? std::to_string(e.number) : rel.stem().string();
        entries.push_back(std::move(e));
    }
    files.clear();
    files.shrink_to_fit();

    std::unordered_map<std::string, fs::path> job_dir; // by stem_key under --jobs
    if (!o.jobs.empty()) {
        const fs::path jroot = fs::weakly_canonical(o.jobs, ec);
        std::vector<fs::path> jf;
        if (!walk(o.jobs, o.follow_links, jf, faults, error)) {
            return false;
        }
        for (const fs::path& rel : jf) {
            if (lower(rel.extension().string()) == ".job") {
                job_dir.emplace(stem_key(rel), jroot / rel);
            }
        }
    }
    for (ENTRY& e : entries) {
        const std::string key = stem_key(e.rel);
        auto j = jobs.find(key);
        if (j != jobs.end()) {
            e.job = j->second;
        } else if ((j = job_dir.find(key)) != job_dir.end()) {
            e.job = j->second;
        }
    }

    std::vector<ZV_REPORT_ROW> rows;
    if (!o.report.empty() && !zv_read_report(o.report, rows, error)) {
        return false;
    }
    apply_report(rows, root, entries);
    std::stable_sort(entries.begin(), entries.end(), [](const ENTRY& a, const ENTRY& b) {
        if ((a.number < 0) != (b.number < 0)) {
            return a.number >= 0;
        }
        if (a.number != b.number) {
            return a.number < b.number;
        }
        return a.rel < b.rel;
    });

    fs::create_directories(o.out, ec);
    if (ec) {
        error = quote_name(o.out) + ": " + ec.message();
        return false;
    }
    const fs::path out = o.out;
    const int per = std::max(1, o.per_sheet);
    totals.entries = static_cast<int>(entries.size());
    totals.sheets = static_cast<int>((entries.size() + static_cast<size_t>(per) - 1) /
                                     static_cast<size_t>(per));
    const std::string dir_title = zv_xml_escape(o.dir);

    std::array<int, std::size(status_text)> by_status{};
    std::vector<uint8_t> bytes;
    for (int s = 0; s < totals.sheets; ++s) {
        const size_t from = static_cast<size_t>(s) * static_cast<size_t>(per);
        const size_t to = std::min(entries.size(), from + static_cast<size_t>(per));
        std::string grid;
        for (size_t i = from; i < to; ++i) {
            ENTRY& e = entries[i];
            e.sheet = s + 1;
            grid += draw_entry(e, i, o, bytes, faults);
            ++by_status[static_cast<size_t>(e.status)];
        }
        std::string page = page_head(dir_title + " — sheet " + std::to_string(s + 1));
        page += "<nav><a class=\"carry\" href=\"index.html\" data-href=\"index.html\">index</a>";
        if (s > 0) {
            page += "<a class=\"carry\" href=\"" + sheet_name(s) + "\" data-href=\"" +
                    sheet_name(s) + "\">previous</a>";
        }
        if (s + 1 < totals.sheets) {
            page += "<a class=\"carry\" href=\"" + sheet_name(s + 2) + "\" data-href=\"" +
                    sheet_name(s + 2) + "\">next</a>";
        }
        page += "</nav>\n<h1>" + dir_title + ": sheet " + std::to_string(s + 1) + " of " +
                std::to_string(totals.sheets) + "</h1>\n<p>entries " + std::to_string(from + 1) +
                "–" + std::to_string(to) + " of " + std::to_string(entries.size()) + "</p>\n" +
                filter_controls(false) + "<div class=\"grid\">\n" + grid + "</div>\n" +
                page_script + "</body>\n</html>\n";
        if (!zv_save_file((out / sheet_name(s + 1)).string(), page, error)) {
            return false;
        }
    }

    totals.converted = by_status[static_cast<size_t>(ZV_STATUS::converted)];
    totals.notes = by_status[static_cast<size_t>(ZV_STATUS::notes)];
    totals.failed = by_status[static_cast<size_t>(ZV_STATUS::failed)];
    totals.skipped = by_status[static_cast<size_t>(ZV_STATUS::skipped)];
    totals.damaged = by_status[static_cast<size_t>(ZV_STATUS::damaged)];

    return zv_save_file((out / "index.html").string(), first_page(entries, totals, per, dir_title),
                        error);
}
