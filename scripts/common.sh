# Shared by scripts/run, scripts/test and scripts/bench: where things are, and
# one configure-and-build step that says what it is doing. Everything they say
# goes to standard error, so that standard output carries only the programs'
# own output (bash scripts/run --json FILE | jq).
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Compiler-cache entries keyed relative to the checkout, so every clone shares them,
# debug builds too (ccache otherwise keys a -g object by the folder it was built in).
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
# BRIMTONE_JOBS caps the parallel jobs on a shared machine.
jobs="${BRIMTONE_JOBS:-$(nproc 2>/dev/null || echo 2)}"

say() { echo "== $*" >&2; }

# configure BUILD_DIR [cmake options...]: a Release build unless the options say otherwise.
configure() {
    local dir="$1"; shift
    local launcher=() generator=()
    # ccache when this machine has it; builds work the same without.
    command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    # Ninja for a new build folder (it starts a library's dependants before the
    # library is linked); a folder keeps the generator it was made with.
    [ ! -f "$dir/CMakeCache.txt" ] && command -v ninja >/dev/null && generator=(-G Ninja)
    say "configuring in ${dir#$root/}"
    mkdir -p "$(dirname "$dir")"
    cmake -S "$root" -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" "$@" >"$dir.configure.log" 2>&1 \
        || { cat "$dir.configure.log" >&2; return 1; }
}

# build BUILD_DIR [TARGET...]: every target when none is named.
build() {
    local dir="$1"; shift
    local targets=()
    for target in "$@"; do targets+=(--target "$target"); done
    say "building ${*:-everything} in ${dir#$root/} with $jobs jobs"
    # Show warnings and errors, not the progress lines.
    local status=0
    cmake --build "$dir" --parallel "$jobs" "${targets[@]}" >"$dir.build.log" 2>&1 || status=$?
    grep -E -v '^\[ *[0-9]+%\] |^\[[0-9]+/[0-9]+\] |^gmake|^make|^ninja: (Entering|no work)' "$dir.build.log" >&2 || true
    return $status
}

# configure_and_build BUILD_DIR [cmake options...]
configure_and_build() {
    configure "$@" && build "$1"
}
