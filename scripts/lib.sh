# Shared by the scripts: installing Debian packages that are missing, and building.
# Source it; it changes into the project's root folder.

set -euo pipefail
ORVANE_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ORVANE_ROOT"
JOBS="$(nproc 2>/dev/null || echo 2)"

# The Debian packages every build needs (Xvfb, xauth and x11-utils for the window titles the X
# server sees, tests/gui/x11_title_test.sh).
# ccache keeps compiled objects between builds (the plain and the sanitizer trees, and later
# builds of the same sources).
ORVANE_PACKAGES=(cmake make g++ pkg-config ccache libgtest-dev libgmock-dev libbenchmark-dev
                 libcli11-dev libstb-dev libtomlplusplus-dev qt6-base-dev fonts-dejavu-core
                 fonts-wine xvfb xauth x11-utils clang-format)

# What scripts/bench needs beyond the build: Pillow (the decoding peer), GNU time (peak memory)
# and pngquant (the colour reduction's peer).
ORVANE_BENCH_PACKAGES=(python3-pil time pngquant)

# What scripts/fuzz needs: clang with its sanitizer and libFuzzer runtimes, CLI11 (the VD
# target prints the `orvane info` table) and stb's headers (the image library's PNG writer).
ORVANE_FUZZ_PACKAGES=(cmake make clang libclang-rt-14-dev libcli11-dev libstb-dev)

# What scripts/package-linux needs beyond the build: dpkg-shlibdeps finds the package's
# dependencies.
ORVANE_LINUX_PACKAGE_PACKAGES=(dpkg-dev file)

# What the Windows build needs (scripts/test-windows, scripts/package-windows): the MinGW-w64
# cross compiler, GoogleTest's sources to build with it, CLI11's and stb's headers, Wine and
# its fonts to run the tests, an X server for the window's tests, and zip for the release
# package.
ORVANE_WINDOWS_PACKAGES=(cmake make g++-mingw-w64-x86-64-posix googletest libcli11-dev libstb-dev
                         wine wine64 fonts-wine xvfb xauth zip)

say() { printf '==> %s\n' "$*" >&2; }

# ensure_packages PKG...: installs the packages that are not installed yet (as root, or
# through sudo when it is there); fails with a clear message otherwise.
ensure_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  say "installing Debian packages: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
      sudo=(sudo)
    else
      echo "error: these packages are missing and I am not root: ${missing[*]}" >&2
      exit 1
    fi
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# The compiler launcher option for CMake when ccache is there (objects are shared between
# checkouts of the project: paths are hashed relative to the project's root).
compiler_cache() {
  command -v ccache >/dev/null 2>&1 || return 0
  export CCACHE_BASEDIR="$ORVANE_ROOT" CCACHE_NOHASHDIR=1
  echo "-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"
}

# build_tree DIR [CMAKE OPTIONS...] [--target TARGET...]: configures (once) and builds a build
# folder: everything, or only the targets named after --target.
build_tree() {
  local dir="$1"
  shift
  local options=() targets=()
  while [ $# -gt 0 ]; do
    if [ "$1" = "--target" ]; then
      shift
      targets=(--target "$@")
      break
    fi
    options+=("$1")
    shift
  done
  cmake -S "$ORVANE_ROOT" -B "$dir" $(compiler_cache) "${options[@]}" >/dev/null
  cmake --build "$dir" -j "$JOBS" "${targets[@]}"
}

# build_windows_tree DIR [TARGET...]: configures (once) and cross-builds a Windows build folder
# with MinGW-w64 (cmake/mingw-w64.cmake): static .exe files, no Qt. Everything, or the targets.
build_windows_tree() {
  local dir="$1"
  shift
  local targets=()
  [ $# -gt 0 ] && targets=(--target "$@")
  cmake -S "$ORVANE_ROOT" -B "$dir" $(compiler_cache) \
        -DCMAKE_TOOLCHAIN_FILE="$ORVANE_ROOT/cmake/mingw-w64.cmake" \
        -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$dir" -j "$JOBS" "${targets[@]}"
}

# Wine for the Windows programs: a private prefix under DIR (prepared once), no debug output,
# and no offer to download Mono or Gecko.
use_wine_prefix() {
  export WINEPREFIX="$1/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    say "preparing the Wine prefix $WINEPREFIX"
    wine wineboot -i >/dev/null 2>&1
    wineserver -w
  fi
  # Debian's Wine 8 looks for the fonts of fonts-wine (Tahoma, Marlett for the caption buttons)
  # in a folder beside its data folder that does not exist; its prefix's Fonts folder is read.
  local fonts="$WINEPREFIX/drive_c/windows/Fonts" font
  mkdir -p "$fonts"
  for font in /usr/share/wine/fonts/*.ttf; do
    [ -e "$fonts/${font##*/}" ] || ln -s "$font" "$fonts/${font##*/}"
  done
}
