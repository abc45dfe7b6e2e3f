#!/usr/bin/env bash
# Runs a private PipeWire sound server in the foreground: pipewire, wireplumber and pipewire-pulse, with the devices
# of scripts/pipewire/devices.conf named SINK and SOURCE (the source's tone comes from sox through a FIFO), in RUNTIME (its sockets: RUNTIME/pipewire-0 and
# RUNTIME/pulse/native). The pulse socket appears once the devices and their defaults are set. Ends the three when it
# is asked to end (TERM, INT) or one of them ends; killed as a process group, they go with it.
#   scripts/pipewire-server.sh RUNTIME SINK SOURCE
set -uo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
RUNTIME="$1" SINK="$2" SOURCE="$3"

# Settings and state in folders of its own; no session bus (a second server on the test run's bus would clash).
export XDG_RUNTIME_DIR="$RUNTIME"
export XDG_CONFIG_HOME="$RUNTIME/pipewire-config"
export XDG_STATE_HOME="$RUNTIME/pipewire-state"
export DBUS_SESSION_BUS_ADDRESS="disabled:"
unset PIPEWIRE_REMOTE PULSE_SERVER PIPEWIRE_RUNTIME_DIR PULSE_RUNTIME_PATH
mkdir -p "$XDG_CONFIG_HOME/pipewire/pipewire.conf.d" "$XDG_CONFIG_HOME/wireplumber/main.lua.d" \
  "$XDG_CONFIG_HOME/wireplumber/bluetooth.lua.d" "$XDG_STATE_HOME"
TONE="$RUNTIME/pipewire-tone.fifo"
sed -e "s/@SINK@/$SINK/g" -e "s/@SOURCE@/$SOURCE/g" -e "s#@TONE@#$TONE#g" "$HERE/pipewire/devices.conf" \
  >"$XDG_CONFIG_HOME/pipewire/pipewire.conf.d/devices.conf"
cp "$HERE/pipewire/wireplumber.lua" "$XDG_CONFIG_HOME/wireplumber/main.lua.d/60-private.lua"
echo 'bluez_monitor.enabled = false' >"$XDG_CONFIG_HOME/wireplumber/bluetooth.lua.d/60-private.lua"

pids=()
finish() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait
  exit 0
}
trap finish TERM INT

# The sockets of a server killed before in this folder would pass for the new one's.
rm -f "$RUNTIME/pipewire-0" "$RUNTIME/pulse/native" "$TONE"
mkfifo -m 600 "$TONE"
pipewire &
pids+=($!)
for _ in $(seq 100); do [[ -S "$RUNTIME/pipewire-0" ]] && break; sleep 0.05; done
wireplumber &
pids+=($!)
for _ in $(seq 200); do
  pw-metadata -n default 2>/dev/null | grep -q "default.audio.source' value:'{\"name\":\"$SOURCE\"}" && break
  sleep 0.05
done
# The source's 440 Hz tone at half of full scale, for a day; the FIFO blocks it while nobody records. 16-bit: the
# FIFO then holds 0.7 s, which carries the tone over a busy machine's pauses.
sox -q -n -t raw -r 48000 -c 1 -e signed-integer -b 16 - synth 86400 sine 440 vol 0.5 >"$TONE" &
pids+=($!)
pipewire-pulse &
pids+=($!)
wait -n
finish
