/*
 * Owns one std::FILE together with the path it was opened from. Every operation first checks for
 * an open stream and reports failure as 0, -1 or false instead of using a null stream.
 */
#include "runtime/http/CVXFile.hpp"

namespace vx {

CVXFile::CVXFile(const std::string& path, const char* mode) { Open(path, mode); }

CVXFile::~CVXFile() { Close(); }

bool CVXFile::Open(const std::string& path, const char* mode) {
  Close();
  // The path is kept even when opening fails, so Remove can still delete the file by name.
  path_ = path;
  file_ = std::fopen(path.c_str(), mode);
  return file_ != nullptr;
}

bool CVXFile::IsOpen() const { return file_ != nullptr; }

bool CVXFile::Close() {
  if (!file_) return true;
  bool flushed = std::fclose(file_) == 0;
  file_ = nullptr;
  return flushed;
}

bool CVXFile::Remove() {
  Close();
  // An object that was never opened has an empty path and returns false without deleting anything.
  return !path_.empty() && std::remove(path_.c_str()) == 0;
}

std::size_t CVXFile::Read(void* buffer, std::size_t size, long offset, int origin) {
  // An offset equal to kNoSeek never seeks, so Read and Write cannot seek to -1 through this
  // argument; they start at the current position instead.
  if (!file_ || (offset != kNoSeek && !Seek(offset, origin))) return 0;
  return std::fread(buffer, 1, size, file_);
}

std::size_t CVXFile::Write(const void* data, std::size_t size, long offset, int origin) {
  if (!file_ || (offset != kNoSeek && !Seek(offset, origin))) return 0;
  return std::fwrite(data, 1, size, file_);
}

bool CVXFile::Seek(long offset, int origin) {
  return file_ && std::fseek(file_, offset, origin) == 0;
}

bool CVXFile::Rewind() { return Seek(0, SEEK_SET); }

long CVXFile::Size() {
  if (!file_) return -1;
  // Saves the position, measures at the end, then seeks back: a stream at 10 in a 100-byte file
  // returns 100 and stays at 10.
  long position = std::ftell(file_);
  if (position < 0 || std::fseek(file_, 0, SEEK_END) != 0) return -1;
  long size = std::ftell(file_);
  std::fseek(file_, position, SEEK_SET);
  return size;
}

}  // namespace vx
