// Builds archives byte by byte, for the tests, the sample and the benchmark.
//
// It stays apart from the writer that parex -c uses (src/archive/layout.h,
// src/library/packer.h): a test tool must also write what the writer refuses (raw
// name fields, any start field, gaps, overlaps, repeated names, cut-off
// blocks), and a test that builds its expected archive with the code under
// test proves nothing. The tests hold the two to one layout instead: an
// archive from make_archive, unpacked and repacked with -c --like, must come
// back byte for byte.
#ifndef PAREX_TOOLS_ARCHIVE_BUILDER_H_
#define PAREX_TOOLS_ARCHIVE_BUILDER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace parex::builder {

/// One 16-byte directory record: `name_field` and `extension_field` padded
/// with spaces to 8 and 4 bytes (longer ones are cut), then `start_field` as
/// four little-endian bytes.
std::string make_record(std::string_view name_field, std::string_view extension_field,
                        std::uint32_t start_field);

/// A stored file for make_archive.
struct StoredFile {
  std::string name_field;       ///< up to 8 bytes, e.g. "ALPHA"
  std::string extension_field;  ///< up to 4 bytes, e.g. ".TXT", or empty
  std::string data;
};

/// A well-formed archive: a 4096-byte directory block with one record per
/// file and an end marker, then each file's data at the next multiple of 16.
/// Zero bytes that pad data up to that multiple count toward the file before,
/// so all files but the last should hold a multiple of 16 bytes.
std::string make_archive(const std::vector<StoredFile>& files);

/// Writes `bytes` to `path`, replacing it. Returns false on failure.
bool write_file(const std::string& path, std::string_view bytes);

/// Reads the whole file at `path` into `*bytes`. Returns false on failure.
bool read_file(const std::string& path, std::string* bytes);

}  // namespace parex::builder

#endif  // PAREX_TOOLS_ARCHIVE_BUILDER_H_
