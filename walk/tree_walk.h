// The one walk of a directory tree that the tools share, with one policy
// for what an archive may hold: links to directories are not followed
// unless asked for, and then a directory above is never entered again; only
// regular files are handed on as files to read; FIFOs, sockets and devices
// are named but never opened; a directory that cannot be read is said, never
// passed over in silence.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace zub3 {

struct WalkOptions {
    // -L: links to directories are entered as directories.
    bool follow_links = false;
    // At least 0: the root directory as the caller opened it, which the walk
    // reads (through a copy of the descriptor) in place of opening the root's
    // name; the root still spells the paths.
    int root_fd = -1;
};

enum class WalkEvent : unsigned char {
    file,           // a regular file, or a link to one: the only kind to open
    special,        // a FIFO, socket or device, a link to one, or a dangling link
    directory,      // entered: its other entries follow, then its subdirectories
    directory_link, // a link to a directory, not followed
    unreadable,     // a directory that could not be opened or listed
    loop,           // a directory that is also one of those above it
    missing,        // the root itself cannot be reached
};

struct WalkEntry {
    WalkEvent event = WalkEvent::file;
    std::string_view path;     // the root as given, then names joined by '/'
    std::string_view relative; // below the root; "" for the root itself
    bool root = false;
    bool through_link = false; // the name is a symbolic link
    mode_t type = 0;           // S_IFMT of what the name leads to; 0 when unknown
    int error = 0;             // errno: unreadable, missing, a dangling link
    int dir_fd = -1;           // directory: its descriptor, open while the visitor runs
};

// Returns false from the visitor to end the walk.
using WalkVisitor = std::function<bool(const WalkEntry&)>;

// Walks root: a root that is not a directory is one entry of its own (links
// followed, as for a name on the command line). In a directory, the entries
// that are not directories come first, in byte order of their names, then
// each subdirectory in the same order, depth first. Only the directories on
// the way down and the entries of one directory are held at a time, and at
// most a few dozen descriptors, however deep the tree. False when the
// visitor ended the walk. Throws std::bad_alloc when memory runs out.
bool walk_tree(std::string_view root, const WalkOptions& options, const WalkVisitor& visit);

// The words both tools print after the path of an entry that is a fault,
// e.g. "cannot read directory: Permission denied"; "" for one that is not.
std::string walk_fault(const WalkEntry& entry);

// "a FIFO", "a socket", "a character device" and so on, for a file type.
const char* file_type_words(mode_t type);

} // namespace zub3
