#pragma once
// The settings the control reads and writes one at a time, each named by its field in a
// parameter group's record, as in ParamText<&VXSIPParam::DigitMap>(). A write saves the key the
// group's row for that field gives, so a setting's key and default are named in its row alone.
#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>

#include "params/CVXAudioParam.hpp"
#include "params/CVXNatParam.hpp"
#include "params/CVXNetworkParam.hpp"
#include "params/CVXSIPParam.hpp"

namespace vx::settings {

namespace detail {

template <typename Member>
struct FieldTraits;
template <typename Record, typename Value>
struct FieldTraits<Value Record::*> {
  using Group = typename GroupOf<Record>::type;
  static constexpr bool kText = std::is_array_v<Value>;
};

template <auto Field>
using GroupOfField = typename FieldTraits<decltype(Field)>::Group;

}  // namespace detail

// True for a text setting, false for a number.
template <auto Field>
inline constexpr bool kTextParam = detail::FieldTraits<decltype(Field)>::kText;

template <auto Field>
std::string ParamText() {
  static_assert(kTextParam<Field>, "a number setting");
  auto group = detail::GroupOfField<Field>::Instance();
  return (*group).*Field;
}

// Cuts the text to the field's capacity, as every stored text is cut.
template <auto Field>
void SetParamText(const std::string& value) {
  static_assert(kTextParam<Field>, "a number setting");
  auto group = detail::GroupOfField<Field>::Instance();
  auto& field = (*group).*Field;
  std::snprintf(field, sizeof field, "%s", value.c_str());
  group->SaveField(Field);
}

template <auto Field>
std::uint32_t ParamNumber() {
  static_assert(!kTextParam<Field>, "a text setting");
  auto group = detail::GroupOfField<Field>::Instance();
  return static_cast<std::uint32_t>((*group).*Field);
}

template <auto Field>
void SetParamNumber(std::uint32_t value) {
  static_assert(!kTextParam<Field>, "a text setting");
  auto group = detail::GroupOfField<Field>::Instance();
  (*group).*Field = value;
  group->SaveField(Field);
}

}  // namespace vx::settings
