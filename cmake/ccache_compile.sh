#!/bin/sh
# ccache_compile.sh <ccache> <compiler> <arguments>: compiles through ccache.
# A precompiled header's bytes name the folder it was built in, so ccache, hashing them, would let no
# other clone hit. Beside each header goes the checksum ccache hashes instead: the header's compile
# line and every file it read, the clone's folder taken out.
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime CCACHE_PCH_EXTSUM=true
ccache=$1
shift
"$ccache" "$@" || exit
output=
dependencies=
previous=
for argument in "$@"; do
  case $previous in
  -o) output=$argument ;;
  -MF) dependencies=$argument ;;
  esac
  previous=$argument
done
case $output in
*.pch)
  rm -f "$output.sum"
  if [ -f "$dependencies" ]; then
    {
      printf '%s\n' "$@"
      tr -s ' \\\n' '\n\n\n' <"$dependencies" | tail -n +2 | xargs cat
    } | sed "s|${CCACHE_BASEDIR:-$PWD}||g" | sha256sum >"$output.sum"
  fi
  ;;
esac
