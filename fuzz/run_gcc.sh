#!/usr/bin/env bash
# Where clang (libFuzzer) is missing: builds the same harness with g++'s address and
# undefined-behaviour sanitizers under random_driver.cpp, which mutates the seed corpus at random,
# and runs it for the given number of seconds (default 60) at low priority. Failing inputs are
# written to fuzz/findings/.
#   fuzz/run_gcc.sh [SECONDS] [SEED]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
seconds="${1:-60}"
seed="${2:-1}"
out="$here/build-gcc"
mkdir -p "$here/findings" "$out/obj"
flags=(-O1 -g -std=c++20 -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
       -ffp-contract=off "-I$root/core/src" "-I$here/gcc" -isystem "$root/third_party/fast_float/include"
       "-DMORVANE_DOCUMENT_BUDGET_FLOOR=(256u << 10)")
# Every source is compiled each time (headers change too); ccache, where installed, keeps it quick.
cxx=(g++)
if command -v ccache >/dev/null; then cxx=(ccache g++); fi
for src in "$root"/core/src/*.cpp "$root"/core/src/xml/*.cpp "$here/fuzz_readers.cpp" "$here/random_driver.cpp"; do
    nice -n 19 "${cxx[@]}" "${flags[@]}" -c "$src" -o "$out/obj/$(basename "$(dirname "$src")")_$(basename "$src" .cpp).o"
done
g++ -fsanitize=address,undefined "$out"/obj/*.o -o "$out/random_driver"
exec nice -n 19 "$out/random_driver" "$seconds" "$seed" "$here/corpus" "$here/xml.dict" "$here/findings"
