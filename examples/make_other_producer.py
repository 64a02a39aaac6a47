#!/usr/bin/env python3
"""Writes examples/other-producer.ofd: a small unsigned OFD document laid out
the way other producers lay out their text, for `oeshost ofd find` and
`oeshost ofd sign --keyword`:

- a template page whose text shows on both pages;
- text inside PageBlocks nested two deep;
- DeltaX lists with "g N D" repetitions, and the keyword 盖章处 split over
  two TextCodes of one TextObject;
- a line made of two TextObjects ("Total:" and "1,000");
- a TextObject turned by a quarter turn (CTM "0 1 -1 0 10 0") and one scaled
  by two (CTM "2 0 0 2 0 0") on a landscape page of its own size;
- page IDs that are not page numbers, and a path object among the text.

Where each text stands, by the rules `oeshost ofd find` follows (half an em
for Latin letters and one em for CJK characters where no delta is given, the
em box 0.8 em above the baseline), is listed in TEXT_BOXES below and
checked by the oeshost tests. The archive is reproducible: fixed entry
order and fixed timestamps.

    examples/make_other_producer.py [OUT.ofd]
"""

import sys

sys.dont_write_bytecode = True  # no cache beside the committed examples
from make_unsigned import NS, public_res_xml, write_archive, xml  # noqa: E402

# text -> [(page number, "x y w h" in mm)], for the tests' reference.
TEXT_BOXES = {
    "盖章处": [(1, "40 51 15 5"), (2, "100 152 30 10")],
    "ACME": [(1, "185.2 100 4 9.5")],
    "Total: 1,000": [(1, "30 80.8 40 4")],
    "Approved by": [(1, "20 190.8 22 4"), (2, "20 190.8 22 4")],
}


def ofd_xml():
    return xml(
        f'<ofd:OFD xmlns:ofd="{NS}" Version="1.1" DocType="OFD">\n'
        "  <ofd:DocBody>\n"
        "    <ofd:DocInfo>\n"
        "      <ofd:DocID>7d3c1b0a99e24f6a8c5b4a3f2e1d0c9b</ofd:DocID>\n"
        "      <ofd:Title>Purchase order</ofd:Title>\n"
        "      <ofd:CreationDate>2026-01-01</ofd:CreationDate>\n"
        "      <ofd:Creator>make_other_producer.py</ofd:Creator>\n"
        "    </ofd:DocInfo>\n"
        "    <ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot>\n"
        "  </ofd:DocBody>\n"
        "</ofd:OFD>")


def document_xml():
    return xml(
        f'<ofd:Document xmlns:ofd="{NS}">\n'
        "  <ofd:CommonData>\n"
        "    <ofd:MaxUnitID>60</ofd:MaxUnitID>\n"
        "    <ofd:PageArea>\n"
        "      <ofd:PhysicalBox>0 0 210 297</ofd:PhysicalBox>\n"
        "    </ofd:PageArea>\n"
        "    <ofd:PublicRes>PublicRes.xml</ofd:PublicRes>\n"
        '    <ofd:TemplatePage ID="50" BaseLoc="Tpls/Tpl_0/Content.xml"/>\n'
        "  </ofd:CommonData>\n"
        "  <ofd:Pages>\n"
        '    <ofd:Page ID="7" BaseLoc="Pages/Page_0/Content.xml"/>\n'
        '    <ofd:Page ID="9" BaseLoc="Pages/Page_1/Content.xml"/>\n'
        "  </ofd:Pages>\n"
        "</ofd:Document>")


def page(body, area=""):
    return xml(
        f'<ofd:Page xmlns:ofd="{NS}">\n'
        '  <ofd:Template TemplateID="50" ZOrder="Background"/>\n'
        f"{area}"
        "  <ofd:Content>\n"
        f"{body}"
        "  </ofd:Content>\n"
        "</ofd:Page>")


def template_xml():
    # "Approved by": 11 Latin characters of half an em (2 mm) from x 20.
    return xml(
        f'<ofd:Page xmlns:ofd="{NS}">\n'
        "  <ofd:Content>\n"
        '    <ofd:Layer ID="51">\n'
        '      <ofd:TextObject ID="52" Boundary="20 190 100 10" Font="3" Size="4">\n'
        '        <ofd:TextCode X="0" Y="4">Approved by</ofd:TextCode>\n'
        "      </ofd:TextObject>\n"
        "    </ofd:Layer>\n"
        "  </ofd:Content>\n"
        "</ofd:Page>")


def first_page():
    return page(
        '    <ofd:Layer ID="11">\n'
        '      <ofd:PathObject ID="18" Boundary="20 40 170 1" LineWidth="0.25">\n'
        "        <ofd:AbbreviatedData>M 0 0 L 170 0</ofd:AbbreviatedData>\n"
        "      </ofd:PathObject>\n"
        '      <ofd:PageBlock ID="12">\n'
        '        <ofd:PageBlock ID="13">\n'
        # 请 在 盖 at x 0, 5, 10 (g 2 5), 章 处 签 字 at 15, 20, 25, 30.
        '          <ofd:TextObject ID="14" Boundary="30 50 100 10" Font="3" Size="5">\n'
        '            <ofd:TextCode X="0" Y="5" DeltaX="g 2 5">请在盖</ofd:TextCode>\n'
        '            <ofd:TextCode X="15" Y="5" DeltaX="g 3 5">章处签字</ofd:TextCode>\n'
        "          </ofd:TextObject>\n"
        "        </ofd:PageBlock>\n"
        # A quarter turn: x' = 10 - y, y' = x, so the text runs down the page.
        '        <ofd:TextObject ID="15" Boundary="180 100 10 100" CTM="0 1 -1 0 10 0" Font="3" Size="4">\n'
        '          <ofd:TextCode X="0" Y="4" DeltaX="g 3 2.5">ACME</ofd:TextCode>\n'
        "        </ofd:TextObject>\n"
        "      </ofd:PageBlock>\n"
        # One line, two objects, no space character between them.
        '      <ofd:TextObject ID="16" Boundary="30 80 30 10" Font="3" Size="4">\n'
        '        <ofd:TextCode X="0" Y="4">Total:</ofd:TextCode>\n'
        "      </ofd:TextObject>\n"
        '      <ofd:TextObject ID="17" Boundary="60 80 40 10" Font="3" Size="4">\n'
        '        <ofd:TextCode X="0" Y="4" DeltaX="g 4 2">1,000</ofd:TextCode>\n'
        "      </ofd:TextObject>\n"
        "    </ofd:Layer>\n")


def second_page():
    return page(
        '    <ofd:Layer ID="21">\n'
        # Scaled by two: one em of 5 becomes 10 mm.
        '      <ofd:TextObject ID="22" Boundary="100 150 80 20" CTM="2 0 0 2 0 0" Font="3" Size="5">\n'
        '        <ofd:TextCode X="0" Y="5">盖章处</ofd:TextCode>\n'
        "      </ofd:TextObject>\n"
        "    </ofd:Layer>\n",
        "  <ofd:Area>\n"
        "    <ofd:PhysicalBox>0 0 297 210</ofd:PhysicalBox>\n"
        "  </ofd:Area>\n")


def entries():
    yield "OFD.xml", ofd_xml()
    yield "Doc_0/Document.xml", document_xml()
    yield "Doc_0/PublicRes.xml", public_res_xml("3", "SimSun")
    yield "Doc_0/Tpls/Tpl_0/Content.xml", template_xml()
    yield "Doc_0/Pages/Page_0/Content.xml", first_page()
    yield "Doc_0/Pages/Page_1/Content.xml", second_page()


def main():
    write_archive("other-producer.ofd", entries())


if __name__ == "__main__":
    main()
