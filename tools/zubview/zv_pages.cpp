// The archive index's pages: plain HTML and CSS with a few lines of script
// for the filter and the search; nothing is fetched. Every name from the
// archive or the report is escaped.
#include "zv_archive.h"
#include "zv_draw.h"

#include "record_kinds.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>

using namespace zub3;

namespace fs = std::filesystem;

// Sheets are counted from 0 inside and from 1 in file names: sheet 0 is sheet-001.html, sheet 999
// is sheet-1000.html. The links on the pages are built from the same call, so the pattern can
// change here without breaking them.
std::string zv_sheet_file(size_t sheet) {
    return zv_printf("sheet-%03zu.html", sheet + 1);
}

// The path is relative to the index's directory: entry 0 gives 000001.html under the detail
// directory. A page that itself lies in the detail directory must put "../" before it, as
// zv_detail_page does.
std::string zv_detail_file(size_t entry) {
    return zv_printf("%s/%06zu.html", ZV_DETAIL_DIR, entry + 1);
}

namespace {

// name does more than feed the filter: it is also written as a class, which page_style colours,
// and compared by page_script. Renaming one means changing the style, the script and the options
// in filter_controls too.
struct STATUS_TEXT {
    const char* name;  // for the filter
    const char* words; // for a reader
    const char* Words; // at the start of a sentence
    int rank;          // in a list of problems: damaged and failed first
};
// In the order of ZV_STATUS.
constexpr STATUS_TEXT status_text[] = {{"converted", "converted", "Converted", 5},
                                       {"notes", "converted with notes", "Converted with notes", 4},
                                       {"failed", "failed", "Failed", 1},
                                       {"skipped", "skipped", "Skipped", 3},
                                       {"damaged", "damaged plot", "Damaged plot", 0},
                                       {"salvaged", "salvaged", "Salvaged", 2}};
// Catches a status added to the enum without a row here. It can't catch rows in the wrong order,
// which would give each status another's words and rank.
static_assert(std::size(status_text) == ZV_STATUSES);

// The enum's value is the row index and isn't checked, so s must be one of the ZV_STATUSES values.
const STATUS_TEXT& text_of(ZV_STATUS s) {
    return status_text[static_cast<size_t>(s)];
}

} // namespace

// The result points to a string literal, so it may be kept for as long as the program runs.
const char* zv_status_name(ZV_STATUS status) {
    return text_of(status).name;
}

namespace {

// As zv_xml_escape, which takes over from the first byte that is neither
// printable ASCII nor a newline or tab: a job page's listings are long runs
// of plain text, copied a run at a time.
std::string x(std::string_view s) {
    // run is where the bytes not yet copied begin. For "a<b" the loop passes 'a', copies it on
    // reaching '<', adds the entity and sets run to 2; the last append copies "b".
    std::string out;
    // An eighth more than the input leaves room for a few entities without growing the buffer
    // again.
    out.reserve(s.size() + s.size() / 8);
    size_t run = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        const char* entity = b == '&'    ? "&amp;"
                             : b == '<'  ? "&lt;"
                             : b == '>'  ? "&gt;"
                             : b == '"'  ? "&quot;"
                             : b == '\'' ? "&#39;"
                                         : nullptr;
        // A plain byte only lengthens the run; nothing is copied until an entity, an unusual byte
        // or the end.
        if (entity == nullptr && ((b >= 0x20 && b < 0x7F) || b == '\n' || b == '\t')) {
            continue;
        }
        // Must come before the hand-over below, or the plain text before this byte would be lost.
        out.append(s.substr(run, i - run));
        // The first byte of a UTF-8 sequence is the first one outside ASCII, so the rest is handed
        // over from the start of that character and never from its middle.
        if (entity == nullptr) {
            return out + zv_xml_escape(std::string(s.substr(i)));
        }
        out += entity;
        run = i + 1;
    }
    out.append(s.substr(run));
    return out;
}

// The singular is for exactly 1: 0 gives "0 records".
std::string plural(long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A path as a relative link: every byte but the unreserved ones and '/'
// percent-encoded, then escaped for the attribute.
std::string href_of(const std::string& path) {
    std::string out;
    for (const char c : path) {
        // Without the cast a byte above 0x7F could be negative and be printed by %02X as eight
        // digits; as unsigned, 0xC3 becomes %C3.
        const auto u = static_cast<unsigned char>(c);
        // The ranges are spelled out rather than asked of isalnum, whose answer depends on the
        // locale.
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
            std::string_view("-._~/").find(c) != std::string_view::npos) {
            out += c;
        } else {
            out += zv_printf("%%%02X", u);
        }
    }
    return x(out);
}

// A file of the archive from a page in from (the index's directory or its
// detail directory, where the index will lie).
std::string link_to(const ZV_ARCHIVE& a, const std::string& file, bool from_detail) {
    // The path is worked out from the text alone, so neither file nor directory has to exist yet.
    // With site "out/index" and a page in the index's own directory, "out/a/1" becomes "../a/1".
    // Both paths must be absolute or both relative: otherwise lexically_relative returns an empty
    // path and the link is empty.
    const fs::path base = from_detail ? fs::path(a.site) / ZV_DETAIL_DIR : fs::path(a.site);
    return href_of(fs::path(file).lexically_relative(base).generic_string());
}

// Given in UTC, so the text doesn't depend on the time zone of the machine that makes the pages.
std::string date_of(long long when) {
    const auto t = static_cast<std::time_t>(when);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M UTC", &tm);
    return buf;
}

// Shared by all the pages. The class names are a contract with the code below: the status names
// from status_text, dk1 to dk3 and jc from pictures, jd and the m classes from job_marks. The
// hidden rule is marked important so that the script's hidden attribute wins over any display
// rule. Non-scaling strokes keep line widths in screen pixels, although the drawings' coordinates
// are grid units that the browser scales.
const char page_style[] =
    "<style>"
    "body{font:14px sans-serif;margin:16px;color:#111}"
    "[hidden]{display:none!important}"
    "nav a{margin-right:1em}"
    ".meta{color:#444}"
    ".filter{margin:8px 0;padding:8px;background:#f2f2f2}"
    ".filter label{margin-right:1em}"
    ".totals span{display:inline-block;margin-right:1.5em}"
    ".grid{display:flex;flex-wrap:wrap;gap:10px}"
    ".grid .entry{border:1px solid #bbb;margin:0;padding:6px;width:180px}"
    ".grid .entry>a{display:block}"
    ".thumb{display:block;width:100%;height:auto;max-height:180px;background:#fff}"
    ".thumb path{vector-effect:non-scaling-stroke;stroke-width:1;fill:none;stroke:#1d4f91}"
    ".thumb .k2{fill:#c8dcf0;fill-rule:evenodd}"
    ".thumb .k1{stroke:#5a5a5a}"
    ".nothumb{height:120px;display:flex;align-items:center;justify-content:center;"
    "background:#eee;color:#555}"
    "figcaption{margin-top:4px;overflow-wrap:anywhere}"
    ".damaged{background:#fde8e8}.failed{background:#fbe3d0}.skipped{background:#eeeeee}"
    ".salvaged{background:#f6e7f7}.notes{background:#fff6d6}"
    ".why{color:#a00000}"
    "table{border-collapse:collapse}td,th{border:1px solid #ccc;padding:3px 6px;text-align:left}"
    "td.n,th.n{text-align:right}"
    ".tree td:first-child{white-space:nowrap}"
    ".tree .site td:first-child{font-weight:bold}"
    ".tree .zero{color:#999}"
    ".pics{display:flex;flex-wrap:wrap;gap:12px;align-items:flex-start}"
    ".pics figure{margin:0;border:1px solid #bbb;padding:6px;width:420px}"
    ".pic{display:block;width:100%;height:auto;background:#fff}"
    // Without an ancestor in the selectors: the overlay draws the pictures
    // again through <use>, whose copies match only rules of their own.
    ".dk1,.dk2,.dk3,.jc,.jd,.mi,.md,.ms,.mf{vector-effect:non-scaling-stroke;fill:none}"
    ".dk2{fill:#c8dcf0;fill-opacity:0.55;fill-rule:evenodd;stroke:#1d4f91;stroke-width:1.2}"
    ".dk3{stroke:#1d4f91;stroke-width:1.2}"
    ".dk1{stroke:#5a5a5a;stroke-width:1.2}"
    ".jc{stroke:#2a8a2a;stroke-width:1;stroke-opacity:0.7}"
    ".jd{stroke:#2a8a2a;stroke-width:4;stroke-linecap:round}"
    ".mi,.md{stroke:#d00000;stroke-width:2.5}"
    ".ms{stroke:#8a2be2;stroke-width:2;stroke-dasharray:3 2}"
    ".mf{stroke:#e07000;stroke-width:2.5}"
    ".legend span{display:inline-block;margin-right:1.2em}"
    ".legend i{display:inline-block;width:14px;height:10px;margin-right:4px;"
    "vertical-align:middle}"
    "pre{background:#f6f6f6;padding:8px;overflow-x:auto;font-size:12px}"
    "</style>\n";

// The filter and the search from the controls, or from the address on load
// ("#status=failed&q=0012" or "?status=failed&q=0012"), so that a link or a
// saved address shows the same entries. Entry links carry them on. Each
// select with data-filter=NAME keeps the entries whose data-NAME holds its
// value among the words there: a new filter is a select and an attribute.
const char page_script[] =
    "<script>\n"
    "(function(){\n"
    "var sels=document.querySelectorAll('select[data-filter]'),box=document.getElementById('q');\n"
    "function params(){var p={},h=location.hash.slice(1),s=location.search.slice(1);\n"
    " (s+'&'+(h.indexOf('=')>0?h:'')).split('&').forEach(function(kv){var i=kv.indexOf('=');\n"
    "  if(i>0)p[decodeURIComponent(kv.slice(0,i))]=decodeURIComponent(kv.slice(i+1)"
    ".replace(/\\+/g,' '));});\n"
    " return p;}\n"
    "function pass(e,name,v){if(v==='all')return true;var s=e.getAttribute('data-'+name)||'';\n"
    " if(name==='status'&&v==='problems')return s!=='converted';\n"
    " return (' '+s+' ').indexOf(' '+v+' ')>=0;}\n"
    "function matches(e,t){for(var i=0;i<sels.length;i++)\n"
    "  if(!pass(e,sels[i].getAttribute('data-filter'),sels[i].value))return false;\n"
    " if(t==='')return true;\n"
    " if(/^[0-9]+$/.test(t)&&e.getAttribute('data-number')===String(parseInt(t,10)))return true;\n"
    " return e.getAttribute('data-key').toLowerCase().indexOf(t)>=0;}\n"
    "function apply(){var t=box.value.trim().toLowerCase(),shown=0,i,h=[];\n"
    " var es=document.querySelectorAll('.entry');\n"
    // A folder's list of problems repeats its cards: they count once.
    " for(i=0;i<es.length;i++){var ok=matches(es[i],t);es[i].hidden=!ok;\n"
    "  if(ok&&!es[i].closest('details'))shown++;}\n"
    " document.getElementById('shown').textContent=String(shown);\n"
    " var n=/^[0-9]+$/.test(t)?parseInt(t,10):-1,ss=document.querySelectorAll('.sheet');\n"
    " for(i=0;i<ss.length;i++){var a=+ss[i].getAttribute('data-from'),"
    "b=+ss[i].getAttribute('data-to');\n"
    "  ss[i].hidden=n>=0&&!(a<=n&&n<=b);}\n"
    " for(i=0;i<sels.length;i++)h.push(sels[i].getAttribute('data-filter')+'='+"
    "encodeURIComponent(sels[i].value));\n"
    " if(t)h.push('q='+encodeURIComponent(t));\n"
    " var ls=document.querySelectorAll('a.carry');\n"
    " for(i=0;i<ls.length;i++)ls[i].href=ls[i].getAttribute('data-href')+'#'+h.join('&');\n"
    " return h.join('&');}\n"
    "var p=params();\n"
    "for(var i=0;i<sels.length;i++){var f=sels[i].getAttribute('data-filter');\n"
    " if(p[f])sels[i].value=p[f];if(!sels[i].value)sels[i].value='all';\n"
    " sels[i].addEventListener('change',update);}\n"
    "if(p.q)box.value=p.q;\n"
    "function update(){history.replaceState(null,'','#'+apply());}\n"
    "box.addEventListener('input',update);\n"
    "apply();document.body.setAttribute('data-ready','1');\n"
    "})();\n"
    "</script>\n";

// The codes are those the report gives and those a damaged plot can have:
// every sheet offers the same, whatever its own entries are.
std::string filter_controls(const ZV_ARCHIVE& a, bool problems_default) {
    // The script finds the search box and the counter by their ids, so a page may hold these
    // controls once, and a page with page_script must have them.
    std::string s = "<div class=\"filter\"><label>Status <select data-filter=\"status\">";
    // Apart from "all" and "problems", which the script treats specially, each value must equal a
    // name in status_text, because it is compared with the data-status of the entries.
    const char* const opts[][2] = {{"all", "all"},
                                   {"problems", "problems (all but converted)"},
                                   {"converted", "converted"},
                                   {"notes", "converted with notes"},
                                   {"salvaged", "salvaged"},
                                   {"failed", "failed"},
                                   {"skipped", "skipped"},
                                   {"damaged", "damaged plot"}};
    for (const auto& o : opts) {
        // This sets just the starting choice: a status in the address replaces it when the script
        // runs. The index opens on the problems, a sheet on all its entries.
        const bool chosen = std::string(o[0]) == (problems_default ? "problems" : "all");
        s += std::string("<option value=\"") + o[0] + "\"" + (chosen ? " selected" : "") + ">" +
             o[1] + "</option>";
    }
    s += "</select></label><label>Reason code <select data-filter=\"code\"><option "
         "value=\"all\" selected>any</option>";
    // The script looks for the chosen value as a whole word in data-code, so a code is found only
    // in the exact spelling that entry_data writes.
    for (const std::string& code : a.codes) {
        s += "<option value=\"" + x(code) + "\">" + x(code) + "</option>";
    }
    s += "</select></label><label>Job number or name <input id=\"q\" type=\"search\" "
         "size=\"24\"></label> <span id=\"shown\"></span> shown</div>\n";
    return s;
}

// title goes in as it stands and must be escaped already; the tool's name is escaped here.
// extra_style follows page_style, so its rules win where both are equally specific. The body is
// left open, and each page closes it itself.
std::string page_head(const ZV_ARCHIVE& a, const std::string& title, const char* extra_style = "") {
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width\">\n"
           "<meta name=\"generator\" content=\"" +
           x(a.o.tool) + "\">\n<title>" + title + "</title>\n" + page_style + extra_style +
           "</head>\n<body>\n";
}

// A negative number marks an entry not named by a job number; it is shown by its file name without
// directory or extension. Either way the result is ready for HTML and must not be escaped again.
std::string label_of(const ZV_ARCHIVE& a, const ZV_ENTRY& e) {
    if (e.number >= 0) {
        return "job " + std::to_string(e.number);
    }
    return x(fs::path(a.str_of(e.shown)).stem().string());
}

// An empty path means the archive's own directory only for a folder that isn't outside it. The
// result is already escaped.
std::string folder_name(const ZV_ARCHIVE& a, const ZV_FOLDER& f) {
    return f.path.empty() && !f.outside ? std::string("(top folder)") : x(a.text(f.path));
}

// name goes into the page as it is, so callers must pass it escaped. It is looked at only for a
// job that was read; the other states give a fixed text whatever it holds.
std::string name_of(ZV_JOB_STATE state, const std::string& name) {
    switch (state) {
    case ZV_JOB_STATE::read:
        return name.empty() ? "(no name)" : "\xE2\x80\x9C" + name + "\xE2\x80\x9D";
    case ZV_JOB_STATE::damaged:
        return "(damaged job file)";
    case ZV_JOB_STATE::refused:
        return "(job file not read)";
    case ZV_JOB_STATE::none:
        // The cases name each state and there is no default, so a compiler that checks switches
        // can point out a state added later. This one shares the return below.
        break;
    }
    return "(no job file)";
}

// The file a row names: the plot, or for a job that left none, its job.
std::string file_of(const ZV_ARCHIVE& a, const ZV_ENTRY& e) {
    // With neither plot nor job file there is still something to show, so shown is used in that
    // case as well.
    if (e.has_plot || e.job.empty()) {
        return x(a.text(e.shown));
    }
    return "job file " + x(a.text(e.job));
}

// A problem's job as the first pass read it.
std::string name_of(const ZV_ARCHIVE& a, const ZV_ENTRY& e) {
    return name_of(e.job_state, a.str_of(e.name));
}

// The attributes the filter and the search read; name: the job's, escaped.
std::string entry_data(const ZV_ARCHIVE& a, const ZV_ENTRY& e, const std::string& name) {
    // Starts with a space because it is appended straight after the class or id attribute. The
    // number is written without leading zeros and the script parses what is typed, so 0012 finds
    // job 12. The key is in lower case because the script lowers the search text; the entities
    // that x writes are lower case already and survive this.
    return " data-status=\"" + std::string(zv_status_name(e.status)) + "\" data-code=\"" +
           x(a.text(e.code)) + "\" data-number=\"" +
           (e.number >= 0 ? std::to_string(e.number) : std::string()) + "\" data-key=\"" +
           zv_lower(name + " " + x(a.text(e.shown))) + "\"";
}

// "12 features, 400 points; 2 records not converted, 1 written straight".
std::string facts_of(const ZV_ENTRY& e) {
    std::string s;
    // A negative count means that none is known. For a damaged plot the counts are left out even
    // if there are some.
    if (e.features >= 0 && e.status != ZV_STATUS::damaged) {
        s = plural(e.features, "feature", "features") + ", " + plural(e.points, "point", "points");
    }
    std::string more;
    if (e.not_converted() > 0) {
        more = plural(e.not_converted(), "record", "records") + " not converted";
    }
    if (e.straight() > 0) {
        // The noun is left out because this usually follows "records not converted"; standing
        // alone it reads "1 written straight".
        more += (more.empty() ? "" : ", ") + std::to_string(e.straight()) + " written straight";
    }
    const int far = e.notes[static_cast<size_t>(NoteKind::curve_far_outside)];
    if (far > 0) {
        more += (more.empty() ? "" : ", ") + plural(far, "curve", "curves") + " far outside";
    }
    // The semicolon parts the plot's counts from the remarks on the job, and is left out when
    // there are no counts, as for a damaged plot.
    if (!more.empty()) {
        s += (s.empty() ? "" : "; ") + more;
    }
    return s;
}

// Relative to the index's directory, so it suits the index, the sheets and the report, but not a
// detail page, which lies one level deeper.
std::string detail_link(size_t i) {
    return zv_detail_file(i);
}

// Problem rows, worst first then in number order, of entries [from, to).
std::string problem_rows(const ZV_ARCHIVE& a, size_t from, size_t to) {
    // Returns an empty string when all the entries in the range are converted; callers test for
    // that to leave out the heading and the table.
    std::vector<size_t> rows;
    for (size_t i = from; i < to; ++i) {
        if (a.entries[i].status != ZV_STATUS::converted) {
            rows.push_back(i);
        }
    }
    // The rows were collected in entry order and the sort must be stable to keep that order among
    // equals. Entries with the statuses notes, failed, notes, in that order, come out as the
    // failed one, then the first notes, then the second.
    std::stable_sort(rows.begin(), rows.end(), [&](size_t p, size_t q) {
        return text_of(a.entries[p].status).rank < text_of(a.entries[q].status).rank;
    });
    std::string s;
    for (const size_t i : rows) {
        const ZV_ENTRY& e = a.entries[i];
        std::string what = facts_of(e);
        if (!e.reason.empty()) {
            what += (what.empty() ? "" : "; ") + x(a.text(e.reason));
        }
        // The class "entry" is what makes the script filter the row. The link to the card is
        // deliberately not of class "carry": the script rewrites the part after '#' in those, and
        // the card's anchor would be lost.
        s += "<tr class=\"entry " + std::string(zv_status_name(e.status)) + "\"" +
             entry_data(a, e, a.str_of(e.name)) + "><td><a href=\"" + detail_link(i) + "\">" +
             label_of(a, e) + "</a></td><td>" + name_of(a, e) + "</td><td>" +
             text_of(e.status).words + "</td><td>" + what + "</td><td>" + file_of(a, e) +
             "</td><td><a href=\"" + zv_sheet_file(a.sheet_of(i)) + "#e" + std::to_string(i + 1) +
             "\">card</a></td></tr>\n";
    }
    return s;
}

// "2 damaged plots, 1 failed, 140 converted with notes", worst first.
std::string problem_counts(const std::array<uint32_t, ZV_STATUSES>& by) {
    std::string s;
    // The order must follow the ranks in status_text, so that this summary and the rows of
    // problem_rows agree on what is worst.
    for (const ZV_STATUS st : {ZV_STATUS::damaged, ZV_STATUS::failed, ZV_STATUS::salvaged,
                               ZV_STATUS::skipped, ZV_STATUS::notes}) {
        const uint32_t n = by[static_cast<size_t>(st)];
        if (n > 0) {
            // Only "damaged plot" is a noun that needs a plural; the other words read the same
            // after any number.
            s += (s.empty() ? "" : ", ") + std::to_string(n) + " " +
                 (st == ZV_STATUS::damaged ? (n == 1 ? "damaged plot" : "damaged plots")
                                           : text_of(st).words);
        }
    }
    return s;
}

// Six columns, in the order in which problem_rows writes its cells; the last, without a title,
// holds the link to the card.
const char problem_head[] = "<tr><th>job</th><th>name</th><th>status</th><th>what</th>"
                            "<th>file</th><th></th></tr>\n";

std::string counts_cells(const std::array<uint32_t, ZV_STATUSES>& by) {
    // The total is summed from the counts rather than passed in, so the first column can't
    // disagree with the others.
    uint32_t total = 0;
    for (const uint32_t v : by) {
        total += v;
    }
    std::string s = "<td class=\"n\">" + std::to_string(total) + "</td>";
    // This is the order of the columns in counts_head, not that of the enum. Change one and the
    // other must follow, or the numbers stand under the wrong titles.
    for (const ZV_STATUS st : {ZV_STATUS::converted, ZV_STATUS::notes, ZV_STATUS::salvaged,
                               ZV_STATUS::failed, ZV_STATUS::skipped, ZV_STATUS::damaged}) {
        const uint32_t v = by[static_cast<size_t>(st)];
        s += std::string("<td class=\"n") + (v == 0 ? " zero" : "") + "\">" + std::to_string(v) +
             "</td>";
    }
    return s;
}

// Seven cells, the total and six statuses, to match counts_cells. It holds no row tags, because
// callers put their own first column before it and sometimes one more after it.
const char counts_head[] = "<th class=\"n\">jobs</th><th class=\"n\">converted</th>"
                           "<th class=\"n\">with notes</th><th class=\"n\">salvaged</th>"
                           "<th class=\"n\">failed</th>"
                           "<th class=\"n\">skipped</th><th class=\"n\">damaged plots</th>";

// A folder's sheets as links, with the job numbers each holds, for a search
// by number.
std::string sheet_links(const ZV_ARCHIVE& a, const ZV_FOLDER& f) {
    std::string s;
    for (uint32_t k = 0; k < f.sheets; ++k) {
        // A folder's sheets lie one after the other in a.sheets, so the first index and the count
        // are enough to find them.
        const ZV_SHEET& sh = a.sheets[f.first_sheet + k];
        // -1 stands for no numbered entry so far; it is also what data-from and data-to say if
        // there is none.
        long lo = -1, hi = -1;
        bool unnumbered = false;
        for (uint32_t i = sh.first; i < sh.first + sh.count; ++i) {
            const long n = a.entries[i].number;
            unnumbered = unnumbered || n < 0;
            if (n >= 0) {
                // Relies on the numbered entries of a sheet being in ascending order: the first
                // number met is kept as the lowest and the last as the highest, with no comparison
                // between them.
                lo = lo < 0 ? n : lo;
                hi = n;
            }
        }
        const std::string file = zv_sheet_file(f.first_sheet + k);
        // The script hides a sheet whose range doesn't hold the number typed. A file without a
        // number may still have those digits in its name, so its sheet gets an upper end that
        // reaches far: with jobs 12 and 15 and one such file the range is 12 to 999999999, and a
        // search for 400 keeps the link. The tooltip gives the true highest number, 15.
        s += " <a class=\"sheet carry\" data-from=\"" + std::to_string(lo) + "\" data-to=\"" +
             std::to_string(unnumbered ? 999999999L : hi) + "\" href=\"" + file +
             "\" data-href=\"" + file + "\" title=\"" +
             (lo >= 0 ? "jobs " + std::to_string(lo) + "–" + std::to_string(hi) : "") +
             (unnumbered ? " and files not named by number" : "") + "\">" +
             (f.sheets == 1 ? std::string("sheet") : std::to_string(k + 1)) + "</a>";
    }
    return s;
}

std::string tree_row(const ZV_ARCHIVE& a, size_t k) {
    const ZV_FOLDER& f = a.folders[k];
    // The row for the archive itself shows its directory as given in the options. A folder outside
    // it keeps its whole path, since it has no parent row to explain a short name.
    std::string name = f.depth == 0 ? x(a.o.dir) : folder_name(a, f);
    if (!f.outside && f.depth > 0) {
        const std::string full(a.text(f.path));
        // Just the last part, as the indentation shows the rest: "a/b/c" gives "c", and a path
        // without a slash is kept whole.
        name = x(full.substr(full.rfind('/') == std::string::npos ? 0 : full.rfind('/') + 1));
    }
    // A folder with no sheet of its own has no page to open, so its name stays plain text.
    if (f.sheets > 0) {
        const std::string file = zv_sheet_file(f.first_sheet);
        name =
            "<a class=\"carry\" href=\"" + file + "\" data-href=\"" + file + "\">" + name + "</a>";
    }
    // Each level below the first is indented by 18 pixels: depths 0 and 1 get 6, depth 3 gets 42.
    // The max keeps depth 0 from going to -12. The counts are f.all; f.own, by contrast, covers
    // the folder's own entries.
    return "<tr class=\"folder" + std::string(f.depth == 1 ? " site" : "") + "\" data-folder=\"" +
           x(a.text(f.path)) + "\" data-depth=\"" + std::to_string(f.depth) +
           "\"><td style=\"padding-left:" + std::to_string(6 + 18 * std::max(0, f.depth - 1)) +
           "px\">" + (f.outside ? "outside DIR: " : "") + name + "</td>" + counts_cells(f.all) +
           "<td>" + sheet_links(a, f) + "</td></tr>\n";
}

// The sources decide the wording: with them the pages describe a migration, without them just an
// index. The directory and the sources are escaped here, so the result can go into a title or a
// heading as it is.
std::string title_of(const ZV_ARCHIVE& a) {
    if (!a.sources.empty()) {
        return "Migration of " + x(a.sources) + " to " + x(a.o.dir);
    }
    return "Index of " + x(a.o.dir);
}

std::string made_line(const ZV_ARCHIVE& a) {
    std::string s =
        "Made " + date_of(a.o.when) + " by " + x(a.o.tool) + " from the plots in " + x(a.o.dir);
    // The job directory and the report are optional, and the sentence is worded to read right with
    // either, both or none of them.
    if (!a.o.job_dir.empty()) {
        s += ", the jobs in " + x(a.o.job_dir);
    }
    if (!a.o.report.empty()) {
        s += " and the migration report " + x(a.o.report) + " (" +
             plural(a.report_rows, "row", "rows") + ")";
    }
    return s + ".";
}

// The kinds are grouped as zv_job_fates groups them: two mean that a record isn't in the plot,
// three that it was written straight. Far curves are a count apart, because such a record is still
// drawn and may have another note as well.
std::string notes_line(const ZV_ARCHIVE& a) {
    const auto kind = [&](NoteKind k) { return a.notes[static_cast<size_t>(k)]; };
    const long ignored = kind(NoteKind::ignored_type), dropped = kind(NoteKind::dropped_near);
    const long straight = kind(NoteKind::straight_near_start) +
                          kind(NoteKind::straight_fit_failed) +
                          kind(NoteKind::first_segment_straight);
    const long far = kind(NoteKind::curve_far_outside);
    return "<p class=\"totals\"><span id=\"t-not-converted\">" +
           plural(ignored + dropped, "record", "records") + " not converted (" +
           std::to_string(ignored) + " of an ignored type, " + std::to_string(dropped) +
           " dropped as too near)</span><span id=\"t-straight\">" +
           plural(straight, "record", "records") +
           " written straight, not curved</span><span id=\"t-far\">" +
           plural(far, "curve", "curves") + " far outside their job</span></p>\n";
}

} // namespace

// thumb is put in as markup, unescaped, so it must come from the drawing code. seen is the job as
// read for this card, and its name must be escaped already; problem_rows uses the name kept in the
// entry instead.
std::string zv_card(const ZV_ARCHIVE& a, size_t i, const std::string& thumb,
                    const ZV_JOB_SEEN& seen) {
    const ZV_ENTRY& e = a.entries[i];
    const std::string detail = detail_link(i);
    std::string picture = thumb;
    // zv_detail_drawings leaves the thumbnail empty when the plot is absent or has a fault. The
    // text tells these apart by has_plot.
    if (picture.empty()) {
        picture = std::string("<div class=\"nothumb\">") +
                  (!e.has_plot ? "no plot file" : "not drawn") + "</div>";
    }
    // The id is the entry's index plus 1, the anchor that problem rows and detail pages link to.
    // It counts through the whole archive, not from the start of each sheet.
    std::string html =
        "<figure class=\"entry " + std::string(zv_status_name(e.status)) + "\" id=\"e" +
        std::to_string(i + 1) + "\"" + entry_data(a, e, seen.name) + "><a href=\"" + detail +
        "\">" + picture + "</a><figcaption><b><a href=\"" + detail + "\">" + label_of(a, e) +
        "</a></b> " + name_of(seen.state, seen.name) + "<br>" + file_of(a, e) + "<br>" +
        text_of(e.status).words + (e.up_to_date ? " (up to date: not written by this run)" : "");
    const std::string facts = facts_of(e);
    if (!facts.empty()) {
        html += ": " + facts;
    }
    if (!e.reason.empty()) {
        html += "<br><span class=\"why\">" + x(a.text(e.reason)) + "</span>";
    }
    return html + "</figcaption></figure>\n";
}

// s is the index among all the sheets of the archive, while sh.part counts from 1 within the
// folder. cards is markup already made, and goes in unchanged.
std::string zv_sheet_page(const ZV_ARCHIVE& a, size_t s, const std::string& cards) {
    const ZV_SHEET& sh = a.sheets[s];
    const ZV_FOLDER& f = a.folders[sh.folder];
    const std::string where = folder_name(a, f);
    std::string page = page_head(a, where + " — " + title_of(a) +
                                        (f.sheets > 1 ? ", sheet " + std::to_string(sh.part) : ""));
    page += "<nav><a class=\"carry\" href=\"index.html\" data-href=\"index.html\">index</a>";
    // A negative parent means there is none. A parent without entries of its own has no sheet, so
    // there is no page to go up to and the link is left out.
    if (f.parent >= 0) {
        const ZV_FOLDER& up = a.folders[static_cast<size_t>(f.parent)];
        if (up.sheets > 0) {
            const std::string file = zv_sheet_file(up.first_sheet);
            page += "<a class=\"carry\" href=\"" + file + "\" data-href=\"" + file +
                    "\">up: " + folder_name(a, up) + "</a>";
        }
    }
    // The sheets of one folder are consecutive, so the neighbours are s - 1 and s + 1. The tests
    // on part keep both links within the folder, and keep s - 1 from wrapping round at sheet 0.
    if (sh.part > 1) {
        page += "<a class=\"carry\" href=\"" + zv_sheet_file(s - 1) + "\" data-href=\"" +
                zv_sheet_file(s - 1) + "\">previous sheet</a>";
    }
    if (sh.part < f.sheets) {
        page += "<a class=\"carry\" href=\"" + zv_sheet_file(s + 1) + "\" data-href=\"" +
                zv_sheet_file(s + 1) + "\">next sheet</a>";
    }
    page += "<a href=\"report.html\">printable report</a></nav>\n<h1>" +
            (f.depth == 0 ? x(a.o.dir) : "Folder " + where) + "</h1>\n";
    // sh.first counts through the whole archive; taking off f.first gives the place in the folder.
    // A folder starting at 100 with 50 entries, and a sheet starting at 140 with 10, gives
    // "entries 41–50 of 50".
    page += "<p class=\"meta\">" + title_of(a) +
            (f.sheets > 1 ? "; sheet " + std::to_string(sh.part) + " of " +
                                std::to_string(f.sheets) + " of this folder"
                          : std::string()) +
            "; entries " + std::to_string(sh.first - f.first + 1) + "–" +
            std::to_string(sh.first - f.first + sh.count) + " of " + std::to_string(f.count) +
            "</p>\n";
    // The folder's totals and its subfolders, then its problems, on its first sheet.
    if (sh.part == 1) {
        page += "<table class=\"tree\"><tr><th>folder</th>" + std::string(counts_head) +
                "<th>sheets</th></tr>\n" + tree_row(a, sh.folder);
        // Folders are listed with each one's subfolders directly after it, so the walk can stop at
        // the first that is no deeper. With depths 1, 2, 3, 2, 1 starting from the first, it looks
        // at the next three and stops at the last.
        for (size_t k = sh.folder + 1;
             k < a.folders.size() && a.folders[k].depth > f.depth && !a.folders[k].outside; ++k) {
            // Only direct children get a row; what lies deeper is reached through their own
            // sheets.
            if (a.folders[k].parent == static_cast<int32_t>(sh.folder)) {
                page += tree_row(a, k);
            }
        }
        page += "</table>\n";
        // Covers the entries of the whole folder, not just those on this first sheet. The cards
        // link back to the same entries, which is why the script leaves rows inside a details
        // element out of its count.
        const std::string problems = problem_rows(a, f.first, f.first + f.count);
        if (!problems.empty()) {
            // Open where it is short; a long list stays a click away above
            // the thumbnails.
            const uint32_t n = f.count - f.own[static_cast<size_t>(ZV_STATUS::converted)];
            // Up to 25 problems the list starts open. n is all the folder's own entries less the
            // converted ones, which is the number of rows that problem_rows made.
            page += std::string("<details class=\"problems\"") + (n <= 25 ? " open" : "") +
                    "><summary>Problems in this folder: " + problem_counts(f.own) +
                    "</summary>\n<table class=\"problems\">\n" + problem_head + problems +
                    "</table></details>\n";
        }
    }
    // The script runs as soon as it is read and looks up the controls and cards at once, so it has
    // to come after them.
    page += "<h2>Jobs</h2>\n" + filter_controls(a, false) + "<div class=\"grid\">\n" + cards +
            "</div>\n" + page_script + "</body>\n</html>\n";
    return page;
}

namespace {

// The job's records as the picture marks them: a dot a record, and on top,
// larger, each record the plot does not carry as the job says, with its
// --dump line as a tooltip.
std::string job_marks(const ZV_JOB& job, const std::vector<ZV_RECORD_FATE>* fates,
                      const ZV_FRAME& frame) {
    // The dots and the marks are gathered apart, so that all dots become one path and the marks,
    // added later, are painted over them.
    std::string dots, out;
    std::vector<uint64_t> cells;
    // A dot for each record up to a bound; past it the records' line alone,
    // so that a large job's page stays small.
    constexpr size_t most_dots = 1000;
    for (const JOB_REC& r : job.records()) {
        // The number of records doesn't change in the loop, so this ends it at the first record or
        // never: a job of 1001 records gets no dots at all, rather than its first 1000.
        if (job.records().size() > most_dots) {
            break;
        }
        // A record of an ignored type gets no dot; when there are fates, the cross below shows it.
        if (record_kind(r.cRec_type).role == RecordRole::ignored) {
            continue;
        }
        const long gx = std::lround(frame.x(r.iRec_x)), gy = std::lround(frame.y(r.iRec_y));
        // Packs a grid point into one number, x in the upper half and y in the lower. The step
        // through uint32_t keeps a negative y from spilling its sign bits into x.
        cells.push_back((static_cast<uint64_t>(static_cast<uint32_t>(gx)) << 32) |
                        static_cast<uint32_t>(gy));
    }
    // Records that fall on the same grid point need just one dot. Sorting brings them together for
    // unique, and also puts near points after each other, which keeps the steps in the path short.
    std::sort(cells.begin(), cells.end());
    cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
    if (!cells.empty() && cells.size() <= most_dots) {
        int32_t px = 0, py = 0;
        for (const uint64_t c : cells) {
            // Undoes the packing; the casts to int32_t bring back the sign.
            const auto cx = static_cast<int32_t>(c >> 32), cy = static_cast<int32_t>(c);
            // Each dot is a line of no length, which the round line ends of class jd turn into a
            // disc. Steps are relative to the last dot to save bytes, and a minus sign needs no
            // space before it: points (10, 20) and (13, 18) give "M10 20h0m3-2h0".
            dots += (dots.empty() ? "M" : "m") + std::to_string(cx - px) +
                    (cy - py < 0 ? "" : " ") + std::to_string(cy - py) + "h0";
            px = cx;
            py = cy;
        }
        out += "<path class=\"jd\" d=\"" + dots + "\"/>\n";
    }
    // Without fates the job wasn't converted, so there is nothing to mark beyond its dots.
    if (fates == nullptr) {
        return out;
    }
    // At most this many marked: a job of nothing but notes still has a
    // picture of a bounded size; the table lists them all.
    constexpr int most = 500;
    // Counts the marks made, not the records passed, so a noted record late in a long job is still
    // marked if fewer than 500 came before it.
    int marked = 0;
    for (size_t i = 0; i < fates->size() && marked < most; ++i) {
        const ZV_RECORD_FATE& f = (*fates)[i];
        if (f.fate == ZV_FATE::converted && f.far == 0) {
            continue;
        }
        ++marked;
        // fates holds one element for each record, in the same order, so the same index serves
        // both.
        const JOB_REC& r = job.records()[i];
        const double gx = frame.x(r.iRec_x), gy = frame.y(r.iRec_y);
        // A fate other than converted decides the class, so a record both written straight and far
        // outside is drawn as "ms"; notes_table tells of both. "mf" is left for records whose one
        // remark is the far curve.
        const char* cls = f.fate == ZV_FATE::ignored    ? "mi"
                          : f.fate == ZV_FATE::dropped  ? "md"
                          : f.fate == ZV_FATE::straight ? "ms"
                                                        : "mf";
        // The record number counts from 0, as in the first column of notes_table, so that a mark
        // can be looked up there.
        out += zv_printf("<g><title>#%zu type %u</title>", i, static_cast<unsigned>(r.cRec_type));
        if (f.fate == ZV_FATE::ignored) {
            // Two diagonals of a square of 12 units around the point. At (100, 50) the first runs
            // from (94, 44) to (106, 56); the pen then moves to (106, 44) and draws to (94, 56).
            out += zv_printf("<path class=\"%s\" d=\"M%.0f %.0fl12 12m0 -12l-12 12\"/>", cls,
                             gx - 6, gy - 6);
        } else {
            out += zv_printf("<circle class=\"%s\" cx=\"%.0f\" cy=\"%.0f\" r=\"9\"/>", cls, gx, gy);
        }
        out += "</g>\n";
    }
    return out;
}

std::string legend() {
    // The colours are written out again here, not taken from the classes, so a change to the
    // picture colours in page_style has to be repeated in this list.
    const char* const items[][2] = {
        {"background:#c8dcf0;border:1px solid #1d4f91", "plot: filled area"},
        {"border-top:2px solid #1d4f91", "plot: open contour"},
        {"border-top:2px solid #2a8a2a", "job: its records, joined as the job says"},
        {"border:2px solid #d00000;border-radius:7px",
         "not converted (ignored type, dropped as too near)"},
        {"border:2px dashed #8a2be2;border-radius:7px", "written straight, not curved"},
        {"border:2px solid #e07000;border-radius:7px", "a curve far outside the job"},
    };
    std::string s = "<p class=\"legend\">";
    for (const auto& it : items) {
        s += std::string("<span><i style=\"") + it[0] + "\"></i>" + it[1] + "</span>";
    }
    return s + "</p>\n";
}

// The job, the plot and the two over each other; the overlay draws the
// other two again by reference.
std::string pictures(size_t i, const ZV_DETAIL& d) {
    // Returns nothing at all, not even the legend, so that the caller can leave out the heading
    // too.
    if (!d.drawn_plot && !d.drawn_job) {
        return "";
    }
    // All the pictures share one frame and so one view box; that is what lets the overlay put one
    // on the other without moving or scaling either.
    const std::string view =
        zv_printf(" viewBox=\"0 0 %ld %ld\"", d.frame.width(), d.frame.height());
    const std::string id = std::to_string(i + 1);
    const std::string svg =
        "<figure><svg xmlns=\"http://www.w3.org/2000/svg\" class=\"pic\"" + view + ">";
    std::string s = "<div class=\"pics\">\n";
    // A job that doesn't read whole can still be drawn from the records it has; the caption then
    // says so, which it tells by the missing fates.
    if (d.drawn_job) {
        s += svg + "<g id=\"j" + id + "\"><path class=\"jc\" d=\"" +
             zv_path_data(d.job_drawing, 1) + "\"/>\n" + job_marks(*d.job, d.fates, d.frame) +
             "</g></svg><figcaption>The job as its records say" +
             (d.fates == nullptr ? std::string(" (it does not read whole: not converted)") : "") +
             "</figcaption></figure>\n";
    }
    if (d.drawn_plot) {
        s += svg + "<g id=\"p" + id + "\">";
        // SVG paints in document order, so kind 2, the filled one, comes first and can't cover the
        // lines of kinds 3 and 1.
        for (const uint8_t kind : {uint8_t{2}, uint8_t{3}, uint8_t{1}}) {
            const std::string path = zv_path_data(d.plot_drawing, kind);
            if (!path.empty()) {
                s += "<path class=\"dk" + std::to_string(kind) + "\" d=\"" + path + "\"/>";
            }
        }
        s += "</g></svg><figcaption>The plot</figcaption></figure>\n";
    }
    // The plot is referenced first and the job second, to lie on top. Both ids were written by the
    // figures above, so this needs both of them drawn.
    if (d.drawn_plot && d.drawn_job) {
        s += svg + "<use href=\"#p" + id + "\"/><use href=\"#j" + id +
             "\"/></svg><figcaption>The plot with the job over it</figcaption></figure>\n";
    }
    return s + "</div>\n" + legend();
}

// Each note of the conversion with its record.
std::string notes_table(const ZV_JOB& job, const std::vector<ZV_RECORD_FATE>& fates) {
    std::string rows;
    int n = 0;
    for (size_t i = 0; i < fates.size(); ++i) {
        const ZV_RECORD_FATE& f = fates[i];
        // The same test as in job_marks, but with no limit on the number: here each noted record
        // gets its row.
        if (f.fate == ZV_FATE::converted && f.far == 0) {
            continue;
        }
        ++n;
        const JOB_REC& r = job.records()[i];
        std::string what;
        switch (f.fate) {
        case ZV_FATE::ignored:
            what = "not converted: a type the converter ignores";
            break;
        case ZV_FATE::dropped:
            // by is the index of the other record, counted from 0 like the first column, so the
            // reader can find it in the dump of the job.
            what = "not converted: within 2 units of the type-41 record #" + std::to_string(f.by);
            break;
        case ZV_FATE::straight:
            what = std::string("written straight, not curved: ") +
                   (f.note == NoteKind::straight_near_start
                        ? "an arc point within 2 units of its start"
                    : f.note == NoteKind::first_segment_straight
                        ? "the contour's first curve, which no arc fits"
                        : "a curve that no arc fits");
            break;
        // Reached for a record whose one remark is a far curve; what stays empty, and the text
        // below then starts without a semicolon.
        case ZV_FATE::converted:
            break;
        }
        // Added to whatever the fate said, as a record written in any way may also have a far
        // control point.
        if (f.far > 0) {
            what += (what.empty() ? "" : "; ") +
                    std::string("a curve far outside the job: a control point ") +
                    std::to_string(f.far) + " units beyond its points";
        }
        // The second column is where the record starts in the job file, for use with a hex viewer:
        // the records lie one after the other from JOB_RECS_OFFSET, so record 3 starts three
        // record sizes after it.
        rows +=
            zv_printf("<tr><td class=\"n\">#%zu</td><td class=\"n\">%zu</td><td class=\"n\">%u</td>"
                      "<td class=\"n\">%d</td><td class=\"n\">%d</td><td>",
                      i, JOB_RECS_OFFSET + i * sizeof(JOB_REC), static_cast<unsigned>(r.cRec_type),
                      r.iRec_x, r.iRec_y) +
            what + "</td></tr>\n";
    }
    if (n == 0) {
        return "<p>The plot carries every record as the job says.</p>\n";
    }
    return "<table class=\"note-list\"><tr><th class=\"n\">record</th><th class=\"n\">byte</th>"
           "<th class=\"n\">type</th><th class=\"n\">x</th><th "
           "class=\"n\">y</th><th>what</th></tr>\n" +
           rows + "</table>\n";
}

// The verdict in plain words: what became of the job and what a reader
// should know.
std::string verdict(const ZV_ARCHIVE& a, const ZV_ENTRY& e) {
    // For a job that failed, was skipped or salvaged, or whose plot is damaged, the reason matters
    // and the counts are left out. For the other two statuses it is the reverse. If the text
    // wanted is empty, the verdict is the status alone, as in "Failed."
    std::string s = text_of(e.status).Words;
    const std::string facts = facts_of(e);
    if (e.status == ZV_STATUS::failed || e.status == ZV_STATUS::skipped ||
        e.status == ZV_STATUS::damaged || e.status == ZV_STATUS::salvaged) {
        if (!e.reason.empty()) {
            s += ": " + x(a.text(e.reason));
        }
    } else if (!facts.empty()) {
        s += ": " + facts;
    }
    return s + ".";
}

} // namespace

// d.job, d.plot and d.fates may each be null, and the sections that need them are then left out.
// Pages lie one directory below the index, hence the "../" in the links.
std::string zv_detail_page(const ZV_ARCHIVE& a, size_t i, const ZV_DETAIL& d) {
    const ZV_ENTRY& e = a.entries[i];
    const ZV_FOLDER& f = a.folders[e.folder];
    std::string head = label_of(a, e);
    // Capitalises a plain letter only: "job 12" becomes "Job 12". A digit, the '&' of an entity or
    // a byte of a longer UTF-8 character stays as it is.
    head[0] = static_cast<char>(head[0] >= 'a' && head[0] <= 'z' ? head[0] - 32 : head[0]);
    if (d.seen.state == ZV_JOB_STATE::read) {
        head += " " + name_of(d.seen.state, d.seen.name);
    }
    std::string page = page_head(a, head + " — " + folder_name(a, f));
    page += "<nav><a href=\"../index.html\">index</a><a href=\"../" + zv_sheet_file(a.sheet_of(i)) +
            "#e" + std::to_string(i + 1) + "\">folder " + folder_name(a, f) + "</a>";
    // A folder's entries are consecutive, from f.first on, so these two tests keep the previous
    // and next links inside the folder and i - 1 from wrapping round at entry 0.
    if (i > f.first) {
        page += "<a rel=\"prev\" href=\"../" + zv_detail_file(i - 1) +
                "\">previous: " + label_of(a, a.entries[i - 1]) + "</a>";
    }
    if (i + 1 < f.first + f.count) {
        page += "<a rel=\"next\" href=\"../" + zv_detail_file(i + 1) +
                "\">next: " + label_of(a, a.entries[i + 1]) + "</a>";
    }
    page += "<a href=\"../report.html\">printable report</a></nav>\n<h1>" + head + "</h1>\n";
    page += "<p class=\"verdict " + std::string(zv_status_name(e.status)) + "\">" + verdict(a, e) +
            "</p>\n<table class=\"facts\">\n<tr><th>folder</th><td>" + folder_name(a, f) +
            "</td></tr>\n";
    page += "<tr><th>job file</th><td>";
    if (e.job.empty()) {
        page += "none found";
    } else {
        page += "<a class=\"job\" href=\"" + link_to(a, a.str_of(e.job), true) + "\">" +
                x(a.text(e.job)) + "</a>";
        // The job file is linked even if it has a fault, so that the reader can open it; the fault
        // stands beside the link.
        if (!d.seen.fault.empty()) {
            page += " <span class=\"why\">" + x(d.seen.fault) + "</span>";
        }
    }
    page += "</td></tr>\n<tr><th>plot file</th><td>";
    if (!e.has_plot) {
        // For a failed or skipped job the missing plot is the expected result, which "none
        // written" says; for the other statuses the page just states that there is none.
        page += e.status == ZV_STATUS::failed || e.status == ZV_STATUS::skipped ? "none written"
                                                                                : "none";
    } else {
        page += "<a class=\"plot\" href=\"" + link_to(a, a.plot_of(e), true) + "\">" +
                x(a.plot_of(e)) + "</a>";
    }
    page += "</td></tr>\n";
    // Counts are shown only for a plot without a fault. The features are counted from the plot
    // read for this page, the points and curves are those kept in the entry, and the measure is
    // read as a double from the header's bytes.
    if (d.plot != nullptr && d.plot_fault.empty()) {
        page += "<tr><th>plot</th><td>" +
                plural(static_cast<long>(d.plot->features.size()), "feature", "features") + ", " +
                plural(e.points, "point", "points") + ", " + plural(e.curves, "curve", "curves") +
                "; measure " +
                zv_format_measure(zv_get_double(d.plot->header.bytes + PH_JOB_MEASURE)) +
                "</td></tr>\n";
    }
    // For a job file that is cut short this is the number of records actually read, since
    // zv_read_job lowers the count to them.
    if (d.job != nullptr) {
        page += "<tr><th>job</th><td>" +
                plural(static_cast<long>(d.job->records().size()), "record", "records") +
                "</td></tr>\n";
    }
    // A negative row means that the report doesn't mention this entry. The status shown is the one
    // the report gave, which can differ from the verdict above.
    if (e.row >= 0) {
        page += "<tr><th>report</th><td>row " + std::to_string(e.row + 1) + ": " +
                text_of(e.reported).words + "</td></tr>\n";
    }
    page += "</table>\n";
    const std::string pics = pictures(i, d);
    if (!pics.empty()) {
        page += "<h2>Job and plot</h2>\n" + pics;
    }
    if (d.job != nullptr && d.fates != nullptr) {
        page += "<h2>Notes</h2>\n" + notes_table(*d.job, *d.fates);
    }
    // Raised to 0 before the cast: a negative option turned into a size_t would become a huge
    // number of lines.
    const size_t lines = static_cast<size_t>(std::max(0, a.o.detail_lines));
    if (d.job != nullptr) {
        page +=
            "<h2>The job file</h2>\n<pre>" + x(zv_dump_job(*d.job, lines, d.fates)) + "</pre>\n";
    }
    // Shown even if the plot has a fault, unlike the row of counts above: the dump shows what
    // could be read, and the fault follows as its last line.
    if (d.plot != nullptr) {
        page += "<h2>The plot file</h2>\n<pre>" + x(zv_dump_plot(*d.plot, lines)) +
                (d.plot_fault.empty() ? std::string() : x(d.plot_fault) + "\n") + "</pre>\n";
    }
    return page + "</body>\n</html>\n";
}

// Every folder gets a row in the tree, but the tables of problems below take each folder's own
// entries alone, so a problem in a subfolder isn't listed again under its parent.
std::string zv_index_page(const ZV_ARCHIVE& a) {
    const std::string title = title_of(a);
    std::string page = page_head(a, title);
    const ZV_ARCHIVE_TOTALS& t = a.totals;
    const auto total = [](const char* id, int n, const char* what) {
        return std::string("<span id=\"") + id + "\">" + std::to_string(n) + " " + what + "</span>";
    };
    page += "<nav><a href=\"report.html\">printable report</a></nav>\n<h1>" + title +
            "</h1>\n<p class=\"meta\">" + made_line(a) + "</p>\n<p class=\"totals\">" +
            total("t-jobs", t.entries, "jobs") + total("t-converted", t.converted, "converted") +
            total("t-notes", t.notes, "converted with notes") +
            total("t-salvaged", t.salvaged, "salvaged") + total("t-failed", t.failed, "failed") +
            total("t-skipped", t.skipped, "skipped") +
            total("t-damaged", t.damaged, "damaged plots") + "</p>\n" + notes_line(a);
    page += "<h2>Folders</h2>\n<table class=\"tree\" id=\"tree\"><tr><th>folder</th>" +
            std::string(counts_head) + "<th>sheets</th></tr>\n";
    for (size_t k = 0; k < a.folders.size(); ++k) {
        page += tree_row(a, k);
    }
    // Opens on the problems because the tables below hold nothing else: converted entries have no
    // row on this page.
    page += "</table>\n<h2>Problems by folder</h2>\n" + filter_controls(a, true);
    for (size_t k = 0; k < a.folders.size(); ++k) {
        const ZV_FOLDER& f = a.folders[k];
        const std::string rows = problem_rows(a, f.first, f.first + f.count);
        // A folder without problems gets no heading. This also covers a folder with no entries,
        // for which the link to its first sheet below would have no target.
        if (rows.empty()) {
            continue;
        }
        const std::string file = zv_sheet_file(f.first_sheet);
        page += "<h3 class=\"folder-problems\" data-folder=\"" + x(a.text(f.path)) +
                "\"><a class=\"carry\" href=\"" + file + "\" data-href=\"" + file + "\">" +
                (f.depth == 0 ? x(a.o.dir) : folder_name(a, f)) + "</a>: " + problem_counts(f.own) +
                "</h3>\n<table class=\"problems\">\n" + problem_head + rows + "</table>\n";
    }
    page += std::string(page_script) + "</body>\n</html>\n";
    return page;
}

namespace {

// Print: A4, the tables' heads on every page, no row split, the list of
// failures after the summary on a page of its own.
const char print_style[] = "<style>"
                           "@page{size:A4;margin:14mm}"
                           "@media print{body{font-size:9.5pt;margin:0}nav{display:none}"
                           "h2.break{break-before:page}tr{break-inside:avoid}"
                           "thead{display:table-header-group}a{color:inherit;text-decoration:none}}"
                           "</style>\n";

} // namespace

// Made for paper: it has neither filter nor script, so links to it carry no choice along and its
// tables are always complete.
std::string zv_report_page(const ZV_ARCHIVE& a) {
    const std::string title = title_of(a);
    std::string page = page_head(a, title + ": migration report", print_style);
    const ZV_ARCHIVE_TOTALS& t = a.totals;
    page += "<nav><a href=\"index.html\">index</a></nav>\n<h1>" + title + "</h1>\n";
    page += "<p class=\"meta\">" + made_line(a) + "</p>\n";
    if (!a.o.command_line.empty()) {
        page += "<p class=\"meta\">Command: <code>" + x(a.o.command_line) + "</code></p>\n";
    }
    page += "<h2>Totals</h2>\n<table id=\"by-status\"><thead><tr><th>status</th><th "
            "class=\"n\">jobs</th></tr></thead>\n";
    // Six statuses and then the total, which comes from t.entries and isn't summed here.
    const std::pair<const char*, int> rows[] = {
        {"converted", t.converted}, {"converted with notes", t.notes},
        {"salvaged", t.salvaged},   {"failed", t.failed},
        {"skipped", t.skipped},     {"damaged plot", t.damaged},
        {"all", t.entries}};
    for (const auto& [what, n] : rows) {
        page += std::string("<tr><td>") + what + "</td><td class=\"n\">" + std::to_string(n) +
                "</td></tr>\n";
    }
    page += "</table>\n" + notes_line(a);
    page += "<h2>By site</h2>\n<table id=\"by-site\"><thead><tr><th>site</th>" +
            std::string(counts_head) + "</tr></thead>\n";
    for (const ZV_FOLDER& f : a.folders) {
        // Sites are the folders at depth 1, counted with what lies below them. The top folder gets
        // a row only if files lie in it directly, and then with its own counts: its f.all would
        // count the sites a second time.
        if (f.depth == 1 || (f.depth == 0 && f.count > 0)) {
            page += "<tr><td>" + folder_name(a, f) + (f.depth == 0 ? " (files of its own)" : "") +
                    "</td>" + counts_cells(f.depth == 0 ? f.own : f.all) + "</tr>\n";
        }
    }
    // Every entry with a code counts once under it, whatever its status.
    page += "</table>\n<h2>By reason code</h2>\n";
    // The map sorts the codes by name. A code met for the first time gets an array of zeros, so
    // the count below can simply add 1.
    std::map<std::string, std::array<uint32_t, ZV_STATUSES>> by_code;
    for (const ZV_ENTRY& e : a.entries) {
        const std::string code(a.text(e.code));
        if (!code.empty()) {
            by_code[code][static_cast<size_t>(e.status)] += 1;
        }
    }
    if (by_code.empty()) {
        page += "<p>None.</p>\n";
    } else {
        page += "<table id=\"by-code\"><thead><tr><th>reason code</th>" + std::string(counts_head) +
                "</tr></thead>\n";
        for (const auto& [code, by] : by_code) {
            page += "<tr><td>" + x(code) + "</td>" + counts_cells(by) + "</tr>\n";
        }
        page += "</table>\n";
    }
    page += "<h2>Notes by kind</h2>\n<table id=\"by-kind\"><thead><tr><th>kind</th><th "
            "class=\"n\">records</th><th class=\"n\">jobs</th></tr></thead>\n";
    // Goes through the kinds by value from 0, so a kind without notes still gets its row of zeros.
    // The first number counts notes, the second the jobs that have any.
    for (int k = 0; k < NOTE_KINDS; ++k) {
        page += std::string("<tr><td>") + note_kind_name(static_cast<NoteKind>(k)) +
                "</td><td class=\"n\">" + std::to_string(a.notes[static_cast<size_t>(k)]) +
                "</td><td class=\"n\">" + std::to_string(a.noted[static_cast<size_t>(k)]) +
                "</td></tr>\n";
    }
    page += "</table>\n<h2 class=\"break\" id=\"failures\">Failed jobs and damaged plots</h2>\n";
    std::string list;
    for (size_t i = 0; i < a.entries.size(); ++i) {
        const ZV_ENTRY& e = a.entries[i];
        // Narrower than problem_rows: skipped and salvaged jobs and those with notes are left out,
        // as this list is for what needs action. The rows stay in entry order and aren't sorted by
        // status.
        if (e.status != ZV_STATUS::failed && e.status != ZV_STATUS::damaged) {
            continue;
        }
        list += "<tr class=\"" + std::string(zv_status_name(e.status)) + "\"><td>" +
                folder_name(a, a.folders[e.folder]) + "</td><td><a href=\"" + detail_link(i) +
                "\">" + label_of(a, e) + "</a></td><td>" + text_of(e.status).words + "</td><td>" +
                (e.job.empty() ? x(a.text(e.shown)) : x(a.text(e.job))) + "</td><td>" +
                x(a.text(e.reason)) + "</td></tr>\n";
    }
    if (list.empty()) {
        page += "<p>None.</p>\n";
    } else {
        page += "<table id=\"failed\"><thead><tr><th>folder</th><th>job</th><th>status</th><th>job "
                "file</th><th>reason</th></tr></thead>\n" +
                list + "</table>\n";
    }
    return page + "</body>\n</html>\n";
}

// Fills the frame and the drawings of d and makes the thumbnail. d must come in fresh, because the
// drawn flags are set here but never cleared.
void zv_detail_drawings(const ZV_ARCHIVE_OPTIONS& o, ZV_DETAIL& d, std::string& thumb) {
    // Done first so that each early return leaves no thumbnail from an earlier entry; zv_card then
    // writes a text in its place.
    thumb.clear();
    const bool plot = d.plot != nullptr && d.plot_fault.empty();
    ZV_BOX box{0, 0, 1, 1}, jb{};
    // The null test has to come first, as the extent is taken from the job itself. If no extent is
    // found, the job is treated as absent and isn't drawn.
    const bool job = d.job != nullptr && zv_job_extent(*d.job, jb);
    if (plot) {
        box = zv_plot_extent(*d.plot);
    }
    // True if the job adds nothing to the plot's box, so that the common box is the plot's own.
    // With the plot from 0 to 100 and the job from 10 to 120 on one axis it is false, and the
    // common box runs from 0 to 120.
    const bool inside =
        !job || (jb.x0 >= box.x0 && jb.y0 >= box.y0 && jb.x1 <= box.x1 && jb.y1 <= box.y1);
    if (job) {
        box = plot ? ZV_BOX{std::min(box.x0, jb.x0), std::min(box.y0, jb.y0),
                            std::max(box.x1, jb.x1), std::max(box.y1, jb.y1)}
                   : jb;
    }
    if (!plot && !job) {
        return;
    }
    // Two grid steps to a pixel, so rounding to whole coordinates costs at most a quarter of a
    // pixel. The max keeps the grid at 2 or more if the option is 0 or negative.
    const int grid = 2 * std::max(1, o.detail_pixels);
    d.frame = ZV_FRAME(box, grid);
    // Comes before the return for a missing plot, so that a job that left no plot still has its
    // picture on the detail page.
    if (job) {
        zv_draw_job(*d.job, d.frame, d.job_drawing);
        zv_simplify(d.job_drawing, o.detail_points, grid);
        d.drawn_job = true;
    }
    if (!plot) {
        return;
    }
    zv_draw_plot(*d.plot, d.frame, d.plot_drawing);
    zv_simplify(d.plot_drawing, o.detail_points, grid);
    d.drawn_plot = true;
    const int thumb_grid = 2 * std::max(1, o.thumb_pixels);
    // The thumbnail shows the plot alone, so it is framed by the plot's box and not by the common
    // one, where a job reaching far out would shrink it.
    const ZV_FRAME small(zv_plot_extent(*d.plot), thumb_grid);
    if (inside) {
        // The same frame at another size: thinned further from the detail
        // picture, which is already within its budget.
        ZV_DRAWING copy = d.plot_drawing;
        // Works on the copy, as the detail page still needs its own drawing. With the same box a
        // factor is enough to change frames: from a scale of 0.8 to one of 0.2 it is 0.25.
        zv_rescale(copy, small.scale / d.frame.scale);
        thumb = zv_thumb_svg(copy, small, o.thumb_points);
    } else {
        // Here the detail frame also takes in the job, so its origin may differ and a factor alone
        // wouldn't fit; the plot is drawn afresh in the small frame.
        ZV_DRAWING own;
        zv_draw_plot(*d.plot, small, own);
        thumb = zv_thumb_svg(own, small, o.thumb_points);
    }
}
