#!/usr/bin/env bash
# Builds the reader fuzzer through CMake (MORVANE_FUZZ: clang, libFuzzer, address and
# undefined-behaviour sanitizers) and runs it for the given number of seconds (default 60) on the
# seed corpus, one job, at low priority. Besides crashes it fails on a document that makes its
# reader allocate more than the document budget allows.
#   fuzz/run.sh [SECONDS] [extra libFuzzer options...]
# Findings are written to fuzz/findings/; copy each one to tests/data/fuzz-regressions/.
# Also builds fuzz/build/xmlcheck, a small driver that prints what a reader makes of a file.
# Without clang, fuzz/run_gcc.sh runs the same harness under g++'s sanitizers with a random driver.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
seconds="${1:-60}"
shift || true
out="$here/build"
if [ -z "${CXX:-}" ]; then
    CXX=$(command -v clang++ || command -v clang++-14 || true)
    [ -n "$CXX" ] || { echo "fuzz/run.sh needs clang++ (e.g. apt-get install clang-14 libclang-rt-14-dev)" >&2; exit 1; }
fi
mkdir -p "$here/findings" "$out/corpus"
cmake -S "$root" -B "$out" -DMORVANE_FUZZ=ON -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$out" -j 1 >/dev/null

cd "$out"  # libFuzzer writes its job logs (fuzz-N.log) to the working directory
# The working corpus grows in fuzz/build/corpus; the seeds in fuzz/corpus stay as written.
exec nice -n 19 "$out/fuzz_readers" "$out/corpus" "$here/corpus" -jobs=1 -workers=1 \
    -max_total_time="$seconds" -max_len=4096 -timeout=20 -rss_limit_mb=2048 \
    -dict="$here/xml.dict" -artifact_prefix="$here/findings/" "$@"
