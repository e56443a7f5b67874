#pragma once

// The web page's messages to the program, tag "type".

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bridge/action.hpp"
#include "quillmarsh/common/error.hpp"

namespace quillmarsh::viewer::bridge {

struct CssRect {
    double x = 0, y = 0, width = 0, height = 0;
};
struct Size {
    double width = 0, height = 0;
};

// Where the page draws, in CSS pixels, and how it measures itself.
struct UiLayout {
    std::vector<CssRect> regions;
    bool modal = false;
    bool reduced_motion = false;
    std::optional<CssRect> reveal_zone;
    std::optional<CssRect> handle;
    double scale = 0;  // 0, not 1, when the page does not say
    Size viewport;
};

namespace from_ui {
struct Ready {
    std::uint32_t v = 0;
    std::string page;
};
struct Layout {
    UiLayout layout;
};
struct Settings {
    json::Value settings;  // any value, null included
    std::vector<std::string> changed;
};
struct Action {
    bridge::Action action;
};
}  // namespace from_ui

using FromUi = std::variant<from_ui::Ready, from_ui::Layout, from_ui::Settings, from_ui::Action>;

// One page message from its text; the error is the reading error's text.
Result<FromUi> read_from_ui(std::string_view text);

}  // namespace quillmarsh::viewer::bridge

namespace quillmarsh::json {

template <>
struct Record<viewer::bridge::CssRect> {
    using R = viewer::bridge::CssRect;
    static constexpr std::string_view name = "CssRect";
    static constexpr auto members =
        std::tuple{member("x", &R::x), member("y", &R::y), member("width", &R::width), member("height", &R::height)};
};
template <>
struct Record<viewer::bridge::Size> {
    using S = viewer::bridge::Size;
    static constexpr std::string_view name = "Size";
    static constexpr auto members = std::tuple{member("width", &S::width), member("height", &S::height)};
};
template <>
struct Record<viewer::bridge::UiLayout> {
    using L = viewer::bridge::UiLayout;
    static constexpr std::string_view name = "Layout";
    static constexpr auto members = std::tuple{
        member("regions", &L::regions, kDefaulted),  member("modal", &L::modal, kDefaulted),
        member("reducedMotion", &L::reduced_motion, kDefaulted), member("revealZone", &L::reveal_zone),
        member("handle", &L::handle),                member("scale", &L::scale, kDefaulted),
        member("viewport", &L::viewport, kDefaulted),
    };
};
template <>
struct Record<viewer::bridge::from_ui::Ready> {
    using R = viewer::bridge::from_ui::Ready;
    static constexpr std::string_view name = "Ready";
    static constexpr auto members = std::tuple{member("v", &R::v), member("page", &R::page, kDefaulted)};
};
template <>
struct Record<viewer::bridge::from_ui::Layout> {
    using L = viewer::bridge::from_ui::Layout;
    static constexpr std::string_view name = "Layout";
    static constexpr auto members = std::tuple{member("layout", &L::layout)};
};
template <>
struct Record<viewer::bridge::from_ui::Settings> {
    using S = viewer::bridge::from_ui::Settings;
    static constexpr std::string_view name = "Settings";
    static constexpr auto members = std::tuple{member("settings", &S::settings), member("changed", &S::changed, kDefaulted)};
};
template <>
struct Record<viewer::bridge::from_ui::Action> {
    using A = viewer::bridge::from_ui::Action;
    static constexpr std::string_view name = "Action";
    static constexpr auto members = std::tuple{member("action", &A::action)};
};
template <>
struct Enum<viewer::bridge::FromUi> {
    static constexpr std::string_view name = "FromUi";
    static constexpr std::string_view tag = "type";
    static constexpr std::array<std::string_view, 4> tags{"ready", "layout", "settings", "action"};
};

}  // namespace quillmarsh::json
