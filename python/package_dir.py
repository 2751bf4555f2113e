"""package_dir.py PREFIX: where the zub3 module goes under PREFIX, relative to it."""
import os
import sys
import sysconfig

prefix = os.path.normpath(sys.argv[1])
if "deb_system" in sysconfig.get_scheme_names():
    # Debian: its packages' directory under /usr, the local one elsewhere
    # (/usr/local/lib/python3.X/dist-packages, three levels down as well).
    if prefix == "/usr":
        path = sysconfig.get_path("platlib", "deb_system", vars={"platbase": "/usr", "base": "/usr"})
        print(os.path.relpath(path, "/usr"))
    else:
        print(os.path.relpath(sysconfig.get_path("platlib", "posix_local"), "/usr/local"))
else:
    path = sysconfig.get_path("platlib", "posix_prefix", vars={"platbase": prefix, "base": prefix})
    print(os.path.relpath(path, prefix))
