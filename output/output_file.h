// The one way the programs write an output file. A regular file (or a new
// one) is written under a temporary file in its directory and renamed over
// the target only when complete, so that a failure or a kill never leaves a
// partial target and never loses the old one. A character device, a FIFO or
// an already open descriptor (/dev/stdout, /dev/fd/N) is written in place as
// a stream: it is never replaced.
//
// Every step after the target's directory is found works relative to a
// descriptor of that directory, so a directory renamed during a write takes
// the write with it and never keeps a temporary file. Nothing here throws.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace zub3 {

struct OutputOptions {
    // Sync the file, then its directory, before reporting success: the
    // written bytes survive a power cut once the call returns.
    bool durable = false;
    // Always write under a named temporary file, as on a file system that
    // cannot make unnamed ones; for tests of that path.
    bool named_temp = false;
    // Start writing the bytes back to the disk as soon as they are written
    // (not waiting for them): a caller that syncs the whole file system at
    // the end finds most of the work done.
    bool start_writeback = false;
};

struct OutputResult {
    bool ok = false;
    int error = 0; // errno of the first failure
};

// Writes bytes as the whole content of path.
// - A symbolic link, in any component of path, is followed only where the
//   kernel follows it with fs.protected_symlinks set, whatever the machine's
//   setting: in a sticky world-writable directory only a link owned by the
//   process (its effective user) or by the directory's owner; any other is
//   refused with EACCES. A followed link to a file replaces that file (in
//   its own directory) and stays a link; a dangling one creates the file it
//   names.
// - A replaced file keeps its mode, its owner and group where the process
//   may set them, its access ACL (system.posix_acl_access) and its user.*
//   extended attributes, with the ACL mask as it was. Its set-user-ID and
//   set-group-ID bits are not carried over (see docs/bad-input.md). A new
//   file gets 0666 less the umask, or what the directory's default ACL
//   gives.
// - An existing file the process may not write is refused (EACCES), as
//   opening it for writing would be.
// - A directory (EISDIR), a socket or a block device (EINVAL) is refused.
OutputResult write_output_file(const char* path, std::span<const uint8_t> bytes,
                               const OutputOptions& options = {});

// A directory held open for writing many files into it: the path to it is
// resolved once (with the link rule above), every write after that from
// its descriptor. Writes do not change the object, so threads may share
// one.
class OutputDirectory {
  public:
    OutputDirectory() = default;
    // Opens path; is_open() tells whether it could be, error() why not.
    explicit OutputDirectory(const char* path);
    ~OutputDirectory();
    OutputDirectory(OutputDirectory&& other) noexcept;
    OutputDirectory& operator=(OutputDirectory&& other) noexcept;
    OutputDirectory(const OutputDirectory&) = delete;
    OutputDirectory& operator=(const OutputDirectory&) = delete;

    bool is_open() const { return fd_ >= 0; }
    int error() const { return error_; }

    // write_output_file for name, a path relative to this directory
    // (usually a plain file name).
    OutputResult write(const char* name, std::span<const uint8_t> bytes,
                       const OutputOptions& options = {}) const;

    // write() for a target expected not to exist yet, as in a directory the
    // caller has just made: the file is made unnamed and given the name only
    // where nothing holds it, which the kernel checks in the same call, so
    // the look at the name beforehand is saved. Where the name is taken (a
    // file, a link, anything planted) or the file system cannot make or name
    // unnamed files, it is written as write() writes it, with every check.
    OutputResult create(const char* name, std::span<const uint8_t> bytes,
                        const OutputOptions& options = {}) const;

    // Removes the temporary files that writers which no longer run left
    // here (a SIGKILL in the instant between naming a finished file and
    // renaming it over its target): only regular files of exactly the
    // writer's name pattern whose process is gone (kill(pid, 0) gives
    // ESRCH). A live writer's file is never touched, nor is one of a process
    // in another PID namespace that shares the directory, which looks gone.
    // Reads the whole directory: call it once per directory and run, not
    // once per file. The count removed; -1 with errno when the directory
    // cannot be read.
    int remove_stale_temporaries() const;

  private:
    int fd_ = -1;
    int error_ = 0;
};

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

// OutputDirectory(dir).remove_stale_temporaries(), for writers that write
// through write_output_file.
int remove_stale_temporaries(const char* dir);

// Whether name is one of this writer's temporary file names
// (".zub-PPPPPPP-XXXX.tmp": the writer's process ID in seven digits, then
// four hexadecimal digits), and that process ID.
bool is_temporary_name(std::string_view name, int* pid = nullptr);

// All of bytes to fd, written on after EINTR and short writes; false with
// err the system's error (EIO for a write that wrote nothing).
bool write_all(int fd, std::span<const uint8_t> bytes, int& err);

// Every catchable signal that ends a process by default (SIGTERM, SIGHUP,
// SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
// SIGXFSZ, SIGPIPE) removes the named temporary files of writes in progress,
// then ends the process as the signal would have. One sigaction call a
// signal; a signal found ignored is put back to ignored, so that nohup and
// a parent's SIG_IGN keep working. Call once at start-up; safe to call
// again.
//
// A program that installs its own handler later may chain to the one this
// installed (the old action sigaction returns): called as a plain function
// from another handler, it still removes the files, puts the default action
// back, unblocks the signal and raises it, so it never returns.
void install_output_cleanup();

} // namespace zub3
