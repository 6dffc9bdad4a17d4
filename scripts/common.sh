# Shared by scripts/run, scripts/test and scripts/bench: where things are, and
# one configure-and-build step that says what it is doing.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc 2>/dev/null || echo 2)"

say() { echo "== $*" >&2; }

# configure_and_build BUILD_DIR [cmake options...]
configure_and_build() {
    local dir="$1"; shift
    say "configuring in ${dir#$root/}"
    cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >"$dir.configure.log" 2>&1 \
        || { cat "$dir.configure.log" >&2; return 1; }
    say "building with $jobs jobs"
    # Show warnings and errors, not the progress lines.
    local status=0
    cmake --build "$dir" --parallel "$jobs" >"$dir.build.log" 2>&1 || status=$?
    grep -E -v '^\[ *[0-9]+%\] |^gmake|^make' "$dir.build.log" >&2 || true
    return $status
}
