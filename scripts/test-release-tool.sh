# test-release-tool.sh - the talvern tool as shipped, sourced by test-release.sh (its check and section, and
# $dist, $src, $work, $version, $can_i386, $x86_64_tree, $arm_multiarch, $arm_machine, $arm_qemu):
#   - the Debian packages talvern (amd64, arm64, armhf): lintian reports no error and no warning; the program,
#     its page and its copyright alone; Multi-Arch: foreign; Depends on libc6 and libtalvern1 (>= V) alone;
#     Installed-Size its contents' sum;
#   - amd64: installed by dpkg in a private root beside libtalvern1 (a stand-in package for the C library),
#     the tool's tests (tests/tool/tool_test.py of this checkout: published values, bad inputs, key
#     sources, prompts on a pseudo-terminal) pass; libtalvern1-ct replaces libtalvern1 under it, dpkg alone,
#     and the tool's published values hold on it;
#   - arm64 and armhf packages unpacked, and every Linux tree moved after unpacking: the tool's tests pass on
#     the tree's library (natively or under qemu-user), its published values on the constant-time build;
#   - the win64, win32 and win32-stdcall zips' bin/talvern.exe under wine, where the host runs it (the
#     published values: its bad inputs and key sources ran under wine in the mingw presets' suites).
tool_test=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/tool/tool_test.py  # of the checkout running test-release.sh
tool_tests() {  # tool_tests [--known] [--native=OFF] -- COMMAND...: the tool's tests (--known: the published values alone)
  PYTHONDONTWRITEBYTECODE=1 python3 "$tool_test" "$@"
}

section "the tool: Debian packages"
for arch in amd64 arm64 armhf; do
  deb=talvern_$version-1_$arch.deb
  if command -v lintian >/dev/null; then
    check "lintian $deb: no error, no warning" lintian --fail-on error,warning --display-info --pedantic "$dist/$deb"
  fi
  check "$deb: /usr/bin/talvern, talvern(1) and the copyright alone" test \
    "$(deb_contents "$deb" | grep -v '/$' | grep -v '^/usr/share/doc/talvern/changelog' | grep -v '^/usr/share/lintian/')" = \
    "$(printf '%s\n' /usr/bin/talvern /usr/share/doc/talvern/copyright /usr/share/man/man1/talvern.1.gz)"
  check "$deb: Architecture $arch, Multi-Arch foreign, Section utils" sh -c "
    test \"\$(dpkg-deb -f '$deb' Architecture)\" = $arch && test \"\$(dpkg-deb -f '$deb' Multi-Arch)\" = foreign &&
    test \"\$(dpkg-deb -f '$deb' Section)\" = utils"
  check "$deb: Depends on libc6 and libtalvern1 (>= $version) alone" sh -c "
    dpkg-deb -f '$deb' Depends | grep -Eqx 'libc6 \\(>= 2\\.[0-9]+\\), libtalvern1 \\(>= $version\\)'"
  check "$deb: Installed-Size $(dpkg-deb -f "$deb" Installed-Size) KiB is its contents' sum" \
    test "$(dpkg-deb -f "$deb" Installed-Size)" = "$(listed_size "$deb")"
  check "$deb: the program is stripped, mode 0755" sh -c "
    dpkg-deb -c '$deb' | grep -q '^-rwxr-xr-x .* ./usr/bin/talvern\$' && dpkg-deb --fsys-tarfile '$deb' | tar -xO ./usr/bin/talvern >'$work/talvern-$arch' &&
    ! file '$work/talvern-$arch' | grep -q 'not stripped'"
done

# dpkg in a private root of its own: libc6 there is a stand-in (the host's C library serves the program).
troot=$work/tool-root
tdpkg() { dpkg --root="$troot" --force-not-root "$@"; }
mkdir -p "$troot/var/lib/dpkg/info" "$troot/var/lib/dpkg/updates" "$troot/var/log" "$work/libc6-stand-in/DEBIAN"
: >"$troot/var/lib/dpkg/status"
printf 'Package: libc6\nVersion: 99\nArchitecture: amd64\nMulti-Arch: same\nMaintainer: test <test@example.org>\nDescription: stand-in for the C library\n' \
  >"$work/libc6-stand-in/DEBIAN/control"
dpkg-deb --root-owner-group --build "$work/libc6-stand-in" "$work/libc6-stand-in.deb" >/dev/null
libdir=$troot/usr/lib/x86_64-linux-gnu
check "dpkg --root: talvern:amd64 installs beside libtalvern1, its dependencies met" \
  tdpkg -i "$work/libc6-stand-in.deb" "libtalvern1_$version-1_amd64.deb" "talvern_$version-1_amd64.deb"
check "talvern from the package: the tool's tests" tool_tests -- env LD_LIBRARY_PATH="$libdir" "$troot/usr/bin/talvern"
check "talvern from the package: man -l talvern.1.gz shows talvern(1)" sh -c "
  MANWIDTH=80 man -l '$troot/usr/share/man/man1/talvern.1.gz' 2>/dev/null | grep -q 'MACs and DUKPT keys'"
check "dpkg --root: libtalvern1-ct replaces libtalvern1 under talvern, dpkg alone" sh -c "
  dpkg --root='$troot' --force-not-root -i 'libtalvern1-ct_$version-1_amd64.deb' &&
  dpkg-query --admindir='$troot/var/lib/dpkg' -W -f='\${db:Status-Status}' talvern | grep -qx installed"
check "talvern on libtalvern1-ct: the published values" tool_tests --known -- env LD_LIBRARY_PATH="$libdir" "$troot/usr/bin/talvern"

section "the tool: Linux trees"
check "linux-x86_64 tree: bin/talvern and share/man/man1/talvern.1" test -x "$x86_64_tree/bin/talvern" -a \
  -f "$x86_64_tree/share/man/man1/talvern.1"
check "linux-x86_64 tree, moved: bin/talvern finds its library (the tool's tests)" tool_tests -- "$x86_64_tree/bin/talvern"
check "linux-x86_64 tree: bin/talvern on lib/constant-time/ (published values)" \
  tool_tests --known -- env LD_LIBRARY_PATH="$x86_64_tree/lib/constant-time" "$x86_64_tree/bin/talvern"
for arch in arm64 armhf; do
  m=${arm_multiarch[$arch]}
  tree=$work/moved-$arch/elsewhere/talvern
  check "linux-${arm_machine[$arch]} tree, moved: bin/talvern under ${arm_qemu[$arch]} (the tool's tests)" \
    tool_tests --native=OFF -- "${arm_qemu[$arch]}" -L "/usr/$m" "$tree/bin/talvern"
  check "linux-${arm_machine[$arch]} tree: bin/talvern on lib/constant-time/ (published values)" \
    tool_tests --known --native=OFF -- env LD_LIBRARY_PATH="$tree/lib/constant-time" "${arm_qemu[$arch]}" -L "/usr/$m" "$tree/bin/talvern"
  unpacked=$work/tool-$arch
  dpkg-deb -x "talvern_$version-1_$arch.deb" "$unpacked" && dpkg-deb -x "libtalvern1_$version-1_$arch.deb" "$unpacked"
  check "talvern_$version-1_$arch.deb, unpacked beside libtalvern1: published values under ${arm_qemu[$arch]}" \
    tool_tests --known --native=OFF -- env LD_LIBRARY_PATH="$unpacked/usr/lib/$m" "${arm_qemu[$arch]}" -L "/usr/$m" "$unpacked/usr/bin/talvern"
done

section "the tool: Windows zips"
for w in win64 win32 win32-stdcall; do
  z=$work/zip/talvern-$version-$w
  bits=64
  [ "$w" = win64 ] || bits=32
  if [ "$bits" = 64 ] || [ "$can_i386" = 1 ]; then
    check "$w: bin/talvern.exe under wine, beside bin/talvern.dll (published values)" \
      tool_tests --known --native=OFF -- "$src/scripts/wine-run.sh" "$bits" "$z/bin/talvern.exe"
  else
    echo "$w: bin/talvern.exe is not run here (the host cannot execute 32-bit x86)"
  fi
done
[ -d "${WINEPREFIX:-/nonexistent}" ] && WINEDEBUG=-all wineserver -k 2>/dev/null
