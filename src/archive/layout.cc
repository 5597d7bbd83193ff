#include "archive/layout.h"

#include <cstring>

namespace parex {

namespace {

std::uint64_t round_up_to_unit(std::uint64_t offset) {
  return (offset + kStartUnit - 1) / kStartUnit * kStartUnit;
}

// Copies `part` into a field of `width` bytes and pads it with spaces.
void fill_field(std::string_view part, unsigned char* field, std::size_t width) {
  std::memcpy(field, part.data(), part.size());
  std::memset(field + part.size(), kNamePartEnd, width - part.size());
}

// Where the name field's part ends: at the last dot if that split fits both
// fields, else after the name field's 8 bytes (or the whole name if shorter).
std::size_t split_point(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot <= kNameFieldSize &&
      name.size() - dot <= kExtensionFieldSize) {
    return dot;
  }
  return name.size() < kNameFieldSize ? name.size() : kNameFieldSize;
}

}  // namespace

void store_record(const DirectoryRecord& record, unsigned char* bytes) {
  std::memcpy(bytes, record.name_field, kNameFieldSize);
  std::memcpy(bytes + kNameFieldSize, record.extension_field, kExtensionFieldSize);
  store_le32(record.start_field, bytes + kStartFieldOffset);
}

NameSplit split_name(std::string_view name, DirectoryRecord* record) {
  if (name.empty()) return NameSplit::kEmpty;
  if (name.size() > kMaxNameLength) return NameSplit::kTooLong;
  if (name.find(' ') != std::string_view::npos) return NameSplit::kSpace;
  if (name.find('\0') != std::string_view::npos) return NameSplit::kZero;
  const std::size_t point = split_point(name);
  // Views cut by hand, not by substr, whose check of its bounds calls into
  // the C++ runtime that libparex links without (docs/library.md); `point`
  // lies within the name.
  fill_field({name.data(), point}, record->name_field, kNameFieldSize);
  fill_field({name.data() + point, name.size() - point}, record->extension_field,
             kExtensionFieldSize);
  return NameSplit::kSplit;
}

LayoutResult plan_layout(std::span<const std::uint64_t> sizes, LayoutPlan* plan) {
  plan->count = 0;
  plan->length = kFirstDataOffset;
  if (sizes.size() > kMaxEntries) return {LayoutStatus::kTooManyFiles, kMaxEntries};
  std::uint64_t start = kFirstDataOffset;
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    if (start >= kStartLimit) return {LayoutStatus::kStartTooFar, k};
    // Checked before any sum, so no sum below can overflow.
    if (sizes[k] >= kStoredSizeLimit) return {LayoutStatus::kFileTooLarge, k};
    const std::uint64_t end = start + sizes[k];
    const bool last = k + 1 == sizes.size();
    const std::uint64_t next = last ? end : round_up_to_unit(end);
    if (next - start >= kStoredSizeLimit) return {LayoutStatus::kFileTooLarge, k};
    if (last && end >= kArchiveLengthLimit) return {LayoutStatus::kArchiveTooLarge, k};
    plan->starts[k] = start;
    start = next;
  }
  plan->count = sizes.size();
  plan->length = start;
  return {LayoutStatus::kPlanned, 0};
}

std::uint64_t stored_size(const LayoutPlan& plan, std::size_t k) {
  const std::uint64_t end = k + 1 < plan.count ? plan.starts[k + 1] : plan.length;
  return end - plan.starts[k];
}

void encode_directory(const LayoutPlan& plan, std::span<const DirectoryRecord> names,
                      unsigned char (&block)[kDirectoryBlockSize]) {
  // The end record and every unused one are all 0x00.
  std::memset(block, 0, sizeof block);
  for (std::size_t k = 0; k < plan.count; ++k) {
    DirectoryRecord record = names[k];
    record.start_field = static_cast<std::uint32_t>(plan.starts[k] / kStartUnit);
    store_record(record, block + k * kRecordSize);
  }
}

}  // namespace parex
