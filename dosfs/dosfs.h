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

// Reads the map from the environment (done on first use too), replacing any
// earlier map. An empty variable counts as unset; a relative directory is
// taken from the working directory of that moment. ZUB3TOTD_CURRENT_DRIVE
// holds a letter, optionally with its colon; anything else leaves C.
void dosfs_load_environment();
// For tests: forget every mapping (C too) and make C current, then map
// drives by hand. An empty host_dir unmaps the drive; letters outside A..Z
// (either case) are ignored.
void dosfs_clear();
void dosfs_map_drive(char letter, const std::string& host_dir);
void dosfs_set_current_drive(char letter);

// Current drive letter, upper case.
char dos_current_drive();
// Number of logical drives: the highest mapped letter (A = 1), at least 3.
int dos_logical_drives();
// 2 when B is mapped, else 1.
int dos_floppies();

// The host path of a DOS path, or false when its drive is not mapped, the
// path is empty or its prefix is not a drive letter. Existing components are
// matched without regard to case, an exact match first (among several
// matches the bytewise lowest); missing ones keep the spelling given. Empty
// components and "." are dropped; ".." never climbs above the root.
bool resolve_dos_path(const char* dos_path, std::string& host_path);

// File-type bits of the path (DOS_MODE_DIR, DOS_MODE_FILE; 0 for any other
// host type), or false when it does not exist. Symbolic links are followed.
bool dos_stat(const char* dos_path, uint16_t* mode);
// 0 on success, as mkdir (mode 0777 under the umask); -1 when it cannot be
// made. A drive's root is never made.
int dos_mkdir(const char* dos_path);
// File names in the pattern's directory matching its last component, a DOS
// wildcard such as "*.job" ("*" any run, "?" one character, case ignored),
// as stored on the host; regular files only, in no particular order. Empty
// when the directory does not exist.
std::vector<std::string> dos_find_files(const char* dos_pattern);
// fopen on the resolved path; nullptr when it cannot be resolved or opened.
FILE* dos_fopen(const char* dos_path, const char* mode);
