#pragma once
// One argument of a call from a page: text, number, boolean or null.
#include <string>
#include <variant>
#include <vector>

namespace vx::bridge {

enum class ArgumentType { Text, Number, Boolean, Null };

class InvokeArgument {
 public:
  static InvokeArgument Text(std::string text) { return InvokeArgument(Value(std::move(text))); }
  static InvokeArgument Number(double number) { return InvokeArgument(Value(number)); }
  static InvokeArgument Boolean(bool on) { return InvokeArgument(Value(on)); }
  static InvokeArgument Null() { return InvokeArgument(Value(std::monostate{})); }

  ArgumentType type() const { return static_cast<ArgumentType>(value_.index()); }
  // Only for an argument of that type.
  const std::string& text() const { return std::get<std::string>(value_); }
  double number() const { return std::get<double>(value_); }
  bool boolean() const { return std::get<bool>(value_); }

  friend bool operator==(const InvokeArgument&, const InvokeArgument&) = default;

 private:
  // Alternatives in the order of ArgumentType.
  using Value = std::variant<std::string, double, bool, std::monostate>;
  explicit InvokeArgument(Value value) : value_(std::move(value)) {}
  Value value_;
};

using InvokeArguments = std::vector<InvokeArgument>;

}  // namespace vx::bridge
