#!/usr/bin/env bash
# A relay for online play in the browser, for pages that no direct path joins (a symmetric or
# carrier-grade NAT on one side): Debian's coturn, installed when missing, run in the foreground
# (Ctrl+C stops it) on UDP and TCP port 3478, relaying through UDP ports 49152-49351.
#   scripts/relay.sh [--listen ADDR]... [--allow-peers CIDR]... [--secret FILE]
#   --listen ADDR       an address to serve on (repeatable; default: every address)
#   --allow-peers CIDR  peers in this range may be relayed to, though the hardening below denies
#                       them (repeatable; for a test network)
#   --secret FILE       the shared secret, made there (mode 0600) when missing (default:
#                       ~/.config/kazum/relay-secret); scripts/web.sh makes the pages'
#                       short-lived credentials with it
# Only holders of a credential made with the secret are served (no anonymous use), in realm
# "kazum", at most 4 allocations each; loopback, private and reserved peers are denied, so the
# relay reaches only the open internet. It prints scripts/web.sh's options that use it on one line
# of its own, starting with "--".
set -euo pipefail
cd "$(dirname "$0")/.."
usage="usage: scripts/relay.sh [--listen ADDR]... [--allow-peers CIDR]... [--secret FILE]"
listen=()
allow=()
secret=${XDG_CONFIG_HOME:-$HOME/.config}/kazum/relay-secret
while [ $# -gt 0 ]; do
  case "$1" in
    --listen|--allow-peers|--secret)
      [ $# -ge 2 ] && [ -n "$2" ] || { echo "scripts/relay.sh: $1 needs a value" >&2; echo "$usage" >&2; exit 2; }
      case "$1" in
        --listen) listen+=("$2") ;;
        --allow-peers) allow+=("$2") ;;
        --secret) secret=$2 ;;
      esac
      shift 2 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done

need=()
command -v turnserver > /dev/null || need+=(coturn)
command -v python3 > /dev/null || need+=(python3)
[ ${#need[@]} -eq 0 ] || scripts/deps.sh only "${need[@]}"

# An address or range as coturn's allowed-peer-ip takes it ("FIRST-LAST"), or nothing.
range_of() {
  python3 -c 'import ipaddress, sys
n = ipaddress.ip_network(sys.argv[1], strict=False)
print(f"{n[0]}-{n[-1]}")' "$1" 2> /dev/null
}
allowed=()
for cidr in ${allow[@]+"${allow[@]}"}; do
  r=$(range_of "$cidr") || { echo "scripts/relay.sh: '$cidr' is not an address range (CIDR, as 198.51.100.0/24)" >&2; exit 2; }
  allowed+=("$r")
done
for a in ${listen[@]+"${listen[@]}"}; do
  python3 -c 'import ipaddress, sys; ipaddress.ip_address(sys.argv[1])' "$a" 2> /dev/null ||
    { echo "scripts/relay.sh: '$a' is not an IP address to listen on" >&2; exit 2; }
done

# The secret: made once, readable by its owner alone.
if [ ! -e "$secret" ]; then
  mkdir -p "$(dirname "$secret")"
  (umask 077 && head -c 32 /dev/urandom | base64 | tr -d '=+/\n' > "$secret" && echo >> "$secret")
  echo "scripts/relay.sh: made a new secret in $secret" >&2
fi
mode=$(stat -c %a "$secret")
if [ "$mode" != 600 ] && [ "$mode" != 400 ]; then
  echo "scripts/relay.sh: $secret can be read by others (mode $mode): chmod 600 it, and make a new secret if it may have been seen" >&2
  exit 2
fi
key=$(head -n 1 "$secret")
[ ${#key} -ge 16 ] || { echo "scripts/relay.sh: the secret in $secret is shorter than 16 characters" >&2; exit 2; }

# coturn reads its options, the secret among them, from a file of its own rather than its command
# line, which every user of the machine can read.
run=$(mktemp -d "${TMPDIR:-/tmp}/kazum-relay.XXXXXX")
trap 'rm -rf "$run"' EXIT
conf=$run/turnserver.conf
(
  umask 077
  {
    echo "listening-port=3478"
    for a in ${listen[@]+"${listen[@]}"}; do echo "listening-ip=$a"; done
    echo "min-port=49152"
    echo "max-port=49351"
    echo "use-auth-secret"
    echo "static-auth-secret=$key"
    echo "realm=kazum"
    echo "user-quota=4"
    echo "total-quota=200"
    echo "max-bps=64000"
    echo "stale-nonce=600"
    echo "fingerprint"
    echo "no-cli"
    echo "no-tls"
    echo "no-dtls"
    echo "no-multicast-peers"
    echo "no-software-attribute"
    echo "no-rfc5780"
    echo "no-stun-backward-compatibility"
    echo "log-file=stdout"
    echo "simple-log"
    echo "pidfile=$run/turnserver.pid"
    # Peers the relay must never reach: this machine, private and shared networks, and the
    # reserved ranges (test networks included), as coturn's security advice lists them.
    for r in 0.0.0.0-0.255.255.255 10.0.0.0-10.255.255.255 100.64.0.0-100.127.255.255 \
             127.0.0.0-127.255.255.255 169.254.0.0-169.254.255.255 172.16.0.0-172.31.255.255 \
             192.0.0.0-192.0.0.255 192.0.2.0-192.0.2.255 192.88.99.0-192.88.99.255 \
             192.168.0.0-192.168.255.255 198.18.0.0-198.19.255.255 198.51.100.0-198.51.100.255 \
             203.0.113.0-203.0.113.255 224.0.0.0-255.255.255.255 \
             ::1 ::ffff:0.0.0.0-::ffff:255.255.255.255 64:ff9b::-64:ff9b::ffff:ffff \
             100::-100::ffff:ffff:ffff:ffff 2001::-2001:1ff:ffff:ffff:ffff:ffff:ffff:ffff \
             2002::-2002:ffff:ffff:ffff:ffff:ffff:ffff:ffff fc00::-fdff:ffff:ffff:ffff:ffff:ffff:ffff:ffff \
             fe80::-febf:ffff:ffff:ffff:ffff:ffff:ffff:ffff; do
      echo "denied-peer-ip=$r"
    done
    for r in ${allowed[@]+"${allowed[@]}"}; do echo "allowed-peer-ip=$r"; done
    # Run as root (a system service), it drops to the package's own user once listening.
    if [ "$(id -u)" -eq 0 ] && id turnserver > /dev/null 2>&1; then
      echo "proc-user=turnserver"
      echo "proc-group=turnserver"
    fi
  } > "$conf"
)
[ "$(id -u)" -eq 0 ] && id turnserver > /dev/null 2>&1 && chown -R turnserver:turnserver "$run"

# The addresses the pages reach the relay at: those given, or this machine's outside ones.
shown=(${listen[@]+"${listen[@]}"})
if [ ${#shown[@]} -eq 0 ]; then
  for a in $(hostname -I 2> /dev/null); do
    case "$a" in 127.*|::1|fe80:*) ;; *) shown+=("$a") ;; esac
  done
fi
[ ${#shown[@]} -gt 0 ] || shown=(127.0.0.1)
options=()
for a in "${shown[@]}"; do
  case "$a" in *:*) a="[$a]" ;; esac
  options+=(--stun "stun:$a:3478" --turn "turn:$a:3478?transport=udp" --turn "turn:$a:3478?transport=tcp")
done
options+=(--turn-secret "$(realpath "$secret")")
echo "scripts/relay.sh: serve the page with scripts/web.sh --listen [::]:8000 and these options:" >&2
printf '%q ' "${options[@]}" | sed 's/ $//'
echo
turnserver -c "$conf" &
pid=$!
trap 'kill -TERM "$pid" 2> /dev/null' INT TERM
# A wait ends early when a signal comes (the trap passes it on): then it waits again, for the end.
while :; do
  code=0
  wait "$pid" || code=$?
  kill -0 "$pid" 2> /dev/null || break
done
exit "$code"
