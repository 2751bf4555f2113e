#!/bin/sh
# timed_test.sh COMMAND [ARG...]: a timed test's command, run only when
# ZUB_PERF_TESTS=1 (timed_tests_wanted in test_support.h says why); skipped
# (status 77) otherwise.
if [ "${ZUB_PERF_TESTS:-}" != 1 ]; then
    echo "a timed test; ZUB_PERF_TESTS=1 runs it"
    exit 77
fi
exec "$@"
