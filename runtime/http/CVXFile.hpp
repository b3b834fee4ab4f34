#pragma once
// A thin owner of a C stream. Read and Write seek first unless the offset is kNoSeek.
#include <cstdio>
#include <string>

namespace vx {

class CVXFile {
 public:
  static constexpr long kNoSeek = -1;

  CVXFile() = default;
  // Opens at once; IsOpen tells whether it worked.
  CVXFile(const std::string& path, const char* mode);
  virtual ~CVXFile();
  CVXFile(const CVXFile&) = delete;
  CVXFile& operator=(const CVXFile&) = delete;

  // Closes any open file first.
  virtual bool Open(const std::string& path, const char* mode);
  virtual bool IsOpen() const;
  // False when buffered data could not be written.
  virtual bool Close();
  // Closes the file, then deletes it.
  virtual bool Remove();
  virtual std::size_t Read(void* buffer, std::size_t size, long offset = kNoSeek, int origin = SEEK_SET);
  virtual std::size_t Write(const void* data, std::size_t size, long offset = kNoSeek, int origin = SEEK_SET);
  virtual bool Seek(long offset, int origin);
  virtual bool Rewind();
  // The file's length; the position is kept. -1 when it cannot be told.
  virtual long Size();

  const std::string& Path() const { return path_; }

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
};

}  // namespace vx
