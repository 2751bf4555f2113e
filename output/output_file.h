// The one way the programs write an output file. A regular file (or a new
// one) is written under a temporary file in its directory and renamed over
// the target only when complete, so that a failure or a kill never leaves a
// partial target and never loses the old one. A character device, a FIFO or
// an already open descriptor (/dev/stdout, /dev/fd/N) is written in place as
// a stream: it is never replaced.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

struct OutputOptions {
    // Sync the file, then its directory, before reporting success: the
    // written bytes survive a power cut once the call returns.
    bool durable = false;
    // Always write under a named temporary file, as on a file system that
    // cannot make unnamed ones; for tests of that path.
    bool named_temp = false;
};

struct OutputResult {
    bool ok = false;
    int error = 0; // errno of the first failure
};

// Writes bytes as the whole content of path.
// - A symbolic link is followed: the file it names is replaced (in that
//   file's directory) and the link stays; a dangling link creates the file
//   it names.
// - A replaced file keeps its mode, and its owner and group where the process
//   may set them; a new file gets 0666 less the umask.
// - An existing file the process may not write is refused (EACCES), as
//   opening it for writing would be.
// - A directory (EISDIR), a socket or a block device (EINVAL) is refused.
OutputResult write_output_file(const char* path, std::span<const uint8_t> bytes,
                               const OutputOptions& options = {});

// A file written in pieces and published whole, for an output too large to
// hold in memory (a book of many jobs): the targets and guarantees of
// write_output_file. A file appears complete at commit() or not at all; a
// device, a pipe or an open descriptor gets the pieces as they come.
class OutputStream {
  public:
    OutputStream();
    ~OutputStream(); // abandons what was not committed
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    OutputResult open(const char* path, const OutputOptions& options = {});
    // false from the first failure on; error() says which.
    bool write(std::span<const uint8_t> bytes);
    int error() const;
    OutputResult commit();
    // Leaves a file target as it was.
    void abandon();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Removes every named temporary file of a write in progress when the
// process gets SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ or SIGPIPE, then
// ends it as the signal would have. Signals that are ignored stay ignored.
// Call once at start-up; safe to call again.
void install_output_cleanup();
