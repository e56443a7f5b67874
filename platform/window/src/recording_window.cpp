#include "quillmarsh/platform/recording_window.hpp"

#include <algorithm>
#include <utility>

namespace quillmarsh::platform::window {

void RecordingWindow::record(std::string call) {
    std::lock_guard guard(lock_);
    calls_.push_back(std::move(call));
}

std::vector<std::string> RecordingWindow::take_calls() {
    std::lock_guard guard(lock_);
    return std::exchange(calls_, {});
}

void RecordingWindow::set_placement(const Rect& rect, bool decorate) {
    outer = rect;
    decorated = decorate;
    width = static_cast<std::uint32_t>(rect.width);
    height = static_cast<std::uint32_t>(rect.height);
    record("place " + std::to_string(rect.x) + "," + std::to_string(rect.y) + " " + std::to_string(rect.width) + "x" +
           std::to_string(rect.height) + (decorate ? " decorated" : " undecorated"));
}

bool RecordingWindow::post(std::uint32_t) {
    std::lock_guard guard(lock_);
    return !closed;
}

void RecordingWindow::set_timer(std::uint32_t id, std::chrono::milliseconds delay) {
    record("timer " + std::to_string(id) + " " + std::to_string(delay.count()) + " ms");
}

void RecordingWindow::show_overlay(std::optional<Rect> rect, const std::string& text) {
    if (!rect) {
        record("overlay hidden");
        return;
    }
    record("overlay " + std::to_string(rect->x) + "," + std::to_string(rect->y) + " " + std::to_string(rect->width) + "x" +
           std::to_string(rect->height) + " " + text);
}

std::pair<std::int32_t, std::int32_t> RecordingWindow::measure_overlay_text(const std::string& text,
                                                                            std::int32_t wrap_width) const {
    std::int32_t lines = 0, widest = 0, column = 0;
    const std::int32_t per_line = std::max(wrap_width / 7, 1);
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n' || column == per_line) {
            widest = std::max(widest, column);
            ++lines;
            column = 0;
            if (i < text.size() && text[i] != '\n') ++column;
            continue;
        }
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
    }
    return {widest * 7, lines * 15};
}

std::int32_t RecordingWindow::popup_menu(const std::vector<MenuEntry>& entries, std::int32_t x, std::int32_t y) {
    last_menu = entries;
    record("menu at " + std::to_string(x) + "," + std::to_string(y));
    if (menu_choices.empty()) return 0;
    const std::int32_t chosen = menu_choices.front();
    menu_choices.pop_front();
    return chosen;
}

std::optional<std::size_t> RecordingWindow::ask(const std::string& title, const std::string& text,
                                                const std::vector<std::string>& buttons) {
    last_question = text;
    last_buttons = buttons;
    record("ask " + title);
    if (answers.empty()) return std::nullopt;
    const auto answer = answers.front();
    answers.pop_front();
    return answer;
}

std::vector<std::string> RecordingWindow::choose_files(const std::string& title, const std::string& accept) {
    record("choose files " + title + " / " + accept);
    return files;
}

void RecordingWindow::set_cursor(const BgraImage& image, std::uint32_t hot_x, std::uint32_t hot_y) {
    record("cursor " + std::to_string(image.width) + "x" + std::to_string(image.height) + " at " + std::to_string(hot_x) +
           "," + std::to_string(hot_y));
}

void RecordingWindow::destroy() {
    {
        std::lock_guard guard(lock_);
        closed = true;
    }
    record("destroy");
}

}  // namespace quillmarsh::platform::window
