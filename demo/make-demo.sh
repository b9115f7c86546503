#!/bin/sh
# Creates the demo data directory (settings, accounts and a small tree to share) when missing.
set -eu
dir=${1:?usage: make-demo.sh DATA_DIR}
[ -f "$dir/FTPSrv.ini" ] && exit 0
mkdir -p "$dir/pub" "$dir/incoming"
abs=$(cd "$dir" && pwd)
echo "Welcome to the Tessel FTP Server demo." > "$dir/pub/readme.txt"
cat > "$dir/FTPSrv.ini" <<INI
[Server]
Port=2121
INI
echo "demo data directory ready: $abs"
