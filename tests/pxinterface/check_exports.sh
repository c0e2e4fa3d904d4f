#!/usr/bin/env bash
# check_exports.sh LIBRARY: the library exports exactly the seventeen native methods.
set -euo pipefail
syms=$(nm -D --defined-only "$1" | awk '{print $3}' | sort)
printf '%s\n' "$syms"
n=$(printf '%s\n' "$syms" | grep -c '^Java_zelvantrix_molbasics_nativeinterfaces_PXInterface_' || true)
total=$(printf '%s\n' "$syms" | grep -c . || true)
[ "$n" -eq 17 ] && [ "$total" -eq 17 ]
