#!/usr/bin/env bash
# Fuzzes the named targets (default: link ops) for SECONDS each (default 30), on the fuzz
# preset's build. New inputs go to build/fuzz/work/NAME/, the committed corpus
# fuzz/corpus/NAME/ is only read; an input that fails is saved under
# build/fuzz/artifacts/NAME/ and the script exits non-zero naming it.
#   bash scripts/fuzz.sh 600 link ops sim
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(link ops)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
status=0
for name in "${targets[@]}"; do
  program=build/fuzz/bin/fuzz_$name
  work=build/fuzz/work/$name
  artifacts=build/fuzz/artifacts/$name
  mkdir -p "$work" "$artifacts"
  echo "== fuzz_$name for ${seconds}s"
  # -timeout: an input that runs for 20 s is a hang; the sim target runs in real time and
  # may take a few seconds for one input.
  if ! "$program" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "$work" "fuzz/corpus/$name" 2>"build/fuzz/$name.log"; then
    tail -n 40 "build/fuzz/$name.log" >&2
    echo "fuzz_$name failed; the input is in $artifacts/ (add it to fuzz/corpus/$name/ once fixed)" >&2
    status=1
  else
    grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units)' "build/fuzz/$name.log" || true
  fi
done
exit $status
