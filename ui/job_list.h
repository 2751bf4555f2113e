// The job directory listing: a directory search turned into a singly linked
// list of names in ascending order (case ignored), with the first bytes of
// each file, plus lookups and a routine that draws a page of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class DriveMap;
class Screen;
struct MessageTable;

constexpr int FNAME_SIZE = 13;   // 12 characters and the terminator
constexpr int FHEADER_SIZE = 26; // the job's name at the start of a job file
constexpr int16_t FLIST_HEADERS = 4;

struct fname_rec {
    char cName[FNAME_SIZE];              // the file name before its first dot
    unsigned char cHeader[FHEADER_SIZE]; // first bytes of the file with FLIST_HEADERS, else zeros
    fname_rec* pNext;
};

constexpr int16_t iLi_name_width = 64;

// One list of names and what its routines leave for the caller.
class NameList {
  public:
    NameList() = default;
    ~NameList();
    NameList(const NameList&) = delete;
    NameList& operator=(const NameList&) = delete;

    fname_rec* head = nullptr;
    int16_t iLi_num_names = 0;
    // Set by find_name_index: 1 when the name was not in the list.
    uint8_t cNot_found = 0;
    // Test seam for memory exhaustion: after this many more nodes, node
    // allocation fails; a negative count lifts the limit.
    int node_budget = -1;

  private:
    friend fname_rec* make_f_list(NameList&, const DriveMap&, Screen&, const MessageTable&,
                                  const char*, const char*, const char*, const char*, int16_t);
    friend void insert_fname(NameList&, fname_rec*);
    friend int16_t make_f_name(NameList&, const DriveMap&, Screen&, const MessageTable&,
                               const char*, const char*, const char*, int16_t);
    // While make_f_list builds the list, the nodes in list order.
    std::vector<fname_rec*>* build_index_ = nullptr;
    // The host directory of that search.
    const std::string* build_host_dir_ = nullptr;
};

// Replaces the list's names with those of the search "drive dir\pattern ext",
// e.g. C:\jobs\*.job; returns the head.
fname_rec* make_f_list(NameList& list, const DriveMap& drives, Screen& screen,
                       const MessageTable& text, const char* drive, const char* dir,
                       const char* pattern, const char* ext, int16_t flags);
// 1, also when the name is passed over (more than 12 characters before the
// dot cannot be held by a node); 0 when no memory was left for the node.
int16_t make_f_name(NameList& list, const DriveMap& drives, Screen& screen,
                    const MessageTable& text, const char* drive, const char* dir,
                    const char* file_name, int16_t flags);
void insert_fname(NameList& list, fname_rec* node);
void free_fnames(NameList& list);
fname_rec* find_name(fname_rec* head, int index);
int find_name_index(NameList& list, const char* name);
void show_list(Screen& screen, fname_rec* head, int first, int columns, int rows, int top_row,
               int left_col);
