/*
 * Parses resize-edge names, runs the exit functions in the order an end or a restart needs, and
 * keeps the id table for resources the page holds.
 */
#include "shell/plugin.hpp"

#include <array>
#include <utility>

namespace tarnel::shell {

std::optional<ResizeEdge> parse_resize_edge(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, ResizeEdge>, 8> names{{
      {"North", ResizeEdge::North},
      {"South", ResizeEdge::South},
      {"East", ResizeEdge::East},
      {"West", ResizeEdge::West},
      {"NorthEast", ResizeEdge::NorthEast},
      {"NorthWest", ResizeEdge::NorthWest},
      {"SouthEast", ResizeEdge::SouthEast},
      {"SouthWest", ResizeEdge::SouthWest},
  }};
  for (const auto& [name, edge] : names) {
    // Names must match exactly, case included: "north" gives nullopt.
    if (name == text) return edge;
  }
  return std::nullopt;
}

void ExitHooks::run_for_exit() {
  // Moving the list out first leaves exit_ empty, so a second run calls nothing.
  auto hooks = std::move(exit_);
  exit_.clear();
  for (auto& hook : hooks) hook();
}

Result<void> ExitHooks::run_for_restart(const std::function<Result<void>()>& start) {
  // Unlike an exit, the functions stay registered, so a later real exit runs them again after a
  // failed restart.
  for (auto& hook : exit_) hook();
  auto started = start();
  if (!started) {
    for (auto& hook : restart_failed_) hook();
  }
  return started;
}

std::uint32_t ResourceTable::add(std::shared_ptr<Resource> resource) {
  std::lock_guard lock(mutex_);
  // Ids start at 1 and go up by one with each add.
  std::uint32_t rid = next_++;
  entries_.emplace(rid, std::move(resource));
  return rid;
}

std::shared_ptr<Resource> ResourceTable::find(std::uint32_t rid) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(rid);
  return it == entries_.end() ? nullptr : it->second;
}

bool ResourceTable::close(std::uint32_t rid) {
  std::shared_ptr<Resource> taken;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(rid);
    if (it == entries_.end()) return false;
    taken = std::move(it->second);
    entries_.erase(it);
  }
  // The resource's close runs after the lock is released, so it may use the table itself.
  taken->close();
  return true;
}

}  // namespace tarnel::shell
