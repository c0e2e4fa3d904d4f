#!/usr/bin/env bash
# compare_routes.sh JAVA LIBDIR CLASSDIR ROUTES: for every molecule file of the table, the answers of
# the mol2 methods through a real JVM must equal those of the smiles2 methods for the SMILES of the
# same molecule. Run from the folder of the files.
set -euo pipefail
java=$1 libdir=$2 classdir=$3 routes=$4
methods=(Uniquecode Usmiles Sumform Wcharge)
calls=$(grep -v '^#' "$routes" | while IFS=$'\t' read -r file smiles; do
  for m in "${methods[@]}"; do printf 'mol2%s\t%s\nsmiles2%s\t%s\n' "$m" "$file" "$m" "$smiles"; done
done)
got=$(printf '%s\n' "$calls" | "$java" -Xcheck:jni -Djava.library.path="$libdir" -cp "$classdir" PXDriver | grep $'\t')
bad=0 n=0
while IFS= read -r a && IFS= read -r b; do
  n=$((n + 1))
  if [ "${a##*$'\t'}" != "${b##*$'\t'}" ]; then
    echo "differs: $a | $b" >&2
    bad=$((bad + 1))
  fi
done <<< "$got"
echo "$n file answers compared with the SMILES answers, $bad differ"
[ "$n" -gt 0 ] && [ "$bad" -eq 0 ]
