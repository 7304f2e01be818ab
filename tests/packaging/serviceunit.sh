#!/bin/bash
# The service unit of the controller without a window.
#
#   serviceunit.sh verify  <unit> <tezctld>
#       systemd-analyze verify finds nothing to say about the unit (with ExecStart pointing at
#       the build's tezctld, since nothing is installed here).
#   serviceunit.sh sandbox <unit> <tezctld> <tezfixturesim>
#       Runs tezctld with the unit's sandboxing options under systemd-run, on a network
#       namespace of its own with a simulated fixture: it must become master and the fixture
#       must receive pixels, which needs the multicast group joined from inside the sandbox.
#       Needs root and a running systemd.
#
# Exit code 77 is a skip (the reason on standard output).
set -u
mode=$1 unit=$2 tezctld=$3

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }

# Outside /tmp: the sandbox has a /tmp of its own.
work=$(mktemp -d "$PWD/vendrel-unit.XXXXXX")
cleanup() {
    [ -n "${pids:-}" ] && kill $pids 2>/dev/null
    [ -n "${namespace:-}" ] && ip netns delete "$namespace" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# The unit's [Service] lines that sandbox the program: everything but how it is started,
# restarted and watched, and where its files go (the test gives its own).
sandbox_properties() {
    local started='Type|NotifyAccess|ExecStart|WatchdogSec|Restart|RestartSec|TimeoutStopSec'
    local files='StateDirectory|LogsDirectory|Environment'
    sed -n '/^\[Service\]/,/^\[/p' "$unit" | grep -E '^[A-Za-z]+=' \
        | grep -v -E "^($started|$files)="
}

case $mode in
verify)
    command -v systemd-analyze >/dev/null 2>&1 || skip "systemd-analyze is not installed"
    sed "s|^ExecStart=[^ ]*|ExecStart=$tezctld|" "$unit" >"$work/vendrel.service"
    output=$(systemd-analyze verify --man=no "$work/vendrel.service" 2>&1)
    status=$?
    # Only what it says of this unit counts; a root without a running systemd adds notes of its
    # own about the machine.
    findings=$(printf '%s\n' "$output" | grep -F "vendrel.service" || true)
    if [ $status != 0 ] || [ -n "$findings" ]; then
        printf '%s\n' "$output" >&2
        fail "systemd-analyze verify is not clean"
    fi
    echo "systemd-analyze verify: clean"
    ;;
sandbox)
    tezfixturesim=$4
    [ "$(id -u)" = 0 ] || skip "needs root"
    [ -d /run/systemd/system ] || skip "no running systemd here (systemd-run needs one)"
    command -v systemd-run >/dev/null 2>&1 || skip "systemd-run is not installed"
    command -v ip >/dev/null 2>&1 || skip "ip (iproute2) is not installed"
    namespace=vendrel-unit-$$
    ip netns add "$namespace" || fail "cannot make a network namespace"
    in_ns() { ip netns exec "$namespace" "$@"; }
    in_ns ip link set lo up
    in_ns ip link add sbx0 type veth peer name sbx1
    in_ns ip link set sbx1 up
    in_ns ip link set sbx0 multicast on up
    in_ns ip addr add 10.79.0.1/24 dev sbx0
    in_ns ip addr add 10.79.0.100/32 dev sbx0
    in_ns ip route add 224.0.0.0/4 dev sbx0
    chmod 755 "$work"
    printf '[General]\nethernetInterface=sbx0\nprimarySource=%s\nhttpPort=0\noscPort=0\n' \
        'VENDREL-TEST.local (Static A)' >"$work/vendrel.conf"
    in_ns "$tezfixturesim" --interface sbx0 --address 10.79.0.100 --check a --json \
        >"$work/fixturesim.log" 2>&1 &
    pids=$!
    properties=()
    while IFS= read -r line; do properties+=(-p "$line"); done < <(sandbox_properties)
    # The settings file is read-only inside (ProtectSystem=strict), which the test does not
    # mind: nothing is written to it.
    systemd-run --quiet --wait --collect --pipe \
        -p NetworkNamespacePath="/run/netns/$namespace" -p RuntimeMaxSec=30 \
        -p StateDirectory="vendrel-unit-$$" -p Environment=HOME=/tmp \
        -p Environment=XDG_STATE_HOME=/tmp \
        "${properties[@]}" "$tezctld" --settings "$work/vendrel.conf" \
        >"$work/tezctld.log" 2>&1 &
    pids="$pids $!"
    master=0 pixels=0
    for _ in $(seq 1 60); do
        grep -q -w MASTER "$work/tezctld.log" && master=1
        grep '"type":"second"' "$work/fixturesim.log" | grep -q '"frames_a":[1-9]' && pixels=1
        [ $master = 1 ] && [ $pixels = 1 ] && break
        sleep 0.5
    done
    if [ $master = 0 ] || [ $pixels = 0 ]; then
        tail -n 30 "$work/tezctld.log" >&2
        fail "under the unit's sandbox: master=$master, pixels at the fixture=$pixels"
    fi
    echo "under the unit's sandbox: master, and the fixture received the test pattern"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
