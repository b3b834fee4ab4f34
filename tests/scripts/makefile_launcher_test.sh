#!/bin/sh
# The Makefile on a fresh machine: ccache comes with the packages `make deps` installs, so the first
# configure must already use it, and a second `make build` (as `make run` after `make test` does)
# must configure the same build. cmake, the package install and vxregsvr are stand-ins here.
set -eu
makefile=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/scripts" "$tree/bin" "$tree/tools" "$tree/build/tools/vxregsvr"
# Only the few programs the recipes need, so that no ccache of this machine is found.
for tool in sh chmod; do ln -s "$(command -v "$tool")" "$tree/tools/$tool"; done
cp "$makefile" "$tree/Makefile"
cat > "$tree/scripts/install-deps" <<DEPS
#!/bin/sh
printf '#!/bin/sh\nexit 0\n' > "$tree/bin/ccache"
chmod +x "$tree/bin/ccache"
DEPS
printf '#!/bin/sh\n[ "$1" = -S ] && echo "$*" >> "%s/configured"\nexit 0\n' "$tree" > "$tree/bin/cmake"
printf '#!/bin/sh\nexit 0\n' > "$tree/build/tools/vxregsvr/vxregsvr"
chmod +x "$tree/scripts/install-deps" "$tree/bin/cmake" "$tree/build/tools/vxregsvr/vxregsvr"

for run in first second; do
  (cd "$tree" && PATH="$tree/bin:$tree/tools" "$(command -v make)" -s build > /dev/null)
done
first=$(sed -n 1p "$tree/configured")
second=$(sed -n 2p "$tree/configured")
case "$first" in
  *-DCMAKE_CXX_COMPILER_LAUNCHER=ccache*) ;;
  *) echo "the first configure has no ccache launcher: $first"; exit 1 ;;
esac
[ "$first" = "$second" ] || { echo "the second configure differs:"; echo "  $first"; echo "  $second"; exit 1; }
