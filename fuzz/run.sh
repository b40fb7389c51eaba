#!/usr/bin/env bash
# Builds the reader fuzzer (clang, libFuzzer, address and undefined-behaviour sanitizers) and runs
# it for the given number of seconds (default 60) on the seed corpus, one job, at low priority.
#   fuzz/run.sh [SECONDS] [extra libFuzzer options...]
# Findings are written to fuzz/findings/; copy each one to tests/data/fuzz-regressions/.
# Also builds fuzz/build/xmlcheck, a small driver that prints what a reader makes of a file.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
seconds="${1:-60}"
shift || true
out="$here/build"
mkdir -p "$out" "$here/findings" "$out/corpus"
CXX="${CXX:-clang++}"
flags=(-std=c++20 -O1 -g -DMORVANE_FUZZ_STORAGE_LIMIT="(1ull << 29)" -fno-omit-frame-pointer -ffp-contract=off -I"$root/core/src")
sources=()
while IFS= read -r f; do sources+=("$f"); done < <(find "$root/core/src" -name '*.cpp' | sort)

"$CXX" "${flags[@]}" -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    "$here/fuzz_readers.cpp" "${sources[@]}" -o "$out/fuzz_readers"
"$CXX" "${flags[@]}" -fsanitize=address,undefined "$here/xmlcheck.cpp" "${sources[@]}" -o "$out/xmlcheck"

cd "$out"  # libFuzzer writes its job logs (fuzz-N.log) to the working directory
# The working corpus grows in fuzz/build/corpus; the seeds in fuzz/corpus stay as written.
exec nice -n 19 "$out/fuzz_readers" "$out/corpus" "$here/corpus" -jobs=1 -workers=1 \
    -max_total_time="$seconds" -max_len=4096 -timeout=20 -rss_limit_mb=3072 \
    -dict="$here/xml.dict" -artifact_prefix="$here/findings/" "$@"
