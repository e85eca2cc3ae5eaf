#!/usr/bin/env python3
"""Prints the core properties libgxps reads from an XPS file, one per line:
title=, creator=, subject=, keywords= and created= (seconds, 0 when none).
Goes through libgxps itself (ctypes), so what it prints is what its users see."""
import ctypes, sys
from ctypes import c_void_p, c_char_p, c_long, byref, POINTER
gio = ctypes.CDLL("libgio-2.0.so.0"); gxps = ctypes.CDLL("libgxps.so.2")
gio.g_file_new_for_path.restype = c_void_p; gio.g_file_new_for_path.argtypes = [c_char_p]
gxps.gxps_file_new.restype = c_void_p; gxps.gxps_file_new.argtypes = [c_void_p, POINTER(c_void_p)]
gxps.gxps_file_get_core_properties.restype = c_void_p
gxps.gxps_file_get_core_properties.argtypes = [c_void_p, POINTER(c_void_p)]
err = c_void_p()
f = gxps.gxps_file_new(gio.g_file_new_for_path(sys.argv[1].encode()), byref(err))
if not f: sys.exit("not an XPS file")
cp = gxps.gxps_file_get_core_properties(f, byref(err))
if not cp: print("no properties"); sys.exit(0)
for name in ["title", "creator", "subject", "keywords"]:
    fn = getattr(gxps, "gxps_core_properties_get_" + name); fn.restype = c_char_p; fn.argtypes = [c_void_p]
    v = fn(cp); print(name + "=" + (v.decode() if v is not None else "(none)"))
fn = gxps.gxps_core_properties_get_created; fn.restype = c_long; fn.argtypes = [c_void_p]
print("created=%d" % fn(cp))
