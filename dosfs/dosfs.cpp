// Placeholder until the drive map is built.
#include "dosfs.h"

// Does nothing, like the three calls after it, so the answers below depend on no earlier call.
void dosfs_load_environment() {}
void dosfs_clear() {}
void dosfs_map_drive(char, const std::string&) {}
void dosfs_set_current_drive(char) {}
char dos_current_drive() { return 'C'; }
int dos_logical_drives() { return 3; }
int dos_floppies() { return 1; }
// Fails for every path and leaves the output string untouched.
bool resolve_dos_path(const char*, std::string&) { return false; }
bool dos_stat(const char*, uint16_t*) { return false; }
int dos_mkdir(const char*) { return -1; }
std::vector<std::string> dos_find_files(const char*) { return {}; }
FILE* dos_fopen(const char*, const char*) { return nullptr; }
