#pragma once

#include <optional>
#include <string>
#include <vector>

#include "signal/computers.hpp"

namespace quillmarsh::viewer::home {

// The last connect the backend refused.
struct Refusal {
    std::string device;
    std::string message;
    std::optional<std::string> reason;
    friend bool operator==(const Refusal&, const Refusal&) = default;
};

struct Account {
    std::optional<std::string> email;
    friend bool operator==(const Account&, const Account&) = default;
};

// What the home page shows.
struct HomeView {
    std::string site;
    bool loaded = false;
    std::optional<Account> account;
    std::vector<signal::Computer> computers;
    bool signing_in = false;
    std::optional<std::string> opening;
    std::optional<std::string> error;
    std::optional<Refusal> refused;
    friend bool operator==(const HomeView&, const HomeView&) = default;
};

// Compact JSON, every member written, null for none.
std::string write_home_view(const HomeView& view);

}  // namespace quillmarsh::viewer::home
