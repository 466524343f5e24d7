#!/usr/bin/env bash
# Builds every release file of the committed tree (HEAD) into FOLDER (default dist/, beside the caller):
#
#   talvern-V.tar.gz                     the source: the commit's files as committed, top folder talvern-V/
#   libtalvern1_V-1_A.deb                the shared library, table-driven core
#   libtalvern1-ct_V-1_A.deb             the same with the constant-time core; provides, conflicts with and
#                                        replaces libtalvern1:A (and libtalvern1 conflicts with and replaces
#                                        libtalvern1-ct:A), so one or the other serves libtalvern.so.1 of
#                                        architecture A, whatever the other architectures have
#   libtalvern-dev_V-1_A.deb             header, .so link, static library, pkg-config file, CMake package, man pages,
#                                        the bindings for other languages in /usr/share/talvern/bindings/
#   talvern_V-1_A.deb                    the command-line tool /usr/bin/talvern and talvern(1); depends on libtalvern1,
#                                        which libtalvern1-ct provides
#   talvern-V-linux-M.tar.gz             relocatable install tree; the tool in bin/, the constant-time build in
#                                        lib/constant-time/, the declarations in share/talvern/bindings/
#   talvern-V-win64.zip                  talvern.dll (and bin/constant-time/talvern.dll), the tool bin/talvern.exe
#                                        (not for ARM64, which has no mingw-w64 here), import libraries for
#   talvern-V-win32.zip                  Microsoft-style linkers (talvern.lib) and mingw (libtalvern.dll.a), the
#   talvern-V-win32-stdcall.zip          .def file, the header, bindings/; x64, x86 __cdecl, x86 __stdcall and ARM64
#   talvern-V-winarm64.zip               (clang-cl and lld-link; its libtalvern.dll.a is llvm-dlltool's, for llvm-mingw)
#   talvern-V-py3-none-T.whl             Python wheels: the module bindings/python/talvern.py as the package talvern,
#                                        with one platform's library in talvern/lib/ (the constant-time build in
#                                        talvern/lib/constant-time/), for the Linux trees' three machines, 32-bit x86
#                                        Linux (built here for the wheel alone) and win64, win32 (cdecl), winarm64
#   talvern-V-web.zip                    the page (web/): index.html, its script and style, and talvern.js
#                                        with the WebAssembly module embedded; opened from the folder it is unzipped to
#   talvern-V.tgz                        the npm package talvern: the ES module, its TypeScript declarations, the
#                                        module as base64 (install: npm install ./talvern-V.tgz)
#   SHA256SUMS
#
# for each Debian architecture A (amd64, arm64, armhf; M: x86_64, aarch64, armhf), the two ARM ones built
# with Debian's cross compilers.
#
# V is the version of project() in CMakeLists.txt. Everything is built from the source archive itself, in a
# temporary folder, with SOURCE_DATE_EPOCH set to the commit's time: two runs from any two clones of the same
# commit, at any times, give the same bytes, whatever the builder's git settings (core.autocrlf, tar.umask:
# the source is read as committed) and whatever file system holds its temporary folder. Uncommitted changes
# are not part of a release.
#
# FOLDER is emptied first, so it must be a new or empty folder, or one an earlier run made (which holds the
# mark file .talvern-dist); never the source tree nor a folder holding it.
# Needs what .ci/run installs (git, cmake, g++, g++-12-multilib for the i686 wheel's library,
# g++-aarch64-linux-gnu, g++-arm-linux-gnueabihf, mingw-w64, clang, lld, llvm-dlltool, python3, dpkg-deb;
# for the page and the npm package wasi-libc, libclang-rt-14-dev-wasm32 and node).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd -P)
out=$(realpath -m "${1:-dist}")
mark=.talvern-dist
refuse() { echo "dist: refusing $out as the output folder: $*" >&2; exit 1; }
case "$root/" in "${out%/}/"*) refuse "it is or holds the source tree $root" ;; esac
if [ -e "$out" ] || [ -L "$out" ]; then
  [ -d "$out" ] && [ ! -L "$out" ] || refuse "not a folder"
  if [ ! -e "$out/$mark" ] && [ -n "$(ls -A "$out")" ]; then
    refuse "it holds files and was not made by dist.sh (no $mark in it); give a new or empty folder"
  fi
fi
SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct HEAD)
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C
umask 022
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]; then
  echo "dist: uncommitted changes are not in the release, which is built from HEAD ($(git -C "$root" rev-parse --short HEAD))" >&2
fi

# Runs a command quietly into a log; shows the log if it fails.
quiet() {
  local log=$work/log.txt
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    echo "dist: failed: $*" >&2
    exit 1
  fi
}

# Every file and folder of a tree gets the commit's time, and the modes a package expects.
normalise() {
  find "$1" -type d -exec chmod 0755 {} +
  find "$1" -type f -exec chmod 0644 {} +
  find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

# --- the source archive, and the tree every build below is made from: the files as committed (not through
# git archive, which converts ends of lines by core.autocrlf and sets modes by tar.umask)
version=$(git -C "$root" cat-file blob HEAD:CMakeLists.txt | sed -n 's/^project(talvern VERSION \([0-9.]*\) .*/\1/p')
[ -n "$version" ] || { echo "dist: no version in CMakeLists.txt's project()" >&2; exit 1; }
deb_version=$version-1
python3 "$root/scripts/source_tar.py" "$root" HEAD "talvern-$version/" >"$work/source.tar"
tar -x -C "$work" -f "$work/source.tar"
mv "$work/talvern-$version" "$work/src"
src=$work/src
mkdir -p "$out"
find "$out" -mindepth 1 -delete
echo "made by scripts/dist.sh, which empties this folder when it builds a release into it" >"$out/$mark"
gzip -9n <"$work/source.tar" >"$out/talvern-$version.tar.gz"

# --- builds: configure and build one variant of the library, no tests, no examples
build() {
  local name=$1
  shift
  echo "dist: building $name"
  quiet cmake -S "$src" -B "$work/build/$name" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release \
        -DBUILD_TESTING=OFF -DTALVERN_BUILD_EXAMPLES=OFF "$@"
  quiet cmake --build "$work/build/$name" --parallel 2
}

# The Linux architectures, by Debian name: the multiarch folder, the toolchain file (none: the host's
# compiler), the prefix of the binutils that strip it, and the machine name of the tree.
linux_arches=(amd64 arm64 armhf)
declare -A multiarch=([amd64]=x86_64-linux-gnu [arm64]=aarch64-linux-gnu [armhf]=arm-linux-gnueabihf)
declare -A linux_toolchain=([amd64]="" [arm64]=toolchain-linux-aarch64.cmake [armhf]=toolchain-linux-armhf.cmake)
declare -A binutils_prefix=([amd64]="" [arm64]=aarch64-linux-gnu- [armhf]=arm-linux-gnueabihf-)
declare -A tree_machine=([amd64]=x86_64 [arm64]=aarch64 [armhf]=armhf)
for arch in "${linux_arches[@]}"; do
  toolchain=()
  [ -z "${linux_toolchain[$arch]}" ] || toolchain=(-DCMAKE_TOOLCHAIN_FILE="$src/cmake/${linux_toolchain[$arch]}")
  build "deb-$arch" "${toolchain[@]}" -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR="lib/${multiarch[$arch]}" \
    -DTALVERN_BUILD_TOOL=ON
  build "tree-$arch" "${toolchain[@]}" -DCMAKE_INSTALL_LIBDIR=lib -DTALVERN_BUILD_TOOL=ON
  build "linux-ct-$arch" "${toolchain[@]}" -DTALVERN_CONSTANT_TIME=ON -DTALVERN_BUILD_STATIC=OFF
done
# 32-bit x86 Linux, for its wheel alone: the two shared libraries (gcc -m32).
for core in table ct; do
  build "linux-i686-$core" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/toolchain-linux-i686.cmake" -DTALVERN_BUILD_STATIC=OFF \
    -DTALVERN_CONSTANT_TIME=$([ $core = ct ] && echo ON || echo OFF)
done

# The Windows zips: toolchain file and options of each.
windows_platforms=(win64 win32 win32-stdcall winarm64)
declare -A windows_toolchain=([win64]=mingw-x86_64 [win32]=mingw-i686 [win32-stdcall]=mingw-i686 [winarm64]=clang-cl-aarch64)
declare -A windows_flags=([win64]="" [win32]="" [win32-stdcall]="-DTALVERN_STDCALL=ON" [winarm64]="")
# The tool (talvern.exe, linked against the table build's talvern.dll) where mingw-w64 builds programs.
declare -A windows_tool=([win64]=ON [win32]=ON [win32-stdcall]=ON [winarm64]=OFF)
for w in "${windows_platforms[@]}"; do
  for core in table ct; do
    # shellcheck disable=SC2086
    build "$w-$core" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/toolchain-${windows_toolchain[$w]}.cmake" \
          -DTALVERN_BUILD_STATIC=OFF -DTALVERN_CONSTANT_TIME=$([ $core = ct ] && echo ON || echo OFF) ${windows_flags[$w]} \
          -DTALVERN_BUILD_TOOL=$([ $core = table ] && echo "${windows_tool[$w]}" || echo OFF)
  done
done

# Shared libraries ship stripped, as Debian's tools would leave them: no symbol table, no .comment.
# strip_so ARCH FILE, strip_a ARCH FILE: with the binutils of the library's architecture.
strip_so() { "${binutils_prefix[$1]}strip" --remove-section=.comment --remove-section=.note --strip-unneeded "$2"; }
strip_a() {
  "${binutils_prefix[$1]}strip" --strip-debug --remove-section=.comment --remove-section=.note \
    --enable-deterministic-archives "$2"
}

# --- Debian packages
changelog_date=$(date -u -R -d "@$SOURCE_DATE_EPOCH")
deb_doc() {  # deb_doc STAGE PACKAGE: copyright and changelogs, as Debian policy places them
  local doc=$1/usr/share/doc/$2
  mkdir -p "$doc"
  cp "$src/packaging/debian/copyright" "$doc/copyright"
  gzip -9n <"$src/CHANGELOG.md" >"$doc/changelog.gz"
  printf 'talvern (%s) unstable; urgency=medium\n\n  * Release %s: see changelog.gz.\n\n -- %s  %s\n' \
    "$deb_version" "$version" "$(cat "$src/packaging/debian/maintainer")" "$changelog_date" | gzip -9n >"$doc/changelog.Debian.gz"
}
# Installed-Size in KiB as dpkg-gencontrol counts it: each file and symbolic link its size rounded up to
# whole KiB, each folder 1 (not what the builder's file system allocates to folders: 4096 bytes on ext4,
# far less on tmpfs).
installed_size() {
  find "$1" -path "$1/DEBIAN" -prune -o \( -type f -o -type l \) -printf '%s\n' -o -printf '1024\n' |
    awk '{ kib += int(($1 + 1023) / 1024) } END { print kib }'
}
deb_control() {  # deb_control STAGE PACKAGE ARCH SECTION DESCRIPTION-FILE [FIELD: VALUE]... (multi_arch: same by default)
  local stage=$1 package=$2 arch=$3 section=$4 description=$5
  shift 5
  mkdir -p "$stage/DEBIAN"
  {
    echo "Package: $package"
    echo "Source: talvern"
    echo "Version: $deb_version"
    echo "Architecture: $arch"
    echo "Maintainer: $(cat "$src/packaging/debian/maintainer")"
    echo "Installed-Size: $(installed_size "$stage")"
    [ $# -eq 0 ] || printf '%s\n' "$@"
    echo "Multi-Arch: ${multi_arch:-same}"
    echo "Section: $section"
    echo "Priority: optional"
    cat "$description"
  } >"$stage/DEBIAN/control"
}
deb_build() {  # deb_build STAGE: md5sums, modes, times, then the package
  local stage=$1
  (cd "$stage" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z | xargs -0 md5sum) >"$work/md5sums"
  mv "$work/md5sums" "$stage/DEBIAN/md5sums"
  normalise "$stage"
  [ ! -d "$stage/usr/bin" ] || chmod 0755 "$stage"/usr/bin/*
  quiet dpkg-deb --root-owner-group -Zxz --build "$stage" "$out"
}
shared_package() {  # shared_package ARCH PACKAGE BUILD DESCRIPTION [FIELD: VALUE]...
  local arch=$1 package=$2 build=$3 description=$4 stage=$work/deb/$1/$2 libdir=usr/lib/${multiarch[$1]}
  shift 4
  mkdir -p "$stage/$libdir" "$stage/usr/share/lintian/overrides"
  cp "$work/build/$build/libtalvern.so.$version" "$stage/$libdir/"
  strip_so "$arch" "$stage/$libdir/libtalvern.so.$version"
  ln -s "libtalvern.so.$version" "$stage/$libdir/libtalvern.so.1"
  # lintian overrides: those of every library package, and the package's own. Like every file outside
  # usr/lib/<multiarch>/ of a Multi-Arch: same package, the same bytes on every architecture, or dpkg
  # refuses to install two architectures side by side.
  cat "$src/packaging/debian/libtalvern1.lintian-overrides" \
      $([ "$package" = libtalvern1 ] || echo "$src/packaging/debian/$package.lintian-overrides") |
    sed "s/@PACKAGE@/$package/g;s/@VERSION@/$version/g" >"$stage/usr/share/lintian/overrides/$package"
  deb_doc "$stage" "$package"
  deb_control "$stage" "$package" "$arch" libs "$description" "$@"
  # dpkg-shlibdeps gives a program linked against libtalvern.so.1 "libtalvern1 (>= V)" (V this version), whichever
  # of the two library packages is installed; libtalvern1-ct satisfies it by its Provides. Every
  # architecture exports the same ten symbols (src/interface/talvern.map).
  echo "libtalvern 1 libtalvern1 (>= $version)" >"$stage/DEBIAN/shlibs"
  {
    echo "libtalvern.so.1 libtalvern1 #MINVER#"
    echo "* Build-Depends-Package: libtalvern-dev"
    for f in cbc3decode cbc3encode cbcdecode cbcencode des3init desinit ecb3decode ecb3encode ecbdecode ecbencode; do
      echo " $f@Base $version"
    done
  } >"$stage/DEBIAN/symbols"
  echo "activate-noawait ldconfig" >"$stage/DEBIAN/triggers"
  deb_build "$stage"
}
dev_package() {  # dev_package ARCH: libtalvern-dev from the install tree of the build deb-ARCH
  local arch=$1 dev=$work/deb/$1/libtalvern-dev libdir=usr/lib/${multiarch[$1]}
  quiet env DESTDIR="$dev" cmake --install "$work/build/deb-$arch"
  rm -f "$dev/$libdir"/libtalvern.so.1*   # in libtalvern1
  tool_package "$arch" "$dev"             # the tool and its page: the package talvern
  strip_a "$arch" "$dev/$libdir/libtalvern.a"
  # Manual pages compressed; the pages of the ten operations become links to talvern(3).
  for page in "$dev"/usr/share/man/man3/*.3; do
    if [ -L "$page" ]; then
      rm "$page"
      ln -s talvern.3.gz "$page.gz"
    else
      gzip -9n "$page"
    fi
  done
  # The bindings (/usr/share/talvern/bindings/, sources to copy into a program) come with cmake --install.
  deb_doc "$dev" libtalvern-dev
  mkdir -p "$dev/usr/share/lintian/overrides"
  cp "$src/packaging/debian/libtalvern-dev.lintian-overrides" "$dev/usr/share/lintian/overrides/libtalvern-dev"
  deb_control "$dev" libtalvern-dev "$arch" libdevel "$src/packaging/debian/libtalvern-dev.description" \
    "Depends: libtalvern1 (= $deb_version)"
  deb_build "$dev"
}
tool_package() {  # tool_package ARCH INSTALL-TREE: talvern, from the tool's files of the install tree (moved out of it)
  local arch=$1 tree=$2 stage=$work/deb/$1/talvern glibc
  mkdir -p "$stage/usr/bin" "$stage/usr/share/man/man1" "$stage/usr/share/lintian/overrides"
  mv "$tree/usr/bin/talvern" "$stage/usr/bin/"
  rmdir "$tree/usr/bin"
  strip_so "$arch" "$stage/usr/bin/talvern"
  gzip -9n <"$tree/usr/share/man/man1/talvern.1" >"$stage/usr/share/man/man1/talvern.1.gz"
  rm -r "$tree/usr/share/man/man1"
  deb_doc "$stage" talvern
  cp "$src/packaging/debian/talvern.lintian-overrides" "$stage/usr/share/lintian/overrides/talvern"
  # The program needs the C library (its C++ run-time is linked in) and libtalvern.so.1: libc6 from the
  # newest glibc symbol version it references, as dpkg-shlibdeps would derive it; libtalvern1 of this
  # release or later, which libtalvern1-ct provides.
  glibc=$("${binutils_prefix[$arch]}objdump" -T "$stage/usr/bin/talvern" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -V | tail -n 1)
  [ -n "$glibc" ] || { echo "dist: the tool references no glibc symbol version" >&2; exit 1; }
  multi_arch=foreign deb_control "$stage" talvern "$arch" utils "$src/packaging/debian/talvern.description" \
    "Depends: libc6 (>= $glibc), libtalvern1 (>= $version)"
  deb_build "$stage"
}
# The two library packages of one architecture exclude each other, and only each other: a relation to the
# other package without an architecture would reach every architecture's (installing libtalvern1-ct:amd64
# would remove libtalvern1:arm64), so each names its own architecture. Either installs over the other with
# dpkg alone.
for arch in "${linux_arches[@]}"; do
  shared_package "$arch" libtalvern1 "deb-$arch" "$src/packaging/debian/libtalvern1.description" \
    "Conflicts: libtalvern1-ct:$arch" "Replaces: libtalvern1-ct:$arch"
  shared_package "$arch" libtalvern1-ct "linux-ct-$arch" "$src/packaging/debian/libtalvern1-ct.description" \
    "Provides: libtalvern1 (= $deb_version)" "Conflicts: libtalvern1:$arch" "Replaces: libtalvern1:$arch"
  dev_package "$arch"
done

# --- the relocatable Linux trees
linux_tree() {  # linux_tree ARCH: talvern-V-linux-M.tar.gz from the builds tree-ARCH and linux-ct-ARCH
  local arch=$1 name=talvern-$version-linux-${tree_machine[$1]}
  local tree=$work/tree/$name
  quiet cmake --install "$work/build/tree-$arch" --prefix "$tree"
  strip_so "$arch" "$tree/lib/libtalvern.so.$version"
  strip_a "$arch" "$tree/lib/libtalvern.a"
  strip_so "$arch" "$tree/bin/talvern"  # finds lib/libtalvern.so.1 through its run path $ORIGIN/../lib
  mkdir -p "$tree/lib/constant-time" "$tree/share/doc/talvern"
  cp "$work/build/linux-ct-$arch/libtalvern.so.$version" "$tree/lib/constant-time/"
  strip_so "$arch" "$tree/lib/constant-time/libtalvern.so.$version"
  ln -s "libtalvern.so.$version" "$tree/lib/constant-time/libtalvern.so.1"
  cp "$src/LICENSE" "$src/README.md" "$src/CHANGELOG.md" "$tree/share/doc/talvern/"
  [ -f "$tree/share/talvern/bindings/python/talvern.py" ] || { echo "dist: no bindings in the tree" >&2; exit 1; }
  normalise "$tree"
  find "$tree" -name '*.so.*.*' -exec chmod 0755 {} +
  chmod 0755 "$tree/bin/talvern"
  tar --sort=name --owner=0 --group=0 --numeric-owner --format=gnu -C "$work/tree" -c "$name" |
    gzip -9n >"$out/$name.tar.gz"
}
for arch in "${linux_arches[@]}"; do linux_tree "$arch"; done

# --- Windows zips
windows_zip() {  # windows_zip PLATFORM: talvern-V-PLATFORM.zip from the builds PLATFORM-table and PLATFORM-ct
  local w=$1 name=talvern-$version-$1
  local z=$work/zip/$name table=$work/build/$1-table def=$src/src/interface/talvern.def
  mkdir -p "$z/bin/constant-time" "$z/lib" "$z/include"
  cp "$table/talvern.dll" "$z/bin/"
  [ "${windows_tool[$w]}" = OFF ] || cp "$table/talvern.exe" "$z/bin/"  # finds the talvern.dll beside it
  cp "$work/build/$w-ct/talvern.dll" "$z/bin/constant-time/"
  [ "$w" = win32-stdcall ] && def=$src/src/interface/talvern_stdcall.def
  cp "$def" "$z/lib/talvern.def"
  cp "$table/talvern.lib" "$z/lib/"  # the Microsoft-style import library, made by llvm-dlltool from the .def
  if [ -f "$table/libtalvern.dll.a" ]; then
    cp "$table/libtalvern.dll.a" "$z/lib/"  # mingw-w64's own
  else
    # No GNU mingw-w64 for ARM64: llvm-mingw, its toolchain, makes and links import libraries in the
    # format of llvm-dlltool's talvern.lib.
    cp "$table/talvern.lib" "$z/lib/libtalvern.dll.a"
  fi
  cp "$src/include/talvern.h" "$z/include/"
  cp -r "$src/bindings" "$z/"
  cp "$src/LICENSE" "$z/"
  local tool_row='s/^@TOOL@//'
  [ "${windows_tool[$w]}" = ON ] || tool_row='/^@TOOL@/d'
  sed "s/@VERSION@/$version/g;s/@PLATFORM@/$w/g;s|@DLLTOOL@|${dlltool[$w]}|;s|@DLLTOOL_NOTE@|${dlltool_note[$w]}|;$tool_row" \
    "$src/packaging/windows/README.md" >"$z/README.md"
  normalise "$z"
  python3 "$src/scripts/zip_tree.py" "$work/zip" "$name" "$out/$name.zip"
}
# The README's command for an import library of one's own from lib/talvern.def. The stdcall .def names
# its exports as callers' objects refer to them (desinit@4); the DLL exports them undecorated (desinit).
implib="-d lib/talvern.def -l libtalvern.dll.a"
declare -A dlltool=([win64]="x86_64-w64-mingw32-dlltool $implib" [win32]="i686-w64-mingw32-dlltool $implib"
                    [win32-stdcall]="i686-w64-mingw32-dlltool --kill-at $implib" [winarm64]="llvm-dlltool -m arm64 $implib")
plain_note="The names in \`talvern.def\` are the names the DLL exports; the command needs no further option."
declare -A dlltool_note=([win64]=$plain_note [win32]=$plain_note [winarm64]=$plain_note
  [win32-stdcall]="\`--kill-at\` (\`-k\`) is required: this zip's \`talvern.def\` names carry their \`__stdcall\` decoration (\`desinit@4\`), as callers' objects refer to them (\`_desinit@4\`), while the DLL exports the plain names (\`desinit\`). Made without it, the import library has callers import \`desinit@4\`, which the DLL does not export, and they fail to start. For Microsoft-style linkers take the shipped \`lib/talvern.lib\`.")
for w in "${windows_platforms[@]}"; do windows_zip "$w"; done

# --- Python wheels: talvern/__init__.py (bindings/python/talvern.py), talvern/lib/ the library, and
# talvern/lib/constant-time/ its constant-time build. The Linux library needs no C library at all (no
# NEEDED entry, no symbol version, no interpreter), so each Linux wheel carries the oldest manylinux tag of
# its machine and musllinux_1_1 both.
wheel() {  # wheel PLATFORM-TAGS LIBRARY-NAME LIBRARY CT-LIBRARY
  quiet python3 "$src/scripts/wheel.py" "$out" "$version" "$1" "$src/bindings/python/talvern.py" "$src/LICENSE" "$2" "$3" "$4"
}
declare -A wheel_machine=([amd64]=x86_64 [arm64]=aarch64 [armhf]=armv7l)
declare -A manylinux=([amd64]="manylinux_2_5 manylinux1" [arm64]="manylinux_2_17 manylinux2014" [armhf]="manylinux_2_17 manylinux2014")
linux_tags() {  # linux_tags MACHINE OLDEST-MANYLINUX LEGACY-ALIAS
  echo "$2_$1.$3_$1.musllinux_1_1_$1"
}
for arch in "${linux_arches[@]}"; do
  lib=$work/tree/talvern-$version-linux-${tree_machine[$arch]}/lib
  # shellcheck disable=SC2086
  wheel "$(linux_tags "${wheel_machine[$arch]}" ${manylinux[$arch]})" libtalvern.so.1 \
    "$lib/libtalvern.so.$version" "$lib/constant-time/libtalvern.so.$version"
done
for core in table ct; do
  cp "$work/build/linux-i686-$core/libtalvern.so.$version" "$work/i686-$core.so"
  strip_so amd64 "$work/i686-$core.so"  # the host's binutils read 32-bit x86 too
done
wheel "$(linux_tags i686 manylinux_2_5 manylinux1)" libtalvern.so.1 "$work/i686-table.so" "$work/i686-ct.so"
declare -A windows_wheel_tag=([win64]=win_amd64 [win32]=win32 [winarm64]=win_arm64)
for w in win64 win32 winarm64; do
  wheel "${windows_wheel_tag[$w]}" talvern.dll "$work/build/$w-table/talvern.dll" "$work/build/$w-ct/talvern.dll"
done

# --- WebAssembly: the page (talvern-V-web.zip) and the npm package (talvern-V.tgz), from one wasm build
# (the constant-time core, generic path, and the recipes)
web_release() {
  build wasm -DCMAKE_TOOLCHAIN_FILE="$src/cmake/toolchain-wasm32.cmake" -DTALVERN_CONSTANT_TIME=ON \
    -DTALVERN_BUILD_STATIC=OFF -DTALVERN_INSTALL=OFF
  local name=talvern-$version-web
  mkdir -p "$work/web/$name"
  cp "$work/build/wasm/js/web/"* "$src/LICENSE" "$work/web/$name/"
  normalise "$work/web"
  python3 "$src/scripts/zip_tree.py" "$work/web" "$name" "$out/$name.zip"
  python3 "$src/scripts/npm_tar.py" "$work/build/wasm/js/npm" "$out/talvern-$version.tgz"
}
web_release
# --- end of WebAssembly

(cd "$out" && sha256sum -- *.tar.gz *.tgz *.deb *.zip *.whl >SHA256SUMS)
echo "dist: $out"
(cd "$out" && ls -l)
