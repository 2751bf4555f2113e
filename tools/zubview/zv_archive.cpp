#include "zv_archive.h"

#include "ascii_case.h"
#include "output_file.h"
#include "quote_name.h"
#include "reader_status.h"
#include "reason.h"
#include "tree_walk.h"
#include "zv_draw.h"
#include "zv_pool.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

using namespace zub3;

namespace fs = std::filesystem;

bool ZV_TEXTS::add(std::string_view s, ZV_REF& ref) {
    if (s.size() > CHUNK - used_) {
        // A new block; the rest of the last one stays unused.
        const size_t blocks = (s.size() + CHUNK - 1) / CHUNK;
        if ((chunks_.size() + std::max<size_t>(1, blocks)) * CHUNK > UINT32_MAX) {
            return false;
        }
        chunks_.emplace_back();
        chunks_.back().reserve(std::max<size_t>(1, blocks) * CHUNK);
        // A long string takes whole blocks' room: empty ones follow it, so
        // that a reference's block is its offset over the block size.
        for (size_t b = 1; b < blocks; ++b) {
            chunks_.emplace_back();
        }
        used_ = 0;
        ref.at = static_cast<uint32_t>((chunks_.size() - std::max<size_t>(1, blocks)) * CHUNK);
        chunks_[ref.at / CHUNK].append(s);
        ref.len = static_cast<uint32_t>(s.size());
        used_ = blocks > 1 ? CHUNK : s.size();
        return true;
    }
    ref = {static_cast<uint32_t>((chunks_.size() - 1) * CHUNK + used_),
           static_cast<uint32_t>(s.size())};
    chunks_.back().append(s);
    used_ += s.size();
    return true;
}

std::string ZV_ARCHIVE::plot_of(const ZV_ENTRY& e) const {
    return e.has_plot ? (std::filesystem::path(root) / str_of(e.shown)).string() : std::string();
}

int ZV_ENTRY::not_converted() const {
    return notes[static_cast<size_t>(NoteKind::ignored_type)] +
           notes[static_cast<size_t>(NoteKind::dropped_near)];
}

int ZV_ENTRY::straight() const {
    return notes[static_cast<size_t>(NoteKind::straight_near_start)] +
           notes[static_cast<size_t>(NoteKind::straight_fit_failed)] +
           notes[static_cast<size_t>(NoteKind::first_segment_straight)];
}

uint32_t ZV_FOLDER::total() const {
    uint32_t n = 0;
    for (const uint32_t v : all) {
        n += v;
    }
    return n;
}

uint32_t ZV_ARCHIVE::sheet_of(size_t entry) const {
    const ZV_FOLDER& f = folders[entries[entry].folder];
    const size_t per = static_cast<size_t>(std::max(1, o.per_sheet));
    return f.first_sheet + static_cast<uint32_t>((entry - f.first) / per);
}

namespace {

// "sub/0012.plt" -> "sub/0012", lower case: how a plot finds its job.
std::string stem_key(const fs::path& rel) {
    return zv_lower((rel.parent_path() / rel.stem()).generic_string());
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
            const std::string ext =
                zv_lower(fs::path(std::string(e.relative)).extension().string());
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

// Byte order with '/' first, so that a folder's subfolders follow it
// before any name that merely starts with its own ("a", "a/b", "a-c").
bool tree_less(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(a[i] == '/' ? 0 : a[i]);
        const auto cb = static_cast<unsigned char>(b[i] == '/' ? 0 : b[i]);
        if (ca != cb) {
            return ca < cb;
        }
    }
    return a.size() < b.size();
}

int compare_folded(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const char ca = ascii_lower(a[i]);
        const char cb = ascii_lower(b[i]);
        if (ca != cb) {
            return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb) ? -1 : 1;
        }
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

std::string_view file_part(std::string_view p) {
    const size_t slash = p.rfind('/');
    return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

// Job files by key, sorted: where a plot looks for its job.
struct KEYED {
    ZV_REF key, path;
};

struct BUILD {
    explicit BUILD(ZV_ARCHIVE& archive) : a(archive) {}
    ZV_ARCHIVE& a;
    std::vector<KEYED> beside, in_job_dir;
    std::vector<uint32_t> by_path, by_file; // the walked entries
    std::vector<std::string> walk_faults;   // what the walk reports, in its words
    std::set<std::string> codes;            // the report's reason codes
    std::string error;

    // A report of more codes than the table has is no report of ours.
    static constexpr size_t MAX_CODES = 256;

    bool text(std::string_view s, ZV_REF& ref) {
        if (!a.texts.add(s, ref)) {
            error = "the archive's names pass 4 GiB";
            return false;
        }
        return true;
    }

    const KEYED* find(const std::vector<KEYED>& list, std::string_view key) const {
        const auto at =
            std::lower_bound(list.begin(), list.end(), key,
                             [&](const KEYED& k, std::string_view v) { return a.text(k.key) < v; });
        return at != list.end() && a.text(at->key) == key ? &*at : nullptr;
    }

    // The plot a report's target names: by its path, else by the longest
    // tail of its path that is a plot's path under DIR (the migration may
    // have run elsewhere, or with DIR mounted at another place).
    int find_plot(const std::string& target) const {
        if (target.empty()) {
            return -1;
        }
        const fs::path t = fs::path(target).lexically_normal();
        const auto exact = [&](const fs::path& p) -> int {
            const fs::path rel = p.lexically_relative(a.root);
            if (rel.empty() || *rel.begin() == "..") {
                return -1;
            }
            const std::string r = rel.generic_string();
            const auto at = std::lower_bound(
                by_path.begin(), by_path.end(), r,
                [&](uint32_t e, const std::string& v) { return a.text(a.entries[e].shown) < v; });
            return at != by_path.end() && a.text(a.entries[*at].shown) == r ? static_cast<int>(*at)
                                                                            : -1;
        };
        if (t.is_absolute()) {
            const int hit = exact(t);
            if (hit >= 0) {
                return hit;
            }
        }
        std::error_code ec;
        const fs::path real = fs::weakly_canonical(t, ec);
        if (!ec) {
            const int hit = exact(real);
            if (hit >= 0) {
                return hit;
            }
        }
        const std::string tail = "/" + t.generic_string();
        const std::string file = t.filename().string();
        const auto from = std::lower_bound(
            by_file.begin(), by_file.end(), file, [&](uint32_t e, const std::string& v) {
                return compare_folded(file_part(a.text(a.entries[e].shown)), v) < 0;
            });
        int best = -1;
        size_t best_len = 0;
        for (auto i = from; i != by_file.end() &&
                            compare_folded(file_part(a.text(a.entries[*i].shown)), file) == 0;
             ++i) {
            const std::string rel = "/" + std::string(a.text(a.entries[*i].shown));
            if (rel.size() <= tail.size() && rel.size() > best_len &&
                compare_folded(std::string_view(tail).substr(tail.size() - rel.size()), rel) == 0) {
                best = static_cast<int>(*i);
                best_len = rel.size();
            }
        }
        return best;
    }

    // A report's path as the pages show it: under DIR where it lies there.
    std::string under(const std::string& path, bool& outside) const {
        std::error_code ec;
        const fs::path rel = fs::weakly_canonical(path, ec).lexically_relative(a.root);
        outside = ec || rel.empty() || *rel.begin() == "..";
        return outside ? path : rel.generic_string();
    }

    bool add_entry(const fs::path& rel) {
        ZV_ENTRY e;
        e.has_plot = true;
        if (!text(rel.generic_string(), e.shown)) {
            return false;
        }
        e.number = static_cast<int32_t>(zv_job_number(rel.stem().string()));
        a.entries.push_back(e);
        return true;
    }

    // DIR's plots as entries, the job files beside them, and what is
    // neither told as a fault where it is a writer's leftover.
    bool take_dir() {
        std::vector<fs::path> files;
        if (!walk(a.o.dir, a.o.follow_links, files, walk_faults, error)) {
            return false;
        }
        std::sort(files.begin(), files.end());
        // Room for the plots at once: a vector that doubles holds both sizes
        // while it moves.
        a.entries.reserve(
            static_cast<size_t>(std::count_if(files.begin(), files.end(), [](const fs::path& f) {
                return zv_lower(f.extension().string()) == ".plt";
            })));
        std::vector<uint8_t> head;
        int err = 0;
        for (const fs::path& rel : files) {
            int pid = 0;
            if (is_temporary_name(rel.filename().string(), &pid)) {
                // What a writer killed at the wrong instant left: named as
                // what it is, never a plot of the archive.
                walk_faults.push_back(quote_name((fs::path(a.root) / rel).string()) +
                                      ": a leftover temporary file of a writer (process " +
                                      std::to_string(pid) + "), not a plot");
                continue;
            }
            const std::string ext = zv_lower(rel.extension().string());
            if (ext == ".job") {
                if (!add_job(beside, a.root, rel)) {
                    return false;
                }
                continue;
            }
            if (ext != ".plt") {
                // Another file is a plot by content: its first bytes only.
                const ZV_UNDER r = zv_read_under((fs::path(a.root) / rel).string(), {a.root},
                                                 PLOT_HDR_SIZE, head, err);
                if ((r != ZV_UNDER::ok && r != ZV_UNDER::too_large) || !looks_like_plot(head)) {
                    continue;
                }
            }
            if (!add_entry(rel)) {
                return false;
            }
        }
        return true;
    }

    bool add_job(std::vector<KEYED>& list, const std::string& root, const fs::path& rel) {
        KEYED k;
        if (!text(stem_key(rel), k.key) || !text((fs::path(root) / rel).string(), k.path)) {
            return false;
        }
        list.push_back(k);
        return true;
    }

    // The job files under JOBDIR, when there is one.
    bool take_job_dir() {
        if (a.job_root.empty()) {
            return true;
        }
        std::vector<fs::path> files;
        if (!walk(a.o.job_dir, a.o.follow_links, files, walk_faults, error)) {
            return false;
        }
        for (const fs::path& rel : files) {
            if (zv_lower(rel.extension().string()) == ".job" &&
                !add_job(in_job_dir, a.job_root, rel)) {
                return false;
            }
        }
        return true;
    }

    // Each plot's job: the one beside it, else the one under JOBDIR.
    void match_jobs() {
        const auto by_key = [&](const KEYED& x, const KEYED& y) {
            return a.text(x.key) < a.text(y.key);
        };
        // The first of a key wins, as the walk's sorted order gives them.
        std::stable_sort(beside.begin(), beside.end(), by_key);
        std::stable_sort(in_job_dir.begin(), in_job_dir.end(), by_key);
        for (ZV_ENTRY& e : a.entries) {
            const std::string key = stem_key(fs::path(a.str_of(e.shown)));
            if (const KEYED* k = find(beside, key)) {
                e.job = k->path;
                e.job_from = ZV_JOB_FROM::beside;
            } else if (const KEYED* j = find(in_job_dir, key)) {
                e.job = j->path;
                e.job_from = ZV_JOB_FROM::job_dir;
            }
        }
    }

    // The entries in path order and by file name, for find_plot.
    void index_entries() {
        by_path.resize(a.entries.size());
        for (uint32_t i = 0; i < by_path.size(); ++i) {
            by_path[i] = i;
        }
        by_file = by_path;
        std::sort(by_path.begin(), by_path.end(), [&](uint32_t x, uint32_t y) {
            return a.text(a.entries[x].shown) < a.text(a.entries[y].shown);
        });
        std::stable_sort(by_file.begin(), by_file.end(), [&](uint32_t x, uint32_t y) {
            return compare_folded(file_part(a.text(a.entries[x].shown)),
                                  file_part(a.text(a.entries[y].shown))) < 0;
        });
    }

    bool walk_trees() {
        if (!take_dir() || !take_job_dir()) {
            return false;
        }
        match_jobs();
        index_entries();
        return true;
    }

    // The directory the sources of the report share, for the report's
    // title: whole components only.
    bool sources_seen = false;
    void take_source(const std::string& source) {
        if (source.empty()) {
            return;
        }
        const std::string dir = fs::path(source).parent_path().generic_string();
        if (!sources_seen) {
            a.sources = dir;
            sources_seen = true;
            return;
        }
        size_t n = 0;
        while (n < a.sources.size() && n < dir.size() && a.sources[n] == dir[n]) {
            ++n;
        }
        if (n == a.sources.size() && (n == dir.size() || dir[n] == '/')) {
            return; // dir lies in it
        }
        if (n == dir.size() && a.sources[n] == '/') {
            a.sources.resize(n); // it lies in dir
            return;
        }
        while (n > 0 && a.sources[n - 1] != '/') {
            --n;
        }
        a.sources.resize(n > 1 ? n - 1 : n);
    }

    // The report's word on each plot, and an entry of its own for each job
    // it names that left no plot under DIR; read a row at a time.
    bool apply_report() {
        ZV_REPORT_READER reader;
        if (!reader.open(a.o.report, error)) {
            return false;
        }
        ZV_REPORT_ROW row;
        std::vector<uint8_t> used(a.entries.size(), 0);
        while (reader.next(row, error)) {
            ++a.report_rows;
            take_source(row.source);
            size_t index = 0;
            if (!entry_for(row, used, index) || !take_row(row, a.entries[index])) {
                return false;
            }
        }
        return error.empty();
    }

    // The entry a row is about: its plot's, for the first row that names
    // it, else one of its own. used: the plots a row was about.
    bool entry_for(const ZV_REPORT_ROW& row, std::vector<uint8_t>& used, size_t& index) {
        const int at = find_plot(row.target);
        if (at >= 0 && used[static_cast<size_t>(at)] == 0) {
            index = static_cast<size_t>(at);
            used[index] = 1;
            return true;
        }
        // A job without a plot under DIR: failed, skipped, or lost.
        ZV_ENTRY n;
        if (!text(under(row.target.empty() ? row.source : row.target, n.outside), n.shown)) {
            return false;
        }
        const fs::path named = row.source.empty() ? fs::path(row.target) : fs::path(row.source);
        n.number = static_cast<int32_t>(zv_job_number(named.stem().string()));
        index = a.entries.size();
        a.entries.push_back(n);
        return true;
    }

    // What row says of entry e, the report's row a.report_rows.
    bool take_row(const ZV_REPORT_ROW& row, ZV_ENTRY& e) {
        e.row = static_cast<int32_t>(a.report_rows - 1);
        e.status = row.status;
        e.reported = row.status;
        const bool made = row.status == ZV_STATUS::converted || row.status == ZV_STATUS::notes ||
                          row.status == ZV_STATUS::salvaged;
        e.up_to_date = row.up_to_date && made;
        if ((!row.reason.empty() && !text(row.reason, e.reason)) ||
            (!row.reason_code.empty() && !text(row.reason_code, e.code))) {
            return false;
        }
        if (!row.reason_code.empty() && codes.insert(row.reason_code).second &&
            codes.size() > MAX_CODES) {
            error = quote_name(a.o.report) + ": more than " + std::to_string(MAX_CODES) +
                    " reason codes";
            return false;
        }
        for (size_t k = 0; k < e.notes.size(); ++k) {
            e.notes[k] = static_cast<uint16_t>(std::clamp(row.notes[k], 0L, long{UINT16_MAX}));
        }
        // The job the migration read, when the walk found none: read
        // only if it lies in a tree the index reads.
        if (e.job.empty() && !row.source.empty()) {
            if (!text(row.source, e.job)) {
                return false;
            }
            e.job_from = ZV_JOB_FROM::report;
        }
        if (!e.has_plot && made) {
            e.status = ZV_STATUS::damaged;
            e.fault = true;
            if (!text("plot file not found: " + row.target, e.reason) ||
                !text(reason_code(Reason::plot_missing), e.code)) {
                return false;
            }
        }
        return true;
    }

    // The folders the entries lie in and every folder above them, in the
    // order of the tree; DIR's own first, the report's outside it last.
    bool make_folders() {
        struct KEY {
            bool outside;
            std::string path;
            bool operator<(const KEY& k) const {
                return outside != k.outside ? !outside : tree_less(path, k.path);
            }
        };
        std::map<KEY, uint32_t> found;
        std::vector<std::string> parents(a.entries.size());
        std::vector<uint8_t> outside(a.entries.size(), 0);
        for (size_t i = 0; i < a.entries.size(); ++i) {
            const ZV_ENTRY& e = a.entries[i];
            const std::string shown = a.str_of(e.shown);
            outside[i] = e.outside ? 1 : 0;
            std::string dir = fs::path(shown).parent_path().generic_string();
            parents[i] = dir;
            if (outside[i] != 0) {
                found.emplace(KEY{true, dir}, 0);
                continue;
            }
            for (;;) {
                found.emplace(KEY{false, dir}, 0);
                if (dir.empty()) {
                    break;
                }
                const size_t slash = dir.rfind('/');
                dir = slash == std::string::npos ? "" : dir.substr(0, slash);
            }
        }
        for (auto& [key, index] : found) {
            index = static_cast<uint32_t>(a.folders.size());
            ZV_FOLDER f;
            if (!text(key.path, f.path)) {
                return false;
            }
            f.outside = key.outside;
            if (key.outside) {
                f.depth = 1;
            } else if (!key.path.empty()) {
                const size_t slash = key.path.rfind('/');
                const std::string up = slash == std::string::npos ? "" : key.path.substr(0, slash);
                const ZV_FOLDER& parent = a.folders[found.at(KEY{false, up})];
                f.parent = static_cast<int32_t>(found.at(KEY{false, up}));
                f.depth = parent.depth + 1;
            }
            a.folders.push_back(f);
        }
        for (size_t i = 0; i < a.entries.size(); ++i) {
            a.entries[i].folder = found.at(KEY{outside[i] != 0, parents[i]});
        }
        return true;
    }

    // Numbers sorted within a folder, numbered files first.
    void sort_entries() {
        std::stable_sort(a.entries.begin(), a.entries.end(),
                         [&](const ZV_ENTRY& x, const ZV_ENTRY& y) {
                             if (x.folder != y.folder) {
                                 return x.folder < y.folder;
                             }
                             if ((x.number < 0) != (y.number < 0)) {
                                 return x.number >= 0;
                             }
                             if (x.number != y.number) {
                                 return x.number < y.number;
                             }
                             return a.text(x.shown) < a.text(y.shown);
                         });
        const size_t per = static_cast<size_t>(std::max(1, a.o.per_sheet));
        for (size_t i = 0; i < a.entries.size();) {
            ZV_FOLDER& f = a.folders[a.entries[i].folder];
            f.first = static_cast<uint32_t>(i);
            while (i < a.entries.size() && &a.folders[a.entries[i].folder] == &f) {
                ++i;
            }
            f.count = static_cast<uint32_t>(i - f.first);
            f.first_sheet = static_cast<uint32_t>(a.sheets.size());
            for (size_t from = f.first; from < i; from += per) {
                ZV_SHEET s;
                s.folder = a.entries[from].folder;
                s.first = static_cast<uint32_t>(from);
                s.count = static_cast<uint32_t>(std::min(per, i - from));
                s.part = f.sheets + 1;
                a.sheets.push_back(s);
                ++f.sheets;
            }
        }
    }
};

// What checking one entry found, kept by the thread until it is merged.
struct CHECKED {
    int32_t features = -1, points = -1, curves = -1;
    bool damaged = false;
    std::string plot_fault;     // the reader's words, with the path for a fault line
    const char* plot_code = ""; // its reason code
    ZV_JOB_SEEN job;
};

class POINTS : public PlotVisitor {
  public:
    void feature(size_t, const FEAT_HDR&, uint16_t) override { ++features; }
    void point(const PlotPoint& p) override {
        ++points;
        curves += p.has_ctl ? 1 : 0;
    }
    int32_t features = 0, points = 0, curves = 0;
};

// A thread's buffers, kept from entry to entry.
struct WORKER {
    std::vector<uint8_t> plot_bytes, job_bytes;
    ZV_JOB job;
    ZV_CONVERTER converter;
};

std::string read_words(ZV_UNDER r, int err) {
    std::string s = zv_under_words(r);
    if (r == ZV_UNDER::unreadable && err != 0) {
        s += std::string(": ") + std::strerror(err);
    }
    return s;
}

// The entry's job file read where it lies under a tree, into w.job; true
// when it reads whole as a job.
bool read_entry_job(const ZV_ARCHIVE& a, const ZV_ENTRY& e, WORKER& w, ZV_JOB_SEEN& seen) {
    if (e.job.empty()) {
        return false;
    }
    int err = 0;
    const ZV_UNDER r = zv_read_under(a.str_of(e.job), a.roots, MAX_JOB_FILE_SIZE, w.job_bytes, err);
    JobError fault;
    if (r == ZV_UNDER::missing) {
        seen.state = ZV_JOB_STATE::none;
        seen.fault = zv_under_words(r);
    } else if (r != ZV_UNDER::ok) {
        seen.state = ZV_JOB_STATE::refused;
        seen.fault = read_words(r, err);
    } else if (!zv_read_job(w.job_bytes, w.job, fault) &&
               !(e.status == ZV_STATUS::salvaged &&
                 fault.kind == JobError::Kind::records_cut_short)) {
        // A salvaged job is its whole records, which the reader kept.
        seen.state = ZV_JOB_STATE::damaged;
        seen.fault = fault.message();
    } else {
        seen.state = ZV_JOB_STATE::read;
        seen.name = zv_xml_escape_cp437(w.job.name_bytes(), w.job.name_len());
        return true;
    }
    return false;
}

// The plot read and validated; a problem's job read for its name, which its
// row shows before any sheet is written.
void check(const ZV_ARCHIVE& a, const ZV_ENTRY& e, WORKER& w, CHECKED& c) {
    int err = 0;
    if (e.has_plot) {
        const std::string path = a.plot_of(e);
        const ZV_UNDER r = zv_read_under(path, {a.root}, MAX_PLOT_FILE_SIZE, w.plot_bytes, err);
        POINTS seen;
        PlotError fault;
        if (r != ZV_UNDER::ok) {
            c.damaged = true;
            c.plot_fault = read_words(r, err);
            c.plot_code = reason_code(Reason::plot_missing);
        } else if (!walk_plot(w.plot_bytes, seen, fault)) {
            c.damaged = true;
            c.plot_fault = fault.message();
            c.plot_code = error_kind_name(detail::status_of(fault).kind());
        } else {
            c.features = seen.features;
            c.points = seen.points;
            c.curves = seen.curves;
        }
    }
    if (c.damaged || e.status != ZV_STATUS::converted) {
        read_entry_job(a, e, w, c.job);
    }
}

} // namespace

// Pass 2 and the pages: zv_pages.cpp draws, this file decides.
namespace {

struct DRAWN {
    std::string card;
    std::string error; // a detail page that could not be written
};

// details: the build's directory of job pages, held open for them all.
void draw(const ZV_ARCHIVE& a, size_t i, const OutputDirectory& details, WORKER& w, DRAWN& d) {
    const ZV_ENTRY& e = a.entries[i];
    int err = 0;
    Plot plot;
    ZV_DETAIL detail;
    std::string thumb;
    if (e.has_plot) {
        // A damaged plot's page lists what it holds up to its fault.
        PlotError fault;
        if (zv_read_under(a.plot_of(e), {a.root}, MAX_PLOT_FILE_SIZE, w.plot_bytes, err) ==
            ZV_UNDER::ok) {
            read_plot(w.plot_bytes, plot, fault);
            detail.plot = &plot;
        }
        if (e.status == ZV_STATUS::damaged) {
            detail.plot_fault = a.str_of(e.reason);
        }
    }
    std::vector<ZV_RECORD_FATE> fates;
    const bool whole = read_entry_job(a, e, w, detail.seen);
    if (whole) {
        // The report's counts say whether there is a note to find: a job it
        // lists without one needs no conversion.
        const bool noted = e.row < 0 || std::any_of(e.notes.begin(), e.notes.end(),
                                                    [](uint16_t n) { return n > 0; });
        if (noted) {
            fates = zv_job_fates(w.job, w.converter);
        } else {
            fates.assign(w.job.records().size(), ZV_RECORD_FATE{});
        }
        detail.fates = &fates;
    }
    if (detail.seen.state == ZV_JOB_STATE::read || detail.seen.state == ZV_JOB_STATE::damaged) {
        detail.job = &w.job; // a damaged one as far as it reads
    }
    zv_detail_drawings(a.o, detail, thumb);
    d.card = zv_card(a, i, thumb, detail.seen);
    const std::string page = zv_detail_page(a, i, detail);
    const std::string name = fs::path(zv_detail_file(i)).filename().string();
    const OutputResult r = details.write(
        name.c_str(),
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(page.data()), page.size()));
    if (!r.ok) {
        d.error = quote_name(zv_detail_file(i)) + ": " + std::strerror(r.error);
    }
}

// The pieces of zv_make_archive, in its order.

// The archive's root, and the job tree's when there is one.
bool open_roots(const ZV_ARCHIVE_OPTIONS& o, ZV_ARCHIVE& a, std::string& error) {
    std::error_code ec;
    a.root = fs::weakly_canonical(o.dir, ec).string();
    if (ec || !fs::is_directory(a.root, ec)) {
        error = quote_name(o.dir) + ": not a directory";
        return false;
    }
    a.roots.push_back(a.root);
    if (!o.job_dir.empty()) {
        // One that is not there is the walk's to report, in its words.
        a.job_root = fs::weakly_canonical(o.job_dir, ec).string();
        a.roots.push_back(a.job_root);
    }
    return true;
}

// The filter offers the report's codes and those a plot can be damaged by,
// known before any sheet is written.
void offer_codes(BUILD& b, ZV_ARCHIVE& a) {
    b.codes.insert(reason_code(Reason::plot_missing));
    for (auto k = static_cast<int>(ErrorKind::plot_short_header);
         k <= static_cast<int>(ErrorKind::trailing_bytes); ++k) {
        b.codes.insert(error_kind_name(static_cast<ErrorKind>(k)));
    }
    a.codes.assign(b.codes.begin(), b.codes.end());
}

std::string entry_fault(const ZV_ARCHIVE& a, const ZV_ENTRY& e) {
    if (!e.has_plot) {
        return quote_name(e.outside ? a.str_of(e.shown)
                                    : (fs::path(a.root) / a.str_of(e.shown)).string()) +
               ": converted in the report, but the plot file is not there";
    }
    return quote_name(a.plot_of(e)) + ": " + a.str_of(e.reason);
}

// One entry as pass 1 found it; false when its texts do not fit.
bool take_checked(BUILD& b, ZV_ENTRY& e, const CHECKED& c) {
    e.features = c.features;
    e.points = c.points;
    e.curves = c.curves;
    e.job_state = c.job.state;
    if (!c.job.name.empty() && !b.text(c.job.name, e.name)) {
        return false;
    }
    if (c.damaged) {
        e.status = ZV_STATUS::damaged;
        e.fault = true;
        if (!b.text(c.plot_fault, e.reason) || !b.text(c.plot_code, e.code)) {
            return false;
        }
    }
    return true;
}

// Pass 1: every plot validated and every job's name read, a block of
// entries at a time, so that every status is known before a page is
// written: a folder's page lists its problems first.
bool check_entries(BUILD& b, ZV_ARCHIVE& a, ZV_POOL& pool, std::vector<WORKER>& workers,
                   std::vector<std::string>& faults, std::string& error) {
    constexpr size_t block = 1024;
    std::vector<CHECKED> checked(block);
    for (size_t from = 0; from < a.entries.size(); from += block) {
        const size_t n = std::min(block, a.entries.size() - from);
        pool.run(n, [&](size_t i, int worker) {
            checked[i] = CHECKED{};
            check(a, a.entries[from + i], workers[static_cast<size_t>(worker)], checked[i]);
        });
        for (size_t i = 0; i < n; ++i) {
            ZV_ENTRY& e = a.entries[from + i];
            if (!take_checked(b, e, checked[i])) {
                error = b.error;
                return false;
            }
            if (e.fault) {
                faults.push_back(entry_fault(a, e));
            }
        }
    }
    return true;
}

// The totals, of each folder and its tree, and of the whole.
void count_totals(ZV_ARCHIVE& a) {
    for (const ZV_ENTRY& e : a.entries) {
        const auto s = static_cast<size_t>(e.status);
        ++a.folders[e.folder].own[s];
        for (int32_t f = static_cast<int32_t>(e.folder); f >= 0;
             f = a.folders[static_cast<size_t>(f)].parent) {
            ++a.folders[static_cast<size_t>(f)].all[s];
        }
        for (size_t k = 0; k < e.notes.size(); ++k) {
            a.notes[k] += e.notes[k];
            a.noted[k] += e.notes[k] > 0 ? 1 : 0;
        }
    }
    std::array<int, ZV_STATUSES> by_status{};
    for (const ZV_ENTRY& e : a.entries) {
        ++by_status[static_cast<size_t>(e.status)];
    }
    a.totals.entries = static_cast<int>(a.entries.size());
    a.totals.converted = by_status[static_cast<size_t>(ZV_STATUS::converted)];
    a.totals.notes = by_status[static_cast<size_t>(ZV_STATUS::notes)];
    a.totals.salvaged = by_status[static_cast<size_t>(ZV_STATUS::salvaged)];
    a.totals.failed = by_status[static_cast<size_t>(ZV_STATUS::failed)];
    a.totals.skipped = by_status[static_cast<size_t>(ZV_STATUS::skipped)];
    a.totals.damaged = by_status[static_cast<size_t>(ZV_STATUS::damaged)];
    a.totals.sheets = static_cast<int>(a.sheets.size());
    a.totals.folders = static_cast<int>(a.folders.size());
}

// Pass 2: sheets a few at a time, their entries drawn on every thread;
// each sheet is written into build in order once its cards are there, by the
// calling thread while the others draw the next sheets' entries.
bool draw_sheets(const ZV_ARCHIVE& a, const std::string& build, const OutputDirectory& details,
                 ZV_POOL& pool, std::vector<WORKER>& workers, std::string& error) {
    std::vector<DRAWN> drawn, ready; // this round's cards, and the last round's
    size_t ready_from = 0, ready_sheet = 0, ready_until = 0;
    std::string sheet_error;
    const auto write_ready = [&] {
        for (size_t k = ready_sheet; k < ready_until && sheet_error.empty(); ++k) {
            std::string cards;
            for (size_t i = a.sheets[k].first; i < a.sheets[k].first + a.sheets[k].count; ++i) {
                cards += ready[i - ready_from].card;
            }
            zv_save_file((fs::path(build) / zv_sheet_file(k)).string(), zv_sheet_page(a, k, cards),
                         sheet_error);
        }
        ready_sheet = ready_until;
    };
    for (size_t s = 0; s < a.sheets.size();) {
        size_t until = s, entries = 0;
        while (until < a.sheets.size() &&
               (entries == 0 || entries + a.sheets[until].count <= 512)) {
            entries += a.sheets[until].count;
            ++until;
        }
        const size_t from = a.sheets[s].first;
        drawn.assign(entries, DRAWN{});
        // The calling thread writes the last round's sheets meanwhile.
        pool.run(
            entries,
            [&](size_t i, int worker) {
                draw(a, from + i, details, workers[static_cast<size_t>(worker)], drawn[i]);
            },
            write_ready);
        for (const DRAWN& d : drawn) {
            if (!d.error.empty()) {
                error = d.error;
                return false;
            }
        }
        if (!sheet_error.empty()) {
            error = sheet_error;
            return false;
        }
        drawn.swap(ready);
        ready_from = from;
        ready_sheet = s;
        ready_until = until;
        s = until;
    }
    write_ready();
    if (!sheet_error.empty()) {
        error = sheet_error;
        return false;
    }
    return true;
}

// The two pages over the sheets, then the whole site swapped in; its
// warnings go to the totals.
bool finish_site(ZV_ARCHIVE& a, ZV_PUBLISH& publish, std::string& error) {
    const std::string build = publish.dir();
    if (!zv_save_file((fs::path(build) / "index.html").string(), zv_index_page(a), error) ||
        !zv_save_file((fs::path(build) / "report.html").string(), zv_report_page(a), error)) {
        return false;
    }
    std::vector<std::string> names = {"index.html", "report.html"};
    for (size_t s = 0; s < a.sheets.size(); ++s) {
        names.push_back(zv_sheet_file(s));
    }
    for (size_t i = 0; i < a.entries.size(); ++i) {
        names.push_back(zv_detail_file(i));
    }
    return publish.commit(names, a.totals.warnings, error);
}

} // namespace

bool zv_make_archive(const ZV_ARCHIVE_OPTIONS& o, ZV_ARCHIVE_TOTALS& totals,
                     std::vector<std::string>& faults, std::string& error) {
    totals = {};
    ZV_ARCHIVE a(o);
    if (!open_roots(o, a, error)) {
        return false;
    }
    BUILD b{a};
    if (!b.walk_trees() || (!o.report.empty() && !b.apply_report())) {
        error = b.error;
        return false;
    }
    offer_codes(b, a);
    b.by_path = {};
    b.by_file = {};
    faults.insert(faults.end(), b.walk_faults.begin(), b.walk_faults.end());
    if (!b.make_folders()) {
        error = b.error;
        return false;
    }
    b.sort_entries();

    ZV_POOL pool(std::max(1, o.threads));
    std::vector<WORKER> workers(static_cast<size_t>(pool.threads()));
    if (!check_entries(b, a, pool, workers, faults, error)) {
        return false;
    }
    count_totals(a);

    ZV_PUBLISH publish;
    if (!publish.begin(o.out, error)) {
        return false;
    }
    const std::string build = publish.dir();
    a.site = publish.target();
    std::error_code ec;
    fs::create_directory(fs::path(build) / ZV_DETAIL_DIR, ec);
    const OutputDirectory details((fs::path(build) / ZV_DETAIL_DIR).c_str());
    if (ec || !details.is_open()) {
        error = quote_name(build) + ": " + (ec ? ec.message() : std::strerror(details.error()));
        return false;
    }
    if (!draw_sheets(a, build, details, pool, workers, error)) {
        return false;
    }
    workers.clear();
    if (!finish_site(a, publish, error)) {
        return false;
    }
    totals = a.totals;
    return true;
}
