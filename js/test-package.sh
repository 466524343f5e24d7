#!/usr/bin/env bash
# The npm package as shipped: its tarball installed into an empty folder with no registry to reach, and
# the Node tests run there over the installed package ("talvern" from node_modules).
#   test-package.sh TARBALL TESTS-DIR DATA-DIR
# Made from a package folder instead (FOLDER/package.json), the tarball is made twice and compared first.
set -euo pipefail
given=$1 tests=$(cd "$2" && pwd) data=$(cd "$3" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -d "$given" ]; then
  here=$(cd "$(dirname "$0")/.." && pwd)
  python3 "$here/scripts/npm_tar.py" "$given" "$work/one.tgz"
  python3 "$here/scripts/npm_tar.py" "$given" "$work/talvern.tgz"
  cmp "$work/one.tgz" "$work/talvern.tgz" || { echo "the npm tarball differs between two runs" >&2; exit 1; }
  tarball=$work/talvern.tgz
else
  tarball=$(cd "$(dirname "$given")" && pwd)/$(basename "$given")
fi
mkdir "$work/app" "$work/cache"
cd "$work/app"
echo '{ "name": "talvern-install-test", "private": true }' >package.json
# --offline and a registry at a closed port: nothing is fetched, the tarball alone installs.
npm install --offline --no-audit --no-fund --cache "$work/cache" --registry http://127.0.0.1:9/ "$tarball"
node -e 'import("talvern").then(async (t) => console.log("installed:", (await t.load()).kcv("0123456789ABCDEF").result))'
mkdir test
cp "$tests"/*.mjs test/
TALVERN_DATA=$data node --test test/*.test.mjs
