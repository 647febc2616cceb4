#!/usr/bin/env bash
# Checks the formatting, builds everything and runs the whole test suite: in
# the normal build, with static analysis of its product code, again in the
# sanitizer build (AddressSanitizer and UndefinedBehaviorSanitizer), again in
# the portable build (clang, libc++ and plain C stdio, the shape of a BSD or
# macOS build), and a short run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh g++ cmake make libgtest-dev libgif-dev man-db groff-base dpkg-dev lintian zsh fish clang-14 \
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev \
  libclang-rt-14-dev clang-format-14 clang-tidy-14 clang libc++-dev libc++abi-dev googletest nlohmann-json3-dev \
  python3-jsonschema jq zlib1g-dev libpng-dev chromium firefox-esr strace
# picdump's page is tested in the browsers above, driven by puppeteer-core from
# npm (tests/browser/package-lock.json pins it). Node and npm come from Debian
# where neither is installed yet.
command -v npm > /dev/null || scripts/deps.sh nodejs npm
npm ci --prefix tests/browser --no-audit --no-fund

echo "=== format"
scripts/format.sh --check

# Builds in folder $1 with the CMake options that follow, and runs the suite there.
build_and_test() {
  local dir=$1
  shift
  echo "=== $dir"
  cmake -S . -B "$dir" -DBUILD_TESTING=ON "$@"
  cmake --build "$dir" -j"$(nproc)"
  ctest --test-dir "$dir" --output-on-failure --no-tests=error -j"$(nproc)"
}
build_and_test build -DFLIPBOOK_SANITIZE=OFF
echo "=== lint"
scripts/lint.sh build
build_and_test build-sanitize -DFLIPBOOK_SANITIZE=ON
# clang with libc++, what the BSDs and macOS build.
build_and_test build-portable --toolchain cmake/clang-libcxx.cmake

# Short fuzz runs keep the targets building and the seeds passing; longer
# ones are run by hand with scripts/fuzz.sh.
fuzz_seconds=${FUZZ_SECONDS:-20}
mkdir -p build-fuzz
for target in fuzz_picdump fuzz_frame fuzz_options fuzz_select fuzz_tokens fuzz_squeeze; do
  echo "=== $target, $fuzz_seconds s"
  log=build-fuzz/$target.log
  if ! scripts/fuzz.sh "$target" "$fuzz_seconds" > "$log" 2>&1; then
    tail -n 60 "$log"
    echo "$target failed: its log is $log, its findings are in build-fuzz/artifacts/$target/" >&2
    exit 1
  fi
  grep -E '^(Done |stat::(number_of_executed_units|new_units_added|peak_rss_mb))' "$log"
done
