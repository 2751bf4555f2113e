// DOS drives and file services on a map of drive letters to host
// directories. Drive X is the directory in ZUB3TOTD_DRIVE_X; C defaults to
// the working directory; the current drive is C or ZUB3TOTD_CURRENT_DRIVE.
// Every path taken here is a DOS path ("C:\jobs\0012.job", "\jobs",
// "jobs\0012.job"); it never leaves its drive's root.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The file-type bits of the DOS status call: directory and regular file.
constexpr uint16_t DOS_MODE_DIR = 0x4000;
constexpr uint16_t DOS_MODE_FILE = 0x8000;

class DriveMap {
  public:
    // No drive mapped, C current: map drives by hand or load the environment.
    DriveMap() = default;

    // Replaces the map with the environment's. An empty variable counts as
    // unset; a relative directory is taken from the working directory of
    // that moment. ZUB3TOTD_CURRENT_DRIVE holds a letter, optionally with its
    // colon; anything else leaves C.
    void load_environment();
    // Forgets every mapping (C too) and makes C current.
    void clear();
    // An empty host_dir unmaps the drive; letters outside A..Z (either case)
    // are ignored.
    void map_drive(char letter, const std::string& host_dir);
    void set_current_drive(char letter);

    // Current drive letter, upper case.
    char current_drive() const { return current_drive_; }
    // Number of logical drives: the highest mapped letter (A = 1), at least 3.
    int logical_drives() const;
    // 2 when B is mapped, else 1.
    int floppies() const;

    // The host path of a DOS path, or false when its drive is not mapped, the
    // path is empty or its prefix is not a drive letter. Existing components
    // are matched without regard to case, an exact match first (among several
    // matches the bytewise lowest); missing ones keep the spelling given.
    // Empty components and "." are dropped; ".." never climbs above the root.
    bool resolve(const char* dos_path, std::string& host_path) const;

    // File-type bits of the path (DOS_MODE_DIR, DOS_MODE_FILE; 0 for any
    // other host type), or false when it does not exist. Symbolic links are
    // followed.
    bool stat(const char* dos_path, uint16_t* mode) const;
    // 0 on success, as mkdir (mode 0777 under the umask); -1 when it cannot
    // be made. A drive's root is never made.
    int mkdir(const char* dos_path) const;
    // File names in the pattern's directory matching its last component, a
    // DOS wildcard such as "*.job" ("*" any run, "?" one character, case
    // ignored), as stored on the host; regular files only, in no particular
    // order. Empty when the directory does not exist.
    std::vector<std::string> find_files(const char* dos_pattern) const;
    // fopen on the resolved path; nullptr when it cannot be resolved or opened.
    FILE* fopen(const char* dos_path, const char* mode) const;

  private:
    static constexpr int DRIVE_COUNT = 26;

    bool split(const char* dos_path, char& drive, std::vector<std::string>& parts) const;
    bool resolve_parts(char drive, const std::vector<std::string>& parts,
                       std::string& host_path) const;

    std::array<std::string, DRIVE_COUNT> drive_root_; // empty: not mapped
    char current_drive_ = 'C';
};
