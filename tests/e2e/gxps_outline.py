"""The outline as libgxps reads it, through its GObject binding: a line per
entry, "level page title", pages from 1 as the entry's anchor resolves.
    gxps_outline.py DOC"""
import sys

import gi

gi.require_version("GXPS", "0.1")
from gi.repository import Gio, GXPS  # noqa: E402


def walk(document, entry, level, out):
    while True:
        page = document.get_page_for_anchor(entry.get_target().get_anchor())
        out.append("%d %d %s" % (level, page + 1, entry.get_description()))
        child = GXPS.OutlineIter()
        if child.children(entry):
            walk(document, child, level + 1, out)
        if not entry.next():
            return


def main():
    document = GXPS.File.new(Gio.File.new_for_path(sys.argv[1])).get_document(0)
    structure = document.get_structure()
    out = []
    first = GXPS.OutlineIter()
    if structure and GXPS.DocumentStructure.outline_iter_init(first, structure):
        walk(document, first, 1, out)
    sys.stdout.write("".join(line + "\n" for line in out))


main()
