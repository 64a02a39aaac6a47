/*
 * Makes the tests' input data in memory and plays the part of a signing component. Entries pass
 * through BuildZip to become archive bytes, Streamed can rewrite those bytes with another layout
 * or a wrong CRC, and PackageOf reads an archive as a package. StubComponent remembers what its
 * Sign produced, and Verify looks requests up in that record, so a value must first be signed by
 * the same object. Fixed times and contents keep signed values repeatable from run to run.
 */
#include "test_support.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "ofd/digest.h"
#include "ofd/errors.h"
#include "support/der_builder.h"

namespace oeshosttest {

std::string BuildZip(const Entries& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &error);
  // The archive takes over one reference to the source and zip_close drops it; this second
  // reference keeps the buffer alive for reading below.
  zip_source_keep(source);
  zip_t* archive = zip_open_from_source(source, ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("zip_open_from_source");
  for (const auto& [name, bytes] : entries) {
    // The final 0 leaves ownership of the bytes with the caller. libzip reads them only when the
    // archive is closed, so `entries` must stay unchanged until then.
    zip_source_t* data = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    if (zip_file_add(archive, name.c_str(), data, ZIP_FL_ENC_RAW) < 0) {
      // A source belongs to the archive only once zip_file_add succeeds; after a failure the
      // caller still has to free it.
      zip_source_free(data);
      throw std::runtime_error(std::string("zip_file_add: ") + zip_strerror(archive));
    }
  }
  // Compression and writing happen here, so errors in the entry data show up at this call, and the
  // source has its final size only afterwards.
  if (zip_close(archive) != 0) throw std::runtime_error(std::string("zip_close: ") + zip_strerror(archive));
  std::string out;
  zip_stat_t stat;
  zip_source_stat(source, &stat);
  zip_source_open(source);
  out.resize(static_cast<std::size_t>(stat.size));
  zip_source_read(source, out.data(), out.size());
  zip_source_close(source);
  zip_source_free(source);
  zip_error_fini(&error);
  return out;
}

namespace {

// Reads a little-endian number of up to 4 bytes, starting from the highest byte: 50 4B 01 02 gives
// 0x02014b50. The cast to unsigned char keeps bytes from 0x80 up from being sign-extended over the
// rest of the value.
std::uint32_t Get(const std::string& bytes, std::size_t at, int width) {
  if (at + static_cast<std::size_t>(width) > bytes.size()) throw std::runtime_error("Streamed: archive too short");
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Overwrites bytes in place, lowest first, and does not grow the string: `at + width` must already
// lie within it.
void Put(std::string& bytes, std::size_t at, int width, std::uint32_t value) {
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string Le(int width, std::uint32_t value) {
  std::string bytes(static_cast<std::size_t>(width), '\0');
  Put(bytes, 0, width, value);
  return bytes;
}

}  // namespace

// Walks the central directory and copies each entry into a new archive, taking CRC and sizes from
// the directory since local headers may hold zeros or wrong sizes after an earlier pass. That lets
// calls be chained to damage several entries.
std::string Streamed(const std::string& zip, const std::string& badCrc, bool descriptors) {
  // The end record is the last structure in a ZIP, so the search runs from the back.
  const std::size_t eocd = zip.rfind(std::string("PK\x05\x06", 4));
  if (eocd == std::string::npos) throw std::runtime_error("Streamed: no end of central directory");
  const std::uint32_t count = Get(zip, eocd + 10, 2);
  std::size_t central = Get(zip, eocd + 16, 4);
  std::string locals;
  std::string directory;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (Get(zip, central, 4) != 0x02014b50) throw std::runtime_error("Streamed: bad central header");
    const std::uint32_t nameLength = Get(zip, central + 28, 2);
    // 46 fixed bytes, then name, extra field and comment. A 6-byte name with neither of the others
    // gives 52, the step to the next header.
    const std::size_t headerLength = 46 + nameLength + Get(zip, central + 30, 2) + Get(zip, central + 32, 2);
    std::string header = zip.substr(central, headerLength);
    const std::string name = header.substr(46, nameLength);
    std::uint32_t crc = Get(header, 16, 4);
    // XOR with a non-zero constant is certain to change the CRC, whatever it was.
    if (name == badCrc) crc ^= 0x5A5A5A5A;
    const std::uint32_t compressed = Get(header, 20, 4);
    const std::uint32_t size = Get(header, 24, 4);
    const std::size_t local = Get(header, 42, 4);
    if (Get(zip, local, 4) != 0x04034b50) throw std::runtime_error("Streamed: bad local header");
    // The local header has its own name and extra lengths, which may differ from the directory's,
    // so the data offset must come from here.
    const std::size_t localLength = 30 + Get(zip, local + 26, 2) + Get(zip, local + 28, 2);
    std::string localHeader = zip.substr(local, localLength);
    std::string descriptor;
    if (descriptors) {
      Put(localHeader, 6, 2, Get(localHeader, 6, 2) | 0x08);
      Put(localHeader, 14, 4, 0);
      // With `compressed` 200 and `size` 501, the entry at index 1 claims 1200 and 250, while the
      // one at index 0 claims 0 and 0.
      Put(localHeader, 18, 4, i % 2 == 0 ? 0 : compressed + 1000);
      Put(localHeader, 22, 4, i % 2 == 0 ? 0 : size / 2);
      Put(header, 8, 2, Get(header, 8, 2) | 0x08);
      descriptor = Le(4, 0x08074b50) + Le(4, crc) + Le(4, compressed) + Le(4, size);
    } else {
      // Keeps the local CRC equal to the directory's, so the damage shows against the data and not
      // as a disagreement between headers.
      Put(localHeader, 14, 4, crc);
    }
    Put(header, 16, 4, crc);
    // The entry's new offset is the length of `locals` before it is appended; this must stay ahead
    // of the next line.
    Put(header, 42, 4, static_cast<std::uint32_t>(locals.size()));
    locals += localHeader + zip.substr(local + localLength, compressed) + descriptor;
    directory += header;
    central += headerLength;
  }
  // The entry count and any archive comment carry over unchanged; just the directory's size and
  // offset need new values.
  std::string end = zip.substr(eocd);
  Put(end, 12, 4, static_cast<std::uint32_t>(directory.size()));
  Put(end, 16, 4, static_cast<std::uint32_t>(locals.size()));
  return locals + directory + end;
}

Entries SmallDocument(int pages) {
  const std::string ns = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";
  Entries entries;
  entries.emplace_back("OFD.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ofd:OFD " + ns +
                                      " Version=\"1.0\" DocType=\"OFD\">\n  <ofd:DocBody>\n    <ofd:DocInfo>"
                                      "<ofd:DocID>1234</ofd:DocID></ofd:DocInfo>\n"
                                      "    <ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot>\n  </ofd:DocBody>\n</ofd:OFD>\n");
  std::string list;
  for (int i = 0; i < pages; ++i) {
    // Page IDs are odd, layers count from 20 and text objects from 30, so these IDs stay distinct
    // up to ten pages.
    list += "<ofd:Page ID=\"" + std::to_string(2 * i + 1) + "\" BaseLoc=\"Pages/Page_" + std::to_string(i) +
            "/Content.xml\"/>";
  }
  entries.emplace_back("Doc_0/Document.xml",
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ofd:Document " + ns +
                           "><ofd:CommonData><ofd:MaxUnitID>9</ofd:MaxUnitID><ofd:PageArea><ofd:PhysicalBox>0 0 210 "
                           "297</ofd:PhysicalBox></ofd:PageArea></ofd:CommonData><ofd:Pages>" +
                           list + "</ofd:Pages></ofd:Document>\n");
  for (int i = 0; i < pages; ++i) {
    // Pages other than the second state no area, which leaves the document's 210 x 297 to apply to
    // them.
    const std::string area = i == 1 ? "<ofd:Area><ofd:PhysicalBox>0 0 100 100</ofd:PhysicalBox></ofd:Area>" : "";
    entries.emplace_back("Doc_0/Pages/Page_" + std::to_string(i) + "/Content.xml",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ofd:Page " + ns + ">" + area +
                             "<ofd:Content><ofd:Layer ID=\"" + std::to_string(20 + i) +
                             "\"><ofd:TextObject ID=\"" + std::to_string(30 + i) +
                             "\" Boundary=\"10 10 100 10\" Font=\"2\" Size=\"5\"><ofd:TextCode X=\"0\" Y=\"5\">Page " +
                             std::to_string(i + 1) + "</ofd:TextCode></ofd:TextObject></ofd:Layer></ofd:Content>"
                             "</ofd:Page>\n");
  }
  return entries;
}

// `name` is what error messages begin with, as in "test.ofd: /Doc_0/...".
oeshost::Package PackageOf(const Entries& entries, const std::string& name) {
  const std::string zip = BuildZip(entries);
  return oeshost::Package::ReadMemory(name, zip.data(), zip.size());
}

// Directory iteration has no defined order, hence the sort. Subfolders are listed by name but not
// entered.
std::vector<std::string> TempDir::ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(path))) {
    names.push_back(entry.path().filename().u8string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Binary mode keeps line endings as they are on disk. A file that cannot be opened yields an empty
// string, just as an empty file does.
std::string ReadFile(const std::string& path) {
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The two seals differ in their last string alone, enough for Verify to tell them apart.
StubComponent::StubComponent() {
  seals["seal-1"] = der::Seq(der::Seq(der::Ia5("ES"), der::Integer(4), der::Ia5("STUB")), der::Ia5("seal one"));
  seals["seal-2"] = der::Seq(der::Seq(der::Ia5("ES"), der::Integer(4), der::Ia5("STUB")), der::Ia5("seal two"));
}

// The markup characters and quotes make callers that write these values into XML escape them.
oeshost::ProviderInfo StubComponent::GetProviderInfo() { return {"stub & <test>", "Stub \"Co\"", "1.0", ""}; }

oeshost::SealMaterial StubComponent::GetSeal(const std::string& sealId) {
  const auto found = seals.find(sealId);
  if (found == seals.end()) throw oeshost::ComponentError("GetSeal", 0x5100, "no seal " + sealId);
  return {found->second, 40, 30};
}

std::string StubComponent::Digest(const std::string& data) {
  return oeshost::DigestBytes(oeshost::DigestAlgorithm::kSm3, data);
}

std::string StubComponent::Sign(const oeshost::SignInputs& inputs) {
  // Recorded before the seal lookup, so a call that throws for an unknown seal is still counted.
  signCalls.push_back(inputs);
  const std::string seal = GetSeal(inputs.sealId).sealData;
  const std::string tbs = der::Seq(der::Integer(4), seal, der::GeneralizedTime("20260102030405Z"),
                                   der::BitString(inputs.digest), der::Ia5(inputs.docProperty));
  // The signature field is a plain SM3 digest of `tbs`, with no key, so equal inputs give equal
  // bytes.
  const std::string value =
      der::Seq(tbs, der::OctetString("signer certificate"), der::Oid("1.2.156.10197.1.501"),
               der::BitString(oeshost::DigestBytes(oeshost::DigestAlgorithm::kSm3, tbs)));
  // Keeps its own copy of the seal; changing `seals` later does not alter what Verify expects.
  m_issued[value] = Issued{inputs.digest, seal};
  return value;
}

oeshost::ComponentVerdict StubComponent::Verify(const oeshost::VerifyRequest& request) {
  verifyCalls.push_back(request);
  const auto found = m_issued.find(request.signedValue);
  // A value of its own is answered with a detail; any other by the code alone.
  if (found == m_issued.end()) return {kStubUnknownValueCode, "not a value this component made", ""};
  // The digest is compared before the seal, so a request wrong in both gets the data hash code.
  if (found->second.digest != request.digest) {
    return {kStubDataHashCode, "the data hash differs",
            "dataHash: fail (the data hash differs); signature: not-checked; signerInSeal: not-checked; seal: "
            "not-checked; certificate: not-checked"};
  }
  if (found->second.seal != request.sealData) {
    return {kStubSealCode, "the seal differs",
            "dataHash: ok; signature: ok; signerInSeal: ok; seal: fail (the seal differs); certificate: ok"};
  }
  return {0, "", "dataHash: ok; signature: ok; signerInSeal: ok; seal: ok; certificate: ok (valid at sign time)"};
}

std::string BlackPng(std::uint32_t width, std::uint32_t height) {
  // PNG numbers are big-endian, unlike ZIP's: 258 becomes 00 00 01 02.
  auto be32 = [](std::uint32_t value) {
    return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
                       static_cast<char>(value)};
  };
  // The length field counts the data alone, while the CRC covers type and data together.
  auto chunk = [&](const std::string& type, const std::string& data) {
    const std::string body = type + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    return be32(static_cast<std::uint32_t>(data.size())) + body + be32(static_cast<std::uint32_t>(crc));
  };
  // Bit depth 8 and colour type 0 (grey), then three zero method bytes. The explicit length 5 is
  // needed because the literal contains NUL bytes.
  const std::string header = be32(width) + be32(height) + std::string("\x08\x00\x00\x00\x00", 5);
  z_stream stream{};
  deflateInit(&stream, 1);
  std::string row(width + 1, '\0');  // filter 0, then black pixels
  std::string deflated;
  char buffer[65536];
  // One round more than there are rows: for height 3, rounds 0 to 2 feed a row each and round 3
  // passes no input but finishes the stream.
  for (std::uint32_t y = 0; y <= height; ++y) {
    stream.next_in = reinterpret_cast<Bytef*>(row.data());
    stream.avail_in = y < height ? static_cast<uInt>(row.size()) : 0;
    const int flush = y < height ? Z_NO_FLUSH : Z_FINISH;
    // A completely filled buffer may mean more output is pending, so deflate runs again until it
    // leaves room.
    do {
      stream.next_out = reinterpret_cast<Bytef*>(buffer);
      stream.avail_out = sizeof buffer;
      deflate(&stream, flush);
      deflated.append(buffer, sizeof buffer - stream.avail_out);
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  return "\x89PNG\r\n\x1a\n" + chunk("IHDR", header) + chunk("IDAT", deflated) + chunk("IEND", "");
}

}  // namespace oeshosttest
