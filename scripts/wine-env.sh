# scripts/wine-env.sh PREFIX - sourced: the environment every Wine run of the
# Windows builds uses. A 32-bit prefix of the build's own, no debug output,
# no Mono or Gecko installers, and no debugger on a crash (its status is 5).
export WINEPREFIX=$1
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
