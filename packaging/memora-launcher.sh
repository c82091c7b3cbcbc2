#!/bin/sh
# Starts the installed memora, which finds memora.conf, data/ and var/ beside its own bin/ in
# /opt/memora.
exec /opt/memora/bin/memora "$@"
