#pragma once
// The texts of the selected desktop language. English is always complete; a table of another
// language may lack texts, which then read in English.
#include <map>
#include <string>
#include <string_view>

namespace vx::desktop {

class StringTable {
 public:
  // English.
  StringTable() = default;
  // Reads `folder`/strings/<code>.tsv ("number<TAB>text" lines, "\n" for a line break). A code
  // that is not two letters, or a missing or unreadable table, leaves English and returns false.
  bool load(const std::string& folder, std::string_view code);
  void reset();
  std::string text(int id) const;
  // Whether the selected table itself holds `id` (English holds every text).
  bool translates(int id) const { return code_ == "EN" ? !english(id).empty() : texts_.count(id) != 0; }
  const std::string& code() const { return code_; }

  // The English text of `id`, empty for an unknown number.
  static std::string_view english(int id);
  static bool validCode(std::string_view code);

 private:
  std::string code_ = "EN";
  std::map<int, std::string> texts_;
};

}  // namespace vx::desktop
