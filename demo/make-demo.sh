#!/bin/sh
# Creates the demo when missing: ROOT/data holds the settings and accounts (protected from
# clients), ROOT/ftp the shared tree. Listens on loopback port 2121; an anonymous read-only
# account and a named account demo/demo that may upload.
set -eu
root=${1:?usage: make-demo.sh ROOT}
[ -f "$root/data/FTPSrv.ini" ] && exit 0
mkdir -p "$root/data" "$root/ftp/pub/docs" "$root/ftp/home/demo"
abs=$(cd "$root" && pwd)
echo "Welcome to the Tessel FTP Server demo." > "$root/ftp/pub/readme.txt"
echo "A file in a subdirectory." > "$root/ftp/pub/docs/notes.txt"
echo "Upload here." > "$root/ftp/home/demo/hello.txt"
cat > "$root/data/FTPSrv.ini" <<INI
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
cat > "$root/data/Users.ini" <<INI
[demo]
Login=demo
Pass=demo
Dir0=$abs/ftp/home/demo
Attr0=RWDAMLSK
Dir1=$abs/ftp/pub
Attr1=R----LS-

[anonymous]
EnableLogin=0
EnablePass=0
Dir0=$abs/ftp/pub
Attr0=R----LS-
INI
echo "demo ready: settings in $abs/data, shared files in $abs/ftp (log in as demo/demo, or anonymously)"
