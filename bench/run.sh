#!/usr/bin/env bash
# Measures TesselFTPSrv against Debian's vsftpd, side by side on loopback, in one run:
# sessions per second (connect-only and login) at several client counts, memory per idle
# control connection, and transfers (a large RETR and STOR, a LIST of a large directory,
# many small files with a PASV each). Run as root on Debian 12; see bench/README.md.
set -uo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BENCH_BUILD_DIR:-$ROOT/build-bench}
SERVER=${BENCH_SERVER:-$BUILD/TesselFTPSrv}
DURATION=${BENCH_DURATION:-5}
CLIENTS=${BENCH_CLIENTS:-"1 16 64"}
IDLE_COUNTS=${BENCH_IDLE_COUNTS:-"1000 10000"}
VSFTPD_IDLE_MAX=${BENCH_VSFTPD_IDLE_MAX:-}
PORT_OURS=${BENCH_PORT_OURS:-22121}
PORT_VSFTPD=${BENCH_PORT_VSFTPD:-22122}
RAMP_LIMIT=${BENCH_RAMP_LIMIT:-90}
# Connections opened at once while ramping up idle connections: below each server's
# listen backlog (5 for ours, 32 for vsftpd), so that no handshake is dropped.
PARALLEL_OURS=${BENCH_PARALLEL_OURS:-4}
PARALLEL_VSFTPD=${BENCH_PARALLEL_VSFTPD:-4}
SETTLE=${BENCH_SETTLE:-2}
BENCH_USER=${BENCH_USER:-tesselbench}
OURS_USER=${BENCH_OURS_USER:-demo}
OURS_PASS=${BENCH_OURS_PASS:-demo}
FIGURES=${BENCH_FIGURES:-"sessions idle transfers"}
TRANSFER_BYTES=${BENCH_TRANSFER_BYTES:-1073741824}
TRANSFER_REPEAT=${BENCH_TRANSFER_REPEAT:-3}
LIST_ENTRIES=${BENCH_LIST_ENTRIES:-10000}
SMALL_FILES=${BENCH_SMALL_FILES:-1000}
SMALL_SIZE=4096
RECEIVE_BUFFERS=${BENCH_RECEIVE_BUFFERS:-"65535 4096"}
PORT_XFER=${BENCH_PORT_XFER:-22123}

WORK=""
FTPLOAD=""
OURS_PID=""
VSFTPD_PID=""
IDLE_PID=""
XFER_PIDS=()
TREE=""
IDLE_VALUE="" IDLE_HELD=0 IDLE_PROCS=0
CREATED_USER=0
PW=""
declare -A RESULT=()

say() { printf '[%3ds] %s\n' "$SECONDS" "$*" >&2; }
die() { say "run.sh: $*"; exit 1; }

# ---------------------------------------------------------------- processes

# The process and all its descendants, parents first.
tree_of() {
    ps -e -o pid=,ppid= | awk -v root="$1" '
        { kids[$2] = kids[$2] " " $1 }
        END { list[0] = root; n = 1
              for (i = 0; i < n; i++) { m = split(kids[list[i]], k, " ")
                                         for (j = 1; j <= m; j++) list[n++] = k[j] }
              for (i = 0; i < n; i++) print list[i] }'
}

# Ends a process we started and everything it forked, by process id; what has not
# ended after the given tenths of a second (default 30) is killed.
stop_tree() {
    local pid=$1 patience=${2:-30} p pids=() left=()
    alive "$pid" || return 0
    mapfile -t pids < <(tree_of "$pid")
    kill -TERM "${pids[@]}" 2>/dev/null
    for _ in $(seq "$patience"); do
        alive "$pid" || break
        sleep 0.1
    done
    for p in "${pids[@]}"; do alive "$p" && left+=("$p"); done
    [ ${#left[@]} -gt 0 ] && kill -KILL "${left[@]}" 2>/dev/null
    wait "$pid" 2>/dev/null
    return 0
}

cleanup() {
    trap - EXIT INT TERM
    stop_tree "$IDLE_PID"
    local p
    for p in "${XFER_PIDS[@]}"; do stop_tree "$p"; done
    stop_tree "$OURS_PID"
    stop_tree "$VSFTPD_PID"
    if [ "$CREATED_USER" = 1 ]; then
        userdel "$BENCH_USER" 2>/dev/null
    elif [ -n "$PW" ]; then
        usermod -p '!' "$BENCH_USER" 2>/dev/null  # lock the password this run set
    fi
    [ -n "$WORK" ] && rm -rf "$WORK"
    [ -n "$TREE" ] && rm -rf "$TREE"
}

alive() { [ -n "$1" ] && kill -0 "$1" 2>/dev/null; }

# ---------------------------------------------------------------- setup

install_missing() {
    local missing=() pkg guard=""
    for pkg in cmake g++ ninja-build vsftpd openssl procps passwd; do
        dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    say "installing: ${missing[*]}"
    # Only the vsftpd program is needed; keep the package from starting a system-wide
    # FTP service on port 21.
    if [ ! -e /usr/sbin/policy-rc.d ]; then
        printf '#!/bin/sh\nexit 101\n' > /usr/sbin/policy-rc.d && chmod 755 /usr/sbin/policy-rc.d
        guard=/usr/sbin/policy-rc.d
    fi
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >&2
    local rc=$?
    [ -n "$guard" ] && rm -f "$guard"
    [ $rc -eq 0 ] || die "apt-get install failed"
}

build() {
    FTPLOAD=$BUILD/bench/ftpload
    if [ "${BENCH_NO_BUILD:-0}" = 1 ]; then
        [ -x "$FTPLOAD" ] || die "BENCH_NO_BUILD=1 but $FTPLOAD is missing"
        return 0
    fi
    say "building in $BUILD"
    local log=$BUILD/bench-build.log
    mkdir -p "$BUILD"
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release > "$log" 2>&1 ||
        { tail -n 30 "$log" >&2; die "cmake configure failed (log: $log)"; }
    cmake --build "$BUILD" --target ftpload >> "$log" 2>&1 ||
        { tail -n 30 "$log" >&2; die "ftpload did not build (log: $log)"; }
    cmake --build "$BUILD" --target TesselFTPSrv >> "$log" 2>&1 ||
        say "TesselFTPSrv did not build (log: $log): its figures will be n/a"
}

make_test_user() {
    PW=$(openssl rand -hex 12)
    local hash home=$TREE
    # md5crypt: Debian's default yescrypt alone would cap vsftpd near 23 logins/s.
    hash=$(openssl passwd -1 "$PW")
    mkdir -p "$home"
    if ! id "$BENCH_USER" >/dev/null 2>&1; then
        useradd -M -N -g nogroup -d "$home" -s /bin/sh "$BENCH_USER" || die "useradd failed"
        CREATED_USER=1
    fi
    # PAM's pam_shells wants a shell listed in /etc/shells.
    usermod -d "$home" -s /bin/sh -p "$hash" "$BENCH_USER" || die "usermod failed"
    chown "$BENCH_USER" "$home"
}

start_vsftpd() {
    mkdir -p "$WORK/empty"
    cat > "$WORK/vsftpd.conf" <<EOF
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=$PORT_VSFTPD
background=NO
anonymous_enable=NO
local_enable=YES
write_enable=YES
chroot_local_user=NO
seccomp_sandbox=NO
max_clients=50000
max_per_ip=50000
idle_session_timeout=600
data_connection_timeout=600
secure_chroot_dir=$WORK/empty
pam_service_name=vsftpd
xferlog_enable=NO
vsftpd_log_file=$WORK/vsftpd.log
EOF
    /usr/sbin/vsftpd "$WORK/vsftpd.conf" > "$WORK/vsftpd.out" 2>&1 &
    VSFTPD_PID=$!
}

start_ours() {
    local bin=$SERVER root=$WORK/ours-demo data=$WORK/ours-demo/data
    [ -x "$bin" ] || { say "no server program at $bin"; return 0; }
    # The demo keeps its settings in ROOT/data and the shared files in ROOT/ftp.
    if [ -f "$ROOT/demo/make-demo.sh" ]; then
        sh "$ROOT/demo/make-demo.sh" "$root" >&2 || say "demo/make-demo.sh failed"
    fi
    mkdir -p "$data"
    "$bin" "-data:$data" "-p:$PORT_OURS" -s > "$WORK/ours.out" 2>&1 &
    OURS_PID=$!
}

# One session, retried while the server is still starting; true once one completed.
probe() {
    local pid=$1 port=$2
    shift 2
    for _ in $(seq 20); do
        alive "$pid" || return 1
        "$FTPLOAD" sessions --port "$port" --clients 1 --count 1 --duration 5 --timeout 4 "$@" \
            > "$WORK/probe.out" 2>&1 && return 0
        grep -q 'Connection refused' "$WORK/probe.out" || break
        sleep 0.5
    done
    sed 's/^/    /' "$WORK/probe.out" >&2
    return 1
}

# ---------------------------------------------------------------- figures

field() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" | head -n1; }

# Sessions per second of one server; n/a when no session completed.
sessions_rate() {
    local who=$1 pid=$2 port=$3 clients=$4
    shift 4
    if ! alive "$pid"; then echo n/a; return; fi
    "$FTPLOAD" sessions --port "$port" --clients "$clients" --duration "$DURATION" "$@" > "$WORK/run.out" 2>&1
    sed "s/^/  $who: /" "$WORK/run.out" >&2
    local completed failed rate
    completed=$(field completed < "$WORK/run.out")
    failed=$(field failed < "$WORK/run.out")
    rate=$(field per_second < "$WORK/run.out")
    if [ -z "$completed" ] || [ "$completed" = 0 ]; then echo n/a; return; fi
    [ "${failed:-0}" != 0 ] && rate="$rate*"
    echo "$rate"
}

# "pss_kib processes" of a server's process tree.
pss_of() {
    local line
    line=$("$FTPLOAD" pss --pid "$1" 2>/dev/null)
    echo "$(field pss_kib <<< "$line") $(field processes <<< "$line")"
}

# Waits (bounded) until a forking server's sessions have ended: its direct children
# are the sessions, and listing them stays cheap with thousands of processes around.
settle() {
    local pid=$1
    alive "$pid" || return
    for _ in $(seq 100); do
        [ "$(wc -w < "/proc/$pid/task/$pid/children" 2>/dev/null || echo 0)" = 0 ] && return
        sleep 0.2
    done
}

# PSS growth per held connection in KiB into IDLE_VALUE (n/a when none was held), with
# IDLE_HELD connections held and IDLE_PROCS processes in the server's tree meanwhile.
idle_pss() {
    local who=$1 pid=$2 port=$3 count=$4 parallel=$5 before after
    IDLE_VALUE=n/a IDLE_HELD=0 IDLE_PROCS=0
    alive "$pid" || return
    settle "$pid"
    before=$(pss_of "$pid")
    before=${before%% *}
    "$FTPLOAD" idle --port "$port" --connections "$count" --parallel "$parallel" \
        --ramp-limit "$RAMP_LIMIT" --hold $((RAMP_LIMIT + 60)) > "$WORK/idle.out" 2>&1 &
    IDLE_PID=$!
    for _ in $(seq $((RAMP_LIMIT * 10 + 100))); do
        grep -q '^ready' "$WORK/idle.out" && break
        alive "$IDLE_PID" || break
        sleep 0.1
    done
    sleep "$SETTLE"
    after=$(pss_of "$pid")
    IDLE_PROCS=${after##* }
    after=${after%% *}
    # Closing thousands of connections to a forking server takes it a while.
    stop_tree "$IDLE_PID" 300
    IDLE_PID=""
    sed "s/^/  $who: /" "$WORK/idle.out" >&2
    IDLE_HELD=$(field held < "$WORK/idle.out")
    IDLE_HELD=${IDLE_HELD:-0}
    say "  $who: PSS ${before:-?} KiB before, ${after:-?} KiB with $IDLE_HELD connections (${IDLE_PROCS:-?} processes)"
    if [ "$IDLE_HELD" != 0 ] && [ -n "$before" ] && [ -n "$after" ]; then
        IDLE_VALUE=$(awk -v a="$after" -v b="$before" -v n="$IDLE_HELD" 'BEGIN { printf "%.1f", (a - b) / n }')
    fi
    settle "$pid"
}

# How many idle connections vsftpd can be given without running out of process ids or
# memory, from what 1,000 of them cost.
vsftpd_idle_cap() {
    local per_conn_kib=$1 procs_per_conn=$2 pid_max used mem_kib
    pid_max=$(cat /proc/sys/kernel/pid_max)
    used=$(ps -eL --no-headers | wc -l)  # threads take process ids too
    mem_kib=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo)
    awk -v pm="$pid_max" -v u="$used" -v ppc="$procs_per_conn" -v mem="$mem_kib" -v kib="$per_conn_kib" '
        BEGIN { by_pid = (pm - u - 2000) / (ppc > 0 ? ppc : 2)
                by_mem = (kib > 0) ? mem / 2 / kib : by_pid
                cap = by_pid < by_mem ? by_pid : by_mem
                printf "%d\n", cap < 0 ? 0 : cap }'
}

run_sessions_figures() {
    local script=$1 clients key
    for clients in $CLIENTS; do
        key="$script sessions/s, $clients client$([ "$clients" = 1 ] || echo s)"
        say "== $key"
        if [ "$script" = login ]; then
            RESULT["$key|ours"]=n/a
            RESULT["$key|vsftpd"]=n/a
            if [ "$OURS_LOGIN" = 1 ]; then
                RESULT["$key|ours"]=$(sessions_rate ours "$OURS_PID" "$PORT_OURS" "$clients" \
                    --user "$OURS_USER" --pass "$OURS_PASS")
            fi
            if [ "$VSFTPD_LOGIN" = 1 ]; then
                RESULT["$key|vsftpd"]=$(sessions_rate vsftpd "$VSFTPD_PID" "$PORT_VSFTPD" "$clients" \
                    --user "$BENCH_USER" --pass "$PW")
            fi
        else
            RESULT["$key|ours"]=$(sessions_rate ours "$OURS_PID" "$PORT_OURS" "$clients")
            RESULT["$key|vsftpd"]=$(sessions_rate vsftpd "$VSFTPD_PID" "$PORT_VSFTPD" "$clients")
        fi
        settle "$VSFTPD_PID"
        KEYS+=("$key")
    done
}

run_idle_figures() {
    local count vcount cap="" key
    for count in $IDLE_COUNTS; do
        key="idle PSS KiB/connection, $count"
        say "== $key"
        idle_pss ours "$OURS_PID" "$PORT_OURS" "$count" "$PARALLEL_OURS"
        RESULT["$key|ours"]=$(held_note "$IDLE_VALUE" "$IDLE_HELD" "$count")
        vcount=$count
        [ -n "$VSFTPD_IDLE_MAX" ] && [ "$vcount" -gt "$VSFTPD_IDLE_MAX" ] && vcount=$VSFTPD_IDLE_MAX
        [ -n "$cap" ] && [ "$vcount" -gt "$cap" ] && vcount=$cap
        [ "$vcount" != "$count" ] && say "  vsftpd: capped at $vcount connections"
        idle_pss vsftpd "$VSFTPD_PID" "$PORT_VSFTPD" "$vcount" "$PARALLEL_VSFTPD"
        RESULT["$key|vsftpd"]=$(held_note "$IDLE_VALUE" "$IDLE_HELD" "$count")
        if [ -z "$cap" ] && [ "$IDLE_VALUE" != n/a ]; then
            cap=$(vsftpd_idle_cap "$IDLE_VALUE" "$(awk -v p="$IDLE_PROCS" -v n="$IDLE_HELD" \
                'BEGIN { printf "%.2f", (p - 1) / n }')")
        fi
        KEYS+=("$key")
    done
}

# "value" or "value (held N)" when fewer than asked for were held.
held_note() {
    if [ "$1" = n/a ] || [ "$2" = "$3" ]; then echo "$1"; else echo "$1 (held $2)"; fi
}

# ---------------------------------------------------------------- transfer figures

wants() { [[ " $FIGURES " == *" $1 "* ]]; }

# The tree both servers share: vsftpd's user has it as home, our account as its directory.
# On tmpfs when there is one, so that the figures measure the servers and not the disk.
make_tree_dir() {
    local base=${BENCH_TRANSFER_DIR:-}
    if [ -z "$base" ]; then
        base=/tmp
        [ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
    fi
    TREE=$(mktemp -d "$base/tessel-bench-tree.XXXXXX") || die "mktemp in $base failed"
    chmod 755 "$TREE"
}

fill_tree() {
    say "== preparing the transfer tree in $TREE"
    head -c "$TRANSFER_BYTES" /dev/urandom > "$TREE/big.bin" || die "cannot write $TREE/big.bin"
    mkdir -p "$TREE/many" "$TREE/small"
    (cd "$TREE/many" && seq -f 'entry%05g.txt' 0 $((LIST_ENTRIES - 1)) | xargs touch)
    head -c $((SMALL_FILES * SMALL_SIZE)) /dev/urandom |
        split -b "$SMALL_SIZE" -a 4 -d - "$TREE/small/f"
    chown -R "$BENCH_USER" "$TREE"
}

# One instance of our server per receive buffer, on the shared tree, from PORT_XFER on; the
# process ids go to XFER_PIDS (empty for an instance that did not answer a login).
start_xfer_servers() {
    local rb port=$PORT_XFER data pid
    XFER_PIDS=()
    for rb in $RECEIVE_BUFFERS; do
        data=$WORK/xfer-$rb
        mkdir -p "$data"
        printf '[FtpServer]\nShowRelativePath=1\nReceive Buffer=%s\n' "$rb" > "$data/FTPSrv.ini"
        printf '[bench]\nLogin=bench\nPass=%s\nDir0=%s\nAttr0=RWDAMLSK\n' "$PW" "$TREE" > "$data/Users.ini"
        pid=""
        if [ -x "$SERVER" ]; then
            "$SERVER" "-data:$data" "-p:$port" -s > "$WORK/xfer-$rb.out" 2>&1 &
            pid=$!
            if ! probe "$pid" "$port" --user bench --pass "$PW"; then
                say "  TesselFTPSrv (Receive Buffer $rb): no login on port $port"
                tail -n 5 "$WORK/xfer-$rb.out" | sed 's/^/    /' >&2
                stop_tree "$pid"
                pid=""
            fi
        fi
        XFER_PIDS+=("$pid")
        port=$((port + 1))
    done
}

# "value [cpu sS cC]": the figure, with the processor time of the server (its process tree)
# and of the generator as shares of one core while it ran; n/a when it failed.
transfer_figure() {
    local who=$1 pid=$2 port=$3 user=$4 pass=$5 mode=$6 name=$7
    shift 7
    if ! alive "$pid"; then echo n/a; return; fi
    "$FTPLOAD" "$mode" --port "$port" --user "$user" --pass "$pass" --server-pid "$pid" "$@" \
        > "$WORK/xfer.out" 2>&1
    sed "s/^/  $who: /" "$WORK/xfer.out" >&2
    local value
    value=$(field "$name" < "$WORK/xfer.out")
    if grep -q '^failure' "$WORK/xfer.out" || [ -z "$value" ]; then echo n/a; return; fi
    echo "$value [cpu s$(field server_cpu < "$WORK/xfer.out") c$(field client_cpu < "$WORK/xfer.out")]"
}

size_label() {
    awk -v b="$1" 'BEGIN { if (b % 1073741824 == 0) printf "%d GiB", b / 1073741824
                           else if (b % 1048576 == 0) printf "%d MiB", b / 1048576
                           else printf "%d B", b }'
}

# One transfer figure (retr, stor, list or files) of one server.
transfer_run() {
    local who=$1 pid=$2 port=$3 user=$4 pass=$5 fig=$6
    case $fig in
        retr) transfer_figure "$who" "$pid" "$port" "$user" "$pass" retr median_mb_per_s \
                  --file big.bin --repeat "$TRANSFER_REPEAT" ;;
        stor) transfer_figure "$who" "$pid" "$port" "$user" "$pass" stor median_mb_per_s \
                  --file "up-$who.bin" --bytes "$TRANSFER_BYTES" --repeat "$TRANSFER_REPEAT"
              rm -f "$TREE/up-$who.bin" ;;
        list) transfer_figure "$who" "$pid" "$port" "$user" "$pass" list median_ms --dir many --repeat 5 ;;
        files) transfer_figure "$who" "$pid" "$port" "$user" "$pass" files per_second \
                  --dir small --count "$SMALL_FILES" ;;
    esac
}

transfer_key() {
    case $1 in
        retr) echo "RETR $(size_label "$TRANSFER_BYTES") MB/s, rb $2" ;;
        stor) echo "STOR $(size_label "$TRANSFER_BYTES") MB/s, rb $2" ;;
        list) echo "LIST $LIST_ENTRIES entries ms, rb $2" ;;
        files) echo "$SMALL_FILES files of 4 KiB /s, rb $2" ;;
    esac
}

# Figure by figure, vsftpd and then each instance of ours, so that all of one figure is
# measured under the same conditions of the machine.
run_transfer_figures() {
    local fig rb key theirs i
    fill_tree
    start_xfer_servers
    for fig in retr stor list files; do
        say "== vsftpd: $fig"
        theirs=n/a
        if [ "$VSFTPD_LOGIN" = 1 ]; then
            theirs=$(transfer_run vsftpd "$VSFTPD_PID" "$PORT_VSFTPD" "$BENCH_USER" "$PW" "$fig")
        fi
        i=0
        for rb in $RECEIVE_BUFFERS; do
            key=$(transfer_key "$fig" "$rb")
            say "== $key"
            RESULT["$key|ours"]=n/a
            if [ -n "${XFER_PIDS[$i]}" ]; then
                RESULT["$key|ours"]=$(transfer_run ours "${XFER_PIDS[$i]}" $((PORT_XFER + i)) bench "$PW" "$fig")
            fi
            RESULT["$key|vsftpd"]=$theirs
            KEYS+=("$key")
            i=$((i + 1))
        done
    done
    for i in "${!XFER_PIDS[@]}"; do stop_tree "${XFER_PIDS[$i]}"; done
    XFER_PIDS=()
}

# ---------------------------------------------------------------- report

ratio() {
    local a=${1%%[* ]*} b=${2%%[* ]*}
    case "$a$b" in *n/a*|"") echo n/a; return ;; esac
    awk -v a="$a" -v b="$b" 'BEGIN { if (b <= 0) { print "n/a"; exit }
                                     r = a / b; printf(r >= 10 ? "%.1f\n" : r >= 1 ? "%.2f\n" : "%.3f\n", r) }'
}

print_table() {
    local key
    printf '\n%-40s %26s %26s %8s\n' "figure" "TesselFTPSrv" "vsftpd" "ratio"
    for key in "${KEYS[@]}"; do
        printf '%-40s %26s %26s %8s\n' "$key" "${RESULT[$key|ours]}" "${RESULT[$key|vsftpd]}" \
            "$(ratio "${RESULT[$key|ours]}" "${RESULT[$key|vsftpd]}")"
    done
    printf '\nratio = TesselFTPSrv / vsftpd (sessions, MB/s, files/s: higher is better;\n'
    printf '        memory, LIST ms: lower is better).\n'
    printf '* some sessions failed (see the log above); n/a: the server did not run or answer.\n'
    printf '[cpu sS cC]: processor time of the server (process tree) and of the generator, in cores.\n'
    printf 'rb: Receive Buffer of TesselFTPSrv (its block size); vsftpd is measured once per figure.\n'
    printf 'targets: login sessions/s at 16 clients >= 20; idle memory ratio <= 0.1;\n'
    printf '         at rb 65535 RETR and STOR >= 1.0, LIST ms <= 1.0; small files/s >= 2.0.\n'
}

# ---------------------------------------------------------------- main

main() {
    [ "$(id -u)" = 0 ] || die "run as root (it installs packages and creates a test user)"
    install_missing
    build
    WORK=$(mktemp -d /tmp/tessel-bench.XXXXXX) || die "mktemp failed"
    trap cleanup EXIT
    trap 'exit 130' INT TERM
    ulimit -n "$(ulimit -Hn)"

    make_tree_dir
    make_test_user
    start_vsftpd
    start_ours
    KEYS=()
    OURS_LOGIN=0
    VSFTPD_LOGIN=0
    say "== probing the servers"
    if probe "$VSFTPD_PID" "$PORT_VSFTPD"; then
        if probe "$VSFTPD_PID" "$PORT_VSFTPD" --user "$BENCH_USER" --pass "$PW"; then
            VSFTPD_LOGIN=1
        else
            say "  vsftpd: login failed"
        fi
    else
        say "  vsftpd: no greeting on port $PORT_VSFTPD"
        sed 's/^/    /' "$WORK/vsftpd.out" >&2
        stop_tree "$VSFTPD_PID"
        VSFTPD_PID=""
    fi
    if probe "$OURS_PID" "$PORT_OURS"; then
        if probe "$OURS_PID" "$PORT_OURS" --user "$OURS_USER" --pass "$OURS_PASS"; then
            OURS_LOGIN=1
        else
            say "  TesselFTPSrv: login as $OURS_USER failed (set BENCH_OURS_USER/BENCH_OURS_PASS)"
        fi
    else
        say "  TesselFTPSrv: not running or no greeting on port $PORT_OURS"
        [ -f "$WORK/ours.out" ] && sed 's/^/    /' "$WORK/ours.out" >&2
        stop_tree "$OURS_PID"
        OURS_PID=""
    fi

    if wants sessions; then
        run_sessions_figures connect
        run_sessions_figures login
    fi
    wants idle && run_idle_figures
    wants transfers && run_transfer_figures
    print_table
}

main "$@"
