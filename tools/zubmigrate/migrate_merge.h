// zubmigrate --merge-reports: the reports of the shards of one run made
// into the report that run would have given whole. Each row carries its
// place in the whole run's order (the ordinal column), so the shards'
// rows are merged by it as they are read, in bounded memory; the counts
// and the provenance are made anew from the rows, and a shard missing or
// given twice, or a row given twice, is found and told.
#pragma once

#include <string>
#include <vector>

struct MergeOptions {
    std::string out; // the merged report (.csv or .jsonl, as the shards')
    std::vector<std::string> reports;
    std::vector<std::string> command_line;
    bool quiet = false;
};

// The exit status: 0 for a whole run's report (every shard once, none cut
// short), 1 for one with a shard missing, given twice or interrupted, or a
// row given twice, 2 for trouble (a report that cannot be read, reports of
// different runs, a usage error).
int run_merge(const MergeOptions& options);
