#!/usr/bin/env python3
"""Parses one part of an XPS file with expat, which holds to XML 1.0 and
refuses a part that breaks it, and prints each element's text and each
Description, one a line as `name=value`."""
import sys, zipfile
import xml.etree.ElementTree as ET
root = ET.fromstring(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))
out = []
for e in root.iter():
    if e.text and e.text.strip(): out.append(e.tag.split("}")[-1] + "=" + e.text)
    if "Description" in e.attrib: out.append("Description=" + e.attrib["Description"])
sys.stdout.buffer.write(("\n".join(out) + "\n").encode("utf-8", "surrogateescape"))
