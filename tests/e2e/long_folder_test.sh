#!/usr/bin/env bash
# A launcher in a folder of some 400 characters: it must read its whole path,
# and the interpreter's start must fail there (the folder cannot serve as a
# current directory), with the report on standard error and exit status 1.
#
# Usage: long_folder_test.sh <build directory>
#
# Wine starts a program from so long a folder only when asked from the host,
# not through CreateProcessW, so the launcher is started here; e2e_tests.exe
# then compares what it left with the system's own error text.
set -euo pipefail

build=$(realpath "$1")
runner="$build/wine-run"
launcher="$build/bin/launcher.exe"
e2e_tests="$build/bin/e2e_tests.exe"
work="$build/e2e-long-folder"
runs="$work/runs"
target_length=400

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

unset KELVANE_TEST_MARK KELVANE_TEST_RECORD KELVANE_TEST_RELEASE KELVANE_TEST_PLANTED_RECORD \
    KELVANE_TEST_STRANGER_RECORD
trap 'rm -rf "$work"' EXIT
rm -rf "$work"
mkdir -p "$runs"

# The build tree is reached through Wine's drive Z:, the root of the host.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

folder="$work/f"
while windows=$(windows_path "$folder") && [ ${#windows} -lt $target_length ]; do
    folder+="/long folder segment xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
done
mkdir -p "$folder"
cp "$launcher" "$folder/launcher.exe"
printf '%s' "$(windows_path "$folder")" >"$runs/folder.txt"

# Each run leaves its exit status, its standard output, and its standard
# error where there is a file to hold it. The wait is bounded: 124 is the
# status of a run cut short.
run_with_error_to() {
    local name=$1 status=0
    case $name in
    report) (cd "$work" && timeout 60 "$runner" "$folder/launcher.exe" \
        </dev/null >"$runs/$name.out" 2>"$runs/$name.err") || status=$? ;;
    closed) (cd "$work" && timeout 60 "$runner" "$folder/launcher.exe" \
        </dev/null >"$runs/$name.out" 2>&-) || status=$? ;;
    read_only)
        : >"$runs/$name.err"
        (cd "$work" && timeout 60 "$runner" "$folder/launcher.exe" \
            </dev/null >"$runs/$name.out" 2<"$runs/$name.err") || status=$?
        ;;
    full) (cd "$work" && timeout 60 "$runner" "$folder/launcher.exe" \
        </dev/null >"$runs/$name.out" 2>/dev/full) || status=$? ;;
    esac
    echo "$status" >"$runs/$name.status"
}
for name in report closed read_only full; do
    run_with_error_to "$name"
done

log="$work/e2e.log"
status=0
(cd "$build/bin" && KELVANE_TEST_HOST_RUNS=$(windows_path "$runs") \
    timeout 120 "$runner" "$e2e_tests" --gtest_filter='*LongFolder*' </dev/null >"$log" 2>&1) ||
    status=$?
if [ "$status" -ne 0 ] || grep -q '^\[  SKIPPED \]' "$log" || ! grep -q '^\[  PASSED  \] [1-9]' "$log"; then
    cat "$log" >&2
    fail "the LongFolder cases of e2e_tests did not all pass (status $status)"
fi
echo "long_folder: all checks passed"
