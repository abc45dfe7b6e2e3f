-- The session manager of a test run's private PipeWire: it links streams and keeps the defaults, and leaves the
-- machine's sound cards, cameras and Bluetooth alone (and so needs no D-Bus).
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
default_access.properties["enable-flatpak-portal"] = false
