#!/usr/bin/env python3
"""Writes examples/unsigned.ofd: a small unsigned OFD document of two A4
pages with some text, using the element names of the OFD format.

The archive is reproducible: fixed entry order and fixed timestamps, so the
committed file changes only when this script does.

    examples/make_unsigned.py [OUT.ofd]
"""

import os
import sys
import zipfile

NS = "http://www.ofdspec.org/2016"
STAMP = (2026, 1, 1, 0, 0, 0)

PAGES = [
    ("1", [
        "Sample agreement",
        "This document is an example for the oeshost tool.",
        "It has two pages and no signature yet.",
    ]),
    ("5", [
        "Page two",
        "A seal stamped here is bound to this page by its ID.",
    ]),
]


def xml(body):
    return '<?xml version="1.0" encoding="UTF-8"?>\n' + body + "\n"


def ofd_xml():
    return xml(
        f'<ofd:OFD xmlns:ofd="{NS}" Version="1.0" DocType="OFD">\n'
        "  <ofd:DocBody>\n"
        "    <ofd:DocInfo>\n"
        "      <ofd:DocID>0c2f6a1e4b7d4e0a9d35c8f1a2b3c4d5</ofd:DocID>\n"
        "      <ofd:Title>Sample agreement</ofd:Title>\n"
        "      <ofd:Author>oesplugin examples</ofd:Author>\n"
        "      <ofd:CreationDate>2026-01-01</ofd:CreationDate>\n"
        "      <ofd:Creator>make_unsigned.py</ofd:Creator>\n"
        "      <ofd:CreatorVersion>1.0</ofd:CreatorVersion>\n"
        "    </ofd:DocInfo>\n"
        "    <ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot>\n"
        "  </ofd:DocBody>\n"
        "</ofd:OFD>")


def document_xml():
    pages = "\n".join(
        f'    <ofd:Page ID="{page_id}" BaseLoc="Pages/Page_{n}/Content.xml"/>'
        for n, (page_id, _) in enumerate(PAGES))
    return xml(
        f'<ofd:Document xmlns:ofd="{NS}">\n'
        "  <ofd:CommonData>\n"
        "    <ofd:MaxUnitID>20</ofd:MaxUnitID>\n"
        "    <ofd:PageArea>\n"
        "      <ofd:PhysicalBox>0 0 210 297</ofd:PhysicalBox>\n"
        "    </ofd:PageArea>\n"
        "    <ofd:PublicRes>PublicRes.xml</ofd:PublicRes>\n"
        "  </ofd:CommonData>\n"
        "  <ofd:Pages>\n"
        f"{pages}\n"
        "  </ofd:Pages>\n"
        "</ofd:Document>")


def public_res_xml(font_id="2", font="Times New Roman"):
    return xml(
        f'<ofd:Res xmlns:ofd="{NS}" BaseLoc="Res">\n'
        "  <ofd:Fonts>\n"
        f'    <ofd:Font ID="{font_id}" FontName="{font}" FamilyName="{font}"/>\n'
        "  </ofd:Fonts>\n"
        "</ofd:Res>")


def escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def content_xml(page_index, lines):
    first_id = 10 + page_index * 5
    objects = []
    for n, line in enumerate(lines):
        size = 7 if n == 0 else 4.5
        top = 25 + n * 12
        objects.append(
            f'      <ofd:TextObject ID="{first_id + n + 1}" Boundary="25 {top} 160 10" Font="2" Size="{size}">\n'
            '        <ofd:FillColor Value="0 0 0"/>\n'
            f'        <ofd:TextCode X="0" Y="{size}">{escape(line)}</ofd:TextCode>\n'
            "      </ofd:TextObject>")
    body = "\n".join(objects)
    return xml(
        f'<ofd:Page xmlns:ofd="{NS}">\n'
        "  <ofd:Area>\n"
        "    <ofd:PhysicalBox>0 0 210 297</ofd:PhysicalBox>\n"
        "  </ofd:Area>\n"
        "  <ofd:Content>\n"
        f'    <ofd:Layer ID="{first_id}">\n'
        f"{body}\n"
        "    </ofd:Layer>\n"
        "  </ofd:Content>\n"
        "</ofd:Page>")


def entries():
    yield "OFD.xml", ofd_xml()
    yield "Doc_0/Document.xml", document_xml()
    yield "Doc_0/PublicRes.xml", public_res_xml()
    for n, (_, lines) in enumerate(PAGES):
        yield f"Doc_0/Pages/Page_{n}/Content.xml", content_xml(n, lines)


def write_archive(default_name, files):
    """Writes the (name, text) pairs as a reproducible archive to the path
    on the command line, else to `default_name` beside this script."""
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, default_name)
    temp = out + ".tmp"
    with zipfile.ZipFile(temp, "w") as archive:
        for name, text in files:
            info = zipfile.ZipInfo(name, date_time=STAMP)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            archive.writestr(info, text.encode("utf-8"))
    os.replace(temp, out)
    print(out)


def main():
    write_archive("unsigned.ofd", entries())


if __name__ == "__main__":
    main()
