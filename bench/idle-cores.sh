#!/usr/bin/env bash
# Prints each core's busy share over a few seconds, least busy first, and the load average:
# pick the two idlest for korvane_bench --pc_core and --console_core.
set -euo pipefail
seconds=${1:-3}
snap() { grep -E '^cpu[0-9]+ ' /proc/stat; }
a=$(snap); sleep "$seconds"; b=$(snap)
paste <(echo "$a") <(echo "$b") | awk '{
  n = (NF - 2) / 2; idle1 = $5 + $6; idle2 = $(n + 6) + $(n + 7); t1 = 0; t2 = 0
  for (i = 2; i <= n + 1; i++) t1 += $i
  for (i = n + 3; i <= 2 * n + 2; i++) t2 += $i
  busy = (t2 - t1) > 0 ? 100 * (1 - (idle2 - idle1) / (t2 - t1)) : 0
  printf "%s %5.1f%% busy\n", substr($1, 4), busy }' | sort -k2 -n
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
