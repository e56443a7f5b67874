#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "home/home_state.hpp"
#include "quillmarsh/runtime/runtime.hpp"

namespace quillmarsh::viewer::home {

inline constexpr std::chrono::seconds kSignInWaitLimit{600};
inline constexpr std::chrono::seconds kRefreshTick{5};

// Blocking jobs: each ends in one or two view operations.
void home_computers_task(HomeState& home);
void home_connect_task(HomeState& home, const std::string& computer_id, std::uint64_t epoch);
void home_sign_out_task(HomeState& home);

// Checks every second whether the browser sign-in of this generation has finished, for up to 600 s.
runtime::awaitable<void> sign_in_waiter(std::shared_ptr<HomeState> home, std::uint64_t generation);
// Refreshes the list every 30 s while the window is active (60 s when not); never ends.
runtime::awaitable<void> home_refresh_timer(std::shared_ptr<HomeState> home);

}  // namespace quillmarsh::viewer::home
