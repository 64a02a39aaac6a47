// Large documents for the tests and benchmarks of scale, made when they run
// and never committed: the XML of a small document and `count` data entries
// (Doc_0/Res/data_<n>.bin) of `entrySize` bytes each, written straight to a
// file by a ZIP writer of its own (zlib only, none of oeshost's code), so
// that a document of gigabytes costs little more than writing it. The data
// is text-like and deflates to about a fifth: a block of it is deflated
// once, ending on a full flush (after which nothing refers back), and its
// compressed form repeated; the CRC-32 of the repeats comes from
// crc32_combine. With `stored` the data entries are stored as they are
// (the archive then is as large as its content). Offsets past 4 GiB get
// ZIP64 records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace oeshosttest {

void WriteLargeDocument(const std::string& path, const std::vector<std::pair<std::string, std::string>>& base,
                        std::size_t count, std::uint64_t entrySize, bool stored = false);

// The name of data entry `n`.
std::string LargeEntryName(std::size_t n);

}  // namespace oeshosttest
