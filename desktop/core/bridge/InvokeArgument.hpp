#pragma once
// One argument of a call from a page: text, number, boolean or null.
#include <string>
#include <vector>

namespace vx::bridge {

enum class ArgumentType { Text, Number, Boolean, Null };

class InvokeArgument {
 public:
  static InvokeArgument Text(std::string text) {
    InvokeArgument a(ArgumentType::Text);
    a.text_ = std::move(text);
    return a;
  }
  static InvokeArgument Number(double number) {
    InvokeArgument a(ArgumentType::Number);
    a.number_ = number;
    return a;
  }
  static InvokeArgument Boolean(bool on) {
    InvokeArgument a(ArgumentType::Boolean);
    a.boolean_ = on;
    return a;
  }
  static InvokeArgument Null() { return InvokeArgument(ArgumentType::Null); }

  ArgumentType type() const { return type_; }
  // Each meaningful only for an argument of its type.
  const std::string& text() const { return text_; }
  double number() const { return number_; }
  bool boolean() const { return boolean_; }

  friend bool operator==(const InvokeArgument&, const InvokeArgument&) = default;

 private:
  explicit InvokeArgument(ArgumentType type) : type_(type) {}

  ArgumentType type_;
  std::string text_;
  double number_ = 0;
  bool boolean_ = false;
};

using InvokeArguments = std::vector<InvokeArgument>;

}  // namespace vx::bridge
