#include "job_list.h"

#include "ascii_case.h"
#include "drive_map.h"
#include "message_table.h"
#include "screen_text.h"

#include <algorithm>
#include <cerrno>
#include <compare>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

// The first bytes of a job file, its name: one read, no stream buffer (a
// listing opens every job of the directory). A short file leaves zeros
// behind its bytes. Not blocking: a FIFO put in a file's place after the
// search must not hang the listing.
void read_header(int dir_fd, const char* path, unsigned char (&header)[FHEADER_SIZE]) {
    const int fd = openat(dir_fd, path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return;
    }
    size_t got = 0;
    while (got < sizeof header) {
        const ssize_t n = read(fd, header + got, sizeof header - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    close(fd);
}

unsigned char fold(char c) {
    return zub3::ascii_lower(static_cast<unsigned char>(c));
}

// Capitals count as small letters; the rest compares as unsigned bytes.
int compare_names(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char ca = fold(a[i]);
        const unsigned char cb = fold(b[i]);
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// A name as it sorts, by its first 12 characters before the dot (a longer
// one is passed over by make_f_name wherever it stands): its bytes with
// capitals folded, big-endian and padded with zeros (which no name holds, so
// a shorter name sorts first), then its place in the search, so that equal
// names keep the search's order.
struct SortKey {
    uint64_t first8;
    uint32_t last4;
    uint32_t index;
    auto operator<=>(const SortKey&) const = default;
};
static_assert(FNAME_SIZE - 1 == 12, "a sort key holds the 12 characters of a node's name");

SortKey sort_key(const std::string& name, uint32_t index) {
    unsigned char bytes[12] = {};
    const size_t stem = std::min({name.find('.'), name.size(), sizeof bytes});
    for (size_t i = 0; i < stem; ++i) {
        bytes[i] = fold(name[i]);
    }
    SortKey key{0, 0, index};
    for (size_t i = 0; i < 8; ++i) {
        key.first8 = key.first8 << 8 | bytes[i];
    }
    for (size_t i = 8; i < 12; ++i) {
        key.last4 = key.last4 << 8 | bytes[i];
    }
    return key;
}

// Puts the names of a directory search in name order (equal names in the
// search's order), so that make_f_name then adds each one at the end of the
// list: n log n where the walk of the design is quadratic, and the same list,
// since a name goes before the equal ones already there. The keys go before
// the nodes are made. Without memory for them the names stay as the search
// gave them, which only makes the insertions slower.
void sort_by_name(std::vector<std::string>& names) {
    if (names.size() > UINT32_MAX) {
        return;
    }
    std::vector<SortKey> keys;
    try {
        keys.reserve(names.size());
    } catch (const std::bad_alloc&) {
        return;
    }
    for (size_t i = 0; i < names.size(); ++i) {
        keys.push_back(sort_key(names[i], static_cast<uint32_t>(i)));
    }
    std::sort(keys.begin(), keys.end());
    // Position i takes the name keys[i] came from, cycle by cycle; a key
    // done points at its own place.
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].index == i) {
            continue;
        }
        std::string held = std::move(names[i]);
        size_t at = i;
        for (;;) {
            const size_t from = keys[at].index;
            keys[at].index = static_cast<uint32_t>(at);
            if (from == i) {
                names[at] = std::move(held);
                break;
            }
            names[at] = std::move(names[from]);
            at = from;
        }
    }
}

// make_f_name, with the directory of the search open as dir_fd (AT_FDCWD
// when the file is to be found through the drive map).
NameAdded add_name(NameList& list, const DriveMap& drives, Screen& screen, const MessageTable& text,
                   const char* drive, const char* dir, const char* file_name, int16_t flags,
                   int dir_fd) {
    int stem = find_char(file_name, '.');
    // A node holds 12 characters: a longer name is no DOS job name and is
    // passed over rather than cut into the name of another job.
    if (stem >= FNAME_SIZE) {
        return NameAdded::passed_over;
    }
    unsigned char header[FHEADER_SIZE] = {};
    if (flags & FLIST_HEADERS) {
        if (dir_fd != AT_FDCWD) {
            // A name the directory search gave, as stored: no need to match it again.
            read_header(dir_fd, file_name, header);
        } else {
            char path[512];
            std::string host;
            const int n = std::snprintf(path, sizeof path, "%s%s\\%s", drive, dir, file_name);
            if (n > 0 && n < static_cast<int>(sizeof path) && drives.resolve(path, host)) {
                read_header(AT_FDCWD, host.c_str(), header);
            }
        }
    }
    if (!list.insert_fname(std::string_view(file_name, static_cast<size_t>(stem)), header)) {
        screen.put_error(ErrorLine::formatted, ERR_BEEP, "%s", text.cNo_memory);
        return NameAdded::no_memory;
    }
    return NameAdded::added;
}

} // namespace

fname_rec* NameList::new_node() {
    if (node_budget_ == 0) {
        return nullptr;
    }
    if (spare_ == nullptr) {
        if (blocks_.empty() || block_used_ == NODES_PER_BLOCK) {
            std::unique_ptr<fname_rec[]> block(new (std::nothrow) fname_rec[NODES_PER_BLOCK]);
            if (block == nullptr) {
                return nullptr;
            }
            try {
                blocks_.push_back(std::move(block));
            } catch (const std::bad_alloc&) {
                return nullptr;
            }
            block_used_ = 0;
        }
        spare_ = &blocks_.back()[block_used_++];
    }
    if (node_budget_ > 0) {
        --node_budget_;
    }
    return spare_;
}

bool NameList::insert_fname(std::string_view name, const unsigned char* header) {
    fname_rec* const node = new_node();
    if (node == nullptr) {
        return false;
    }
    *node = fname_rec{};
    const size_t size = std::min(name.size(), static_cast<size_t>(FNAME_SIZE - 1));
    std::memcpy(node->cName, name.data(), size);
    if (header != nullptr) {
        std::memcpy(node->cHeader, header, FHEADER_SIZE);
    }
    // Before the first node whose name compares greater than or equal: the
    // place a walk from the head finds, by bisection unless it is the end.
    const std::string_view held(node->cName, size);
    auto at = order_.end();
    if (!order_.empty() && compare_names(order_.back()->cName, held) >= 0) {
        at = std::lower_bound(
            order_.begin(), order_.end(), held,
            [](const fname_rec* n, std::string_view v) { return compare_names(n->cName, v) < 0; });
    }
    const size_t pos = static_cast<size_t>(at - order_.begin());
    try {
        order_.insert(at, node);
    } catch (const std::bad_alloc&) {
        return false; // the node stays spare for the next insertion
    }
    spare_ = nullptr;
    node->pNext = pos + 1 < order_.size() ? order_[pos + 1] : nullptr;
    if (pos > 0) {
        order_[pos - 1]->pNext = node;
    }
    return true;
}

void NameList::free_fnames() {
    std::vector<fname_rec*>().swap(order_);
    std::vector<std::unique_ptr<fname_rec[]>>().swap(blocks_);
    block_used_ = 0;
    spare_ = nullptr;
}

void NameList::reserve(int64_t names) {
    try {
        order_.reserve(static_cast<size_t>(std::max<int64_t>(names, 0)));
    } catch (const std::exception&) { // bad_alloc, or length_error past max_size
    }
}

const fname_rec* NameList::find_name(int64_t index) const {
    if (index < 0 || index >= iLi_num_names()) {
        return nullptr;
    }
    return order_[static_cast<size_t>(index)];
}

int64_t NameList::find_name_index(const char* name) {
    const std::string_view wanted = name;
    const auto at = std::lower_bound(
        order_.begin(), order_.end(), wanted,
        [](const fname_rec* n, std::string_view v) { return compare_names(n->cName, v) < 0; });
    if (at != order_.end() && compare_names((*at)->cName, wanted) == 0) {
        cNot_found_ = 0;
        return at - order_.begin();
    }
    cNot_found_ = 1;
    return 0;
}

const fname_rec* make_f_list(NameList& list, const DriveMap& drives, Screen& screen,
                             const MessageTable& text, const char* drive, const char* dir,
                             const char* pattern, const char* ext, int16_t flags) {
    list.free_fnames();
    char search[256];
    std::snprintf(search, sizeof search, "%s%s\\%s%s", drive, dir, pattern, ext);
    std::vector<std::string> found = drives.find_files(search);
    sort_by_name(found);
    int dir_fd = AT_FDCWD;
    std::string host_dir;
    char dir_path[256];
    std::snprintf(dir_path, sizeof dir_path, "%s%s", drive, dir);
    if ((flags & FLIST_HEADERS) && !found.empty() && drives.resolve(dir_path, host_dir)) {
        dir_fd = open(host_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir_fd < 0) {
            dir_fd = AT_FDCWD;
        }
    }
    list.reserve(static_cast<int64_t>(found.size()));
    for (const std::string& name : found) {
        if (add_name(list, drives, screen, text, drive, dir, name.c_str(), flags, dir_fd) ==
            NameAdded::no_memory) {
            break;
        }
    }
    if (dir_fd != AT_FDCWD) {
        close(dir_fd);
    }
    return list.head();
}

NameAdded make_f_name(NameList& list, const DriveMap& drives, Screen& screen,
                      const MessageTable& text, const char* drive, const char* dir,
                      const char* file_name, int16_t flags) {
    return add_name(list, drives, screen, text, drive, dir, file_name, flags, AT_FDCWD);
}

void show_list(Screen& screen, const NameList& list, int64_t first, int columns, int rows,
               int top_row, int left_col) {
    // The job's name is filled to this width but never cut at it: only the
    // cell as a whole is cut.
    constexpr int HEADER_LEAST_WIDTH = 25;
    char format[32];
    std::snprintf(format, sizeof format, "%%-7s   %%-%ds", HEADER_LEAST_WIDTH);
    const fname_rec* node = list.find_name(first < 0 ? 0 : first);
    for (int k = 0; k < rows * columns; ++k) {
        int16_t row = static_cast<int16_t>(top_row + k / columns);
        int16_t col = static_cast<int16_t>(left_col + (k % columns) * iLi_name_width);
        if (node != nullptr) {
            // The header is the job's name up to its first zero byte, at
            // most all 26 bytes.
            char job_name[FHEADER_SIZE + 1];
            std::memcpy(job_name, node->cHeader, FHEADER_SIZE);
            job_name[FHEADER_SIZE] = '\0';
            screen.cv_message(row, col, 0, iLi_name_width, format, node->cName, job_name);
            node = node->pNext;
        } else {
            screen.cv_message(row, col, 0, iLi_name_width, "%s", " ");
        }
    }
}
