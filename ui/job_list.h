// The job directory listing: a directory search turned into a singly linked
// list of names in ascending order (case ignored), with the first bytes of
// each file, plus lookups and a routine that draws a page of it.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class DriveMap;
class Screen;
struct MessageTable;

constexpr int FNAME_SIZE = 13;       // 12 characters and the terminator
constexpr int FHEADER_SIZE = 26;     // the job's name at the start of a job file
constexpr int16_t FLIST_HEADERS = 4; // make_f_list: read each file's first bytes

struct fname_rec {
    char cName[FNAME_SIZE];              // the file name before its first dot
    unsigned char cHeader[FHEADER_SIZE]; // first bytes of the file with FLIST_HEADERS, else zeros
    fname_rec* pNext;
};

constexpr int16_t iLi_name_width = 64;

// One list of names. Its members alone change it, so that it always holds:
// the nodes it owns are linked from head() in ascending name order (case
// ignored; a name equal to ones already there goes before them), and
// iLi_num_names() counts them. Nodes are handed out read-only. Counts and
// positions are 64-bit: no directory holds more names than memory, and none
// wraps them round.
class NameList {
  public:
    NameList() = default;
    NameList(const NameList&) = delete;
    NameList& operator=(const NameList&) = delete;

    const fname_rec* head() const { return order_.empty() ? nullptr : order_.front(); }
    int64_t iLi_num_names() const { return static_cast<int64_t>(order_.size()); }
    // 1 when the name of the last find_name_index was not in the list.
    uint8_t cNot_found() const { return cNot_found_; }

    // A new node of that name (at most 12 characters; a longer one is cut)
    // and those FHEADER_SIZE header bytes (zeros for none), put in its place
    // by name. False, with the list as it was, when no memory is left.
    bool insert_fname(std::string_view name, const unsigned char* header);
    void free_fnames();
    // Room for that many names, so that a list of known size grows once; a
    // hint only, ignored without the memory.
    void reserve(int64_t names);
    // The node at that position from 0; none outside the list.
    const fname_rec* find_name(int64_t index) const;
    // The position of the first node of that name (case ignored); 0 with
    // cNot_found() 1 when there is none.
    int64_t find_name_index(const char* name);

    // Test seam for memory exhaustion: after this many more nodes insertion
    // fails; a negative count lifts the limit.
    void set_node_budget(int64_t nodes) { node_budget_ = nodes; }

  private:
    // Nodes are carved from blocks of this many: a node costs its own 48
    // bytes, not an allocation each.
    static constexpr size_t NODES_PER_BLOCK = 1024;

    fname_rec* new_node();

    std::vector<std::unique_ptr<fname_rec[]>> blocks_;
    size_t block_used_ = 0;      // nodes handed out from the last block
    fname_rec* spare_ = nullptr; // a node handed out but not put in order
    // The nodes in list order: a position is found without a walk.
    std::vector<fname_rec*> order_;
    uint8_t cNot_found_ = 0;
    int64_t node_budget_ = -1;
};

// Replaces the list's names with those of the search "drive dir\pattern ext",
// e.g. C:\jobs\*.job; returns the head.
const fname_rec* make_f_list(NameList& list, const DriveMap& drives, Screen& screen,
                             const MessageTable& text, const char* drive, const char* dir,
                             const char* pattern, const char* ext, int16_t flags);
enum class NameAdded {
    added,
    passed_over, // more than 12 characters before the dot: no node holds it
    no_memory,   // none left for the node; cNo_memory was shown
};

NameAdded make_f_name(NameList& list, const DriveMap& drives, Screen& screen,
                      const MessageTable& text, const char* drive, const char* dir,
                      const char* file_name, int16_t flags);
// Draws rows x columns cells of iLi_name_width from the node at position
// first; cells past the end are blank.
void show_list(Screen& screen, const NameList& list, int64_t first, int columns, int rows,
               int top_row, int left_col);
