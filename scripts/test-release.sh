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
#   - the arm64 and armhf packages and trees the same way, unpacked rather than installed: lintian reports
#     no error and no warning, contents, control data and the binary contract are read off the files, and a
#     consumer and the example built with the cross compiler against them run under qemu-user;
#   - every zip holds what it should; each DLL has the exact export table (ordinal base 1), no imports, entry
#     point 0, no debug data, the version resource, and passes the known-answer tests through the project's
#     own PE loader (any host: 32-bit under qemu-i386, ARM64 under qemu-aarch64, with the registers its
#     convention keeps); under wine, where the host can run it, the Windows test program and the examples
#     run against it; a caller links against each shipped import library (and runs, where it can).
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
expected_files=$(printf '%s\n' "talvern-$version.tar.gz" "libtalvern1_$version-1_amd64.deb" \
  "libtalvern1-ct_$version-1_amd64.deb" "libtalvern-dev_$version-1_amd64.deb" "talvern-$version-linux-x86_64.tar.gz" \
  "talvern-$version-win64.zip" "talvern-$version-win32.zip" "talvern-$version-win32-stdcall.zip" \
  "talvern-$version-winarm64.zip" "talvern-$version-linux-aarch64.tar.gz" "talvern-$version-linux-armhf.tar.gz" \
  "libtalvern1_$version-1_arm64.deb" "libtalvern1-ct_$version-1_arm64.deb" "libtalvern-dev_$version-1_arm64.deb" \
  "libtalvern1_$version-1_armhf.deb" "libtalvern1-ct_$version-1_armhf.deb" "libtalvern-dev_$version-1_armhf.deb" | sort)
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
cc -std=c99 -I"$src/include" "$example" -ldl -o "$work/cbc_message" || die "cannot build the example"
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
multiarch=$(gcc -print-multiarch)
# What each architecture's three packages hold and how they relate: LABEL MULTIARCH LIB_DEB CT_DEB DEV_DEB.
deb_layout_checks() {
  local label=$1 m=$2 lib=$3 ct=$4 dev=$5
  check "libtalvern1$label holds the library alone, in /usr/lib/$m" test \
    "$(deb_contents "$lib" | grep -v '^/usr/share/' | grep -v '/$')" = \
    "$(printf '%s\n' "/usr/lib/$m/libtalvern.so.$version" "/usr/lib/$m/libtalvern.so.1")"
  check "libtalvern1-ct$label provides, conflicts with and replaces libtalvern1" sh -c "
    dpkg-deb -f '$ct' Provides | grep -qx 'libtalvern1 (= $version-1)' &&
    dpkg-deb -f '$ct' Conflicts | grep -qx libtalvern1 && dpkg-deb -f '$ct' Replaces | grep -qx libtalvern1"
  check "libtalvern-dev$label holds header, .so link, static library, pkg-config, CMake package, man page, bindings" sh -c "
    c=\$(dpkg-deb -c '$dev'); for f in /usr/include/talvern.h /usr/lib/$m/libtalvern.so /usr/lib/$m/libtalvern.a \
    /usr/lib/$m/pkgconfig/talvern.pc /usr/lib/$m/cmake/talvern/talvernConfig.cmake /usr/share/man/man3/talvern.3.gz \
    /usr/share/man/man3/desinit.3.gz /usr/share/doc/libtalvern-dev/copyright $(for f in $bindings_files; do printf ' /usr/share/talvern/%s' "$f"; done); do echo \"\$c\" | grep -q \" \.\$f\" || { echo missing \$f; exit 1; }; done"
}
deb_layout_checks "" "$multiarch" "${debs[0]}" "${debs[1]}" "${debs[2]}"
if [ "$(id -u)" = 0 ]; then
  if dpkg -s libtalvern1 libtalvern1-ct libtalvern-dev >/dev/null 2>&1; then
    die "a libtalvern package is installed on this machine already: remove it first"
  fi
  installed=(libtalvern-dev libtalvern1 libtalvern1-ct)
  check "dpkg -i libtalvern1 libtalvern-dev" dpkg -i "${debs[0]}" "${debs[2]}"
  check "installed library: binary contract" binary_contract "/usr/lib/$multiarch/libtalvern.so.1" table
  check "installed library is stripped" sh -c "! file -L /usr/lib/$multiarch/libtalvern.so.1 | grep -q 'not stripped'"
  check "consumer through the CMake package (shared and static)" consumer_cmake "$work/deb-consumer"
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
tree=$work/moved/elsewhere/talvern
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
# against the published values it names (keys, pin_block, cbc_mac end with "all N checks ok").
build_recipes() {
  local p
  mkdir -p "$work/recipes" &&
    for p in keys pin_block cbc_mac retail_mac dukpt; do
      cc -std=c99 -I"$src/include" "$src/examples/$p.c" -ldl -o "$work/recipes/$p" || return 1
    done
}
recipes() {  # recipes LIBRARY: the C programs, then the Python ones through the shipped source's module
  local p out
  for p in keys pin_block cbc_mac; do
    out=$("$work/recipes/$p" "$1") && echo "$out" | tail -n 1 | grep -q '^all [0-9]* checks ok$' || { echo "$out"; return 1; }
  done
  "$work/recipes/retail_mac" "$1" && "$work/recipes/dukpt" "$1" &&
    PYTHONDONTWRITEBYTECODE=1 python3 "$src/examples/keys.py" "$1" && PYTHONDONTWRITEBYTECODE=1 python3 "$src/examples/pin_block.py" "$1"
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
arm_consumer_pkgconfig() {  # arm_consumer_pkgconfig ARCH LIBDIR OUT: the cross compiler with pkg-config's flags
  local flags
  flags=$(PKG_CONFIG_LIBDIR="$2/pkgconfig" pkg-config --cflags --libs talvern) &&
    # shellcheck disable=SC2086
    "${arm_multiarch[$1]}-gcc" "$consumer/main.c" $flags -o "$3" && arm_run "$1" "$2" "$3" | grep -qx 'consumer OK'
}
arm_example() {  # arm_example ARCH PROGRAM LIBRARY: the example prints the FIPS 81 CBC cipher text
  arm_run "$1" /nonexistent "$2" "$3" 0123456789abcdef 1234567890abcdef "Now is the time for all " |
    grep -q '^ciphertext e5c7cdde872bf27c 43e934008c389c0f 683788499a7c05f6 '
}
arm_build_example() {  # arm_build_example ARCH INCLUDE PROGRAM LIBRARY
  "${arm_multiarch[$1]}-gcc" -std=c99 -I"$2" "$example" -ldl -o "$3" && arm_example "$1" "$3" "$4"
}
arm_consumers() {  # arm_consumers ARCH PREFIX LIBDIR OUT: the consumer two ways and the example, cross-built, run
  local arch=$1 prefix=$2 libdir=$3 out=$4
  mkdir -p "$out"
  check "$arch: consumer through the CMake package (shared and static, cross-built, under ${arm_qemu[$arch]})" \
    arm_consumer_cmake "$arch" "$prefix" "$libdir" "$out/cmake"
  check "$arch: consumer through pkg-config (cross-built)" arm_consumer_pkgconfig "$arch" "$libdir" "$out/consumer_pc"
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
  arm_consumers "$arch" "$root/usr" "$root/usr/lib/$m" "$work/$arch-deb-consumer"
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
for w in win64 win32 win32-stdcall; do
  name=talvern-$version-$w
  zip=$name.zip
  z=$work/zip/$name
  mkdir -p "$work/zip"
  unzip -q "$zip" -d "$work/zip"
  expected=$(printf '%s\n' bin/talvern.dll bin/constant-time/talvern.dll lib/talvern.lib lib/libtalvern.dll.a \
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
      # ISO/IEC 9797-1 MAC algorithm 3 and ANSI X9.24-1 DUKPT: each example prints ok beside a published value.
      check "$w $dll: retail_mac.exe under wine" sh -c "'$src/scripts/wine-run.sh' ${bits[$w]} '$p/examples/retail_mac.exe' '$d' |
        grep -q '^MAC A1C72E74EA3FA9B6 ok' && ! '$src/scripts/wine-run.sh' ${bits[$w]} '$p/examples/retail_mac.exe' '$d' | grep -qv ' ok '"
      check "$w $dll: dukpt.exe under wine" sh -c "'$src/scripts/wine-run.sh' ${bits[$w]} '$p/examples/dukpt.exe' '$d' |
        grep -q '^PIN block   1B9C1845EB993A7A ok' && ! '$src/scripts/wine-run.sh' ${bits[$w]} '$p/examples/dukpt.exe' '$d' | grep -qv ' ok '"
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

echo
echo "release $version: $passed passed, $failed failed"
[ "$failed" = 0 ]
