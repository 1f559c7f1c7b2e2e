#!/bin/sh
# ccache CCACHE [compiler args...]: ccache with the sloppiness that lets it
# cache sources built with a precompiled header (and the header itself),
# added to the sloppiness the caller's configuration sets.
ccache=$1
shift
sloppiness=$("$ccache" -k sloppiness 2>/dev/null) || sloppiness=
CCACHE_SLOPPINESS="${sloppiness:+$sloppiness,}pch_defines,time_macros"
export CCACHE_SLOPPINESS
exec "$ccache" "$@"
