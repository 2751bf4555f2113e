// The drive map: DOS drive letters on host directories, DOS path syntax on
// host path syntax. Everything that reaches the host goes through
// resolve, which builds the host path only from the drive root and
// components that are neither empty, "." nor "..", so it never leaves the root.
#include "drive_map.h"

#include "ascii_case.h"

#include <array>
#include <cstdlib>
#include <dirent.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using zub3::ascii_iequal;
using zub3::ascii_lower;

int drive_index(char letter) {
    const char capital = zub3::ascii_upper(letter);
    return capital >= 'A' && capital <= 'Z' ? capital - 'A' : -1;
}

std::string working_directory() {
    char buf[4096];
    if (getcwd(buf, sizeof buf) != nullptr) {
        return buf;
    }
    return ".";
}

// Absolute, without trailing slashes, so that "root/name" is always right
// and a later change of the working directory moves no drive.
std::string host_root(const std::string& dir) {
    std::string root = dir;
    if (root.empty()) {
        return root;
    }
    if (root[0] != '/') {
        root = working_directory() + "/" + root;
    }
    while (root.size() > 1 && root.back() == '/') {
        root.pop_back();
    }
    return root;
}

// Closes a directory stream however its reader is left.
struct DirStream {
    DIR* d;
    explicit DirStream(const std::string& path) : d(opendir(path.c_str())) {}
    ~DirStream() {
        if (d != nullptr) {
            closedir(d);
        }
    }
    DirStream(const DirStream&) = delete;
    DirStream& operator=(const DirStream&) = delete;
};

std::string join(const std::string& dir, const std::string& name) {
    return dir == "/" ? dir + name : dir + "/" + name;
}

// The entry of dir that names component: itself when it exists as spelt,
// else the lowest (bytewise) name equal to it without regard to case, so that
// the choice does not depend on directory order; else the spelling given.
std::string match_component(const std::string& dir, const std::string& component, bool& found) {
    struct stat st;
    if (lstat(join(dir, component).c_str(), &st) == 0) {
        found = true;
        return component;
    }
    found = false;
    std::string best;
    DirStream stream(dir);
    if (stream.d != nullptr) {
        while (const dirent* e = readdir(stream.d)) {
            std::string_view name = e->d_name;
            if (ascii_iequal(name, component) && (!found || name < best)) {
                best = name;
                found = true;
            }
        }
    }
    return found ? best : component;
}

// DOS wildcard on a whole name: "*" any run of characters, "?" exactly one,
// letters without regard to case.
bool wildcard_match(std::string_view pattern, std::string_view name) {
    size_t p = 0;
    size_t n = 0;
    size_t star = std::string_view::npos;
    size_t star_n = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_n = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || ascii_lower(pattern[p]) == ascii_lower(name[n]))) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++star_n;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

} // namespace

// Splits a DOS path into its drive and the components below the root, with
// "." and ".." resolved and empty components dropped. False for an empty
// path or a prefix that is not a drive letter.
bool DriveMap::split(const char* dos_path, char& drive, std::vector<std::string>& parts) const {
    if (dos_path == nullptr || dos_path[0] == '\0') {
        return false;
    }
    const char* p = dos_path;
    drive = current_drive_;
    if (p[0] != '\0' && p[1] == ':') {
        if (drive_index(p[0]) < 0) {
            return false;
        }
        drive = static_cast<char>('A' + drive_index(p[0]));
        p += 2;
    }
    parts.clear();
    std::string component;
    for (;; ++p) {
        const char c = *p;
        if (c == '\\' || c == '/' || c == '\0') {
            if (component == "..") {
                // As on DOS, ".." at the root stays at the root.
                if (!parts.empty()) {
                    parts.pop_back();
                }
            } else if (!component.empty() && component != ".") {
                parts.push_back(component);
            }
            component.clear();
            if (c == '\0') {
                break;
            }
        } else {
            component += c;
        }
    }
    return true;
}

// Host path of a split DOS path; false when the drive is not mapped.
bool DriveMap::resolve_parts(char drive, const std::vector<std::string>& parts,
                             std::string& host_path) const {
    const std::string& root = drive_root_[drive_index(drive)];
    if (root.empty()) {
        return false;
    }
    std::string path = root;
    bool parent_exists = true;
    for (const std::string& part : parts) {
        bool found = false;
        // Below a missing component nothing exists to match against.
        const std::string name = parent_exists ? match_component(path, part, found) : part;
        parent_exists = found;
        path = join(path, name);
    }
    host_path = path;
    return true;
}

void DriveMap::load_environment() try {
    for (int i = 0; i < DRIVE_COUNT; ++i) {
        const std::string name = std::string("ZUB3TOTD_DRIVE_") + static_cast<char>('A' + i);
        const char* value = std::getenv(name.c_str());
        drive_root_[i] = host_root(value != nullptr ? value : "");
    }
    // An empty variable counts as unset, so C still falls back to the
    // working directory.
    if (drive_root_[drive_index('C')].empty()) {
        drive_root_[drive_index('C')] = host_root(working_directory());
    }
    current_drive_ = 'C';
    const char* current = std::getenv("ZUB3TOTD_CURRENT_DRIVE");
    if (current != nullptr && drive_index(current[0]) >= 0 &&
        (current[1] == '\0' || (current[1] == ':' && current[2] == '\0'))) {
        current_drive_ = static_cast<char>('A' + drive_index(current[0]));
    }
} catch (...) { // out of memory: the drives not read stay unmapped
}

void DriveMap::clear() {
    for (std::string& root : drive_root_) {
        root.clear();
    }
    current_drive_ = 'C';
}

void DriveMap::map_drive(char letter, const std::string& host_dir) try {
    const int i = drive_index(letter);
    if (i >= 0) {
        drive_root_[i] = host_root(host_dir);
    }
} catch (...) {
}

void DriveMap::set_current_drive(char letter) {
    const int i = drive_index(letter);
    if (i >= 0) {
        current_drive_ = static_cast<char>('A' + i);
    }
}

int DriveMap::logical_drives() const {
    // Up to C at least: the menu probes drive C whatever is mapped.
    int count = drive_index('C') + 1;
    for (int i = 0; i < DRIVE_COUNT; ++i) {
        if (!drive_root_[i].empty() && i + 1 > count) {
            count = i + 1;
        }
    }
    return count;
}

int DriveMap::floppies() const {
    return drive_root_[drive_index('B')].empty() ? 1 : 2;
}

bool DriveMap::resolve(const char* dos_path, std::string& host_path) const {
    try {
        char drive = 'C';
        std::vector<std::string> parts;
        return split(dos_path, drive, parts) && resolve_parts(drive, parts, host_path);
    } catch (...) { // out of memory: the path cannot be resolved
        return false;
    }
}

bool DriveMap::stat(const char* dos_path, uint16_t* mode) const {
    std::string host;
    struct stat st;
    if (!resolve(dos_path, host) || ::stat(host.c_str(), &st) != 0) {
        return false;
    }
    // Only the two types DOS knows: a device or socket on the host must not
    // pass for a directory or a file through shared bits (S_IFBLK holds
    // 0x4000, S_IFSOCK both 0x4000 and 0x8000).
    uint16_t bits = 0;
    if (S_ISDIR(st.st_mode)) {
        bits = DOS_MODE_DIR;
    } else if (S_ISREG(st.st_mode)) {
        bits = DOS_MODE_FILE;
    }
    if (mode != nullptr) {
        *mode = bits;
    }
    return true;
}

int DriveMap::mkdir(const char* dos_path) const {
    try {
        char drive = 'C';
        std::vector<std::string> parts;
        std::string host;
        // A drive's root is never made: a mapped directory that is missing
        // stays a missing drive, as on DOS.
        if (!split(dos_path, drive, parts) || parts.empty() || !resolve_parts(drive, parts, host)) {
            return -1;
        }
        return ::mkdir(host.c_str(), 0777) == 0 ? 0 : -1;
    } catch (...) {
        return -1;
    }
}

std::vector<std::string> DriveMap::find_files(const char* dos_pattern) const try {
    std::vector<std::string> names;
    if (dos_pattern == nullptr) {
        return names;
    }
    // The last component is the wildcard, the rest names the directory.
    const std::string_view whole = dos_pattern;
    size_t cut = whole.find_last_of("\\/");
    if (cut == std::string_view::npos && whole.size() >= 2 && whole[1] == ':') {
        cut = 1;
    }
    const std::string dir(cut == std::string_view::npos ? std::string_view()
                                                        : whole.substr(0, cut + 1));
    const std::string_view pattern = cut == std::string_view::npos ? whole : whole.substr(cut + 1);
    if (pattern.empty()) {
        return names;
    }
    std::string host_dir;
    // An empty directory part is the current drive's root.
    if (!resolve(dir.empty() ? "\\" : dir.c_str(), host_dir)) {
        return names;
    }
    DirStream stream(host_dir);
    if (stream.d == nullptr) {
        return names;
    }
    while (const dirent* e = readdir(stream.d)) {
        const std::string_view name = e->d_name;
        if (!wildcard_match(pattern, name)) {
            continue;
        }
        // The directory entry's own type spares a stat of every file; a link
        // (or a file system that does not say) is followed to what it names.
        struct stat st;
        if (e->d_type == DT_REG ||
            ((e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) &&
             ::stat(join(host_dir, e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode))) {
            names.emplace_back(name);
        }
    }
    return names;
} catch (...) { // out of memory: as if nothing matched
    return {};
}

FILE* DriveMap::fopen(const char* dos_path, const char* mode) const {
    std::string host;
    if (mode == nullptr || !resolve(dos_path, host)) {
        return nullptr;
    }
    return std::fopen(host.c_str(), mode);
}
