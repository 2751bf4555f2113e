// Opening a file of an archive for reading, as it is opened and not as its
// name was seen: a regular file only (a device's open has effects of its
// own, a FIFO's waits for a writer), and, where the caller confines it,
// only one that lies below one of the trees being read, so that a link
// planted in an archive cannot lead the reader out to any file on the
// machine.
#pragma once

#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace zub3 {

enum class OpenBelow : unsigned char {
    ok,
    missing,     // no such file, or a link that leads nowhere
    not_regular, // a FIFO, socket, device or directory: never opened
    outside,     // a regular file, but not below any of the roots
    unreadable,  // any other failure; errno says which
};

// True when real is one of roots or lies below one, by whole components
// (/a/src2 is not below /a/src). Each root is an absolute path without
// links, as realpath gives it.
bool lies_below(std::string_view real, const std::vector<std::string>& roots);

// Opens path (links followed) for reading while it is a regular file and,
// when roots is not null, lies below one of them. What is tested is the file
// the returned descriptor reads, through one handle from the first look to
// the open, so that a name swapped in between cannot put another file in
// its place. st: the file's status once it was looked at. -1 when it is not
// opened, with result saying why and errno set for missing and unreadable.
int open_below(const char* path, const std::vector<std::string>* roots, struct stat& st,
               OpenBelow& result);

// The directory rel names below the directory base, opened one component
// at a time without following a link on the way, so that a directory
// swapped for a link cannot lead out of base: -1 with errno (ELOOP or
// ENOTDIR for a link, EXDEV for a "..") otherwise. "" and "." are base
// itself.
int open_dir_beneath(int base, std::string_view rel);

} // namespace zub3
