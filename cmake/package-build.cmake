# The configuration that the Debian package and `make install` build with
# (cmake -C this file), Debian's compiler and linker flags beside it: the
# programs linked dynamically, so that the package's dependencies follow from
# the libraries they load and the hardening flags cover every piece, and
# warnings not fatal, for a compiler that warns where ours does not.
set(ZUB_STATIC_PROGRAM OFF CACHE BOOL "Link zub3totd statically")
set(ZUB_WERROR OFF CACHE BOOL "Treat compiler warnings as errors")
# Debian 12's units lie in /lib/systemd/system, outside the prefix.
set(ZUB_SYSTEMD_UNIT_DIR "/lib/systemd/system" CACHE STRING "Where the systemd units go")
