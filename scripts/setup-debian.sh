#!/usr/bin/env bash
# Installs what the builds need on a fresh Debian 12 machine: the host
# toolchain and test libraries, clang for the sanitizer and fuzz build,
# mingw-w64 and Wine for the Windows build, the Unix locales of the
# per-locale tests, and the Google Benchmark source that the Windows build
# compiles with the cross compiler.
set -euo pipefail

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

export DEBIAN_FRONTEND=noninteractive
as_root apt-get update -q
as_root apt-get install -y -q --no-install-recommends \
  cmake ninja-build g++ make clang libclang-rt-dev pkgconf clang-format-14 \
  googletest libgtest-dev libbenchmark-dev libsqlite3-dev \
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine64 \
  dpkg-dev xz-utils ca-certificates locales \
  xvfb `# a display for the Windows build's message-box tests under Wine (xvfb-run)` \
  libcpp-httplib-dev libpugixml-dev libsodium-dev libssl-dev `# cimhost serve: HTTP(S), CIM-XML, password hashes` \
  sblim-wbemcli openssl  # a standard WBEM client and test certificates for the serve tests
# wixl (msitools) builds the Windows Installer package of the Windows build.
as_root apt-get install -y -q --no-install-recommends wixl

# The Unix locales that the per-locale tests run under (tessel_add_locale_test):
# Wine sees the user's language only when its locale is installed, and falls
# back to English otherwise.
installed=$(locale -a 2>/dev/null || true)
for name in en_US de_DE nl_NL zh_CN zh_TW zh_HK; do
  if ! grep -qx "${name}.utf8" <<<"$installed"; then
    as_root localedef -i "$name" -f UTF-8 "${name}.UTF-8"
  fi
done

# Google Benchmark's source, from Debian's source package of the library the
# host build links, for the Windows build.
if [ ! -f /usr/src/benchmark/CMakeLists.txt ]; then
  if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
    as_root tee /etc/apt/sources.list.d/tessel-deb-src.sources >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
    as_root apt-get update -q
  fi
  work=$(mktemp -d)
  (cd "$work" && apt-get source -q --download-only benchmark >/dev/null && dpkg-source -x --no-check benchmark_*.dsc src >/dev/null)
  as_root rm -rf /usr/src/benchmark
  as_root cp -r "$work/src" /usr/src/benchmark
  rm -rf "$work"
fi
echo "setup complete"
