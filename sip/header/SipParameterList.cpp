/*
 * Holds an ordered list of name/value pairs behind one mutex. decode builds a new vector without
 * the lock and swaps it in under the lock. Copying, assignment and comparison take the other
 * list's snapshot through getParams before locking their own, so no thread ever holds two list
 * locks at once. Lookups go through the private find, which expects its caller to hold the lock
 * already.
 */
#include "sip/header/SipParameterList.hpp"

#include <algorithm>

#include "sip/header/HeaderText.hpp"

namespace vx {
namespace {

bool namesEqual(const Data& a, const Data& b) { return Data::equalsNoCase(a.view(), b.view()); }

bool pairLess(const SipParameterList::Param& a, const SipParameterList::Param& b) {
  return a.first < b.first || (a.first == b.first && a.second < b.second);
}

}  // namespace

// std::mutex cannot be copied, so the new list gets its own lock; only the delimiter and a locked
// snapshot of the pairs are taken.
SipParameterList::SipParameterList(const SipParameterList& other) : delimiter_(other.delimiter_) {
  params_ = other.getParams();
}

SipParameterList& SipParameterList::operator=(const SipParameterList& other) {
  if (this == &other) return *this;
  // The snapshot is taken before lock_ is held, so two lists assigned to each other from two
  // threads cannot deadlock.
  std::vector<Param> copy = other.getParams();
  std::lock_guard<std::mutex> hold(lock_);
  delimiter_ = other.delimiter_;
  params_ = std::move(copy);
  return *this;
}

void SipParameterList::decode(std::string_view text, char delimiter) {
  // The first two bytes form the set searched for in a name ('=' or the delimiter). delimiterSet
  // views the delimiter alone. With ';', "a=1;b" yields (a,1) and (b,"").
  const char stops[] = {'=', delimiter, '\0'};
  const std::string_view delimiterSet(&stops[1], 1);
  std::vector<Param> params;
  // One pair per delimiter plus the last. Delimiters inside quotes only overcount, which is
  // harmless.
  params.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), delimiter)) + 1);
  while (!text.empty()) {
    std::size_t at = cut::findFirstOf(text, std::string_view(stops, 2));
    std::string_view name = detail::trimLws(text.substr(0, at));
    std::string_view value;
    // With neither '=' nor a delimiter left, the rest is one name with an empty value and the loop
    // ends.
    if (at == std::string_view::npos) {
      text = {};
    } else if (text[at] == delimiter) {
      text.remove_prefix(at + 1);
    } else {
      text.remove_prefix(at + 1);
      bool leftOpen = false;
      // The value runs to the next delimiter outside double quotes, so in a="x;y";b the value of a
      // is "x;y" with its quotes.
      std::size_t end = cut::findOutside(text, delimiterSet, true, false, leftOpen);
      value = detail::trimLws(text.substr(0, end));
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
      // A quote that never ends has no value to keep: written out, it would take in whatever
      // parameter came after it.
      if (leftOpen) continue;
    }
    // Pairs with an empty name, from ";;" or "=x", are dropped.
    if (name.empty()) continue;
    Param& param = params.emplace_back(Data(name), Data(value));
    // Names are lower-cased only here; setValue stores a name as given, so lookups rely on find
    // ignoring case.
    param.first.toLower();
  }
  std::lock_guard<std::mutex> hold(lock_);
  delimiter_ = delimiter;
  params_ = std::move(params);
}

Data SipParameterList::encode() const {
  // Header parameters read better with a blank after the delimiter; embedded headers inside a
  // URL may not hold one.
  switch (delimiter_) {
    case ';': return encode("; ");
    case ',': return encode(", ");
    default: return encode(std::string_view(&delimiter_, 1));
  }
}

Data SipParameterList::encode(std::string_view joiner) const {
  Data out;
  encodeTo(out, joiner);
  return out;
}

// Appends to the caller's buffer. The first flag puts the joiner only between written pairs, so
// (a,1),(b,"") with "; " gives "a=1; b".
void SipParameterList::encodeTo(Data& out, std::string_view joiner) const {
  std::lock_guard<std::mutex> hold(lock_);
  bool first = true;
  for (const Param& p : params_) {
    if (p.first.empty()) continue;
    if (!first) out.append(joiner);
    first = false;
    out += p.first;
    if (!p.second.empty()) {
      out += '=';
      out += p.second;
    }
  }
}

bool SipParameterList::empty() const {
  std::lock_guard<std::mutex> hold(lock_);
  return params_.empty();
}

std::size_t SipParameterList::size() const {
  std::lock_guard<std::mutex> hold(lock_);
  return params_.size();
}

std::vector<SipParameterList::Param> SipParameterList::getParams() const {
  std::lock_guard<std::mutex> hold(lock_);
  return params_;
}

// find takes no lock because every caller already holds lock_, and a plain mutex cannot be taken
// twice.
std::vector<SipParameterList::Param>::const_iterator SipParameterList::find(std::string_view name) const {
  return std::find_if(params_.begin(), params_.end(),
                      [&](const Param& p) { return Data::equalsNoCase(p.first.view(), name); });
}

bool SipParameterList::has(std::string_view name) const {
  std::lock_guard<std::mutex> hold(lock_);
  return find(name) != params_.end();
}

Data SipParameterList::getValue(std::string_view name) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = find(name);
  // A missing name and a name with no value both give empty Data; has tells them apart.
  return it == params_.end() ? Data() : it->second;
}

Data SipParameterList::getUnquotedValue(std::string_view name) const { return detail::unquote(getValue(name).view()); }

bool SipParameterList::setValue(std::string_view name, std::string_view value, bool quoted) {
  if (name.empty() || !detail::acceptApiValue(name, "parameter name") ||
      !detail::acceptApiValue(value, "parameter value")) {
    return false;
  }
  Data stored;
  if (quoted) {
    detail::appendQuoted(stored, value);
  } else {
    stored.assign(value);
  }
  std::lock_guard<std::mutex> hold(lock_);
  auto it = find(name);
  if (it == params_.end()) {
    params_.emplace_back(Data(name), std::move(stored));
  } else {
    // find returns a const_iterator, so the index is recomputed to write through the vector.
    // Replacing in place keeps the pair's position.
    params_[static_cast<std::size_t>(it - params_.begin())].second = std::move(stored);
  }
  return true;
}

bool SipParameterList::remove(std::string_view name) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = find(name);
  if (it == params_.end()) return false;
  // Only the first match is removed; decode can leave later pairs of the same name.
  params_.erase(it);
  return true;
}

void SipParameterList::clear() {
  std::lock_guard<std::mutex> hold(lock_);
  params_.clear();
}

bool SipParameterList::operator==(const SipParameterList& other) const {
  if (this == &other) return true;
  std::vector<Param> theirs = other.getParams();
  std::lock_guard<std::mutex> hold(lock_);
  // The four-iterator std::equal also returns false when the lengths differ. Names "Tag" and "tag"
  // match, but values "a" and "A" do not.
  return std::equal(params_.begin(), params_.end(), theirs.begin(), theirs.end(),
                    [](const Param& a, const Param& b) { return namesEqual(a.first, b.first) && a.second == b.second; });
}

bool SipParameterList::sameSetAs(const SipParameterList& other) const {
  // Both lists are lower-cased and sorted by name, then by value, before they are compared.
  // Values, quotes included, must match exactly, and duplicates count: (a,1),(a,1) differs from
  // (a,1).
  auto normalised = [](std::vector<Param> params) {
    for (Param& p : params) p.first.toLower();
    std::sort(params.begin(), params.end(), pairLess);
    return params;
  };
  return normalised(getParams()) == normalised(other.getParams());
}

}  // namespace vx
