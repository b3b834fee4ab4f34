#pragma once
// Builders for the rows of a group's parameter table. A row names its setting once: the key,
// the record field that holds the value, and the default. A row's builder takes only a field of
// its own type, and a group's table must give each field of its record exactly one row in the
// record's order (RowsCoverRecord), so a row that points at the wrong field fails the build.
#include <cstddef>
#include <iterator>
#include <string_view>

#include "params/CVXArchiveParameter.hpp"

namespace vx::detail {

// Where a field of type T sits in its record.
template <typename T>
struct FieldAt {
  std::size_t offset;
};

}  // namespace vx::detail

// The record field, as the middle argument of a row builder.
#define VX_FIELD(Record, field) ::vx::detail::FieldAt<decltype(Record::field)>{offsetof(Record, field)}

namespace vx::detail {

constexpr ParameterSpec ulongRow(const char* key, FieldAt<DWORD> field, DWORD number) {
  return {ParameterKind::ULong, "", key, field.offset, sizeof(DWORD), number, nullptr, false};
}

template <std::size_t N>
constexpr ParameterSpec textRow(const char* key, FieldAt<char[N]> field, const char* text) {
  return {ParameterKind::String, "", key, field.offset, N, 0, text, false};
}

template <std::size_t N>
constexpr ParameterSpec passwordRow(const char* key, FieldAt<char[N]> field) {
  return {ParameterKind::String, "", key, field.offset, N, 0, "", true};
}

template <std::size_t N>
constexpr ParameterSpec cryptedRow(const char* key, FieldAt<char[N]> field, const char* text) {
  return {ParameterKind::StringCrypted, "", key, field.offset, N, 0, text, false};
}

constexpr ParameterSpec inSection(const char* section, ParameterSpec row) {
  row.section = section;
  return row;
}

constexpr std::size_t alignedUp(std::size_t offset, std::size_t alignment) {
  return (offset + alignment - 1) / alignment * alignment;
}

// True when the rows hold the fields of Record one after the other, each once, up to its end,
// and no two rows share a section and key.
template <typename Record, typename Rows>
constexpr bool RowsCoverRecord(const Rows& rows) {
  std::size_t next = 0;
  for (const ParameterSpec& row : rows) {
    if (row.kind == ParameterKind::ULong) next = alignedUp(next, alignof(DWORD));
    if (row.offset != next) return false;
    next += row.size;
  }
  if (alignedUp(next, alignof(Record)) != sizeof(Record)) return false;
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    for (std::size_t j = i + 1; j < std::size(rows); ++j) {
      if (std::string_view(rows[i].section) == rows[j].section && std::string_view(rows[i].key) == rows[j].key) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace vx::detail
