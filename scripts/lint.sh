#!/usr/bin/env bash
# The committed C++ style (.clang-format) and shellcheck's warnings, over every tracked
# source and script; fails naming what does not pass.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror || status=1
# The scripts, the wine wrappers made from templates, the package's maintainer script and
# the bash completion (a sourced file without a #! line of its own).
mapfile -t scripts < <(git ls-files '*.sh' .ci/run 'cmake/*.in' packaging/debian/postinst)
shellcheck -S warning -s bash "${scripts[@]}" packaging/completion/korvane-cli || status=1
[ "$status" -eq 0 ] && echo "lint: clean (${#scripts[@]} scripts, $(git ls-files '*.cpp' '*.h' | wc -l) C++ files)"
exit "$status"
