#include "job_list.h"

#include "drive_map.h"
#include "message_table.h"
#include "screen_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The first bytes of a job file, its name: one read, no stream buffer (a
// listing opens every job of the directory). A short file leaves zeros
// behind its bytes.
void read_header(const std::string& host, unsigned char (&header)[FHEADER_SIZE]) {
    const int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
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

fname_rec* new_node(NameList& list) {
    if (list.node_budget == 0) {
        return nullptr;
    }
    fname_rec* node = new (std::nothrow) fname_rec;
    if (node != nullptr && list.node_budget > 0) {
        --list.node_budget;
    }
    return node;
}

unsigned char fold(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

// Capitals count as small letters; the rest compares as unsigned bytes.
int compare_names(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char ca = fold(*a);
        unsigned char cb = fold(*b);
        if (ca != cb || ca == 0) {
            return ca < cb ? -1 : (ca > cb ? 1 : 0);
        }
    }
}

} // namespace

NameList::~NameList() {
    free_fnames(*this);
}

fname_rec* make_f_list(NameList& list, const DriveMap& drives, Screen& screen,
                       const MessageTable& text, const char* drive, const char* dir,
                       const char* pattern, const char* ext, int16_t flags) {
    free_fnames(list);
    char search[256];
    std::snprintf(search, sizeof search, "%s%s\\%s%s", drive, dir, pattern, ext);
    std::vector<std::string> found = drives.find_files(search);
    // The insertion point is found by bisection instead of a walk from the
    // head: a walk costs n^2 / 4 comparisons over a directory of 9999 jobs.
    // The resulting order is the walk's.
    std::vector<fname_rec*> index;
    index.reserve(found.size());
    list.build_index_ = &index;
    std::string host_dir;
    char dir_path[256];
    std::snprintf(dir_path, sizeof dir_path, "%s%s", drive, dir);
    if (drives.resolve(dir_path, host_dir)) {
        list.build_host_dir_ = &host_dir;
    }
    for (const std::string& name : found) {
        if (make_f_name(list, drives, screen, text, drive, dir, name.c_str(), flags) == 0) {
            break;
        }
    }
    list.build_index_ = nullptr;
    list.build_host_dir_ = nullptr;
    return list.head;
}

int16_t make_f_name(NameList& list, const DriveMap& drives, Screen& screen,
                    const MessageTable& text, const char* drive, const char* dir,
                    const char* file_name, int16_t flags) {
    int stem = find_char(file_name, '.');
    // A node holds 12 characters: a longer name is no DOS job name and is
    // passed over rather than cut into the name of another job.
    if (stem >= FNAME_SIZE) {
        return 1;
    }
    fname_rec* node = new_node(list);
    if (node == nullptr) {
        screen.put_error(4, ERR_BEEP, "%s", text.cNo_memory);
        return 0;
    }
    std::memset(node->cHeader, 0, sizeof node->cHeader);
    node->pNext = nullptr;
    substr(file_name, node->cName, stem);
    if (flags & FLIST_HEADERS) {
        std::string host;
        if (list.build_host_dir_ != nullptr) {
            // A name the directory search gave, as stored: no need to match it again.
            host = *list.build_host_dir_ + "/" + file_name;
        } else {
            char path[512];
            const int n = std::snprintf(path, sizeof path, "%s%s\\%s", drive, dir, file_name);
            if (n <= 0 || n >= static_cast<int>(sizeof path) || !drives.resolve(path, host)) {
                host.clear();
            }
        }
        if (!host.empty()) {
            read_header(host, node->cHeader);
        }
    }
    insert_fname(list, node);
    return 1;
}

void insert_fname(NameList& list, fname_rec* node) {
    fname_rec** head = &list.head;
    if (list.build_index_ != nullptr) {
        std::vector<fname_rec*>& index = *list.build_index_;
        // The first node whose name compares greater than or equal.
        size_t lo = 0;
        size_t hi = index.size();
        while (lo < hi) {
            size_t mid = lo + (hi - lo) / 2;
            if (compare_names(index[mid]->cName, node->cName) < 0) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        fname_rec** link = lo == 0 ? head : &index[lo - 1]->pNext;
        node->pNext = *link;
        *link = node;
        ++list.iLi_num_names;
        try {
            index.insert(index.begin() + static_cast<std::ptrdiff_t>(lo), node);
        } catch (...) { // no memory for the index: the rest walk the list
            list.build_index_ = nullptr;
        }
        return;
    }
    fname_rec** link = head;
    while (*link != nullptr && compare_names((*link)->cName, node->cName) < 0) {
        link = &(*link)->pNext;
    }
    node->pNext = *link;
    *link = node;
    ++list.iLi_num_names;
}

void free_fnames(NameList& list) {
    fname_rec* node = list.head;
    while (node != nullptr) {
        fname_rec* next = node->pNext;
        delete node;
        node = next;
    }
    list.head = nullptr;
    list.iLi_num_names = 0;
}

fname_rec* find_name(fname_rec* head, int index) {
    if (index < 0) {
        return nullptr;
    }
    fname_rec* node = head;
    for (int i = 0; node != nullptr && i < index; ++i) {
        node = node->pNext;
    }
    return node;
}

int find_name_index(NameList& list, const char* name) {
    list.cNot_found = 0;
    int pos = 0;
    for (fname_rec* node = list.head; node != nullptr; node = node->pNext, ++pos) {
        if (compare_names(node->cName, name) == 0) {
            return pos;
        }
    }
    list.cNot_found = 1;
    return 0;
}

void show_list(Screen& screen, fname_rec* head, int first, int columns, int rows, int top_row,
               int left_col) {
    char format[32];
    std::snprintf(format, sizeof format, "%%-7s   %%-%ds", 25);
    fname_rec* node = head;
    for (int i = 0; node != nullptr && i < first; ++i) {
        node = node->pNext;
    }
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
