# Sourced by scripts/setup.sh and scripts/test.sh: which build trees a run
# works on, and how a step's time is printed.
#
#   KORVANE_CONFIGS="windows normal"   exactly the trees named (any of them)
#   KORVANE_SKIP_SANITIZE=1            build/normal only
#   neither                            every tree

KORVANE_ALL_TREES=(normal asan tsan release clang windows)

korvane_trees() {  # prints the chosen tree names, one a line; fails on an unknown name
  local name known
  if [ -n "${KORVANE_CONFIGS:-}" ]; then
    for name in $KORVANE_CONFIGS; do
      known=0
      for t in "${KORVANE_ALL_TREES[@]}"; do [ "$t" = "$name" ] && known=1; done
      if ((!known)); then
        echo "KORVANE_CONFIGS: unknown tree '$name' (known: ${KORVANE_ALL_TREES[*]})" >&2
        return 1
      fi
      echo "$name"
    done
  elif [ "${KORVANE_SKIP_SANITIZE:-0}" = 1 ]; then
    echo normal
  else
    printf '%s\n' "${KORVANE_ALL_TREES[@]}"
  fi
}

timed() {  # label, command...: runs the command and prints its time
  local label=$1; shift
  local start=$SECONDS rc=0
  "$@" || rc=$?
  echo "=== $label: $((SECONDS - start)) s$( ((rc)) && echo ", FAILED")"
  return $rc
}

# The Windows tree's programs run under Wine in a prefix of the build's own.
korvane_wine_env() {  # repository root
  export WINEPREFIX=${KORVANE_WINEPREFIX:-$1/build/wine}
  export WINEDEBUG=${WINEDEBUG:--all}
  # No offer to install Wine's .NET and HTML engines: nothing here uses them.
  export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
}
