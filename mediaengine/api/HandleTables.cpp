/*
 * Implements the directory lookups over the handle tables. Locking lookups take the engine mutex
 * and return a shared_ptr, so the object outlives a concurrent close. The *Locked variants return
 * raw pointers and expect the caller to hold that mutex already. The take calls remove a generator
 * or player and, in the same critical section, find the stream that owns it.
 */
#include "mediaengine/api/HandleTables.hpp"

namespace vx::media {
namespace {

template <typename T>
std::shared_ptr<T> findIn(const std::map<uint64_t, std::shared_ptr<T>> &table, uint64_t id) {
  auto it = table.find(id);
  return it == table.end() ? nullptr : it->second;
}

template <typename T>
T *peekIn(const std::map<uint64_t, std::shared_ptr<T>> &table, uint64_t id) {
  auto it = table.find(id);
  return it == table.end() ? nullptr : it->second.get();
}

template <typename T>
std::shared_ptr<T> takeFrom(std::map<uint64_t, std::shared_ptr<T>> &table, uint64_t id) {
  // extract removes the entry and hands back its node. An empty node means the id was absent, and
  // the answer is null.
  auto node = table.extract(id);
  return node ? std::move(node.mapped()) : nullptr;
}

}  // namespace

std::shared_ptr<Stream> HandleTables::stream(uint64_t id) {
  std::lock_guard lock(guard_);
  return findIn(streams, id);
}

std::vector<std::shared_ptr<Stream>> HandleTables::openStreams() {
  std::vector<std::shared_ptr<Stream>> open;
  std::lock_guard lock(guard_);
  for (auto &[id, stream] : streams) open.push_back(stream);
  return open;
}

Monitor *HandleTables::monitorLocked(uint64_t id) { return peekIn(monitors, id); }

std::shared_ptr<RtpSession> HandleTables::session(uint64_t id) {
  std::lock_guard lock(guard_);
  return findIn(sessions, id);
}

RtpSession *HandleTables::sessionLocked(uint64_t id) { return peekIn(sessions, id); }

std::shared_ptr<Generator> HandleTables::generator(uint64_t id) {
  std::lock_guard lock(guard_);
  return findIn(generators, id);
}

std::shared_ptr<Generator> HandleTables::takeGenerator(uint64_t id, std::shared_ptr<Stream> &owner) {
  std::lock_guard lock(guard_);
  auto generator = takeFrom(generators, id);
  // When the id is not found, owner is left untouched. When the owning stream is already gone,
  // owner becomes null.
  if (generator) owner = findIn(streams, generator->streamId);
  return generator;
}

std::shared_ptr<Player> HandleTables::takePlayer(uint64_t id, std::shared_ptr<Stream> &owner) {
  std::lock_guard lock(guard_);
  auto player = takeFrom(players, id);
  if (player) owner = findIn(streams, player->streamId);
  return player;
}

}  // namespace vx::media
