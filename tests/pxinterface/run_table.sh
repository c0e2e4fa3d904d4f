#!/usr/bin/env bash
# run_table.sh JAVA LIBDIR CLASSDIR TABLE [threads]: runs the table's calls through a real JVM
# (with JNI checking) and compares every answer with the stored one.
set -euo pipefail
java=$1 libdir=$2 classdir=$3 table=$4 mode=${5:-}
input=$(grep -v '^#' "$table" | cut -f1,2)
if [ "$mode" = threads ]; then
  printf '%s\n' "$input" | "$java" -Xcheck:jni -Djava.library.path="$libdir" -cp "$classdir" PXDriver threads
  exit
fi
# Message lines the library writes to standard output (SD file, geometry check) carry no tab.
got=$(printf '%s\n' "$input" | "$java" -Xcheck:jni -Djava.library.path="$libdir" -cp "$classdir" PXDriver | grep $'\t')
if ! diff -u <(grep -v '^#' "$table") <(printf '%s\n' "$got"); then
  echo "answers differ from $table" >&2
  exit 1
fi
echo "all $(printf '%s\n' "$got" | wc -l) answers as stored"
