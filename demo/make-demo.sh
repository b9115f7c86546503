#!/bin/sh
# Creates the demo data directory when missing: settings that listen on loopback port 2121,
# an anonymous read-only account on a small tree and a named account that may upload.
set -eu
dir=${1:?usage: make-demo.sh DATA_DIR}
[ -f "$dir/FTPSrv.ini" ] && exit 0
mkdir -p "$dir/pub/docs" "$dir/home/demo"
abs=$(cd "$dir" && pwd)
echo "Welcome to the Tessel FTP Server demo." > "$dir/pub/readme.txt"
echo "A file in a subdirectory." > "$dir/pub/docs/notes.txt"
echo "Upload here." > "$dir/home/demo/hello.txt"
cat > "$dir/FTPSrv.ini" <<INI
[FtpServer]
Port=2121
AutoStart=1
ServerName=Tessel FTP Server demo
ShowRelativePath=1
Receive Buffer=65535

[Multi-Homed IP]
Listen_OnSelectedIP=1
IP0=+127.0.0.1
INI
cat > "$dir/Users.ini" <<INI
[demo]
Login=demo
Pass=demo
Dir0=$abs/home/demo
Attr0=RWDAMLSK
Dir1=$abs/pub
Attr1=R----LS-

[anonymous]
EnableLogin=0
EnablePass=0
Dir0=$abs/pub
Attr0=R----LS-
INI
echo "demo data directory ready: $abs (log in as demo/demo, or anonymously)"
