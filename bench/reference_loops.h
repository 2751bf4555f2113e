// The reference programs the front end is measured against: plain loops
// over the same files that do only what the format needs, written as a C
// programmer would, with the converter's own way of replacing a file (an
// unnamed temporary file in the target's directory, then a name and a
// rename over the target).
#pragma once

#include <cstddef>
#include <string>

// Reads jobs/NNNN.job for n = 1..count under root and writes its bytes to
// plots/NNNN.plt, each through a temporary file and a rename. false on any
// failure.
bool reference_copy_loop(const std::string& root, long count);

// Opens jobs/NNNN.job for every name in jobs/ that ends in ".job" and reads
// its 26-byte name: what a listing of the directory with headers needs.
// Returns the number of headers read.
long reference_header_loop(const std::string& root);
