// A file read with its SHA-256 taken on the way: the bytes a reader needs
// kept, the rest of a large file only hashed, so that the digest is that of
// the whole file, as sha256sum gives it, in bounded memory.
#pragma once

#include <cstdint>
#include <span>
#include <string>

struct HashedRead {
    size_t kept = 0;    // bytes now at the start of the buffer
    uint64_t size = 0;  // bytes read in all
    bool whole = false; // read to its end: sha256 is the file's
    std::string sha256; // "" unless whole
    int error = 0;      // errno of a failed read
};

constexpr uint64_t UNKNOWN_SIZE = UINT64_MAX;

// Reads fd into buffer; past it, on to the end of the file when to_end (a
// regular file), else stops there (a FIFO may never end). size: the
// regular file's st_size, when known. A short read that brings the bytes
// to it is taken as the end, which saves the read that would return 0.
HashedRead read_hashed(int fd, std::span<uint8_t> buffer, bool to_end,
                       uint64_t size = UNKNOWN_SIZE);
