#!/usr/bin/env bash
# weps_jvm.sh JAVA LIBDIR CLASSDIR ESPDIR: mol2Weps through a real JVM: the estimates of the rigid
# molecules equal those the fixtures script evaluated (to 1e-4), refused .cosmo files answer with
# their error text, and the VM goes on answering after them.
set -euo pipefail
java=$1 libdir=$2 classdir=$3 esp=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# An element the atom section does not know, and one segment more than the record holds.
sed 's/^\(O1 .*\)O $/\1Q /' "$esp/water.cosmo" > "$tmp/unknown.cosmo"
cp "$esp/water.cosmo" "$tmp/many.cosmo"
awk 'BEGIN { for (i = 1; i <= 10001; i++) printf "%5d %5d %.6f 0.0 0.0 -0.01 0.1 -0.1 0.0\n", i, 1 + i % 3, 2 + 0.001 * i }' >> "$tmp/many.cosmo"
grep -q 'Q $' "$tmp/unknown.cosmo"
{
  grep -v '^#' "$esp/estimates.tsv" | while IFS=$'\t' read -r file _; do printf 'mol2Weps\t%s\n' "$esp/$file"; done
  printf 'mol2Weps\t%s\n' "$tmp/unknown.cosmo" "$tmp/many.cosmo" "$esp/water.cosmo"
  printf 'smiles2Sumform\tCCO\n'
} > "$tmp/calls"
"$java" -Xcheck:jni -Djava.library.path="$libdir" -cp "$classdir" PXDriver < "$tmp/calls" | grep $'\t' > "$tmp/got"
bad=0
while IFS=$'\t' read -r file want _; do
  got=$(grep -F "$esp/$file"$'\t' "$tmp/got" | head -1 | cut -f3)
  if ! awk -v g="${got#ESTMCDC:}" -v w="$want" -v p="${got:0:8}" 'BEGIN { d = g - w; exit !(p == "ESTMCDC:" && d < 1e-4 && d > -1e-4) }'; then
    echo "differs: $file: '$got', expected $want" >&2; bad=$((bad + 1))
  fi
done < <(grep -v '^#' "$esp/estimates.tsv")
expect() {
  local got; got=$(grep -F "$1"$'\t' "$tmp/got" | tail -1 | cut -f3)
  [ "$got" = "$2" ] || { echo "differs: $1: '$got', expected '$2'" >&2; bad=$((bad + 1)); }
}
expect "$tmp/unknown.cosmo" "ERROR: Unknown element detected !!"
expect "$tmp/many.cosmo" "ERROR: Maximum number of segments exceeded !!"
expect "CCO" "C2H6O"
[ "$(grep -cF "$esp/water.cosmo"$'\t' "$tmp/got")" -eq 2 ] || { echo "the VM stopped answering" >&2; bad=$((bad + 1)); }
echo "$(wc -l < "$tmp/got") mol2Weps answers checked, $bad differ"
[ "$bad" -eq 0 ]
