#pragma once
// TimerContainer: the delayed items of a Fifo, ordered by due time and, for equal times, by the
// order they were added in.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <utility>

#include "transport/transaction/TimeVal.hpp"

namespace vx {

template <typename T>
struct TimerEntry {
  TimeVal due;
  std::uint64_t id;
  T item;
};

template <typename T>
class TimerContainer {
 public:
  // Returns the entry's identifier.
  std::uint64_t add(const TimeVal& due, T item) {
    std::uint64_t id = nextId_++;
    entries_.emplace(Key{due, id}, TimerEntry<T>{due, id, std::move(item)});
    return id;
  }

  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  // Only when not empty.
  const TimeVal& earliest() const { return entries_.begin()->second.due; }

  // Moves every entry due at `now` to the back of `ready`, in due order; true when one moved.
  bool moveDue(const TimeVal& now, std::deque<T>& ready) {
    bool moved = false;
    while (!entries_.empty() && entries_.begin()->second.due <= now) {
      ready.push_back(std::move(entries_.begin()->second.item));
      entries_.erase(entries_.begin());
      moved = true;
    }
    return moved;
  }

  void clear() { entries_.clear(); }

 private:
  using Key = std::pair<TimeVal, std::uint64_t>;
  std::map<Key, TimerEntry<T>> entries_;
  std::uint64_t nextId_ = 0;
};

}  // namespace vx
