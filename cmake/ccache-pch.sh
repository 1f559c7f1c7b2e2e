#!/bin/sh
# ccache CCACHE [compiler args...]: ccache with the sloppiness that lets it
# cache sources built with a precompiled header (and the header itself).
ccache=$1
shift
CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:+$CCACHE_SLOPPINESS,}pch_defines,time_macros"
export CCACHE_SLOPPINESS
exec "$ccache" "$@"
