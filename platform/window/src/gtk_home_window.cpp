#include "quillmarsh/platform/home_window.hpp"

#include <mutex>
#include <utility>
#include <vector>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace quillmarsh::platform::window {

struct GtkHomeWindow::State {
    HomeWindowEvents events;
    GtkWidget* window = nullptr;
    GtkWidget* overlay = nullptr;
    GtkWidget* fixed = nullptr;
    GtkWidget* sign_in = nullptr;
    GtkWidget* sign_out = nullptr;
    GtkWidget* refresh = nullptr;
    GtkWidget* cancel = nullptr;
    GtkWidget* status = nullptr;
    std::vector<GtkWidget*> computers;
    std::vector<std::string> computer_ids;
    GMainLoop* loop = nullptr;
    std::mutex post_lock;
    bool closed = false;
    // Timers still to fire, removed with the window.
    std::vector<guint> timers;
};

namespace {

using State = GtkHomeWindow::State;

struct Posted {
    std::shared_ptr<State> state;
    std::function<void()> work;
};

gboolean run_posted(gpointer data) {
    std::unique_ptr<Posted> posted(static_cast<Posted*>(data));
    bool closed = false;
    {
        std::lock_guard held(posted->state->post_lock);
        closed = posted->state->closed;
    }
    if (!closed) posted->work();
    return G_SOURCE_REMOVE;
}

bool post_to(const std::shared_ptr<State>& state, std::function<void()> work) {
    {
        std::lock_guard held(state->post_lock);
        if (state->closed) return false;
    }
    g_idle_add(run_posted, new Posted{state, std::move(work)});
    return true;
}

struct Timed {
    std::shared_ptr<State> state;
    std::function<void()> work;
    guint id = 0;
};

gboolean run_timed(gpointer data) {
    auto& timed = *static_cast<Timed*>(data);
    std::erase(timed.state->timers, timed.id);
    timed.work();
    return G_SOURCE_REMOVE;
}

void free_timed(gpointer data) { delete static_cast<Timed*>(data); }

bool minimised(const State& s) {
    GdkWindow* window = gtk_widget_get_window(s.window);
    return window != nullptr && (gdk_window_get_state(window) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

GtkWidget* place(State& s, GtkWidget* widget, const HomeViewPlace& at) {
    gtk_widget_set_size_request(widget, at.width, at.height);
    gtk_fixed_put(GTK_FIXED(s.fixed), widget, at.x, at.y);
    return widget;
}

void on_sign_in(GtkButton*, gpointer data) {
    auto& s = *static_cast<State*>(data);
    if (s.events.sign_in) s.events.sign_in();
}

void on_sign_out(GtkButton*, gpointer data) {
    auto& s = *static_cast<State*>(data);
    if (s.events.sign_out) s.events.sign_out();
}

void on_refresh(GtkButton*, gpointer data) {
    auto& s = *static_cast<State*>(data);
    if (s.events.refresh) s.events.refresh();
}

void on_cancel(GtkButton*, gpointer data) {
    auto& s = *static_cast<State*>(data);
    if (s.events.cancel_sign_in) s.events.cancel_sign_in();
}

void on_computer(GtkButton* button, gpointer data) {
    auto& s = *static_cast<State*>(data);
    for (std::size_t i = 0; i < s.computers.size(); ++i) {
        if (GTK_WIDGET(button) == s.computers[i] && s.events.connect) s.events.connect(s.computer_ids[i]);
    }
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto& s = *static_cast<State*>(data);
    if (s.events.close_requested) s.events.close_requested();
    return TRUE;
}

gboolean on_focus(GtkWidget*, GdkEventFocus* e, gpointer data) {
    auto& s = *static_cast<State*>(data);
    if (s.events.activated) s.events.activated(e->in != 0 && !minimised(s));
    return FALSE;
}

}  // namespace

Result<std::unique_ptr<GtkHomeWindow>> GtkHomeWindow::create(const std::string& title, HomeWindowEvents events) {
    if (g_get_prgname() == nullptr) g_set_prgname("QuillmarshViewer");
    gdk_set_program_class("QuillmarshViewer");
    if (!gtk_init_check(nullptr, nullptr)) return fail("no display for the window");
    auto state = std::make_shared<State>();
    State& s = *state;
    s.events = std::move(events);
    s.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_ref_sink(s.window);
    gtk_window_set_title(GTK_WINDOW(s.window), title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(s.window), 960, 640);
    s.overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(s.window), s.overlay);
    s.fixed = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(s.overlay), s.fixed);
    s.sign_in = place(s, gtk_button_new_with_label("Sign in"), kSignInButton);
    s.sign_out = place(s, gtk_button_new_with_label("Sign out"), kSignOutButton);
    s.refresh = place(s, gtk_button_new_with_label("Refresh"), kRefreshButton);
    s.cancel = place(s, gtk_button_new_with_label("Cancel"), kCancelButton);
    s.status = place(s, gtk_label_new(""), kStatusLine);
    gtk_label_set_xalign(GTK_LABEL(s.status), 0);
    gtk_label_set_ellipsize(GTK_LABEL(s.status), PANGO_ELLIPSIZE_END);
    gtk_widget_set_sensitive(s.sign_out, FALSE);
    gtk_widget_set_sensitive(s.cancel, FALSE);
    g_signal_connect(s.sign_in, "clicked", G_CALLBACK(on_sign_in), &s);
    g_signal_connect(s.sign_out, "clicked", G_CALLBACK(on_sign_out), &s);
    g_signal_connect(s.refresh, "clicked", G_CALLBACK(on_refresh), &s);
    g_signal_connect(s.cancel, "clicked", G_CALLBACK(on_cancel), &s);
    g_signal_connect(s.window, "delete-event", G_CALLBACK(on_delete), &s);
    gtk_widget_add_events(s.window, GDK_FOCUS_CHANGE_MASK);
    g_signal_connect(s.window, "focus-in-event", G_CALLBACK(on_focus), &s);
    g_signal_connect(s.window, "focus-out-event", G_CALLBACK(on_focus), &s);
    s.loop = g_main_loop_new(nullptr, FALSE);
    gtk_widget_show_all(s.window);
    return std::unique_ptr<GtkHomeWindow>(new GtkHomeWindow(std::move(state)));
}

GtkHomeWindow::GtkHomeWindow(std::shared_ptr<State> state) : state_(std::move(state)) {}

GtkHomeWindow::~GtkHomeWindow() {
    {
        std::lock_guard held(state_->post_lock);
        state_->closed = true;
    }
    for (const guint id : std::exchange(state_->timers, {})) g_source_remove(id);
    gtk_widget_destroy(state_->window);
    g_object_unref(state_->window);
    // Posts still queued hold the state; they find it closed.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_main_loop_unref(state_->loop);
}

void GtkHomeWindow::run() {
    g_main_loop_run(state_->loop);
    std::lock_guard held(state_->post_lock);
    state_->closed = true;
}

void GtkHomeWindow::quit() { g_main_loop_quit(state_->loop); }

bool GtkHomeWindow::post(std::function<void()> work) { return post_to(state_, std::move(work)); }

void GtkHomeWindow::after(std::chrono::milliseconds delay, std::function<void()> work) {
    auto* timed = new Timed{state_, std::move(work)};
    timed->id = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run_timed, timed, free_timed);
    state_->timers.push_back(timed->id);
}

bool GtkHomeWindow::active() const { return gtk_window_is_active(GTK_WINDOW(state_->window)) && !minimised(*state_); }

GtkHomeWindow::Poster GtkHomeWindow::poster() const {
    return [state = state_](std::function<void()> work) { return post_to(state, std::move(work)); };
}

void GtkHomeWindow::show(bool shown) {
    if (shown) {
        gtk_widget_show(state_->window);
        gtk_window_present(GTK_WINDOW(state_->window));
    } else {
        gtk_widget_hide(state_->window);
    }
}

void GtkHomeWindow::set_view(const NativeHomeView& view) {
    State& s = *state_;
    gtk_label_set_text(GTK_LABEL(s.status), view.status.c_str());
    gtk_widget_set_sensitive(s.sign_in, view.sign_in_enabled ? TRUE : FALSE);
    gtk_widget_set_sensitive(s.sign_out, view.sign_out_enabled ? TRUE : FALSE);
    gtk_widget_set_sensitive(s.refresh, view.refresh_enabled ? TRUE : FALSE);
    gtk_widget_set_sensitive(s.cancel, view.cancel_enabled ? TRUE : FALSE);
    for (GtkWidget* old : s.computers) gtk_widget_destroy(old);
    s.computers.clear();
    s.computer_ids.clear();
    HomeViewPlace at = kFirstComputer;
    for (const NativeHomeEntry& entry : view.computers) {
        GtkWidget* button = place(s, gtk_button_new_with_label(entry.label.c_str()), at);
        gtk_widget_set_sensitive(button, entry.enabled ? TRUE : FALSE);
        g_signal_connect(button, "clicked", G_CALLBACK(on_computer), &s);
        gtk_widget_show(button);
        s.computers.push_back(button);
        s.computer_ids.push_back(entry.id);
        at.y += kComputerPitch;
    }
}

void* GtkHomeWindow::overlay_container() const { return state_->overlay; }

unsigned long GtkHomeWindow::x_window() const {
    GdkWindow* w = gtk_widget_get_window(state_->window);
    return w != nullptr ? GDK_WINDOW_XID(w) : 0;
}

}  // namespace quillmarsh::platform::window
