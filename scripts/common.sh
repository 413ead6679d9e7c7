# Shared by the project's scripts: installs what a fresh Debian machine lacks
# and sets up the Wine environment of the build tree.
# shellcheck shell=bash

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build/windows}"

export WINEPREFIX="$BUILD_DIR/wineprefix"
# Wine names host files in the locale's character set: without a UTF-8 one,
# folders with Chinese or Cyrillic names cannot be made or reached.
export LC_ALL=C.UTF-8
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64

ensure_tools() {
    local missing=()
    command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64-posix)
    command -v x86_64-w64-mingw32-windres >/dev/null || missing+=(binutils-mingw-w64-x86-64)
    command -v wine >/dev/null || missing+=(wine wine64)
    [ -x /usr/lib/wine/wine64 ] || missing+=(wine64)
    [ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
    command -v cmake >/dev/null || missing+=(cmake)
    command -v flock >/dev/null || missing+=(util-linux)
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}" >&2
        local sudo=""
        [ "$(id -u)" -eq 0 ] || sudo="sudo"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq \
            "${missing[@]}" >/dev/null
    fi
}

configure_and_build() {
    # The preset's tree, or another one when BUILD_DIR says so.
    cmake --preset windows -B "$BUILD_DIR" >/dev/null
    cmake --build "$BUILD_DIR" --parallel "$(nproc)" "$@"
}

# The wine server stays up for the whole run and is ended on exit. The build
# tree's runner makes the prefix if need be and starts the server and Wine's
# background services detached from our output; a silent program is enough.
start_wine_server() {
    "$BUILD_DIR/wine-run" cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
    trap 'wineserver -k </dev/null >/dev/null 2>&1 || true' EXIT
}
