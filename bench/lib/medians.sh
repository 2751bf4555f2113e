# Sourced by the bench scripts that time commands with hyperfine.
# shellcheck shell=bash

# hyperfine_medians JSON WIDTH: each command of hyperfine's --export-json
# file, its median and its ratio to the first command's, names padded to
# WIDTH; without a JSON reader, which the bench machines need not have.
hyperfine_medians() {
  awk -v RS='"command"' -v w="$2" 'NR > 1 { split($0, a, "\""); name = a[2];
        match($0, /"median": *[0-9.e+-]+/); m = substr($0, RSTART, RLENGTH); sub(/.*: */, "", m);
        med[NR - 1] = m; names[NR - 1] = name }
    END { fmt = "%-" w "s median %.3f s, %.2fx %s\n"
          for (i = 1; i in med; ++i)
            printf fmt, names[i], med[i], med[i] / med[1], names[1] }' "$1"
}
