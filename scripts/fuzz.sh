#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time; prints the executions of each.
set -u
build=$1; seconds=$2
status=0; passed=0; failed=0
mkdir -p "$build/corpus"
for target in "$build"/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus="$build/corpus/$name"; mkdir -p "$corpus"
  seeds=""
  # Seeds kept in the tree, and those made at fuzz time from the built assets.
  for dir in "$(dirname "$0")/../fuzz/seeds/${name#fuzz_}" "$build/seeds/${name#fuzz_}"; do
    [ -d "$dir" ] && seeds="$seeds $dir"
  done
  log="$build/$name.log"
  # libFuzzer ends itself after max_total_time; the hard limit is for a fuzzer that cannot. One
  # fuzzer a corpus: it need not read its corpus again for units of other jobs (-reload=0), which
  # for the production's inputs of a megabyte each costs a twentieth of the run.
  if timeout -k 10 $((seconds + 120)) "$target" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=512 \
       -timeout=10 -reload=0 -print_final_stats=1 "$corpus" $seeds >"$log" 2>&1; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
    echo "fuzz: $name ran ${runs:-?} executions ($(( ${runs:-0} / seconds )) a second), no finding"
    passed=$((passed + 1))
  else
    echo "fuzz: $name FOUND A FAULT; log follows" >&2
    tail -n 60 "$log" >&2
    failed=$((failed + 1)); status=1
  fi
done
echo "fuzz: $passed passed, $failed failed"
exit $status
