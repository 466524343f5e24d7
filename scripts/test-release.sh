#!/usr/bin/env bash
# Tests a release folder made by scripts/dist.sh as it is shipped, not the build tree it came from:
#   - SHA256SUMS checks;
#   - the source archive unpacks to one folder and builds the library and its example (the README's first command);
#   - lintian reports no error and no warning on the Debian packages; installed (as root, removed after), a consumer builds
#     with the CMake package and with pkg-config and runs, man finds the pages, dpkg-shlibdeps derives
#     "libtalvern1 (>= V)", libtalvern1-ct replaces libtalvern1 under the same consumer, and the
#     Python, C# and Pascal bindings the -dev package ships pass their tests against the installed library;
#   - the Linux tree, moved after unpacking, serves the same consumer, both builds run the example and
#     the bindings it ships;
#   - every package's Installed-Size is its contents' sum; the -dev package's talvern.pc names /usr plainly,
#     so that pkg-config gives -ltalvern alone;
#   - the arm64 and armhf packages and trees the same way, unpacked rather than installed: lintian reports
#     no error and no warning, contents, control data and the binary contract are read off the files, and a
#     consumer and the example built with the cross compiler against them run under qemu-user;
#   - the amd64, arm64 and armhf packages side by side: every file a Multi-Arch: same package shares is the
#     same on the three; dpkg installs the three in a private root (--root, no root privileges needed) and
#     swaps libtalvern1-ct in and out on one architecture, dpkg alone, leaving the others' libtalvern1;
#   - every zip holds what it should; each DLL has the exact export table (ordinal base 1), no imports, entry
#     point 0, no debug data, the version resource, and passes the known-answer tests through the project's
#     own PE loader (any host: 32-bit under qemu-i386, ARM64 under qemu-aarch64, with the registers its
#     convention keeps); under wine, where the host can run it, the Windows test program and the examples
#     run against it; a caller links against each shipped import library, and against one made as the zip's
#     README says (and runs, where it can);
#   - the Python wheels: the x86-64 one installed by pip (no index) into a fresh venv passes the Python
#     binding's tests on both builds; every wheel's tags, RECORD and library machine type agree, and each Linux
#     library needs no C library (no NEEDED, no symbol version, no interpreter), which its manylinux and
#     musllinux tags claim; the Linux libraries run the FIPS 81 example natively or under qemu-user;
#   - a program built with musl-gcc loads the x86-64 library of the tree and of the wheel and runs the example;
#   - the page's zip, unzipped, opened from file:// in headless chromium passes the browser test (every form,
#     bad input, clear, no request); the npm tarball installs offline into an empty folder and passes the
#     Node tests there.
#   - the tool, talvern: its packages, and its tests run on it from the package, the trees and the zips
#     (scripts/test-release-tool.sh).
#
#   test-release.sh DIST [WINDOWS-PROGRAMS]
#
# WINDOWS-PROGRAMS: a folder holding built mingw64, mingw32 and mingw32-stdcall preset folders (CI's build/),
# whose dll_test.exe and examples run against the shipped DLLs; without it they are built here from the
# source archive. TALVERN_CI_NO_I386=1 takes the path of hosts that cannot execute 32-bit x86 programs.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
dist=$(realpath "$1")
programs=${2:+$(realpath "$2")}
work=$(mktemp -d)
installed=()
cleanup() {
  if [ ${#installed[@]} -gt 0 ]; then dpkg --purge "${installed[@]}" >/dev/null 2>&1; fi
  rm -rf "$work"
}
trap cleanup EXIT
export LC_ALL=C
passed=0 failed=0
# check NAME COMMAND...: runs the command, counts it, shows its output when it fails.
check() {
  local name=$1 log=$work/check.log
  shift
  if "$@" >"$log" 2>&1; then
    passed=$((passed + 1)); echo "ok   $name"
  else
    failed=$((failed + 1)); echo "FAIL $name"; sed 's/^/     /' "$log"
  fi
}
section() { echo; echo "--- $1"; }
# talvern_packages_in [ADMINDIR]: the libtalvern packages of a dpkg database that are installed or have
# left anything behind, one a line (any architecture; empty when none).
talvern_packages_in() {
  dpkg-query ${1:+--admindir="$1"} -W -f='${binary:Package} ${db:Status-Status}\n' 'libtalvern*' 2>/dev/null |
    awk '$2 != "not-installed" { print $1 }'
}
die() { echo "test-release: $*" >&2; exit 1; }

can_i386=0
if [ "${TALVERN_CI_NO_I386:-}" != 1 ]; then
  printf 'int main(void) { return 0; }\n' >"$work/probe.c"
  gcc -m32 "$work/probe.c" -o "$work/probe" 2>/dev/null && "$work/probe" 2>/dev/null && can_i386=1
fi
echo "host executes 32-bit x86 programs: $([ $can_i386 = 1 ] && echo yes || echo no)"

cd "$dist" || die "no folder $1"
source_archive=$(ls talvern-*.tar.gz | grep -v linux) || die "no source archive in $dist"
version=${source_archive#talvern-}
version=${version%.tar.gz}
echo "release $version in $dist"

section "checksums"
check "sha256sum -c SHA256SUMS" sha256sum -c SHA256SUMS
# The Python wheels, by machine: their compressed platform tags. A Linux library that needs no C library
# qualifies for the oldest manylinux tag of its machine and for musllinux both.
wheel_machines=(x86_64 i686 aarch64 armv7l win_amd64 win32 win_arm64)
declare -A wheel_tags=([x86_64]=manylinux_2_5_x86_64.manylinux1_x86_64.musllinux_1_1_x86_64
  [i686]=manylinux_2_5_i686.manylinux1_i686.musllinux_1_1_i686
  [aarch64]=manylinux_2_17_aarch64.manylinux2014_aarch64.musllinux_1_1_aarch64
  [armv7l]=manylinux_2_17_armv7l.manylinux2014_armv7l.musllinux_1_1_armv7l
  [win_amd64]=win_amd64 [win32]=win32 [win_arm64]=win_arm64)
wheel_file() { echo "talvern-$version-py3-none-${wheel_tags[$1]}.whl"; }
expected_files=$(printf '%s\n' "talvern-$version.tar.gz" "libtalvern1_$version-1_amd64.deb" \
  "libtalvern1-ct_$version-1_amd64.deb" "libtalvern-dev_$version-1_amd64.deb" "talvern-$version-linux-x86_64.tar.gz" \
  "talvern-$version-win64.zip" "talvern-$version-win32.zip" "talvern-$version-win32-stdcall.zip" \
  "talvern-$version-winarm64.zip" "talvern-$version-linux-aarch64.tar.gz" "talvern-$version-linux-armhf.tar.gz" \
  "libtalvern1_$version-1_arm64.deb" "libtalvern1-ct_$version-1_arm64.deb" "libtalvern-dev_$version-1_arm64.deb" \
  "libtalvern1_$version-1_armhf.deb" "libtalvern1-ct_$version-1_armhf.deb" "libtalvern-dev_$version-1_armhf.deb" \
  "talvern-$version-web.zip" "talvern-$version.tgz" \
  "talvern_$version-1_amd64.deb" "talvern_$version-1_arm64.deb" "talvern_$version-1_armhf.deb" \
  $(for m in "${wheel_machines[@]}"; do wheel_file "$m"; done) | sort)
check "SHA256SUMS lists every release file" test "$(awk '{print $2}' SHA256SUMS | sort)" = "$expected_files"

section "source archive"
check "one top folder talvern-$version/" test "$(tar -tzf "$source_archive" | cut -d/ -f1 | sort -u)" = "talvern-$version"
tar -xzf "$source_archive" -C "$work"
src=$work/talvern-$version
check "LICENSE and CHANGELOG.md in the source" test -f "$src/LICENSE" -a -f "$src/CHANGELOG.md"
# The declarations for other languages, as every binary release ships them (relative to bindings/'s parent).
bindings_files=$(cd "$src" && find bindings -type f | sort)
check "the source holds the Python, C# and Pascal bindings" test -n "$bindings_files"
build_and_run_example() {
  cd "$src" && cmake --workflow --preset build &&
    build/release/examples/cbc_message build/release/libtalvern.so.1 0123456789abcdef 1234567890abcdef "Now is the time for all " |
    grep -q '^ciphertext e5c7cdde872bf27c 43e934008c389c0f 683788499a7c05f6 '
}
check "the source builds the library, and its example prints the FIPS 81 cipher text" build_and_run_example
cd "$dist"

# The consumer: a program that links the library as users do and checks the FIPS 81 ECB example.
consumer=$src/tests/consumer
example=$src/examples/cbc_message.c
fips81_example() {  # fips81_example LIBRARY: the example program, loading LIBRARY at run time
  "$work/cbc_message" "$1" 0123456789abcdef 1234567890abcdef "Now is the time for all " |
    grep -q '^ciphertext e5c7cdde872bf27c 43e934008c389c0f 683788499a7c05f6 '
}
# The examples compute through the recipes (tool/recipes), built with them from the shipped source.
recipe_sources=("$src"/tool/recipes/*.c)
cc -std=c99 -I"$src/include" -I"$src/tool/recipes" "$example" "${recipe_sources[@]}" -ldl -o "$work/cbc_message" ||
  die "cannot build the example"
exports="desinit des3init ecbencode cbcencode ecb3encode cbc3encode ecbdecode cbcdecode ecb3decode cbc3decode"
# shellcheck disable=SC2086
# binary_contract LIBRARY table|ct: the key state is three schedules of 16 x 8 bytes, and in the
# constant-time build also the path of its rounds picked at set-up.
binary_contract() { "$src/tests/check_elf.sh" readelf nm "$1" "$([ "$2" = ct ] && echo 392 || echo 384)" $exports; }
not_stripped() { file -L "$1" | grep -q 'not stripped'; }
consumer_cmake() {  # consumer_cmake BUILD [PREFIX]: find_package(talvern), shared and static
  cmake -S "$consumer" -B "$1" ${2:+-DCMAKE_PREFIX_PATH="$2"} && cmake --build "$1" &&
    "$1/consumer_shared" && "$1/consumer_static"
}
consumer_pkgconfig() {  # consumer_pkgconfig OUT: cc $(pkg-config --cflags --libs talvern)
  # shellcheck disable=SC2046
  cc "$consumer/main.c" $(pkg-config --cflags --libs talvern) \
     -Wl,-rpath,"$(pkg-config --variable=libdir talvern)" -o "$1" && "$1"
}

section "Debian packages"
debs=("libtalvern1_$version-1_amd64.deb" "libtalvern1-ct_$version-1_amd64.deb" "libtalvern-dev_$version-1_amd64.deb")
if command -v lintian >/dev/null; then
  lintian_report() { lintian --fail-on error,warning --display-info --pedantic "${debs[@]/#/$dist/}"; }
  check "lintian: no error, no warning" lintian_report
  lintian --display-info "${debs[@]/#/$dist/}" | sed 's/^/     /'
else
  echo "lintian not installed: not run"
fi
deb_contents() { dpkg-deb -c "$1" | awk '{print $6}' | sed 's/^\.//'; }
# listed_size DEB: the KiB its contents take, from dpkg-deb's listing, counted as dpkg-gencontrol counts
# them: each file and symbolic link its size rounded up to whole KiB, each folder 1.
listed_size() {
  dpkg-deb -c "$1" | awk '$1 ~ /^d/ { kib += 1; next } $1 ~ /^l/ { kib += int((length($NF) + 1023) / 1024); next }
                          { kib += int(($3 + 1023) / 1024) } END { print kib }'
}
multiarch=$(gcc -print-multiarch)
# What each architecture's three packages hold and how they relate: LABEL MULTIARCH LIB_DEB CT_DEB DEV_DEB.
deb_layout_checks() {
  local label=$1 m=$2 lib=$3 ct=$4 dev=$5 a
  a=$(dpkg-deb -f "$lib" Architecture)
  check "libtalvern1$label holds the library alone, in /usr/lib/$m" test \
    "$(deb_contents "$lib" | grep -v '^/usr/share/' | grep -v '/$')" = \
    "$(printf '%s\n' "/usr/lib/$m/libtalvern.so.$version" "/usr/lib/$m/libtalvern.so.1")"
  # Each excludes the other of its own architecture only (libtalvern1:amd64, not every libtalvern1).
  check "libtalvern1-ct$label provides libtalvern1, conflicts with and replaces libtalvern1:$a" sh -c "
    dpkg-deb -f '$ct' Provides | grep -qx 'libtalvern1 (= $version-1)' &&
    dpkg-deb -f '$ct' Conflicts | grep -qx libtalvern1:$a && dpkg-deb -f '$ct' Replaces | grep -qx libtalvern1:$a"
  check "libtalvern1$label conflicts with and replaces libtalvern1-ct:$a" sh -c "
    dpkg-deb -f '$lib' Conflicts | grep -qx libtalvern1-ct:$a && dpkg-deb -f '$lib' Replaces | grep -qx libtalvern1-ct:$a"
  for deb in "$lib" "$ct" "$dev"; do
    check "$deb: Installed-Size $(dpkg-deb -f "$deb" Installed-Size) KiB is its contents' sum" \
      test "$(dpkg-deb -f "$deb" Installed-Size)" = "$(listed_size "$deb")"
  done
  check "libtalvern-dev$label: talvern.pc names /usr plainly" sh -c "dpkg-deb --fsys-tarfile '$dev' |
    tar -xO ./usr/lib/$m/pkgconfig/talvern.pc | grep -qx 'prefix=/usr'"
  check "libtalvern-dev$label holds header, .so link, static library, pkg-config, CMake package, man page, bindings" sh -c "
    c=\$(dpkg-deb -c '$dev'); for f in /usr/include/talvern.h /usr/lib/$m/libtalvern.so /usr/lib/$m/libtalvern.a \
    /usr/lib/$m/pkgconfig/talvern.pc /usr/lib/$m/cmake/talvern/talvernConfig.cmake /usr/share/man/man3/talvern.3.gz \
    /usr/share/man/man3/desinit.3.gz /usr/share/doc/libtalvern-dev/copyright $(for f in $bindings_files; do printf ' /usr/share/talvern/%s' "$f"; done); do echo \"\$c\" | grep -q \" \.\$f\" || { echo missing \$f; exit 1; }; done"
}
deb_layout_checks "" "$multiarch" "${debs[0]}" "${debs[1]}" "${debs[2]}"
dpkg-deb -x "${debs[2]}" "$work/dev-unpacked"
check "libtalvern-dev's talvern.pc: pkg-config --cflags --libs gives -ltalvern alone" \
  test "$(PKG_CONFIG_LIBDIR="$work/dev-unpacked/usr/lib/$multiarch/pkgconfig" pkg-config --cflags --libs talvern | xargs)" = -ltalvern
if [ "$(id -u)" = 0 ]; then
  if [ -n "$(talvern_packages_in)" ]; then
    die "libtalvern packages are installed on this machine already ($(talvern_packages_in | paste -sd' ')): remove them first"
  fi
  installed=(libtalvern-dev libtalvern1 libtalvern1-ct)
  check "dpkg -i libtalvern1 libtalvern-dev" dpkg -i "${debs[0]}" "${debs[2]}"
  check "installed library: binary contract" binary_contract "/usr/lib/$multiarch/libtalvern.so.1" table
  check "installed library is stripped" sh -c "! file -L /usr/lib/$multiarch/libtalvern.so.1 | grep -q 'not stripped'"
  check "consumer through the CMake package (shared and static)" consumer_cmake "$work/deb-consumer"
  check "installed talvern.pc: pkg-config --cflags --libs talvern gives -ltalvern alone" \
    test "$(pkg-config --cflags --libs talvern | xargs)" = -ltalvern
  check "consumer through pkg-config" consumer_pkgconfig "$work/deb-consumer-pc"
  check "the example loads the installed library" fips81_example "libtalvern.so.1"
  check "man talvern, man desinit, man cbc3decode" sh -c "man -w talvern && man -w 3 desinit && man 3 cbc3decode | grep -q ecb3encode"
  check "bindings from /usr/share/talvern/bindings against the installed library" \
    "$src/scripts/test-bindings.sh" "/usr/lib/$multiarch/libtalvern.so.1" /usr/share/talvern/bindings "$src/tests/data"
  shlibdeps() {
    mkdir -p "$work/shlibdeps/debian" && cd "$work/shlibdeps" &&
      printf 'Source: consumer\n\nPackage: consumer\nArchitecture: any\n' >debian/control &&
      dpkg-shlibdeps -O "$work/deb-consumer/consumer_shared" | tee /dev/stderr | grep -q "^shlibs:Depends=.*libtalvern1 (>= $version)"
  }
  check "dpkg-shlibdeps: a program linked against it depends on libtalvern1 (>= $version)" shlibdeps
  cd "$dist"
  check "dpkg -i libtalvern1-ct replaces libtalvern1" sh -c "dpkg -i '${debs[1]}' &&
    dpkg -S /usr/lib/$multiarch/libtalvern.so.1 | grep -q '^libtalvern1-ct:' && ! dpkg -s libtalvern1 2>/dev/null | grep -q '^Status: install ok'"
  check "constant-time library: binary contract" binary_contract "/usr/lib/$multiarch/libtalvern.so.1" ct
  check "the same consumer runs on libtalvern1-ct" "$work/deb-consumer/consumer_shared"
  check "dpkg --purge all three" dpkg --purge "${installed[@]}"
  installed=()
else
  echo "not root: the packages are checked, not installed"
fi

section "Linux tree"
tree_archive=talvern-$version-linux-x86_64.tar.gz
check "one top folder talvern-$version-linux-x86_64/" test \
  "$(tar -tzf "$tree_archive" | cut -d/ -f1 | sort -u)" = "talvern-$version-linux-x86_64"
mkdir -p "$work/unpacked" "$work/moved/elsewhere"
tar -xzf "$tree_archive" -C "$work/unpacked"
mv "$work/unpacked/talvern-$version-linux-x86_64" "$work/moved/elsewhere/talvern"
tree=$work/moved/elsewhere/talvern x86_64_tree=$work/moved/elsewhere/talvern
check "LICENSE, man page and constant-time build in the tree" test -f "$tree/share/doc/talvern/LICENSE" -a \
  -f "$tree/share/man/man3/talvern.3" -a -f "$tree/lib/constant-time/libtalvern.so.1"
check "tree library: binary contract" binary_contract "$tree/lib/libtalvern.so.1" table
check "tree constant-time library: binary contract" binary_contract "$tree/lib/constant-time/libtalvern.so.1" ct
check "consumer through the CMake package of the moved tree" consumer_cmake "$work/tree-consumer" "$tree"
check "consumer through pkg-config of the moved tree" env PKG_CONFIG_PATH="$tree/lib/pkgconfig" \
  bash -c "$(declare -f consumer_pkgconfig); consumer=$consumer consumer_pkgconfig $work/tree-consumer-pc"
check "the example on the tree's library" fips81_example "$tree/lib/libtalvern.so.1"
check "the example on the tree's constant-time library" fips81_example "$tree/lib/constant-time/libtalvern.so.1"
check "bindings from the tree's share/talvern/bindings against its library" \
  "$src/scripts/test-bindings.sh" "$tree/lib/libtalvern.so.1" "$tree/share/talvern/bindings" "$src/tests/data"
check "the same bindings against the tree's constant-time library" \
  "$src/scripts/test-bindings.sh" "$tree/lib/constant-time/libtalvern.so.1" "$tree/share/talvern/bindings" "$src/tests/data"

# --- the recipes of docs/cookbook.md, built from the shipped source, on the tree's two libraries: KCVs,
# parity, key components, PIN blocks, ISO/IEC 9797-1 MACs and DUKPT keys, each program checking itself
# against the published values it names and ending with "all N checks ok" when all held.
build_recipes() {
  local p
  mkdir -p "$work/recipes" &&
    for p in keys pin_block cbc_mac retail_mac dukpt; do
      cc -std=c99 -I"$src/include" -I"$src/tool/recipes" "$src/examples/$p.c" "${recipe_sources[@]}" -ldl \
        -o "$work/recipes/$p" || return 1
    done
}
recipes() {  # recipes LIBRARY: the C programs, then the Python ones through the shipped source's module
  local p out
  for p in keys pin_block cbc_mac retail_mac dukpt; do
    out=$("$work/recipes/$p" "$1") && echo "$out" | tail -n 1 | grep -q '^all [0-9]* checks ok$' || { echo "$out"; return 1; }
  done
  for p in keys pin_block mac dukpt; do
    PYTHONDONTWRITEBYTECODE=1 python3 "$src/examples/$p.py" "$1" || return 1
  done
}
check "the cookbook's recipe programs build from the source" build_recipes
check "the cookbook's recipes on the tree's library" recipes "$tree/lib/libtalvern.so.1"
check "the cookbook's recipes on the tree's constant-time library" recipes "$tree/lib/constant-time/libtalvern.so.1"
# --- end of the cookbook's recipes

# --- arm64 and armhf: the packages and the trees, checked unpacked and run under qemu-user
declare -A arm_multiarch=([arm64]=aarch64-linux-gnu [armhf]=arm-linux-gnueabihf)
declare -A arm_machine=([arm64]=aarch64 [armhf]=armhf)
declare -A arm_toolchain=([arm64]=toolchain-linux-aarch64.cmake [armhf]=toolchain-linux-armhf.cmake)
declare -A arm_qemu=([arm64]=qemu-aarch64 [armhf]=qemu-arm)
arm_run() {  # arm_run ARCH LIBDIR PROGRAM ARGS...: the program under qemu-user, libtalvern.so.1 from LIBDIR
  local arch=$1 libdir=$2
  shift 2
  LD_LIBRARY_PATH=$libdir "${arm_qemu[$arch]}" -L "/usr/${arm_multiarch[$arch]}" "$@"
}
arm_consumer_cmake() {  # arm_consumer_cmake ARCH PREFIX LIBDIR OUT: find_package(talvern), shared and static
  cmake -S "$consumer" -B "$4" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/${arm_toolchain[$1]}" -DCMAKE_PREFIX_PATH="$2" &&
    cmake --build "$4" && arm_run "$1" "$3" "$4/consumer_shared" | grep -qx 'consumer OK' &&
    arm_run "$1" /nonexistent "$4/consumer_static" | grep -qx 'consumer OK'
}
arm_consumer_pkgconfig() {  # arm_consumer_pkgconfig ARCH LIBDIR OUT [SYSROOT]: the cross compiler with pkg-config's flags
  # SYSROOT: where the packages' /usr is unpacked (their talvern.pc names /usr).
  local flags
  flags=$(PKG_CONFIG_SYSROOT_DIR=${4:-} PKG_CONFIG_LIBDIR="$2/pkgconfig" pkg-config --cflags --libs talvern) &&
    # shellcheck disable=SC2086
    "${arm_multiarch[$1]}-gcc" "$consumer/main.c" $flags -o "$3" && arm_run "$1" "$2" "$3" | grep -qx 'consumer OK'
}
arm_example() {  # arm_example ARCH PROGRAM LIBRARY: the example prints the FIPS 81 CBC cipher text
  arm_run "$1" /nonexistent "$2" "$3" 0123456789abcdef 1234567890abcdef "Now is the time for all " |
    grep -q '^ciphertext e5c7cdde872bf27c 43e934008c389c0f 683788499a7c05f6 '
}
arm_build_example() {  # arm_build_example ARCH INCLUDE PROGRAM LIBRARY
  "${arm_multiarch[$1]}-gcc" -std=c99 -I"$2" -I"$src/tool/recipes" "$example" "${recipe_sources[@]}" -ldl -o "$3" &&
    arm_example "$1" "$3" "$4"
}
arm_consumers() {  # arm_consumers ARCH PREFIX LIBDIR OUT [SYSROOT]: the consumer two ways and the example, cross-built, run
  local arch=$1 prefix=$2 libdir=$3 out=$4 sysroot=${5:-}
  mkdir -p "$out"
  check "$arch: consumer through the CMake package (shared and static, cross-built, under ${arm_qemu[$arch]})" \
    arm_consumer_cmake "$arch" "$prefix" "$libdir" "$out/cmake"
  check "$arch: consumer through pkg-config (cross-built)" arm_consumer_pkgconfig "$arch" "$libdir" "$out/consumer_pc" "$sysroot"
  check "$arch: the example (cross-built) prints the FIPS 81 cipher text with the library" \
    arm_build_example "$arch" "$prefix/include" "$out/cbc_message" "$libdir/libtalvern.so.1"
}
arm_binary_contract() {  # arm_binary_contract ARCH LIBRARY table|ct
  "$src/tests/check_elf.sh" readelf "${arm_multiarch[$1]}-nm" "$2" "$([ "$3" = ct ] && echo 392 || echo 384)" $exports
}
for arch in arm64 armhf; do
  m=${arm_multiarch[$arch]}
  section "Debian packages, $arch"
  arm_debs=("libtalvern1_$version-1_$arch.deb" "libtalvern1-ct_$version-1_$arch.deb" "libtalvern-dev_$version-1_$arch.deb")
  if command -v lintian >/dev/null; then
    # shellcheck disable=SC2317
    lintian_clean() { lintian --fail-on error,warning --display-info --pedantic "$@"; }
    check "lintian $arch: no error, no warning" lintian_clean "${arm_debs[@]/#/$dist/}"
    lintian --display-info --pedantic --show-overrides "${arm_debs[@]/#/$dist/}" 2>&1 | grep -v 'root privileges' | sed 's/^/     /'
  fi
  for deb in "${arm_debs[@]}"; do
    check "$deb: Architecture $arch, Multi-Arch same" sh -c "
      test \"\$(dpkg-deb -f '$deb' Architecture)\" = $arch && test \"\$(dpkg-deb -f '$deb' Multi-Arch)\" = same"
  done
  deb_layout_checks " ($arch)" "$m" "${arm_debs[@]}"
  for deb in "${arm_debs[0]}" "${arm_debs[1]}"; do
    check "$deb: shlibs and the ten symbols" sh -c "
      dpkg-deb -I '$deb' shlibs | grep -qx 'libtalvern 1 libtalvern1 (>= $version)' &&
      test \"\$(dpkg-deb -I '$deb' symbols | grep -c '^ [a-z0-9]*@Base $version\$')\" = 10"
  done
  root=$work/$arch-root ctroot=$work/$arch-ct-root
  dpkg-deb -x "${arm_debs[0]}" "$root" && dpkg-deb -x "${arm_debs[2]}" "$root" && dpkg-deb -x "${arm_debs[1]}" "$ctroot"
  check "$arch library: binary contract" arm_binary_contract "$arch" "$root/usr/lib/$m/libtalvern.so.1" table
  check "$arch constant-time library: binary contract" arm_binary_contract "$arch" "$ctroot/usr/lib/$m/libtalvern.so.1" ct
  check "$arch libraries are stripped" sh -c "! file -L '$root/usr/lib/$m/libtalvern.so.1' '$ctroot/usr/lib/$m/libtalvern.so.1' | grep -q 'not stripped'"
  arm_consumers "$arch" "$root/usr" "$root/usr/lib/$m" "$work/$arch-deb-consumer" "$root"
  check "$arch: the same consumer runs on libtalvern1-ct" sh -c \
    "LD_LIBRARY_PATH='$ctroot/usr/lib/$m' ${arm_qemu[$arch]} -L /usr/$m '$work/$arch-deb-consumer/cmake/consumer_shared' | grep -qx 'consumer OK'"

  section "Linux tree, ${arm_machine[$arch]}"
  tree_name=talvern-$version-linux-${arm_machine[$arch]}
  check "one top folder $tree_name/" test "$(tar -tzf "$tree_name.tar.gz" | cut -d/ -f1 | sort -u)" = "$tree_name"
  mkdir -p "$work/unpacked-$arch" "$work/moved-$arch/elsewhere"
  tar -xzf "$tree_name.tar.gz" -C "$work/unpacked-$arch"
  mv "$work/unpacked-$arch/$tree_name" "$work/moved-$arch/elsewhere/talvern"
  tree=$work/moved-$arch/elsewhere/talvern
  check "$tree_name: LICENSE, man page and constant-time build" test -f "$tree/share/doc/talvern/LICENSE" -a \
    -f "$tree/share/man/man3/talvern.3" -a -f "$tree/lib/constant-time/libtalvern.so.1"
  check "$tree_name library: binary contract" arm_binary_contract "$arch" "$tree/lib/libtalvern.so.1" table
  check "$tree_name constant-time library: binary contract" arm_binary_contract "$arch" "$tree/lib/constant-time/libtalvern.so.1" ct
  arm_consumers "$arch" "$tree" "$tree/lib" "$work/$arch-tree-consumer"
  check "$arch: the example on the tree's constant-time library" \
    arm_example "$arch" "$work/$arch-tree-consumer/cbc_message" "$tree/lib/constant-time/libtalvern.so.1"
done

section "Debian packages: amd64, arm64 and armhf side by side"
# Every file a Multi-Arch: same package ships outside its architecture's library folder is shared by the
# architectures installed: dpkg refuses a second architecture whose copy differs.
shared_files_same() {  # shared_files_same DIR: DIR/amd64, DIR/arm64 and DIR/armhf, outside usr/lib/<multiarch>/
  local other
  for other in arm64 armhf; do
    diff -r --no-dereference -x x86_64-linux-gnu -x aarch64-linux-gnu -x arm-linux-gnueabihf "$1/amd64" "$1/$other" || return 1
  done
}
for package in libtalvern1 libtalvern1-ct libtalvern-dev; do
  mkdir -p "$work/multiarch/$package"
  for arch in amd64 arm64 armhf; do dpkg-deb -x "${package}_$version-1_$arch.deb" "$work/multiarch/$package/$arch"; done
  check "$package: the files outside /usr/lib/<multiarch>/ are the same bytes on amd64, arm64 and armhf" \
    shared_files_same "$work/multiarch/$package"
done
# dpkg in a private root (its own database; no root privileges needed, nothing of this machine touched).
# The packages need nothing from other packages but libtalvern1 (no C library): no --force-depends.
proot=$work/dpkg-root
pdpkg() { dpkg --root="$proot" --force-not-root "$@"; }
pstatus() { dpkg-query --admindir="$proot/var/lib/dpkg" -W -f='${db:Status-Status}' "$1" 2>/dev/null; }
pstatus_is() {  # pstatus_is STATUS PACKAGE:ARCH...
  local want=$1 p
  shift
  for p; do [ "$(pstatus "$p")" = "$want" ] || { echo "$p: '$(pstatus "$p")', not '$want'"; return 1; }; done
}
mkdir -p "$proot/var/lib/dpkg/info" "$proot/var/lib/dpkg/updates" "$proot/var/log" "$work/empty-dpkg-db"
: >"$proot/var/lib/dpkg/status"
: >"$work/empty-dpkg-db/status"
for arch in amd64 arm64 armhf; do
  [ "$arch" = "$(dpkg --print-architecture)" ] || pdpkg --add-architecture "$arch"
done
all_three() { local a; for a in amd64 arm64 armhf; do echo "$1:$a"; done; }
install_side_by_side() {
  # shellcheck disable=SC2046
  pdpkg -i $(for a in amd64 arm64 armhf; do echo "libtalvern1_$version-1_$a.deb libtalvern-dev_$version-1_$a.deb"; done) &&
    pstatus_is installed $(all_three libtalvern1) $(all_three libtalvern-dev)
}
check "dpkg --root: libtalvern1 and libtalvern-dev of amd64, arm64 and armhf install side by side" install_side_by_side
# libtalvern1-ct in and out on amd64 with dpkg alone; arm64's and armhf's libtalvern1 stay.
swap_check() {  # swap_check IN OUT: dpkg -i IN's amd64 package, which must take OUT:amd64's place alone
  pdpkg -i "${1}_$version-1_amd64.deb" && pstatus_is installed "$1:amd64" libtalvern1:arm64 libtalvern1:armhf \
    $(all_three libtalvern-dev) && ! pstatus_is installed "$2:amd64" >/dev/null &&
    dpkg-query --admindir="$proot/var/lib/dpkg" -S "/usr/lib/x86_64-linux-gnu/libtalvern.so.1" | grep -q "^$1:amd64: " &&
    test -f "$proot/usr/lib/aarch64-linux-gnu/libtalvern.so.$version" -a -f "$proot/usr/lib/arm-linux-gnueabihf/libtalvern.so.$version"
}
check "dpkg -i libtalvern1-ct:amd64 replaces libtalvern1:amd64, and only it" swap_check libtalvern1-ct libtalvern1
# test-release's own guard (before it installs anything on this machine) sees such a database.
guard_sees() {
  talvern_packages_in "$proot/var/lib/dpkg" | grep -qx libtalvern1-ct:amd64 && test -z "$(talvern_packages_in "$work/empty-dpkg-db")"
}
check "the already-installed guard finds libtalvern1-ct:amd64 in that database, nothing in an empty one" guard_sees
check "dpkg -i libtalvern1:amd64 replaces libtalvern1-ct:amd64 again, dpkg alone" swap_check libtalvern1 libtalvern1-ct

section "Windows zips"
objdump_pe=x86_64-w64-mingw32-objdump
# The Windows test programs: from the folder given, or built here from the shipped source.
declare -A preset=([win64]=mingw64 [win32]=mingw32 [win32-stdcall]=mingw32-stdcall)
declare -A bits=([win64]=64 [win32]=32 [win32-stdcall]=32)
declare -A triple=([win64]=x86_64-w64-mingw32 [win32]=i686-w64-mingw32 [win32-stdcall]=i686-w64-mingw32)
if [ -z "$programs" ]; then
  programs=$src/build
  for w in win64 win32 win32-stdcall; do
    echo "building the ${preset[$w]} test programs from the source archive"
    (cd "$src" && cmake --preset "${preset[$w]}" >/dev/null && cmake --build --preset "${preset[$w]}" >/dev/null) ||
      die "cannot build the ${preset[$w]} test programs"
  done
fi
export WINEPREFIX=$work/wine
# The command line README.md gives for an import library of one's own (an indented line calling dlltool).
readme_dlltool() { grep -E '^    [a-z0-9_-]*dlltool ' "$1/README.md" | head -n 1; }
readme_implib() {  # readme_implib ZIP-FOLDER OUT: runs that command in the unpacked zip, keeps what it made as OUT
  local words
  read -ra words <<<"$(readme_dlltool "$1")"
  [ ${#words[@]} -gt 0 ] || { echo "README.md gives no dlltool command"; return 1; }
  (cd "$1" && "${words[@]}") && mv "$1/libtalvern.dll.a" "$2"
}
readme_caller() {  # readme_caller ZIP-FOLDER TRIPLE DEFINE IMPLIB EXE: the consumer linked against that library
  # shellcheck disable=SC2086
  readme_implib "$1" "$4" && "$2-gcc" -static-libgcc $3 -I"$1/include" "$consumer/main.c" "$4" -o "$5"
}
readme_names_folders() {  # readme_names_folders ZIP-FOLDER: README.md names the shipped folders and bindings
  local f
  for f in bin/talvern.dll lib/talvern.def include/talvern.h bindings/ python/talvern.py dotnet/Talvern.cs pascal/talvern.pas; do
    grep -qF "\`$f" "$1/README.md" || { echo "README.md does not name $f"; return 1; }
  done
}
imports_plain_names() {  # imports_plain_names OBJDUMP EXE: it imports desinit and ecbencode, undecorated, from talvern.dll
  local names
  names=$("$1" -p "$2" | sed -n '/DLL Name: talvern.dll/,/^$/p' | awk 'NR > 2 && NF { print $NF }')
  echo "imports from talvern.dll:" $names
  echo "$names" | grep -qx desinit && echo "$names" | grep -qx ecbencode && ! echo "$names" | grep -q '@'
}
for w in win64 win32 win32-stdcall; do
  name=talvern-$version-$w
  zip=$name.zip
  z=$work/zip/$name
  mkdir -p "$work/zip"
  unzip -q "$zip" -d "$work/zip"
  expected=$(printf '%s\n' bin/talvern.dll bin/constant-time/talvern.dll bin/talvern.exe lib/talvern.lib lib/libtalvern.dll.a \
             lib/talvern.def include/talvern.h README.md LICENSE $bindings_files | sort)
  check "$zip: exactly the shipped files" test "$(cd "$z" && find . -type f | sed 's|^\./||' | sort)" = "$expected"
  runnable=0
  [ "${bits[$w]}" = 64 ] || [ $can_i386 = 1 ] && runnable=1
  stdcall=""
  [ "$w" = win32-stdcall ] && stdcall=--stdcall
  for dll in bin/talvern.dll bin/constant-time/talvern.dll; do
    d=$z/$dll
    check "$w $dll: ten exports at ordinals 1-10, no imports" "$src/tests/windows/check_pe.sh" "$objdump_pe" "$d"
    check "$w $dll: ordinal base 1, entry point 0" sh -c "$objdump_pe -p '$d' | grep -Eq '^Ordinal Base[[:space:]]+1\$' &&
      $objdump_pe -p '$d' | grep -Eq '^AddressOfEntryPoint[[:space:]]+0+\$'"
    check "$w $dll: no debug data, no symbol table" sh -c "! $objdump_pe -h '$d' | grep -q '\.debug' &&
      ! $objdump_pe -t '$d' | grep -q '^\['"
    check "$w $dll: version resource $version" /usr/bin/python3 "$src/tests/windows/check_version.py" "$d" "$version"
    check "$w $dll: known answers through the project's PE loader" "$src/scripts/pe-run.sh" "${bits[$w]}" $stdcall --out "$work/peload${bits[$w]}" "$d" "$src/tests/data"
    if [ $runnable = 1 ]; then
      p=$programs/${preset[$w]}
      check "$w $dll: dll_test.exe under wine (names, ordinals, NIST files)" \
        "$src/scripts/wine-run.sh" "${bits[$w]}" "$p/tests/windows/dll_test.exe" "$d" "$src/tests/data"
      check "$w $dll: cbc_message.exe under wine" sh -c "'$src/scripts/wine-run.sh' ${bits[$w]} '$p/examples/cbc_message.exe' '$d' \
        0123456789abcdef 1234567890abcdef 'Now is the time for all ' | grep -q '^ciphertext e5c7cdde872bf27c 43e934008c389c0f 683788499a7c05f6 '"
      # The cookbook's recipes, DUKPT among them: each ends with "all N checks ok" when every value
      # matched its published (or OpenSSL-checked) value.
      for recipe in keys pin_block cbc_mac retail_mac dukpt; do
        check "$w $dll: $recipe.exe under wine" sh -c "'$src/scripts/wine-run.sh' ${bits[$w]} '$p/examples/$recipe.exe' '$d' |
          grep -q '^all [0-9]* checks ok'"
      done
    fi
  done
  # A caller linked against each shipped import library imports the ten operations from talvern.dll.
  define=""
  [ "$w" = win32-stdcall ] && define=-DTALVERN_STDCALL
  for lib in libtalvern.dll.a talvern.lib; do
    exe=$work/$w-${lib%%.*}.exe
    if [ "$lib" = libtalvern.dll.a ]; then
      link=("${triple[$w]}-gcc" -static-libgcc)
    else
      # lld reads Microsoft-style import libraries; mingw's libgcc completes the program.
      link=(clang --target="${triple[$w]}" -fuse-ld=lld -L"$(dirname "$("${triple[$w]}-gcc" -print-libgcc-file-name)")")
    fi
    check "$w: a caller links against lib/$lib" "${link[@]}" $define -I"$z/include" "$consumer/main.c" "$z/lib/$lib" -o "$exe"
    check "$w: that caller imports desinit and ecbencode from talvern.dll" sh -c "$objdump_pe -p '$exe' |
      sed -n '/DLL Name: talvern.dll/,/^\$/p' | grep -q desinit && $objdump_pe -p '$exe' | sed -n '/DLL Name: talvern.dll/,/^\$/p' | grep -q ecbencode"
    if [ $runnable = 1 ]; then
      cp "$z/bin/talvern.dll" "$work/"
      check "$w: that caller runs against bin/talvern.dll" sh -c "'$src/scripts/wine-run.sh' ${bits[$w]} '$exe' | grep -q 'consumer OK'"
      rm "$work/talvern.dll"
    fi
  done
  check "$w: README.md lists bin/, lib/, include/ and bindings/ (Python, C#, Pascal)" readme_names_folders "$z"
  # An import library of one's own from lib/talvern.def, made by the command README.md gives: a caller
  # linked against it must import the names the DLL exports (for stdcall, desinit and not desinit@4).
  implib=$work/$w-readme-implib.a exe=$work/$w-readme-caller.exe
  check "$w: an import library made as README.md says ($(readme_dlltool "$z" | xargs)) links a caller" \
    readme_caller "$z" "${triple[$w]}" "$define" "$implib" "$exe"
  check "$w: that caller imports the plain names from talvern.dll" imports_plain_names "$objdump_pe" "$exe"
  if [ $runnable = 1 ]; then
    cp "$z/bin/talvern.dll" "$work/"
    check "$w: that caller runs against bin/talvern.dll" sh -c "'$src/scripts/wine-run.sh' ${bits[$w]} '$exe' | grep -q 'consumer OK'"
    rm "$work/talvern.dll"
  fi
  [ $runnable = 1 ] || echo "$w: the Windows programs are not run under wine here (host cannot execute 32-bit x86); the PE loader ran the DLLs"
done
[ -d "$WINEPREFIX" ] && WINEDEBUG=-all wineserver -k 2>/dev/null

section "Windows on ARM64 zip"
# No wine or mingw-w64 for ARM64 here: the DLLs are read off the files and run through the PE loader in an
# aarch64 program under qemu-aarch64; callers are linked against both import libraries, not run.
name=talvern-$version-winarm64
z=$work/zip/$name
mkdir -p "$work/zip"
unzip -q "$name.zip" -d "$work/zip"
expected=$(printf '%s\n' bin/talvern.dll bin/constant-time/talvern.dll lib/talvern.lib lib/libtalvern.dll.a \
           lib/talvern.def include/talvern.h README.md LICENSE $bindings_files | sort)
check "$name.zip: exactly the shipped files" test "$(cd "$z" && find . -type f | sed 's|^\./||' | sort)" = "$expected"
objdump_arm64=aarch64-linux-gnu-objdump
for dll in bin/talvern.dll bin/constant-time/talvern.dll; do
  d=$z/$dll
  check "winarm64 $dll: PE32+ for ARM64 (machine 0xaa64)" sh -c "llvm-readobj --file-headers '$d' | grep -q 'Machine: IMAGE_FILE_MACHINE_ARM64 (0xAA64)' &&
    llvm-readobj --file-headers '$d' | grep -q 'Magic: 0x20B'"
  check "winarm64 $dll: ten exports at ordinals 1-10, no imports" "$src/tests/windows/check_pe.sh" "$objdump_arm64" "$d"
  check "winarm64 $dll: ordinal base 1, entry point 0" sh -c "$objdump_arm64 -p '$d' 2>/dev/null | grep -Eq '^Ordinal Base[[:space:]]+1\$' &&
    $objdump_arm64 -p '$d' 2>/dev/null | grep -Eq '^AddressOfEntryPoint[[:space:]]+0+\$'"
  check "winarm64 $dll: no debug data, no symbol table" sh -c "! $objdump_arm64 -h '$d' 2>/dev/null | grep -q '\.debug' &&
    ! $objdump_arm64 -t '$d' 2>/dev/null | grep -q '^\['"
  check "winarm64 $dll: version resource $version" /usr/bin/python3 "$src/tests/windows/check_version.py" "$d" "$version"
  check "winarm64 $dll: known answers, CAVP files and kept registers through the PE loader under qemu-aarch64" \
    "$src/scripts/pe-run.sh" arm64 --out "$work/peload-arm64" "$d" "$src/tests/data"
done
check "winarm64 lib/talvern.lib: each operation imports its plain name from talvern.dll" \
  "$src/tests/windows/check_implib.sh" llvm-readobj "$z/lib/talvern.lib" x64
check "winarm64: a caller linked by lld-link against lib/talvern.lib imports from talvern.dll" \
  "$src/tests/windows/check_msvc_caller.sh" "$(command -v clang-cl || command -v clang-cl-14)" lld-link llvm-readobj aarch64-pc-windows-msvc "$z/lib/talvern.lib" \
  "$z/include" "$work/winarm64-caller"
# llvm-mingw's driver, with no mingw run-time here: the caller's own entry point, no default libraries.
check "winarm64: a caller linked mingw-style against lib/libtalvern.dll.a imports desinit and ecbencode from talvern.dll" sh -c "
  clang --target=aarch64-w64-mingw32 -fuse-ld=lld -nostdlib -O2 -I'$z/include' -Wl,--entry=caller_main \
    '$src/tests/windows/msvc_caller.c' '$z/lib/libtalvern.dll.a' -o '$work/winarm64-mingw-caller.exe' &&
  llvm-readobj --coff-imports '$work/winarm64-mingw-caller.exe' | awk '/Name: /{dll=\$2} /Symbol: /{print dll, \$2}' | sort |
  tr '\n' ' ' | grep -qx 'talvern.dll desinit talvern.dll ecbencode '"
check "winarm64: README.md lists bin/, lib/, include/ and bindings/ (Python, C#, Pascal)" readme_names_folders "$z"
winarm64_readme_caller() {  # the same caller against an import library made as README.md says
  readme_implib "$z" "$work/winarm64-readme-implib.a" &&
    clang --target=aarch64-w64-mingw32 -fuse-ld=lld -nostdlib -O2 -I"$z/include" -Wl,--entry=caller_main \
      "$src/tests/windows/msvc_caller.c" "$work/winarm64-readme-implib.a" -o "$work/winarm64-readme-caller.exe" &&
    llvm-readobj --coff-imports "$work/winarm64-readme-caller.exe" | awk '/Name: /{dll=$2} /Symbol: /{print dll, $2}' | sort |
      tr '\n' ' ' | grep -qx 'talvern.dll desinit talvern.dll ecbencode '
}
check "winarm64: a caller linked against an import library made as README.md says ($(readme_dlltool "$z" | xargs)) imports desinit and ecbencode" \
  winarm64_readme_caller

section "Python wheels"
# wheel_check MODE WHEEL TAGS LIBRARY-NAME MACHINE, MODE one of
#   contents  exactly the module, the two libraries and the dist-info files
#   tags      the WHEEL file's Tag lines are py3-none-<each tag of the file name>, Root-Is-Purelib false;
#             METADATA names talvern at the release's version
#   record    RECORD lists every member (itself without hash), each with its sha256 (urlsafe base64) and size
#   machine   both libraries are built for MACHINE: ELF e_machine or PE Machine (with the Linux 32-bit ARM
#             library's hard-float flag)
cat >"$work/wheel_check.py" <<'PYTHON'
import base64, csv, hashlib, io, struct, sys, zipfile
mode, path, tags, name, machine, version = sys.argv[1:]
info = f"talvern-{version}.dist-info"
z = zipfile.ZipFile(path)
libraries = [f"talvern/lib/{name}", f"talvern/lib/constant-time/{name}"]
if mode == "contents":
    expected = sorted(["talvern/__init__.py", *libraries] + [f"{info}/{f}" for f in ("LICENSE", "METADATA", "WHEEL", "RECORD")])
    sys.exit(0 if sorted(z.namelist()) == expected else f"members {sorted(z.namelist())}, not {expected}")
if mode == "tags":
    wheel = z.read(f"{info}/WHEEL").decode().splitlines()
    found = sorted(line[5:] for line in wheel if line.startswith("Tag: "))
    want = sorted(f"py3-none-{t}" for t in tags.split("."))
    metadata = z.read(f"{info}/METADATA").decode().splitlines()
    ok = found == want and "Root-Is-Purelib: false" in wheel and "Name: talvern" in metadata and f"Version: {version}" in metadata
    sys.exit(0 if ok else f"WHEEL tags {found}, the file name's {want}; WHEEL {wheel}; METADATA {metadata[:3]}")
if mode == "record":
    rows = list(csv.reader(io.StringIO(z.read(f"{info}/RECORD").decode())))
    listed = {row[0]: row[1:] for row in rows}
    errors = [] if sorted(listed) == sorted(z.namelist()) else [f"RECORD lists {sorted(listed)}"]
    for member, (digest, size) in listed.items():
        if member == f"{info}/RECORD":
            errors += [] if digest == size == "" else ["RECORD carries a hash of itself"]
            continue
        data = z.read(member)
        want = "sha256=" + base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
        if digest != want or size != str(len(data)):
            errors.append(f"{member}: RECORD {digest},{size}; the member {want},{len(data)}")
    sys.exit("\n".join(errors) or 0)
if mode == "machine":
    numbers = {"x86_64": 62, "i686": 3, "aarch64": 183, "armv7l": 40, "win_amd64": 0x8664, "win32": 0x14C, "win_arm64": 0xAA64}
    errors = []
    for library in libraries:
        data = z.read(library)
        if data[:4] == b"\x7fELF":
            found = struct.unpack_from("<H", data, 18)[0]
            if machine == "armv7l" and not struct.unpack_from("<I", data, 36)[0] & 0x400:  # EF_ARM_ABI_FLOAT_HARD
                errors.append(f"{library}: not hard-float")
        elif data[:2] == b"MZ":
            pe = struct.unpack_from("<I", data, 0x3C)[0]
            found = struct.unpack_from("<H", data, pe + 4)[0] if data[pe:pe + 4] == b"PE\0\0" else None
        else:
            found = None
        if found != numbers[machine]:
            errors.append(f"{library}: machine {found}, not {numbers[machine]} ({machine})")
    sys.exit("\n".join(errors) or 0)
sys.exit(f"unknown mode {mode}")
PYTHON
# elf_needs_nothing LIBRARY: no NEEDED entry, no symbol version needed, no program interpreter: the library
# runs under any C library (glibc of any age, musl), as its manylinux and musllinux tags claim.
elf_needs_nothing() {
  ! readelf -dW "$1" | grep -E '\((NEEDED|VERNEED)\)' && ! readelf -SW "$1" | grep -F .gnu.version_r &&
    ! readelf -lW "$1" | grep -E '^ +INTERP '
}
declare -A wheel_library=([win_amd64]=talvern.dll [win32]=talvern.dll [win_arm64]=talvern.dll)
declare -A wheel_zip=([win_amd64]=win64 [win32]=win32 [win_arm64]=winarm64)
declare -A wheel_qemu=([x86_64]="" [i686]=qemu-i386 [aarch64]=qemu-aarch64 [armv7l]=qemu-arm)
declare -A wheel_cc=([x86_64]="gcc" [i686]="gcc -m32" [aarch64]=aarch64-linux-gnu-gcc [armv7l]=arm-linux-gnueabihf-gcc)
declare -A wheel_sysroot=([aarch64]=/usr/aarch64-linux-gnu [armv7l]=/usr/arm-linux-gnueabihf)
[ $can_i386 = 1 ] && wheel_qemu[i686]=""
wheel_example() {  # wheel_example MACHINE LIBRARY: the example, built for MACHINE, prints the FIPS 81 cipher text
  local program=$work/wheel-example-$1 run=()
  [ -x "$program" ] || ${wheel_cc[$1]} -std=c99 -I"$src/include" -I"$src/tool/recipes" "$example" "${recipe_sources[@]}" -ldl \
    -o "$program" || return 1
  [ -z "${wheel_qemu[$1]}" ] || run=("${wheel_qemu[$1]}" ${wheel_sysroot[$1]:+-L "${wheel_sysroot[$1]}"})
  "${run[@]}" "$program" "$2" 0123456789abcdef 1234567890abcdef "Now is the time for all " |
    grep -q '^ciphertext e5c7cdde872bf27c 43e934008c389c0f 683788499a7c05f6 '
}
for m in "${wheel_machines[@]}"; do
  whl=$(wheel_file "$m") name=${wheel_library[$m]:-libtalvern.so.1}
  for mode in contents tags record machine; do
    check "$whl: $mode" /usr/bin/python3 "$work/wheel_check.py" "$mode" "$whl" "${wheel_tags[$m]}" "$name" "$m" "$version"
  done
  check "$whl: talvern/__init__.py is bindings/python/talvern.py" \
    sh -c "unzip -p '$whl' talvern/__init__.py | cmp - '$src/bindings/python/talvern.py'"
  w=$work/wheel/$m
  mkdir -p "$w" && unzip -q "$whl" -d "$w"
  if [ -n "${wheel_zip[$m]:-}" ]; then
    zd=$work/zip/talvern-$version-${wheel_zip[$m]}
    check "$whl: the DLLs are those of the ${wheel_zip[$m]} zip (checked above)" sh -c "
      cmp '$w/talvern/lib/talvern.dll' '$zd/bin/talvern.dll' && cmp '$w/talvern/lib/constant-time/talvern.dll' '$zd/bin/constant-time/talvern.dll'"
    continue
  fi
  for lib in talvern/lib talvern/lib/constant-time; do
    check "$m $lib/libtalvern.so.1: no NEEDED, no VERNEED, no PT_INTERP" elf_needs_nothing "$w/$lib/libtalvern.so.1"
    check "$m $lib/libtalvern.so.1: the example prints the FIPS 81 cipher text${wheel_qemu[$m]:+ (under ${wheel_qemu[$m]})}" \
      wheel_example "$m" "$w/$lib/libtalvern.so.1"
  done
done
# The x86-64 wheel as pip installs it, in a fresh venv without network; the binding's tests import the
# installed package from a folder that holds no copy of the module. (The i686 wheel would need a 32-bit
# Python: its libraries ran the example above.)
venv=$work/venv
mkdir -p "$work/no-module-here"
check "pip install --no-index $(wheel_file x86_64) into a fresh venv" sh -c "
  /usr/bin/python3 -m venv '$venv' && '$venv/bin/python' -m pip install -q --no-index --no-cache-dir '$dist/$(wheel_file x86_64)'"
# What README.md gives: pip, pointed at the release folder, takes this platform's wheel among them all.
check "pip --find-links DIST --only-binary :all: talvern takes $(wheel_file x86_64)" sh -c "
  '$venv/bin/python' -m pip install -q --dry-run --ignore-installed --no-index --find-links '$dist' --only-binary :all: --report '$work/pip-report.json' talvern &&
  grep -qF '/$(wheel_file x86_64)\"' '$work/pip-report.json'"
package=$("$venv/bin/python" -c 'import sysconfig; print(sysconfig.get_paths()["platlib"])' 2>/dev/null)/talvern
python_test=$src/tests/bindings/python/test_talvern.py
for core in table constant-time; do
  lib=$package/lib/libtalvern.so.1
  [ $core = table ] || lib=$package/lib/constant-time/libtalvern.so.1
  # talvern.load() finds the package's library, load(constant_time=True) its constant-time build.
  check "python: the binding's tests on the installed package, $core build as the package loads it" sh -c "
    cd '$work/no-module-here' && '$venv/bin/python' '$python_test' --installed $([ $core = table ] && echo --packaged || echo --packaged-ct) \
      '$src/tests/data' '$lib'"
done

section "musl"
# The Linux library needs no C library: a program of musl's (musl-gcc, Debian's musl-tools) loads the x86-64
# library of the tree and of the wheel with musl's dlopen and runs the FIPS 81 example.
musl_example=$work/cbc_message-musl
check "musl-gcc builds the example, a program of musl's dynamic loader" sh -c "
  command -v musl-gcc >/dev/null || { echo 'musl-gcc not found: install the Debian package musl-tools'; exit 1; }
  musl-gcc -std=c99 -I'$src/include' -I'$src/tool/recipes' '$example' ${recipe_sources[*]} -o '$musl_example' &&
  readelf -lW '$musl_example' | grep -q 'interpreter: /lib/ld-musl-x86_64.so.1'"
for lib in "$x86_64_tree/lib/libtalvern.so.1" "$x86_64_tree/lib/constant-time/libtalvern.so.1" \
           "$work/wheel/x86_64/talvern/lib/libtalvern.so.1" "$work/wheel/x86_64/talvern/lib/constant-time/libtalvern.so.1"; do
  check "musl: the example prints the FIPS 81 cipher text with ${lib#"$work"/}" sh -c "
    '$musl_example' '$lib' 0123456789abcdef 1234567890abcdef 'Now is the time for all ' |
    grep -q '^ciphertext e5c7cdde872bf27c 43e934008c389c0f 683788499a7c05f6 '"
done

# --- WebAssembly: the page's zip opened from file:// in chromium, the npm tarball installed offline ---
section "the page (talvern-$version-web.zip) and the npm package (talvern-$version.tgz)"
web_name=talvern-$version-web
check "the web zip holds one folder $web_name/ with the page, its script, style, module and LICENSE" test \
  "$(unzip -Z1 "$web_name.zip" | sort | tr '\n' ' ')" = \
  "$web_name/ $web_name/LICENSE $web_name/index.html $web_name/page.css $web_name/page.js $web_name/talvern.js "
unzip -q "$web_name.zip" -d "$work/web"
check "the page's policy forbids every connection" grep -q "connect-src 'none'" "$work/web/$web_name/index.html"
check "the browser test's puppeteer-core installs (npm ci in the source's js/browser)" sh -c "
  cd '$src/js/browser' && npm ci --no-audit --no-fund"
check "the page, unzipped and opened from file:// in chromium: every form, bad input, clear, no request" sh -c "
  TALVERN_PAGE='$work/web/$web_name/index.html' TALVERN_SCREENSHOT='$work/page-shipped.png' node --test '$src/js/browser/page.test.mjs'"
check "the npm tarball has its files under package/ alone" test \
  "$(tar -tzf "talvern-$version.tgz" | tr '\n' ' ')" = \
  "package/LICENSE package/README.md package/package.json package/talvern.d.ts package/talvern.js package/wasm.js "
check "the npm tarball installs offline into an empty folder and passes the Node tests there" \
  "$src/js/test-package.sh" "$dist/talvern-$version.tgz" "$src/js/test" "$src/tests/data"
# --- end of WebAssembly
# The tool as shipped: packages, trees and zips (its own file).
# shellcheck source=scripts/test-release-tool.sh
. "$(dirname "${BASH_SOURCE[0]}")/test-release-tool.sh"

echo
echo "release $version: $passed passed, $failed failed"
[ "$failed" = 0 ]
