#!/usr/bin/env bash
# Runs every suite, even after one fails, and exits non-zero if any failed.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
failed=()

suite() {
  local name=$1 start=$SECONDS; shift
  echo "==== $name"
  if "$@"; then
    echo "==== $name: passed in $((SECONDS - start)) s"
  else
    failed+=("$name")
    echo "==== $name: FAILED after $((SECONDS - start)) s"
  fi
}

node_suite() {
  local name=$1 dir=$2; shift 2
  mapfile -t files < <(find "$dir" -name '*.test.mjs' 2>/dev/null | sort)
  if [ ${#files[@]} -eq 0 ]; then echo "==== $name: no tests yet"; return; fi
  suite "$name" node --test "$@" "${files[@]}"
}

suite "C++ (ctest)" ctest --test-dir build -j"$jobs" --output-on-failure --timeout 120
suite "C++ under ASan+UBSan (ctest)" ctest --test-dir build-asan -j"$jobs" --output-on-failure --timeout 300
node_suite "page modules (node --test)" tests/web/unit
node_suite "pages in Chromium (node --test + playwright-core)" tests/web/pages --test-concurrency="$jobs"
node_suite "end to end (node --test)" tests/e2e --test-concurrency=1
# The desktop app itself under the sanitizers: the desktop shell suite once more with that binary.
# Leaks are not checked there (the GUI libraries keep their caches to the end).
suite "desktop shell under ASan+UBSan (node --test)" env NIMBALO_E2E_BINARY=build-asan/nimbalo \
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  node --test tests/e2e/gtk.test.mjs

if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED suites: ${failed[*]}"
  exit 1
fi
echo "all suites passed"
