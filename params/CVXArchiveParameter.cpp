/*
 * Makes one parameter object per spec row, chosen by its kind. Each object saves, loads, resets or
 * shows one field of a raw record, found by its offset, through a CVXStorage. A save deletes the
 * stored value whenever the field equals its default. Every read and write is logged on the
 * archive channel, with non-empty secrets masked.
 */
#include "params/CVXArchiveParameter.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "params/ParamsConfig.hpp"
#include "params/StringCrypt.hpp"
#include "runtime/log/Log.hpp"

namespace vx {
namespace {

using paramsconfig::kArchiveChannel;

}  // namespace

// An enum value outside the three kinds falls out of the switch and gives nullptr.
std::unique_ptr<CVXArchiveParameter> CVXArchiveParameter::Create(const ParameterSpec& spec) {
  switch (spec.kind) {
    case ParameterKind::ULong:
      return std::make_unique<CVXArchiveParameterULong>(spec);
    case ParameterKind::String:
      return std::make_unique<CVXArchiveParameterString>(spec);
    case ParameterKind::StringCrypted:
      return std::make_unique<CVXArchiveParameterStringCrypted>(spec);
  }
  return nullptr;
}

// A null section or key becomes an empty string, so the storage and logName never see a null
// pointer.
CVXArchiveParameter::CVXArchiveParameter(const ParameterSpec& spec)
    : section_(spec.section ? spec.section : ""),
      key_(spec.key ? spec.key : ""),
      offset_(spec.offset),
      size_(spec.size),
      secret_(spec.secret) {}

// For example, section "Rtp" and key "Tos" give "Rtp.Tos", and an empty section gives "Tos".
std::string CVXArchiveParameter::logName() const { return section_.empty() ? key_ : section_ + "." + key_; }

// An empty secret is shown as it is, so the log still tells an unset secret from a set one.
std::string CVXArchiveParameter::logValue(const std::string& value) const {
  return secret_ && !value.empty() ? paramsconfig::kMaskedSecret : value;
}

// Only values that differ from the default are kept. For example, with default 1 a field of 1
// deletes the stored value and a field of 0 writes 0.
void CVXArchiveParameterULong::Save(const void* record, CVXStorage& storage) const {
  DWORD value = *field<DWORD>(record);
  Log(kArchiveChannel, LOG_TRACE, "%s -> (DWORD) 0x%lx", logName().c_str(), static_cast<unsigned long>(value));
  if (value == default_) {
    storage.Delete(*this);
  } else {
    storage.WriteULong(*this, value);
  }
}

// The field's current value goes to ReadULong by reference together with the default, and whatever
// ReadULong leaves there is copied back into the field.
void CVXArchiveParameterULong::Load(void* record, CVXStorage& storage) const {
  DWORD value = *field<DWORD>(record);
  storage.ReadULong(*this, value, default_);
  *field<DWORD>(record) = value;
  Log(kArchiveChannel, LOG_TRACE, "%s <- (DWORD) 0x%lx", logName().c_str(), static_cast<unsigned long>(value));
}

// The number is shown in decimal and is never masked, even for a secret row.
std::string CVXArchiveParameterULong::Text(const void* record) const { return std::to_string(*field<DWORD>(record)); }

std::string CVXArchiveParameterString::value(const void* record) const {
  const char* text = field<char>(record);
  // strnlen stops at the capacity, so a field without a NUL yields at most Size() characters.
  return std::string(text, strnlen(text, Size()));
}

void CVXArchiveParameterString::assign(void* record, const std::string& text) const {
  if (Size() == 0) return;
  // Text longer than the field is cut. With Size 16, a 20-character text keeps its first 15
  // characters plus the NUL.
  std::size_t length = std::min(text.size(), Size() - 1);
  char* target = field<char>(record);
  std::memcpy(target, text.data(), length);
  target[length] = '\0';
}

void CVXArchiveParameterString::Save(const void* record, CVXStorage& storage) const {
  std::string text = value(record);
  Log(kArchiveChannel, LOG_TRACE, "%s -> (String) %s", logName().c_str(), logValue(text).c_str());
  if (text != default_) {
    storage.WriteString(*this, text.c_str());
  } else {
    storage.Delete(*this);
  }
}

// A zero-size field is left alone, since it has no byte for the NUL.
void CVXArchiveParameterString::Load(void* record, CVXStorage& storage) const {
  if (Size() == 0) return;
  char* target = field<char>(record);
  target[Size() - 1] = '\0';  // a storage that keeps the field as it is must still see a terminated text
  // The field itself is the read buffer, so a stored text can fill at most Size() bytes.
  storage.ReadString(*this, target, Size(), default_.c_str());
  Log(kArchiveChannel, LOG_TRACE, "%s <- (String) %s", logName().c_str(), logValue(value(record)).c_str());
}

std::string CVXArchiveParameterString::Text(const void* record) const { return logValue(value(record)); }

// The default is encrypted once here, so Save can compare against it in the same form it writes.
CVXArchiveParameterStringCrypted::CVXArchiveParameterStringCrypted(const ParameterSpec& spec)
    : CVXArchiveParameterString(spec), encryptedDefault_(EncryptString(Default())) {}

void CVXArchiveParameterStringCrypted::Save(const void* record, CVXStorage& storage) const {
  bool crypted = storage.IsCrypted();
  // In a crypted storage the log shows the encrypted form instead of the masked clear text.
  std::string form = crypted ? EncryptString(value(record)) : value(record);
  Log(kArchiveChannel, LOG_TRACE, "%s -> (Crypted String) %s", logName().c_str(),
      (crypted ? form : logValue(form)).c_str());
  if (form != (crypted ? encryptedDefault_ : Default())) {
    storage.WriteString(*this, form.c_str());
  } else {
    storage.Delete(*this);
  }
}

// The read buffer holds the whole encrypted form of a full field, so that the longest text
// still comes back instead of failing the read.
void CVXArchiveParameterStringCrypted::Load(void* record, CVXStorage& storage) const {
  bool crypted = storage.IsCrypted();
  std::vector<char> stored(EncryptedCapacity(Size()), '\0');
  // The default passed in matches the storage's form, so a missing value comes back as the default
  // in the form the storage keeps.
  storage.ReadString(*this, stored.data(), stored.size(), crypted ? encryptedDefault_.c_str() : Default().c_str());
  std::string form(stored.data());
  // A crypted read is always decrypted and copied in, truncated to the field. A clear read is
  // copied only when non-empty, so an empty result leaves the field as it was.
  if (crypted) {
    assign(record, DecryptString(form));
  } else if (!form.empty()) {
    assign(record, form);
  }
  Log(kArchiveChannel, LOG_TRACE, "%s <- (Crypted String) %s", logName().c_str(),
      (crypted ? form : logValue(form)).c_str());
}

}  // namespace vx
