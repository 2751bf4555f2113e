// DOS drives and file services on a map of drive letters to host
// directories. Drive X is the directory in ZUB3TOTD_DRIVE_X; C defaults to
// the working directory; the current drive is C or ZUB3TOTD_CURRENT_DRIVE.
// Every path taken here is a DOS path ("C:\jobs\0012.job", "\jobs",
// "jobs\0012.job"); it never leaves its drive's root.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr uint16_t DOS_MODE_DIR = 0x4000;
constexpr uint16_t DOS_MODE_FILE = 0x8000;

// Reads the map from the environment (done on first use too).
void dosfs_load_environment();
// For tests: forget every mapping, then map drives by hand.
void dosfs_clear();
void dosfs_map_drive(char letter, const std::string& host_dir);
void dosfs_set_current_drive(char letter);

// Current drive letter, upper case.
char dos_current_drive();
// Number of logical drives: the highest mapped letter (A = 1), at least 3.
int dos_logical_drives();
// 2 when B is mapped, else 1.
int dos_floppies();

// The host path of a DOS path, or false when its drive is not mapped.
// Existing components are matched without regard to case, an exact match
// first; missing ones keep the spelling given.
bool resolve_dos_path(const char* dos_path, std::string& host_path);

// File-type bits of the path (DOS_MODE_DIR, DOS_MODE_FILE), or false when it
// does not exist.
bool dos_stat(const char* dos_path, uint16_t* mode);
// 0 on success, as mkdir; -1 when it cannot be made.
int dos_mkdir(const char* dos_path);
// File names in the pattern's directory matching its last component, a DOS
// wildcard such as "*.job" (case ignored), as stored on the host. Empty when
// the directory does not exist.
std::vector<std::string> dos_find_files(const char* dos_pattern);
// fopen on the resolved path; nullptr when it cannot be resolved or opened.
FILE* dos_fopen(const char* dos_path, const char* mode);
