#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into fuzz/corpus/<target>/.

A few well-formed inputs and a few broken ones per target. Certificates come
from the openssl command line tool, the JPEG seed from the stb image writer in
libstb (both are build dependencies). Files named regression-* are crash
cases kept by hand and are never touched here.

    fuzz/make_corpus.py            rewrite the seeds
    fuzz/make_corpus.py TARGET...  rewrite only those targets' seeds
"""

import base64
import ctypes
import ctypes.util
import hashlib
import io
import os
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def write(target, name, data):
    if isinstance(data, str):
        data = data.encode("utf-8")
    directory = os.path.join(ROOT, target)
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, name), "wb") as out:
        out.write(data)


# --- DER -------------------------------------------------------------------

def length(n):
    if n < 0x80:
        return bytes([n])
    octets = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(octets)]) + octets


def tlv(tag, content):
    return bytes([tag]) + length(len(content)) + content


def seq(*items):
    return tlv(0x30, b"".join(items))


def set_of(*items):
    return tlv(0x31, b"".join(items))


def integer(value):
    size = max(1, (value.bit_length() + 8) // 8)
    return tlv(0x02, value.to_bytes(size, "big", signed=True))


def octets(data):
    return tlv(0x04, data if isinstance(data, bytes) else data.encode())


def bits(data):
    return tlv(0x03, b"\x00" + (data if isinstance(data, bytes) else data.encode()))


def ia5(text):
    return tlv(0x16, text.encode())


def utf8(text):
    return tlv(0x0C, text.encode("utf-8"))


def utc_time(text):
    return tlv(0x17, text.encode())


def gen_time(text):
    return tlv(0x18, text.encode())


def boolean(value):
    return tlv(0x01, b"\xff" if value else b"\x00")


def null():
    return b"\x05\x00"


def oid(dotted):
    arcs = [int(a) for a in dotted.split(".")]
    body = bytearray()
    for arc in [arcs[0] * 40 + arcs[1]] + arcs[2:]:
        chunk = [arc & 0x7F]
        arc >>= 7
        while arc:
            chunk.insert(0, 0x80 | (arc & 0x7F))
            arc >>= 7
        body += bytes(chunk)
    return tlv(0x06, bytes(body))


def explicit(number, content):
    return tlv(0xA0 | number, content)


SM2_WITH_SM3 = "1.2.156.10197.1.501"


def seal_header(version):
    return seq(ia5("ES"), integer(version), ia5("vendor-01"))


def picture():
    return seq(ia5("png"), octets(b"\x89PNG\r\n\x1a\n"), integer(40), integer(40))


def old_seal():
    # SESeal { SES_SealInfo { header, esID, property, picture }, SES_SignInfo }
    prop = seq(integer(1), utf8("Test seal"), seq(octets("maker certificate")), utc_time("240101000000Z"),
               utc_time("240101000000Z"), utc_time("340101000000Z"))
    seal_info = seq(seal_header(1), ia5("seal-0001"), prop, picture())
    sign_info = seq(octets("maker certificate"), oid(SM2_WITH_SM3), bits("maker signature"))
    return seq(seal_info, sign_info)


def old_signature():
    to_sign = seq(integer(1), old_seal(), bits("20240101120000Z"), bits("document hash"), ia5("/Doc_0/Page_1"),
                  octets("signer certificate"), oid(SM2_WITH_SM3))
    return seq(to_sign, bits("signer signature"))


def new_seal():
    # SESeal { SES_SealInfo { header, esID, property, picture, extDatas }, cert, signAlgID, signedValue }
    prop = seq(integer(1), utf8("Test seal"), integer(1), seq(octets("maker certificate")),
               gen_time("20240101000000Z"), gen_time("20240101000000Z"), gen_time("20340101000000Z"))
    ext_datas = seq(seq(oid("1.2.3.99"), boolean(False), octets("seal extension")))
    seal_info = seq(seal_header(4), ia5("seal-0001"), prop, picture(), ext_datas)
    return seq(seal_info, octets("maker certificate"), oid(SM2_WITH_SM3), bits("maker signature"))


def new_signature(sixth, time_stamp=False):
    to_sign = seq(integer(4), new_seal(), gen_time("20240101120000Z"), bits("document hash"),
                  ia5("/Doc_0/Page_1"), sixth)
    tail = explicit(0, bits("time stamp token")) if time_stamp else b""
    return seq(to_sign, octets("signer certificate"), oid(SM2_WITH_SM3), bits("signer signature"), tail)


def extension(dotted, critical, value):
    return seq(oid(dotted), boolean(True), octets(value)) if critical else seq(oid(dotted), octets(value))


def long_oid(size):
    dotted = "1.2"
    while len(dotted) < size:
        dotted += ".7"
    dotted = dotted[:size]
    return dotted[:-1] + "8" if dotted.endswith(".") else dotted


def seal_seeds():
    t = "fuzz_seal_detection"
    tagged = explicit(0, seq(extension("1.2.3.4", False, "first"), extension("1.2.3.5", True, "second"),
                             extension("1.2.3.4", False, "repeated")))
    plain = seq(seq(oid("1.2.3.4"), boolean(True), octets(b"one\x00")),
                seq(oid("1.2.3.5"), octets("two elements")),
                seq(oid("1.2.3.6"), null(), octets("three")),
                seq(integer(1), boolean(False), octets("not an identifier")),
                set_of(oid("1.2.3.10"), boolean(False), octets("a set")))
    long_tagged = explicit(0, seq(extension(long_oid(200), False, "x" * 200)))
    write(t, "gmt0031-seal", old_seal())
    write(t, "gmt0031-signature", old_signature())
    write(t, "gbt38540-seal", new_seal())
    write(t, "gbt38540-signature-tagged", new_signature(tagged, time_stamp=True))
    write(t, "gbt38540-signature-sequence", new_signature(plain))
    write(t, "gbt38540-signature-long-oid", new_signature(long_tagged))
    # Cut at 127 characters, this identifier's text ends in a dot.
    cut_at_dot = seq(seq(oid("1.2" + ".77" * 50), boolean(False), octets("cut")))
    write(t, "gbt38540-signature-oid-cut-at-dot", new_signature(cut_at_dot))
    write(t, "four-nulls", seq(null(), null(), null(), null()))
    write(t, "oid-then-tagged", seq(oid("1.2.840.113549.1.7.2"), explicit(0, seq(integer(1)))))
    signature = new_signature(tagged)
    write(t, "broken-truncated-signature", signature[:len(signature) // 2])
    write(t, "broken-empty-sequence", b"\x30\x00")
    write(t, "broken-octet-string", b"\x04\x01\x00")
    write(t, "broken-inner-of-one", seq(seq(integer(1))))
    write(t, "broken-length-past-end", b"\x30\x84\x7f\xff\xff\xff\x04\x01")
    write(t, "broken-indefinite-length", b"\x30\x80" + seq(integer(1), seq()) + b"\x00\x00")


def ses_seeds():
    """Seals and signed values of both layouts for the format library's reader, with
    the quirks real producers write. Certificates and signatures are
    placeholders: the reader must take them apart, not trust them."""
    t = "fuzz_ses_reader"
    write(t, "v1-seal", old_seal())
    write(t, "v1-signature", old_signature())
    write(t, "v4-seal", new_seal())
    tagged = explicit(0, seq(extension("1.2.156.112600.7.1", False, "ext")))
    write(t, "v4-signature-tagged", new_signature(tagged, time_stamp=True))
    write(t, "v4-signature-plain", new_signature(seq(extension("1.3.6.1.4.1.54706.1", True, "ext"))))
    # New layout with old-layout dates and a digest certificate list.
    prop = seq(integer(2), utf8("Quirk seal"), integer(2), seq(seq(tlv(0x13, b"sm3"), octets(b"\x01" * 32))),
               utc_time("240101000000Z"), utc_time("240101000000Z"), utc_time("340101000000Z"))
    info = seq(seal_header(5), ia5("seal-0002"), prop, picture(), seq())
    quirk_seal = seq(info, octets("maker certificate"), oid("1.2.156.10197.6.1.4.2.2"), bits(b"\x02" * 64))
    write(t, "v4-seal-quirks", quirk_seal)
    to_sign = seq(integer(4), quirk_seal, gen_time("20240101120000"), octets(b"\x03" * 32), ia5(" "))
    write(t, "v4-signature-quirks", seq(to_sign, octets("signer certificate"), oid(SM2_WITH_SM3), bits(b"\x04" * 64),
                                        bits("untagged time stamp")))
    # Old layout with text times of the other forms.
    for name, text in (("dashed", "2022-03-24 08:54:12"), ("iso", "2020-01-25T07:31:56.377Z")):
        to_sign = seq(integer(4), old_seal(), bits(text), octets(b"\x05" * 32), ia5("Doc_0/Signs/Sign_0/Signature.xml"),
                      octets("signer certificate"), oid(SM2_WITH_SM3))
        write(t, "v1-signature-" + name, seq(to_sign, bits(b"\x06" * 64)))
    signature = old_signature()
    write(t, "broken-truncated", signature[:len(signature) * 2 // 3])
    write(t, "broken-three-element-seal", seq(seq(), octets("c"), oid(SM2_WITH_SM3)))
    write(t, "broken-indefinite-length", b"\x30\x80" + seq(integer(1), seq()) + b"\x00\x00")


def signed_data_seeds():
    """SignedData and time-stamp structures for the format library's reader: the
    GM and PKCS#7 OID families mixed, content carried and detached, signed and
    unsigned attributes, BER with indefinite lengths and strings in pieces, a
    token, an RFC 3161 request and answer. Certificates and signatures are
    placeholders."""
    t = "fuzz_signed_data"
    gm_signed, gm_data = "1.2.156.10197.6.1.4.2.2", "1.2.156.10197.6.1.4.2.1"
    sm3, sm2 = seq(oid("1.2.156.10197.1.401")), seq(oid("1.2.156.10197.1.301.1"))
    issuer_serial = seq(seq(set_of(seq(oid("2.5.4.3"), utf8("Test Root")))), integer(7))
    attributes = tlv(0xA0, seq(oid("1.2.840.113549.1.9.3"), set_of(oid(gm_data))) +
                     seq(oid("1.2.840.113549.1.9.5"), set_of(utc_time("260101000000Z"))) +
                     seq(oid("1.2.840.113549.1.9.4"), set_of(octets(b"\x11" * 32))))
    token = seq(oid("1.2.840.113549.1.7.2"), explicit(0, seq(
        integer(3), set_of(sm3),
        seq(oid("1.2.840.113549.1.9.16.1.4"), explicit(0, octets(seq(
            integer(1), oid("2.999.1.1"), seq(sm3, octets(b"\x22" * 32)), integer(5), gen_time("20260101000000Z"),
            seq(integer(1)), integer(99))))),
        tlv(0xA0, seq(integer(0))),
        set_of(seq(integer(1), issuer_serial, sm3, attributes, sm2, octets(b"\x33" * 70))))))

    def signed_data(outer, inner, content, signer_extra=b"", attrs=b""):
        body = seq(integer(1), set_of(sm3), seq(oid(inner), *([explicit(0, content)] if content else [])),
                   tlv(0xA0, seq(integer(0))), set_of(seq(integer(1), issuer_serial, sm3, attrs, sm2,
                                                          octets(b"\x44" * 71), signer_extra)))
        return seq(oid(outer), explicit(0, body)) if outer else body

    write(t, "gm-digest-content", signed_data(gm_signed, gm_data, octets(b"\x55" * 32)))
    write(t, "mixed-families", signed_data(gm_signed, "1.2.840.113549.1.7.1", octets(b"\x55" * 32)))
    write(t, "bare-base64-content", signed_data(None, gm_data, octets(base64.b64encode(b"\x55" * 32))))
    write(t, "detached-attributes", signed_data(gm_signed, gm_data, None, attrs=attributes))
    write(t, "time-stamp-attribute", signed_data(gm_signed, gm_data, octets(b"\x55" * 32),
                                                 signer_extra=tlv(0xA1, seq(oid("1.2.840.113549.1.9.16.2.14"),
                                                                            set_of(token)))))
    write(t, "token", token)
    write(t, "ber-indefinite", b"\x30\x80" + oid(gm_signed) + b"\xA0\x80\x30\x80" + integer(1) + set_of(sm3) +
          b"\x30\x80" + oid(gm_data) + b"\xA0\x80\x24\x80" + octets(b"\x55" * 16) + octets(b"\x55" * 16) +
          b"\x00\x00\x00\x00\x00\x00" + set_of(seq(integer(1), issuer_serial, sm3, sm2, octets(b"\x44" * 70))) +
          b"\x00\x00\x00\x00\x00\x00")
    write(t, "request", seq(integer(1), seq(sm3, octets(b"\x66" * 32)), integer(123456), boolean(True)))
    write(t, "response", seq(seq(integer(0)), token))
    write(t, "response-refused", seq(seq(integer(2), seq(utf8("bad request")))))
    whole = signed_data(gm_signed, gm_data, octets(b"\x55" * 32))
    write(t, "broken-truncated", whole[:len(whole) - 20])
    write(t, "broken-no-signer", seq(integer(1), set_of(), seq(oid(gm_data)), set_of()))
    write(t, "broken-deep", b"\x30\x80" * 80)


def detail_seeds():
    """Verify details a component writes, and texts close to one."""
    t = "fuzz_verify_detail"
    write(t, "all-ok", "dataHash: ok; signature: ok; signerInSeal: ok; seal: ok; "
                       "certificate: ok (valid at the sign time); layout: v4; chain: not-checked")
    write(t, "failures", "dataHash: fail (the digest differs from the signed data hash); signature: unsupported "
                         "(the signer's algorithm 1.2.840.10045.4.3.2 is not SM2 with SM3); timeStamp: not-present")
    write(t, "nothing-checked", "dataHash: not-checked (no store); signature: not-checked; seal: not-checked")
    write(t, "spaces-and-terminator", b"  seal :\tfail(expired)  ;signature:ok \r\n\x00\x00")
    write(t, "own-entries", "note: a; note: b; time: 2024-01-01T00:00:00Z (as signed)")
    write(t, "broken-message", "no verification in this session")
    write(t, "broken-nested-reason", "signature: fail (a (nested) reason)")
    write(t, "broken-twice", "signature: ok; signature: fail")
    write(t, "broken-state", "dataHash: passed")


# --- certificate chains ------------------------------------------------------

def certificate(name, directory):
    key = os.path.join(directory, name + ".key")
    cert = os.path.join(directory, name + ".der")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                    "-keyout", key, "-subj", "/CN=" + name, "-days", "1", "-outform", "DER", "-out", cert],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(cert, "rb") as f:
        return f.read()


def chain_seeds():
    t = "fuzz_cert_chain"
    with tempfile.TemporaryDirectory() as directory:
        certs = [certificate(name, directory) for name in ("leaf", "intermediate", "root")]
    write(t, "three-certificates", seq(*certs))
    write(t, "one-certificate", seq(certs[0]))
    write(t, "octet-strings", seq(octets("cert-A"), octets(b"cert\x00B")))
    write(t, "mixed-elements", seq(octets("o"), utf8("text"), boolean(False), boolean(True), null(),
                                   oid("1.2.840.113549"), explicit(0, integer(5)), set_of(null())))
    write(t, "empty-sequence", b"\x30\x00")
    whole = seq(*certs[:2])
    write(t, "broken-truncated-chain", whole[:len(whole) - 7])
    write(t, "broken-not-a-sequence", octets("abc"))
    write(t, "broken-length-past-end", b"\x30\x84\x7f\xff\xff\xff\x04\x01")
    write(t, "broken-inner-element", b"\x30\x03\x04\x05\x00")
    write(t, "broken-garbage", b"garbage")


def pem(der):
    text = base64.encodebytes(der).decode("ascii").replace("\n", "")
    lines = [text[i:i + 64] for i in range(0, len(text), 64)]
    return "-----BEGIN CERTIFICATE-----\n" + "\n".join(lines) + "\n-----END CERTIFICATE-----\n"


def anchor_seeds():
    t = "fuzz_trust_anchors"
    with tempfile.TemporaryDirectory() as directory:
        certs = [certificate(name, directory) for name in ("root", "other")]
    write(t, "der", certs[0])
    write(t, "pem", pem(certs[0]))
    write(t, "pem-bundle", "comment before\n" + pem(certs[0]) + pem(certs[1]))
    write(t, "broken-der-trailing-bytes", certs[0] + b"\x00")
    write(t, "broken-pem-second-damaged", pem(certs[0]) + pem(certs[1])[:-60] + "\n-----END CERTIFICATE-----\n")
    write(t, "broken-empty", b"")


# --- images --------------------------------------------------------------------

def png(width, height):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = b"".join(b"\x00" + b"".join(bytes((x * 60, y * 60, 200, 255)) for x in range(width))
                    for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def gif(width, height, version=b"GIF89a"):
    # Two-bit codes stay three bits wide: a clear code before every second pixel
    # keeps the code table from growing.
    codes = []
    pixels = [(x + y) % 4 for y in range(height) for x in range(width)]
    for i in range(0, len(pixels), 2):
        codes.append(4)
        codes.extend(pixels[i:i + 2])
    codes.append(5)
    value = 0
    for n, code in enumerate(codes):
        value |= code << (3 * n)
    data = value.to_bytes((3 * len(codes) + 7) // 8, "little")
    palette = bytes((0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255))
    screen = version + struct.pack("<HHBBB", width, height, 0x81, 0, 0) + palette
    control = b"\x21\xf9\x04\x00\x00\x00\x00\x00" if version == b"GIF89a" else b""
    image = b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0) + b"\x02" + bytes([len(data)]) + data + b"\x00"
    return screen + control + image + b"\x3b"


def bmp(width, height, top_down=False):
    stride = (width * 3 + 3) // 4 * 4
    rows = b"".join((b"".join(bytes((x * 80, y * 80, 128)) for x in range(width))).ljust(stride, b"\x00")
                    for y in range(height))
    info = struct.pack("<IiiHHIIiiII", 40, width, -height if top_down else height, 1, 24, 0, len(rows), 2835, 2835,
                       0, 0)
    header = b"BM" + struct.pack("<IHHI", 14 + len(info) + len(rows), 0, 0, 14 + len(info))
    return header + info + rows


def jpeg(width, height):
    name = ctypes.util.find_library("stb") or "libstb.so.0"
    stb = ctypes.CDLL(name)
    pixels = bytes((x * 30) & 0xFF for y in range(height) for x in range(width) for _ in range(3))
    with tempfile.TemporaryDirectory() as directory:
        path = os.path.join(directory, "seed.jpg")
        if not stb.stbi_write_jpg(path.encode(), width, height, 3, pixels, 80):
            raise RuntimeError("stbi_write_jpg failed")
        with open(path, "rb") as f:
            return f.read()


def image_seeds():
    t = "fuzz_image_check"
    pictures = {
        "tiny.png": png(3, 2),
        "tiny.gif": gif(3, 2),
        "tiny87a.gif": gif(1, 1, b"GIF87a"),
        "tiny.bmp": bmp(2, 2),
        "top-down.bmp": bmp(3, 2, top_down=True),
        "tiny.jpg": jpeg(8, 8),
    }
    for name, data in pictures.items():
        write(t, name, data)
        write(t, "broken-truncated-" + name, data[:len(data) * 2 // 3])
    bad_chunk = bytearray(pictures["tiny.png"])
    bad_chunk[33:37] = b"\x7f\xff\xff\xff"  # IDAT length far past the end
    write(t, "broken-chunk-length.png", bytes(bad_chunk))
    write(t, "broken-signature-only.gif", b"GIF89a")
    write(t, "broken-not-an-image", b"not an image at all")


# --- JSON options and error texts ---------------------------------------------------

def json_seeds():
    t = "fuzz_json_options"
    seeds = {
        "is-remove-true": '{"IsRemove":true}',
        "is-remove-false": '{"IsRemove":false}',
        "is-remove-string": '{"IsRemove":"true"}',
        "default-provider": '{"DefaultProvider":true}',
        "default-name": '{"DefaultProvider":true,"DefaultName":"Other_OES"}',
        "default-name-unknown": '{"DefaultProvider":true,"DefaultName":"nobody"}',
        "default-name-zero": '{"DefaultProvider":true,"DefaultName":"Fake\\u0000OES"}',
        "blacklist": '{"Blacklist":["Default","Other_OES"],"IsRemove":true}',
        "nested": '{"a":{"b":[1,2.5,-3,{"IsRemove":true}],"c":null},"IsRemove":false,"DefaultName":"\\u4e2d"}',
        "repeated-key": '{"IsRemove":false,"IsRemove":true}',
        "array": '[{"IsRemove":true}]',
        "deep": "[" * 300 + "]" * 300,
        "broken-unfinished": '{"IsRemove":tru',
        "broken-open-brace": "{",
        "broken-extra-brace": '{"IsRemove":true}}',
        "broken-empty": "",
        "broken-bad-utf8": b'{"DefaultName":"\xff\xfe"}',
        "broken-too-deep": "[" * 600 + "]" * 600,
    }
    for name, text in seeds.items():
        write(t, name, text)

    t = "fuzz_error_json"

    def error(code, function, message):
        body = function.encode("utf-8") if isinstance(function, str) else function
        tail = message.encode("utf-8") if isinstance(message, str) else message
        return struct.pack("<i", code) + body + b"\x00" + tail

    write(t, "provider-error", error(10, "VerifyCertChains", "fake error 10 in VerifyCertChains"))
    write(t, "json-range", error(0x900, "Verify", "\u9a8c\u8bc1\u5931\u8d25"))
    write(t, "negative-code", error(-1, "GetOESPlugins", "Not find OES Plugins list"))
    write(t, "smallest-code", error(-2**31, "Sign", 'quotes " and \\ and \t tab'))
    write(t, "control-bytes", error(512, "Digest", "\x01\x1f\x7f line\nbreak"))
    write(t, "zero-in-message", error(1, "Login", b"before\x00after"))
    write(t, "invalid-utf8", error(3000501, b"Get\xffSeal", b"\xc0\xaf overlong \xed\xa0\x80 surrogate \xf4\x90"))
    write(t, "no-separator", struct.pack("<i", 7) + b"FunctionOnly")
    write(t, "short-code", b"\x01\x02")


# --- OFD packages ------------------------------------------------------------

OFD_NS = 'xmlns:ofd="http://www.ofdspec.org/2016"'


def zip_of(entries):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data.encode("utf-8") if isinstance(data, str) else data)
    return buffer.getvalue()


class _Unseekable(io.RawIOBase):
    """A stream zipfile cannot seek in, so that it writes as streaming writers do."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)


def streamed_zip_of(entries):
    """Each entry followed by a data descriptor, its local header without sizes or CRC."""
    stream = _Unseekable()
    with zipfile.ZipFile(stream, "w") as archive:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data.encode("utf-8") if isinstance(data, str) else data)
    return bytes(stream.data)


def zip64_zip_of(entries, compress_type=zipfile.ZIP_DEFLATED):
    """ZIP64 records everywhere: zipfile writes them past its limits, here set to nothing."""
    limits = zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT
    zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT = 0, 0
    try:
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w") as archive:
            for name, data in entries:
                info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
                info.compress_type = compress_type
                archive.writestr(info, data.encode("utf-8") if isinstance(data, str) else data)
        return buffer.getvalue()
    finally:
        zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT = limits


def small_document(signatures=None):
    body = "<ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot>"
    if signatures:
        body += "<ofd:Signatures>" + signatures + "</ofd:Signatures>"
    return [
        ("OFD.xml", f"<ofd:OFD {OFD_NS} Version=\"1.0\"><ofd:DocBody>{body}</ofd:DocBody></ofd:OFD>"),
        ("Doc_0/Document.xml",
         f"<ofd:Document {OFD_NS}><ofd:CommonData><ofd:PageArea><ofd:PhysicalBox>0 0 210 297</ofd:PhysicalBox>"
         "</ofd:PageArea></ofd:CommonData><ofd:Pages><ofd:Page ID=\"1\" BaseLoc=\"Pages/Page_0/Content.xml\"/>"
         "</ofd:Pages></ofd:Document>"),
        ("Doc_0/Pages/Page_0/Content.xml",
         f"<ofd:Page {OFD_NS}><ofd:Area><ofd:PhysicalBox>0 0 100 100</ofd:PhysicalBox></ofd:Area></ofd:Page>"),
    ]


def signed_document(method="SM3", value=b"value", seal=True):
    entries = small_document("/Doc_0/Signs/Signatures.xml")
    refs = "".join(
        f'<ofd:Reference FileRef="/{name}"><ofd:CheckValue>'
        + base64.b64encode(hashlib.md5(data.encode()).digest()).decode()
        + "</ofd:CheckValue></ofd:Reference>" for name, data in entries)
    seal_ref = "<ofd:Seal><ofd:BaseLoc>Seal.esl</ofd:BaseLoc></ofd:Seal>" if seal else ""
    entries += [
        ("Doc_0/Signs/Signatures.xml",
         f"<ofd:Signatures {OFD_NS}><ofd:MaxSignId>1</ofd:MaxSignId>"
         "<ofd:Signature ID=\"1\" BaseLoc=\"Sign_0/Signature.xml\"/></ofd:Signatures>"),
        ("Doc_0/Signs/Sign_0/Signature.xml",
         f"<ofd:Signature {OFD_NS}><ofd:SignedInfo><ofd:Provider ProviderName=\"p\" Version=\"1\"/>"
         f"<ofd:References CheckMethod=\"{method}\">{refs}</ofd:References>"
         "<ofd:StampAnnot ID=\"1\" PageRef=\"1\" Boundary=\"10 10 40 40\"/>"
         f"{seal_ref}</ofd:SignedInfo><ofd:SignedValue>SignedValue.dat</ofd:SignedValue></ofd:Signature>"),
        ("Doc_0/Signs/Sign_0/SignedValue.dat", value),
        ("Doc_0/Signs/Sign_0/Seal.esl", seq(ia5("ES"), integer(4))),
    ]
    return entries


def text_of(entries):
    """The entries as the fuzz target's text form: "name\\ncontent" parts joined by "\\n--\\n"."""
    return b"\n--\n".join(name.encode() + b"\n" + (data.encode() if isinstance(data, str) else data)
                          for name, data in entries)


def ofd_seeds():
    t = "fuzz_ofd_package"
    ses = seq(seq(integer(4), seq(ia5("ES"), integer(4)), tlv(0x18, b"20260101000000Z"),
                  tlv(0x03, b"\x00hash"), ia5("/Doc_0/Signs/Sign_0/Signature.xml")),
              octets("cert"), tlv(0x06, b"\x2a\x81\x1c\xcf\x55\x01\x83\x75"), tlv(0x03, b"\x00sig"))
    write(t, "unsigned", zip_of(small_document()))
    write(t, "signed-md5", zip_of(signed_document("MD5", ses)))
    write(t, "signed-sm3-no-seal", zip_of(signed_document("1.2.156.10197.1.401", b"\x30\x80" + b"x" * 10, False)))
    write(t, "signed-unknown-method", zip_of(signed_document("1.2.156.10197.1.401.2")))
    write(t, "broken-no-list", zip_of(small_document("/Doc_0/Signs/Signatures.xml")))
    write(t, "broken-escape", zip_of([("../OFD.xml", "<a/>")]))
    write(t, "broken-xml", zip_of([("OFD.xml", "<ofd:OFD><ofd:DocBody>")]))
    write(t, "broken-not-a-zip", b"PK\x03\x04 not really")
    write(t, "streamed-signed-md5", streamed_zip_of(signed_document("MD5", ses)))
    write(t, "zip64-signed-sm3", zip64_zip_of(signed_document("SM3", ses)))
    write(t, "zip64-stored-unsigned", zip64_zip_of(small_document(), zipfile.ZIP_STORED))
    write(t, "broken-case-twins", zip_of(small_document() + [("ofd.xml", "<a/>")]))
    write(t, "broken-nfd-twins", zip_of([("OFD.xml", "<a/>"), ("caf\u00e9.xml", "1"), ("cafe\u0301.xml", "2")]))
    write(t, "broken-doctype", zip_of([("OFD.xml", '<!DOCTYPE OFD [<!ENTITY a "a">]><ofd:OFD>&a;</ofd:OFD>')]))
    twice = signed_document("MD5", ses)
    twice[3] = (twice[3][0], twice[3][1].replace(
        "</ofd:Signatures>", "<ofd:Signature ID=\"2\" BaseLoc=\"/Doc_0/Signs/Sign_0/Signature.xml\"/></ofd:Signatures>"))
    write(t, "text-broken-one-signature-twice", text_of(twice))
    # The same documents as text, for the fuzzer to mutate their XML.
    write(t, "text-unsigned", text_of(small_document()))
    write(t, "text-signed-md5", text_of(signed_document("MD5", ses)))
    write(t, "text-signed-sha1-no-seal", text_of(signed_document("SHA1", b"v" * 64, False)))
    write(t, "text-broken-escape", text_of([("Doc_0/../../x", "<a/>")]))


def page_text_seeds():
    t = "fuzz_page_text"
    page = (f'<ofd:Page {OFD_NS}><ofd:Template TemplateID="1" ZOrder="Foreground"/><ofd:Content><ofd:Layer ID="3">'
            '<ofd:PageBlock ID="4"><ofd:PageBlock ID="5">'
            '<ofd:TextObject ID="6" Boundary="30 50 100 10" Size="5">'
            '<ofd:TextCode X="0" Y="5" DeltaX="g 2 5">请在盖</ofd:TextCode>'
            '<ofd:TextCode X="15" Y="5" DeltaX="g 3 5" DeltaY="0 1">章处签字</ofd:TextCode></ofd:TextObject>'
            "</ofd:PageBlock></ofd:PageBlock>"
            '<ofd:TextObject ID="7" Boundary="180 100 10 100" CTM="0 1 -1 0 10 0" Size="4">'
            '<ofd:TextCode X="0" Y="4" DeltaX="g 3 2.5">ACME</ofd:TextCode><ofd:TextCode>Co</ofd:TextCode>'
            "</ofd:TextObject></ofd:Layer></ofd:Content></ofd:Page>")
    write(t, "keyword-over-two-codes", "盖章处\n" + page)
    write(t, "turned", "ACMECo\n" + page)
    write(t, "deltas", "1 g 3 2.5 -1\n" + page)
    write(t, "broken-deltas", "x\n" + page.replace('DeltaX="g 2 5"', 'DeltaX="g 2"'))
    write(t, "broken-ctm", "a\n" + page.replace('CTM="0 1 -1 0 10 0"', 'CTM="0 1 nan"'))
    write(t, "broken-template", "a\n" + page.replace('TemplateID="1"', 'TemplateID="9"'))
    write(t, "deep-blocks", "a\n" + f"<ofd:Page {OFD_NS}><ofd:Content><ofd:Layer>" + "<ofd:PageBlock>" * 80 +
          "</ofd:PageBlock>" * 80 + "</ofd:Layer></ofd:Content></ofd:Page>")
    write(t, "not-xml", "a\n<ofd:Page><ofd:Content>")


def component_seeds():
    t = "fuzz_module_file"
    write(t, "full", '{"library": "libvendor_oes.so", "name": "Vendor_OES", "enable": true, '
                     '"interface": "v4", "offline": 2, "init": {"store": "/var/lib/oes", "n": [1, 2]}}')
    write(t, "minimal", '{"library": "lib.so"}')
    write(t, "disabled", '{"library": "/opt/oes/lib.so", "enable": false, "comment": "unknown keys are ignored"}')
    write(t, "broken-no-library", '{"name": "x"}')
    write(t, "broken-zero-in-path", '{"library": "a\\u0000b.so"}')
    write(t, "broken-types", '{"library": "x.so", "enable": "no", "offline": 1.5, "init": []}')
    write(t, "broken-unfinished", '{"library": "x.so", "init": {"a": [')
    write(t, "broken-not-utf8", b'{"library": "\xff.so"}')

    t = "fuzz_component_text"
    write(t, "nul-list", b"seal-1\x00Company Seal\x00seal-2\x00\xe8\xb4\xa2\xe5\x8a\xa1\x00\x00")
    write(t, "semicolon-list", b"cert-1;Signer One;cert-2;Signer Two\x00")
    write(t, "gb18030", b"\xb2\xc6\xce\xf1\xd7\xa8\xd3\xc3\xd5\xc2\x00")
    write(t, "mixed-invalid", b"ok\xff\xc0\xaf\xed\xa0\x80\x81\x30\x81\x30\xb2")
    write(t, "params", b"PIN;MODE\x01PIN=1234;MODE=A")
    write(t, "param-whole-value", b"reason\x01a value; with = signs")
    write(t, "png", b"\x89PNG\r\n\x1a\n")

    # Script bytes: output count, generous flag, first capacity, then per
    # call one length per output and a result (0x00-0x7f success, 0x80-0xbf
    # "too small", others as they are); lengths 0xff INT_MAX, 0xfe negative,
    # 0xfd above the limit, 0xfc two bytes follow.
    t = "fuzz_length_protocol"
    write(t, "query-honest", bytes([0, 0, 16, 5, 0, 5, 0]))
    write(t, "query-beyond", bytes([0, 0, 16, 5, 0, 105, 0]))
    write(t, "query-differs", bytes([1, 0, 16, 5, 7, 0, 4, 7, 0]))
    write(t, "query-negative", bytes([0, 0, 16, 0xFE, 3, 0]))
    write(t, "query-huge", bytes([2, 0, 16, 0xFD, 1, 1, 1, 0]))
    write(t, "generous-honest", bytes([0, 1, 64, 40, 0]))
    write(t, "generous-too-small", bytes([0, 1, 16, 0xFC, 1, 0, 0x80, 0xFC, 1, 0, 0, 0xFC, 1, 0, 0]))
    write(t, "generous-small-again", bytes([0, 1, 16, 200, 0x80, 200, 0, 201, 0x80]))
    write(t, "generous-beyond-on-success", bytes([0, 1, 16, 0xFF, 0]))


def store_seeds():
    t = "fuzz_store_index"
    files = '"files": {"seals/a.seal": "00", "identities/x.crt": "11", "identities/x@1.key": "22"}'
    entries = ('"seals": {"a": {"name": "A", "file": "seals/a.seal", "layout": "v4"}}, '
               '"identities": {"x": {"role": "ca", "name": "X", "cert": "identities/x.crt", '
               '"key": "identities/x@1.key", "failures": 1}}, "trust": {}')
    write(t, "index-v1", '{"format": "softoes-store-1", "vendorId": "v", "maxPinTries": 5, "kdf": "pbkdf2", '
                         '"cipher": "sm4-cbc", ' + files + ', ' + entries + '}')
    write(t, "index-v2", '{"format": "softoes-store", "version": 2, "vendorId": "v", "maxPinTries": 5, '
                         '"minPinLength": 6, "kdf": "scrypt", "cipher": "aes-256-cbc", '
                         '"so": {"key": "-----BEGIN", "public": "3059", "failures": 0}, ' + files + ', ' + entries + '}')
    write(t, "index-newer", '{"format": "softoes-store", "version": 9}')
    write(t, "index-outside", '{"format": "softoes-store-1", "vendorId": "v", "maxPinTries": 5, "kdf": "pbkdf2", '
                              '"cipher": "sm4-cbc", "files": {"../x": "00"}, "seals": {}, "identities": {}, "trust": {}}')
    write(t, "change", '{"format": "softoes-store-change", "files": ["seals/a.seal", "identities/x@1.key"]}')
    write(t, "change-hostile", '{"format": "softoes-store-change", "files": ["../x", "/etc/passwd", "seals/../x", '
                               '"seals/.hidden", "seals\\\\..\\\\x", 7, null, "trust/"]}')
    write(t, "broken-unfinished", '{"format": "softoes-store-change", "files": ["seals/a')


def time_seeds():
    """Times as certificates and signed values write them, and near misses."""
    t = "fuzz_time_text"
    write(t, "generalized", "20261231162852Z")
    write(t, "utc", "261231162852Z")
    write(t, "fraction-offset", "20261231162852.25+0800")
    write(t, "offset-across-year", "20270101003000+0800")
    write(t, "offset-past-9999", "99991231235959-0100")
    write(t, "broken-no-day", "20260230000000Z")
    write(t, "broken-no-zone", "20261231162852")
    write(t, "broken-nul", b"2026123116\x002852Z")


SEEDS = {
    "fuzz_seal_detection": seal_seeds,
    "fuzz_ses_reader": ses_seeds,
    "fuzz_signed_data": signed_data_seeds,
    "fuzz_verify_detail": detail_seeds,
    "fuzz_cert_chain": chain_seeds,
    "fuzz_trust_anchors": anchor_seeds,
    "fuzz_image_check": image_seeds,
    "fuzz_json_options": json_seeds,
    "fuzz_error_json": json_seeds,
    "fuzz_ofd_package": ofd_seeds,
    "fuzz_page_text": page_text_seeds,
    "fuzz_module_file": component_seeds,
    "fuzz_component_text": component_seeds,
    "fuzz_length_protocol": component_seeds,
    "fuzz_store_index": store_seeds,
    "fuzz_time_text": time_seeds,
}


def main():
    targets = sys.argv[1:] or list(SEEDS)
    for target in targets:
        if target not in SEEDS:
            print(f"unknown target {target}", file=sys.stderr)
            return 2
    done = []
    for target in targets:
        # json_seeds and component_seeds write the seeds of several targets; each
        # function runs once.
        if SEEDS[target] not in done:
            SEEDS[target]()
            done.append(SEEDS[target])
    return 0


if __name__ == "__main__":
    sys.exit(main())
