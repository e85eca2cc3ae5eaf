#!/bin/sh
# The plug-in exports register_in_engine alone, takes Lua from its host and
# can install no signal handler.
set -eu
plugin="$1"
defined=$(nm -D --defined-only "$plugin" | awk '{print $NF}')
if [ "$defined" != "register_in_engine" ]; then
  echo "dynamic exports of $plugin are not just register_in_engine:"; echo "$defined"; exit 1
fi
if readelf -d "$plugin" | grep -q 'NEEDED.*lua'; then
  echo "$plugin links a Lua library; Lua must come from the host"; exit 1
fi
nm -D --undefined-only "$plugin" | grep -q ' lua_pcall$' || { echo "no Lua import in $plugin"; exit 1; }
# It lives in its host's process: the host's signal handlers are the host's.
if nm -D --undefined-only "$plugin" | grep -Eq ' (sigaction|signal|sysv_signal|bsd_signal|sigset|__sysv_signal)(@|$)'; then
  echo "$plugin can install a signal handler:"; nm -D --undefined-only "$plugin" | grep -i sig; exit 1
fi
echo ok
