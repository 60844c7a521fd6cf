#!/usr/bin/env bash
# Runs the checks of the sanitizer build (tests/sanitize/*.sh) and prints the time of each.
# usage: sanitize.sh SANITIZER_BUILD_DIR [RELEASE_BUILD_DIR]
set -u
build=$1; release=${2:-}
tests=$(dirname "$0")/../tests/sanitize
status=0
for script in "$tests"/production.sh "$tests"/damaged_assets.sh "$tests"/program_messages.sh; do
    name=$(basename "$script" .sh)
    started=$SECONDS
    # A hard limit on each check, so that nothing it starts can hold up the whole run.
    if timeout -k 30 3600 bash "$script" "$build" $release; then
        echo "sanitize: $name passed in $((SECONDS - started)) s"
    else
        echo "sanitize: $name FAILED after $((SECONDS - started)) s" >&2
        status=1
    fi
done
exit $status
