#include "migrate_walk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool ends_with_job(const std::string& name) {
    if (name.size() < 5) {
        return false;
    }
    const char* ext = name.c_str() + name.size() - 4;
    return ext[0] == '.' && (ext[1] | 0x20) == 'j' && (ext[2] | 0x20) == 'o' &&
           (ext[3] | 0x20) == 'b';
}

// A range run's job: four digits and .job, as the interactive run names them.
bool is_numbered_job(const std::string& name) {
    return name.size() == 8 && ends_with_job(name) &&
           std::all_of(name.begin(), name.begin() + 4, [](char c) { return c >= '0' && c <= '9'; });
}

std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir.back() == '/') {
        return dir + name;
    }
    return dir + "/" + name;
}

uint64_t hash_path(const std::string& path) {
    // FNV-1a: stable across runs, so results do not depend on the library's seed.
    uint64_t h = 1469598103934665603ULL;
    for (const char c : path) {
        h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ULL;
    }
    return h;
}

std::string normal(const std::string& path) {
    return std::filesystem::path(path).lexically_normal().string();
}

} // namespace

std::string plot_name_for(const std::string& job_name) {
    const size_t slash = job_name.rfind('/');
    const size_t dot = job_name.rfind('.');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    if (dot == std::string::npos || dot <= base) {
        return job_name + ".plt";
    }
    return job_name.substr(0, dot) + ".plt";
}

bool mirrored_relative(const std::string& path, std::string& relative) {
    std::filesystem::path rel = std::filesystem::path(path).lexically_normal().relative_path();
    for (const auto& part : rel) {
        if (part == "..") {
            return false;
        }
    }
    relative = rel.string();
    while (!relative.empty() && relative.back() == '/') {
        relative.pop_back();
    }
    return true;
}

std::string target_root_for(const std::string& dest, const std::string& source) {
    const std::filesystem::path p = std::filesystem::path(source).lexically_normal();
    std::string name =
        p.has_filename() ? p.filename().string() : p.parent_path().filename().string();
    if (name.empty() || name == "." || name == "..") {
        return dest;
    }
    return join(dest, name);
}

bool lies_inside(const std::string& dest, const std::string& source) {
    std::error_code ec;
    const auto src = std::filesystem::canonical(source, ec);
    if (ec) {
        return false;
    }
    const auto dst = std::filesystem::weakly_canonical(dest, ec);
    if (ec) {
        return false;
    }
    const auto rel = dst.lexically_relative(src);
    return !rel.empty() && *rel.begin() != "..";
}

bool roots_overlap(std::vector<std::string> roots) {
    for (auto& r : roots) {
        r = normal(r);
        if (r.back() != '/') {
            r += '/';
        }
    }
    std::sort(roots.begin(), roots.end());
    for (size_t i = 1; i < roots.size(); ++i) {
        if (roots[i].compare(0, roots[i - 1].size(), roots[i - 1]) == 0) {
            return true;
        }
    }
    return false;
}

SourceWalker::SourceWalker(const MigrateOptions& options, bool targets_can_meet, Emit emit)
    : options_(options), targets_can_meet_(targets_can_meet), emit_(std::move(emit)) {}

bool SourceWalker::is_job_name(const std::string& name) const {
    return options_.all_files || ends_with_job(name);
}

bool SourceWalker::emit_problem(const std::string& source, const std::string& target,
                                JobStatus status, const std::string& reason, bool is_job) {
    WorkUnit unit;
    JobResult r;
    r.source = source;
    r.target = target;
    r.status = status;
    r.reason = reason;
    r.is_job = is_job;
    unit.decided.push_back(std::move(r));
    return emit_(std::move(unit));
}

// A target met before is refused here, in walk order, so that which of two
// sources wins never depends on the threads.
bool SourceWalker::emit_job(std::vector<JobTask>& unit, const std::string& source,
                            const std::string& target) {
    if (targets_can_meet_ && !seen_targets_.insert(hash_path(normal(target))).second) {
        return emit_problem(source, target, JobStatus::failed,
                            "target " + target + " is already written from an earlier source",
                            true);
    }
    unit.push_back(JobTask{source, target});
    return true;
}

bool SourceWalker::walk(const std::string& source, const std::string& target_root) {
    struct stat st {};
    if (stat(source.c_str(), &st) != 0) {
        return emit_problem(source, "", JobStatus::failed, std::strerror(errno), true);
    }
    if (!S_ISDIR(st.st_mode)) {
        // A file named on its own is tried whatever its extension.
        std::vector<JobTask> one;
        if (!emit_job(one, source, plot_name_for(target_root))) {
            return false;
        }
        if (one.empty()) {
            return true;
        }
        WorkUnit unit;
        unit.jobs = std::move(one);
        return emit_(std::move(unit));
    }
    const int fd = open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return emit_problem(source, "", JobStatus::failed,
                            std::string("cannot read directory: ") + std::strerror(errno), false);
    }
    return walk_directory(source, target_root, fd, st);
}

bool SourceWalker::walk_directory(const std::string& dir, const std::string& target_dir, int fd,
                                  const struct stat& st) {
    for (const auto& [dev, ino] : ancestors_) {
        if (dev == st.st_dev && ino == st.st_ino) {
            close(fd);
            return emit_problem(dir, "", JobStatus::skipped,
                                "symbolic link loop: a directory above it again", false);
        }
    }
    DIR* d = fdopendir(fd);
    if (d == nullptr) {
        const int e = errno;
        close(fd);
        return emit_problem(dir, "", JobStatus::failed,
                            std::string("cannot read directory: ") + std::strerror(e), false);
    }
    std::vector<std::string> files;
    std::vector<std::string> dirs;
    errno = 0;
    int read_error = 0;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        bool is_dir = e->d_type == DT_DIR;
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            // A dangling link named as a job is a job that cannot be read.
            struct stat target {};
            is_dir = fstatat(dirfd(d), e->d_name, &target, 0) == 0 && S_ISDIR(target.st_mode);
        }
        if (is_dir) {
            dirs.push_back(name);
        } else if (is_job_name(name)) {
            // Not only regular files: a job may come through a FIFO.
            files.push_back(name);
        }
        errno = 0;
    }
    read_error = errno;
    closedir(d);
    if (read_error != 0) {
        if (!emit_problem(dir, "", JobStatus::failed,
                          std::string("cannot read directory: ") + std::strerror(read_error),
                          false)) {
            return false;
        }
    }
    std::sort(files.begin(), files.end());
    std::sort(dirs.begin(), dirs.end());

    // Two names of one directory may give one plot name (0001.job, 0001.JOB).
    std::unordered_set<std::string> here;
    std::vector<JobTask> range_unit;
    for (const std::string& name : files) {
        const std::string source = join(dir, name);
        const std::string plot = plot_name_for(name);
        const std::string target = join(target_dir, plot);
        if (!here.insert(plot).second) {
            if (!emit_problem(source, target, JobStatus::failed,
                              "target " + target + " is already written from an earlier source",
                              true)) {
                return false;
            }
            continue;
        }
        if (options_.range && is_numbered_job(name)) {
            if (!emit_job(range_unit, source, target)) {
                return false;
            }
            continue;
        }
        std::vector<JobTask> one;
        if (!emit_job(one, source, target)) {
            return false;
        }
        if (!one.empty()) {
            WorkUnit unit;
            unit.jobs = std::move(one);
            if (!emit_(std::move(unit))) {
                return false;
            }
        }
    }
    if (!range_unit.empty()) {
        // The numbered jobs keep one state in number order; the others went
        // before them, each fresh, which the kept state never sees.
        WorkUnit unit;
        unit.jobs = std::move(range_unit);
        unit.kept_state = true;
        if (!emit_(std::move(unit))) {
            return false;
        }
    }
    ancestors_.emplace_back(st.st_dev, st.st_ino);
    bool go_on = true;
    for (const std::string& name : dirs) {
        const std::string sub = join(dir, name);
        const int sub_fd = open(sub.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat sub_st {};
        if (sub_fd < 0 || fstat(sub_fd, &sub_st) != 0) {
            const int e = errno;
            if (sub_fd >= 0) {
                close(sub_fd);
            }
            go_on = emit_problem(sub, "", JobStatus::failed,
                                 std::string("cannot read directory: ") + std::strerror(e), false);
        } else {
            go_on = walk_directory(sub, join(target_dir, name), sub_fd, sub_st);
        }
        if (!go_on) {
            break;
        }
    }
    ancestors_.pop_back();
    return go_on;
}
