#pragma once

// XTest presses on the test's display (X headers stay in the .cpp: their macros clash with ours).

#include <string>

namespace quillmarsh::platform::webview::testing_input {

void click(int x, int y);
// `key` is an X keysym name such as "Control_L" or "s".
void key(const std::string& key, bool press);
// The X focus on a realized GtkWidget's window.
void focus_window(void* gtk_widget);

}  // namespace quillmarsh::platform::webview::testing_input
