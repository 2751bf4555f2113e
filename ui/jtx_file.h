// The job directory listing: a directory search turned into a singly linked
// list of names in ascending order (case ignored), with the first bytes of
// each file, plus lookups and a routine that draws a page of it.
#pragma once

#include <cstdint>

constexpr int FNAME_SIZE = 13;   // 12 characters and the terminator
constexpr int FHEADER_SIZE = 26; // the job's name at the start of a job file
constexpr int16_t FLIST_HEADERS = 4;

struct fname_rec {
    char cName[FNAME_SIZE];              // the file name before its first dot
    unsigned char cHeader[FHEADER_SIZE]; // first bytes of the file with FLIST_HEADERS, else zeros
    fname_rec* pNext;
};

extern int16_t iLi_num_names;
extern int16_t iLi_name_width; // 64
extern uint8_t cNot_found;

// pattern and ext form the search "drive dir\pattern ext", e.g. C:\jobs\*.job.
fname_rec* make_f_list(const char* drive, const char* dir, const char* pattern, const char* ext,
                       int16_t flags);
// 1, also when the name is passed over (more than 12 characters before the
// dot cannot be held by a node); 0 when no memory was left for the node.
int16_t make_f_name(fname_rec** head, const char* drive, const char* dir, const char* file_name,
                    int16_t flags);
void insert_fname(fname_rec** head, fname_rec* node);
void free_fnames(fname_rec** head);
fname_rec* find_name(fname_rec* head, int index);
int find_name_index(fname_rec* head, const char* name);
void show_list(fname_rec* head, int first, int columns, int rows, int top_row, int left_col);

// Test seam for memory exhaustion: after n more nodes, node allocation
// fails; a negative n lifts the limit.
void set_fname_node_budget(int n);
