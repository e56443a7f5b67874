#include "home/home_controls.hpp"

#include <fmt/format.h>

namespace quillmarsh::viewer::home {
namespace {

constexpr std::string_view kSignedOutText = "You were signed out. Sign in again to see your computers.";
constexpr std::string_view kSignInStartText = "Could not start signing in. Please try again.";

// A list that failed without an account shown still had a stored sign-in to ask with.
bool sign_in_saved(const HomeView& view) {
    if (view.account) return true;
    return view.loaded && view.error && *view.error != kSignedOutText && *view.error != kSignInStartText;
}

std::string sentence(std::string text) {
    if (!text.empty() && text.back() != '.' && text.back() != '!' && text.back() != '?') text += '.';
    return text;
}

std::string status_text(const HomeView& view) {
    if (view.error) {
        if (sign_in_saved(view) && !view.account) return sentence(*view.error) + " Refresh to try again.";
        return sentence(*view.error);
    }
    if (view.refused) return sentence(view.refused->message);
    if (view.signing_in) return "Finish signing in in your browser, or Cancel to stop waiting.";
    if (!view.loaded) return "Loading your computers.";
    if (!view.account) return "Sign in to see your computers.";
    const std::string who = view.account->email.value_or("your account");
    if (view.computers.empty()) {
        return fmt::format("Signed in as {}. No computers yet: to add one, pair it with a code from your dashboard at {}.",
                           who, view.site);
    }
    return fmt::format("Signed in as {}.", who);
}

// "2026-12-17T18:02:11.000Z" as "2026-12-17 18:02 UTC"; other forms as they are.
std::string last_seen_text(const std::string& at) {
    if (at.size() >= 16 && at[10] == 'T' && at.back() == 'Z') return at.substr(0, 10) + " " + at.substr(11, 5) + " UTC";
    return at;
}

}  // namespace

HomeControls home_controls(const HomeView& view) {
    HomeControls controls;
    controls.status = status_text(view);
    const bool saved = sign_in_saved(view);
    // Sign in again while one waits starts afresh, for a browser page the user closed.
    controls.sign_in = view.loaded && !saved;
    controls.sign_out = saved && !view.signing_in;
    controls.refresh = !view.signing_in && !view.opening;
    controls.cancel = view.signing_in;
    return controls;
}

std::string computer_label(const signal::Computer& computer, bool opening) {
    const std::string& name = computer.name.empty() ? computer.id : computer.name;
    if (opening) return name + " (opening)";
    if (computer.online) return name + " (online)";
    if (computer.last_seen_at) return fmt::format("{} (offline, last seen {})", name, last_seen_text(*computer.last_seen_at));
    return name + " (offline)";
}

}  // namespace quillmarsh::viewer::home
