/*
 * Reads and writes tar archives held wholly in memory through libarchive. ReadArchive lists every
 * entry with its kind, and reads bytes only for regular files. Any damaged or cut-short input
 * fails the whole read with an error. WriteArchive builds a restricted pax archive into a string
 * through a callback that appends each output block. Each entry's type, permissions and size
 * follow from its kind. Handles are freed by unique_ptr deleters on every return path.
 */
#include "release/bundle_archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace pellar {
namespace {

// Deleters let each early return free the libarchive handle or entry without an explicit call.
struct ReadFree {
  void operator()(archive* handle) const { archive_read_free(handle); }
};
struct WriteFree {
  void operator()(archive* handle) const { archive_write_free(handle); }
};
struct EntryFree {
  void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};

ArchiveEntry::Kind KindOf(archive_entry* entry) {
  switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
      // A hard link is stored with a regular-file type and a link target; it is classed as kLink
      // so that it is never read as a file.
      return archive_entry_hardlink(entry) != nullptr ? ArchiveEntry::Kind::kLink : ArchiveEntry::Kind::kFile;
    case AE_IFDIR: return ArchiveEntry::Kind::kDirectory;
    case AE_IFLNK: return ArchiveEntry::Kind::kLink;
    default: return archive_entry_hardlink(entry) != nullptr ? ArchiveEntry::Kind::kLink : ArchiveEntry::Kind::kOther;
  }
}

bool ReadContent(archive* handle, archive_entry* entry, std::string* bytes, std::string* error) {
  // An unset size counts as 0, giving a file with no bytes. A single archive_read_data call must
  // return the whole size; any other count, including a negative error, is treated as damage.
  const la_int64_t size = archive_entry_size_is_set(entry) != 0 ? archive_entry_size(entry) : 0;
  bytes->resize(static_cast<std::size_t>(size));
  la_ssize_t read = archive_read_data(handle, bytes->data(), bytes->size());
  if (read != size) {
    *error = std::string("the archive is cut short or damaged in \"") + archive_entry_pathname(entry) + "\"";
    return false;
  }
  return true;
}

// Returns the full length so that libarchive takes every block as written; the client data is the
// std::string handed to archive_write_open.
la_ssize_t AppendTo(archive* /*handle*/, void* data, const void* buffer, std::size_t length) {
  static_cast<std::string*>(data)->append(static_cast<const char*>(buffer), length);
  return static_cast<la_ssize_t>(length);
}

}  // namespace

std::optional<std::vector<ArchiveEntry>> ReadArchive(std::string_view bytes, std::string* error) {
  std::unique_ptr<archive, ReadFree> handle(archive_read_new());
  // Only the tar format is enabled and no decompression filter, so a compressed tar is not
  // recognised as a bundle.
  archive_read_support_format_tar(handle.get());
  if (archive_read_open_memory(handle.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    *error = std::string("not a bundle: ") + archive_error_string(handle.get());
    return std::nullopt;
  }
  std::vector<ArchiveEntry> entries;
  archive_entry* header = nullptr;
  int status = ARCHIVE_OK;
  while ((status = archive_read_next_header(handle.get(), &header)) == ARCHIVE_OK) {
    const char* name = archive_entry_pathname(header);
    // A null pathname becomes an empty name rather than being dereferenced.
    ArchiveEntry entry{name != nullptr ? name : "", KindOf(header), {}};
    // Entries other than kFile keep empty bytes; libarchive skips their data when the next header
    // is read.
    if (entry.kind == ArchiveEntry::Kind::kFile && !ReadContent(handle.get(), header, &entry.bytes, error))
      return std::nullopt;
    entries.push_back(std::move(entry));
  }
  // The loop also stops on ARCHIVE_WARN or ARCHIVE_RETRY, and any status other than EOF fails the
  // whole read.
  if (status != ARCHIVE_EOF) {
    const char* why = archive_error_string(handle.get());
    *error = std::string("the archive is cut short or damaged") + (why != nullptr ? std::string(": ") + why : "");
    return std::nullopt;
  }
  return entries;
}

std::optional<std::string> WriteArchive(const std::vector<ArchiveEntry>& entries, std::string* error) {
  std::string bytes;
  std::unique_ptr<archive, WriteFree> handle(archive_write_new());
  archive_write_set_format_pax_restricted(handle.get());
  // A value of 1 stops the last block being padded out to the full block size, so the string ends
  // at the archive's end-of-archive marker.
  archive_write_set_bytes_in_last_block(handle.get(), 1);
  if (archive_write_open(handle.get(), &bytes, nullptr, AppendTo, nullptr) != ARCHIVE_OK) {
    *error = archive_error_string(handle.get());
    return std::nullopt;
  }
  for (const ArchiveEntry& item : entries) {
    std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
    archive_entry_set_pathname(entry.get(), item.name.c_str());
    // A link is written only so that tests can show it refused; its bytes name its target.
    const bool folder = item.kind != ArchiveEntry::Kind::kFile;
    archive_entry_set_filetype(entry.get(), item.kind == ArchiveEntry::Kind::kDirectory ? AE_IFDIR
                                            : item.kind == ArchiveEntry::Kind::kLink    ? AE_IFLNK
                                            : item.kind == ArchiveEntry::Kind::kOther   ? AE_IFCHR
                                                                                        : AE_IFREG);
    // A link's target is taken from its bytes, which are otherwise not written.
    if (item.kind == ArchiveEntry::Kind::kLink) archive_entry_set_symlink(entry.get(), item.bytes.c_str());
    archive_entry_set_perm(entry.get(), folder ? 0755 : 0644);
    archive_entry_set_size(entry.get(), folder ? 0 : static_cast<la_int64_t>(item.bytes.size()));
    if (archive_write_header(handle.get(), entry.get()) != ARCHIVE_OK ||
        (!folder && archive_write_data(handle.get(), item.bytes.data(), item.bytes.size()) !=
                        static_cast<la_ssize_t>(item.bytes.size()))) {
      *error = archive_error_string(handle.get());
      return std::nullopt;
    }
  }
  // Closing writes the end-of-archive blocks; if it fails, the archive is discarded as a whole.
  if (archive_write_close(handle.get()) != ARCHIVE_OK) {
    *error = archive_error_string(handle.get());
    return std::nullopt;
  }
  return bytes;
}

}  // namespace pellar
