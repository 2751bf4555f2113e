// Writing an output file the way the programs write their plot files.
#pragma once

#include <zub3/export.h>
#include <zub3/result.h>

#include <cstdint>
#include <filesystem>
#include <span>

namespace zub3 {

// Writes bytes as the whole content of path. A regular file (or a new one)
// is written under a temporary file in its directory and renamed over the
// target only when complete, so a failure never leaves a partial file nor
// loses the old one; a replaced file keeps its mode and owner. A symbolic
// link is followed and stays a link. A character device or a FIFO is
// written in place as a stream; a directory, a socket or a block device is
// refused. A failure is cannot_write with the system's error number.
[[nodiscard]] ZUB3_API Status write_file(const std::filesystem::path& path,
                                         std::span<const uint8_t> bytes);

} // namespace zub3
