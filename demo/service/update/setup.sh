#!/bin/sh
# The demo service's installer: it installs nothing, it only leaves a marker saying that it ran.
marker="${VX_UPDATE_MARKER:-${XDG_STATE_HOME:-$HOME/.local/state}/vocarix-communicator/demo-update-installed}"
mkdir -p "$(dirname "$marker")"
echo "vocarix communicator LATEST demo installer ran from $0" > "$marker.tmp" && mv "$marker.tmp" "$marker"
