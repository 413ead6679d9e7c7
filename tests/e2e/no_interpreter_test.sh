#!/usr/bin/env bash
# A system without a command interpreter: a Wine prefix of its own whose
# system directory has no cmd.exe, so that the launcher's start fails for real
# with system error 2.
#
# Usage: no_interpreter_test.sh <launcher.exe> <e2e_tests.exe> <prefix directory>
#
# 1. launcher.exe, in a folder named in Chinese, is started from the host; its
#    report must show the folder as code page 936 bytes and exit status 1.
# 2. e2e_tests.exe runs its NoInterpreter cases in the same prefix, where the
#    report is compared byte for byte with the system's own error text and
#    standard error is handed over closed.
set -euo pipefail

launcher=$(realpath "$1")
e2e_tests=$(realpath "$2")
prefix=$(realpath -m "$3")

export WINEPREFIX=$prefix
# Wine names host files in the locale's character set: without a UTF-8 one,
# folders with Chinese or Cyrillic names cannot be made or reached.
export LC_ALL=C.UTF-8
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
unset KELVANE_TEST_MARK KELVANE_TEST_RECORD KELVANE_TEST_RELEASE KELVANE_TEST_PLANTED_RECORD \
    KELVANE_TEST_STRANGER_RECORD

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

mkdir -p "$(dirname "$prefix")"
# One run at a time per prefix: the wine server is ended at the end of a run.
exec 9>"$prefix.lock"
timeout 300 flock 9 || fail "the prefix stays locked"

# The wine server runs detached from our output, so that it never holds the
# pipes of whoever runs this test, and is ended with everything it runs.
stop_server() { timeout 30 wineserver -k </dev/null >/dev/null 2>&1 || true; }
trap stop_server EXIT

if [ ! -f "$prefix/.ready" ]; then
    # Made once and reused; a half-made one from an interrupted run goes first.
    rm -rf "$prefix"
    mkdir -p "$prefix"
    wineserver -p </dev/null >/dev/null 2>&1 || true
    timeout 240 wineboot -i </dev/null >/dev/null 2>&1 || fail "wineboot did not finish"
    rm -f "$prefix/drive_c/windows/system32/cmd.exe"
    touch "$prefix/.ready"
fi
[ ! -e "$prefix/drive_c/windows/system32/cmd.exe" ] || fail "the prefix still has cmd.exe"
wineserver -p </dev/null >/dev/null 2>&1 || true

# --- 1. From the host: a folder named in Chinese ------------------------------
folder_name="启动器 测试"
work="$prefix/drive_c/kelvane-no-interpreter"
rm -rf "$work"
mkdir -p "$work/$folder_name"
cp "$launcher" "$work/$folder_name/launcher.exe"

status=0
(cd "$work" && timeout 60 wine "$work/$folder_name/launcher.exe" \
    </dev/null >"$work/stdout.bin" 2>"$work/stderr.bin") || status=$?
[ "$status" -eq 1 ] || fail "exit status $status, expected 1"
[ ! -s "$work/stdout.bin" ] || fail "the launcher wrote to standard output"

# The system's text for error 2 is whatever Wine's language gives; it is taken
# from the report and must be the same on the first line and the cause's line.
report=$(cat -v "$work/stderr.bin")
lead='CreateProcess error=2, '
case $report in
*"$lead"*) ;;
*) fail "no \"$lead\" in the report: $report" ;;
esac
text=${report#*"$lead"}
text=${text%%^M*}
[ -n "$text" ] || fail "no system text after error=2"

expected_utf8="InputOutputFailure: Cannot run program \"cmd.exe\" (in directory \"C:\\kelvane-no-interpreter\\$folder_name\"): $lead$text"$'\r\n'
expected_utf8+=$'\tat InterpreterStart.start\r\n\tat StartM.main\r\n'
expected_utf8+="Caused by: InputOutputFailure: $lead$text"$'\r\n'
expected_utf8+=$'\tat InterpreterStart.createProcess\r\n\t... 2 more\r\n'
printf '%s' "$expected_utf8" | iconv -f UTF-8 -t GBK >"$work/expected.bin"
# The folder's bytes are checked on their own too, so that a failure says so.
printf '%s' "$folder_name" | iconv -f UTF-8 -t GBK >"$work/folder.bin"
grep -qF -f "$work/folder.bin" "$work/stderr.bin" ||
    fail "the folder name is not in the report as code page 936 bytes"
cmp "$work/expected.bin" "$work/stderr.bin" ||
    fail "report differs; expected:
$(od -c "$work/expected.bin")
got:
$(od -c "$work/stderr.bin")"
rm -rf "$work"

# --- 2. From a Windows program: byte for byte, and standard error closed ------
log="$prefix.e2e.log"
status=0
(cd "$(dirname "$e2e_tests")" && timeout 180 wine "$e2e_tests" --gtest_filter='*NoInterpreter*' \
    </dev/null >"$log" 2>&1) || status=$?
if [ "$status" -ne 0 ] || grep -q '^\[  SKIPPED \]' "$log" || ! grep -q '^\[  PASSED  \] [1-9]' "$log"; then
    cat "$log" >&2
    fail "the NoInterpreter cases of e2e_tests did not all pass (status $status)"
fi
echo "no_interpreter: all checks passed"
