#!/usr/bin/env bash
# Starts the services the tests need, each by PID, in private folders; `vox_services_stop` stops them in reverse
# order. Source this file, then call vox_services_start.
#   X (Xvfb), a private session D-Bus, gnome-keyring (secrets), and a sound server with a 48 kHz null sink ci_sink
#   and a 440 Hz sine source ci_mic: PulseAudio, or with VOX_SOUND_SERVER=pipewire PipeWire with its pulse server
#   (scripts/pipewire-server.sh; the tests' own restartable servers then run PipeWire too).

VOX_PIDS=()
VOX_SCRIPTS="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

vox_services_start() {
  VOX_RUNTIME_ROOT="$(mktemp -d /tmp/voxantra-test.XXXXXX)"
  export HOME="$VOX_RUNTIME_ROOT/home"
  export XDG_RUNTIME_DIR="$VOX_RUNTIME_ROOT/runtime"
  export XDG_CONFIG_HOME="$VOX_RUNTIME_ROOT/config"
  export XDG_DATA_HOME="$VOX_RUNTIME_ROOT/data"
  export XDG_CACHE_HOME="$VOX_RUNTIME_ROOT/cache"
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
  chmod 700 "$XDG_RUNTIME_DIR"
  unset APPDATA WAYLAND_DISPLAY

  # X server on a free display.
  local fifo="$VOX_RUNTIME_ROOT/displayfd"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$fifo" >"$VOX_RUNTIME_ROOT/xvfb.log" 2>&1 &
  VOX_PIDS+=($!)
  local display
  read -r -t 20 display <"$fifo" || { echo "services: Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$display"
  export GDK_BACKEND=x11

  # Session bus.
  dbus-daemon --session --address="unix:path=$XDG_RUNTIME_DIR/bus" --nofork --nopidfile \
    >"$VOX_RUNTIME_ROOT/dbus.log" 2>&1 &
  VOX_PIDS+=($!)
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
  for _ in $(seq 50); do [[ -S "$XDG_RUNTIME_DIR/bus" ]] && break; sleep 0.1; done

  # Secret service.
  (printf pw | gnome-keyring-daemon --foreground --unlock --components=secrets \
    >"$VOX_RUNTIME_ROOT/keyring.log" 2>&1) &
  VOX_PIDS+=($!)
  gdbus wait --session --timeout 10 org.freedesktop.secrets >/dev/null 2>&1 ||
    echo "services: secret service not on the bus (keyring tests will fail)" >&2

  # Audio.
  if [[ "${VOX_SOUND_SERVER:-pulseaudio}" == pipewire ]]; then
    bash "$VOX_SCRIPTS/pipewire-server.sh" "$XDG_RUNTIME_DIR" ci_sink ci_mic >"$VOX_RUNTIME_ROOT/pipewire.log" 2>&1 &
    VOX_PIDS+=($!)
    export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
    export VOX_PIPEWIRE_SERVER="$VOX_SCRIPTS/pipewire-server.sh"
  else
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disallow-exit \
      -L "module-native-protocol-unix auth-anonymous=1 socket=$XDG_RUNTIME_DIR/pulse-native" \
      -L "module-null-sink sink_name=ci_sink rate=48000" \
      -L "module-sine-source source_name=ci_mic rate=48000 frequency=440" \
      -L module-always-sink >"$VOX_RUNTIME_ROOT/pulse.log" 2>&1 &
    VOX_PIDS+=($!)
    export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse-native"
    unset VOX_PIPEWIRE_SERVER
  fi
  local ok=0
  for _ in $(seq 100); do
    if pactl info >/dev/null 2>&1; then ok=1; break; fi
    sleep 0.1
  done
  if ((ok)); then
    pactl set-default-sink ci_sink >/dev/null 2>&1 || true
    pactl set-default-source ci_mic >/dev/null 2>&1 || true
  else
    echo "services: the sound server did not start (audio tests will fail)" >&2
  fi
  export VOX_SERVICES_UP=1
}

vox_services_stop() {
  local i
  for ((i = ${#VOX_PIDS[@]} - 1; i >= 0; i--)); do
    kill "${VOX_PIDS[$i]}" 2>/dev/null || true
  done
  for ((i = ${#VOX_PIDS[@]} - 1; i >= 0; i--)); do
    wait "${VOX_PIDS[$i]}" 2>/dev/null || true
  done
  VOX_PIDS=()
  # The keyring daemon forks helpers of its own under our bus; make sure nothing of ours survives.
  if [[ -n "${VOX_RUNTIME_ROOT:-}" ]]; then
    pkill -f "$VOX_RUNTIME_ROOT" 2>/dev/null || true
    rm -rf "$VOX_RUNTIME_ROOT"
  fi
}
