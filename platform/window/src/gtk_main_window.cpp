#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

#include "quillmarsh/platform/main_window.hpp"
#include "focus_without_window_manager.hpp"
#include "quillmarsh/platform/wake_queue.hpp"

namespace quillmarsh::platform::window {

struct GtkMainWindow::State {
    SurfacePainter* painter = nullptr;
    std::function<void(const WindowEvent&)> on_event;
    GtkWidget* window = nullptr;
    GtkWidget* overlay = nullptr;
    GtkWidget* surface = nullptr;
    GtkWidget* overlay_box = nullptr;
    GtkEventController* motion = nullptr;
    SurfaceKind kind = SurfaceKind::Gl;
    std::string surface_reason;
    WakeQueue wakes;
    std::atomic<bool> paint_queued{false};
    std::map<std::uint32_t, guint> timers;
    std::uint32_t width = 0, height = 0;
    bool minimized = false;
    bool gl_released = false;
    std::string overlay_text;
    bool destroyed = false;
    bool quit = false;
    std::atomic<std::int64_t> frame_time_us{0}, refresh_us{0};
    std::tuple<int, guint, guint32> last_button{0, 0, 0};  // type, button, time
    bool keyboard_grabbed = false, pointer_grabbed = false;
    GtkWidget* dialog = nullptr;  // the window's own modal dialog while it runs
    std::set<guint16> reported_presses;  // keys down whose press the session heard
    std::map<std::uint64_t, guint> watches;
    std::uint64_t next_watch = 1;

    void emit(const WindowEvent& e) {
        if (on_event && !destroyed) on_event(e);
    }
    int scale_factor() const { return window ? std::max(gtk_widget_get_scale_factor(window), 1) : 1; }
};

namespace {

using State = GtkMainWindow::State;

// The dialog runs with the window knowing it is up, the window's focus then being the dialog's.
gint run_dialog(State& s, GtkWidget* dialog) {
    GtkWidget* outer = std::exchange(s.dialog, dialog);
    const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    s.dialog = outer;
    return response;
}

// A strong reference for a main-loop source, released when the source goes.
struct SourceRef {
    std::shared_ptr<State> state;
};
void drop_source_ref(gpointer data) { delete static_cast<SourceRef*>(data); }

constexpr const char* kOverlayFont = "DejaVu Sans Mono";
constexpr int kOverlayFontUnits = 13;  // pixels at 96 DPI

gboolean drain_wakes(gpointer data) {
    State& s = *static_cast<SourceRef*>(data)->state;
    while (auto message = s.wakes.take()) s.emit(event::Wake{*message});
    return G_SOURCE_REMOVE;
}

// The surface and what lies over it are painted now: a draw queued the usual way waits for the frame
// clock's next tick, up to a refresh period and far longer on a busy loop. The paint is on the screen
// before the next one is drawn: without a compositor pacing the window, paints faster than the X server
// shows them queue up in front of it, and the queue is delay.
gboolean paint_surface(gpointer data) {
    State& s = *static_cast<SourceRef*>(data)->state;
    s.paint_queued = false;
    if (s.destroyed || s.surface == nullptr) return G_SOURCE_REMOVE;
    gtk_widget_queue_draw(s.surface);
    if (GdkWindow* w = gtk_widget_get_window(s.window)) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gdk_window_process_updates(w, TRUE);
        G_GNUC_END_IGNORE_DEPRECATIONS
        gdk_display_sync(gdk_window_get_display(w));
    }
    return G_SOURCE_REMOVE;
}

gboolean quit_loop(gpointer data) {
    State& s = *static_cast<SourceRef*>(data)->state;
    s.quit = true;
    if (gtk_main_level() > 0) gtk_main_quit();
    return G_SOURCE_REMOVE;
}

void on_idle(const std::shared_ptr<State>& state, GSourceFunc fn, gint priority = G_PRIORITY_DEFAULT) {
    g_idle_add_full(priority, fn, new SourceRef{state}, drop_source_ref);
}

// Below the frame clock's tick, which lays out what was shown or resized (the overlay box): a paint that
// takes longer than a picture's interval is queued again before it ends, and above the tick it would
// always be ready first, so the clock would never tick again.
constexpr gint kPaintPriority = GDK_PRIORITY_REDRAW + 1;

gboolean render_gl(GtkGLArea* area, GdkGLContext*, gpointer data) {
    State& s = *static_cast<State*>(data);
    GLint framebuffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(area));
    const auto w = static_cast<std::uint32_t>(std::max(gtk_widget_get_allocated_width(GTK_WIDGET(area)) * scale, 1));
    const auto h = static_cast<std::uint32_t>(std::max(gtk_widget_get_allocated_height(GTK_WIDGET(area)) * scale, 1));
    s.painter->paint_gl(static_cast<unsigned>(framebuffer), w, h);
    return TRUE;
}

void unrealize_gl(GtkWidget* area, gpointer data) {
    State& s = *static_cast<State*>(data);
    if (s.gl_released) return;
    s.gl_released = true;
    gtk_gl_area_make_current(GTK_GL_AREA(area));
    if (gtk_gl_area_get_error(GTK_GL_AREA(area)) == nullptr) s.painter->release_gl();
}

gboolean draw_cairo(GtkWidget* widget, cairo_t* cr, gpointer data) {
    State& s = *static_cast<State*>(data);
    const int scale = gtk_widget_get_scale_factor(widget);
    const auto w = static_cast<std::uint32_t>(std::max(gtk_widget_get_allocated_width(widget) * scale, 1));
    const auto h = static_cast<std::uint32_t>(std::max(gtk_widget_get_allocated_height(widget) * scale, 1));
    const BgraImage* image = s.kind == SurfaceKind::OffscreenGl ? s.painter->paint_gl_offscreen(w, h) : s.painter->paint_cairo(w, h);
    // The picture covers the surface; black shows only where it does not.
    cairo_set_source_rgb(cr, 0, 0, 0);
    if (image == nullptr || image->width == 0 || image->height == 0 ||
        image->pixels.size() < std::size_t{image->width} * image->height * 4) {
        cairo_paint(cr);
        return TRUE;
    }
    if (image->width < w || image->height < h) cairo_paint(cr);
    const int stride = static_cast<int>(image->width * 4);
    cairo_surface_t* picture = cairo_image_surface_create_for_data(
        const_cast<unsigned char*>(image->pixels.data()), CAIRO_FORMAT_RGB24, static_cast<int>(image->width),
        static_cast<int>(image->height), stride);
    cairo_save(cr);
    cairo_scale(cr, 1.0 / scale, 1.0 / scale);
    cairo_set_source_surface(cr, picture, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(picture);
    return TRUE;
}

PangoLayout* overlay_layout(GtkWidget* widget, const std::string& text, double wrap_units) {
    PangoLayout* layout = gtk_widget_create_pango_layout(widget, text.c_str());
    PangoFontDescription* font = pango_font_description_from_string(kOverlayFont);
    pango_font_description_set_absolute_size(font, kOverlayFontUnits * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_width(layout, static_cast<int>(std::max(wrap_units, 1.0) * PANGO_SCALE));
    return layout;
}

// Black at 215/255 with the text in white, inset by 8 units.
gboolean draw_overlay_box(GtkWidget* widget, cairo_t* cr, gpointer data) {
    State& s = *static_cast<State*>(data);
    const double w = gtk_widget_get_allocated_width(widget), h = gtk_widget_get_allocated_height(widget);
    cairo_set_source_rgba(cr, 0, 0, 0, 215.0 / 255.0);
    cairo_paint(cr);
    if (s.overlay_text.empty()) return TRUE;
    PangoLayout* layout = overlay_layout(widget, s.overlay_text, w - 16);
    cairo_rectangle(cr, 8, 8, std::max(w - 16, 0.0), std::max(h - 16, 0.0));
    cairo_clip(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_move_to(cr, 8, 8);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    return TRUE;
}

// Pointer events a touch screen emulates belong to the page, not to the host.
bool emulated(GdkEvent* e) {
    if (gdk_event_get_pointer_emulated(e)) return true;
    GdkDevice* source = gdk_event_get_source_device(e);
    return source != nullptr && gdk_device_get_source(source) == GDK_SOURCE_TOUCHSCREEN;
}

constexpr guint kButtons = GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK | GDK_BUTTON4_MASK | GDK_BUTTON5_MASK;

bool own_widget(const State& s, GtkWidget* widget) {
    return widget == s.window || widget == s.overlay || widget == s.surface || widget == s.overlay_box;
}

// The pointer's events that come through the page's view (it lets them through to the window) are the
// page's while the pointer is over the page or holds a button pressed there: their position is on the page,
// not on the picture. The view may hold the pointer a moment after a click; a move over the picture is
// the picture's all the same.
bool page_holds(const State& s, GdkEvent* e) {
    GtkWidget* widget = gtk_get_event_widget(e);
    if (widget == nullptr || own_widget(s, widget)) return false;
    GdkModifierType state{};
    if (gdk_event_get_state(e, &state) && (state & kButtons) != 0) return true;
    GdkDevice* device = gdk_event_get_device(e);
    GdkWindow* under = device != nullptr ? gdk_device_get_window_at_position(device, nullptr, nullptr) : nullptr;
    gpointer owner = nullptr;
    if (under != nullptr) gdk_window_get_user_data(under, &owner);
    return owner == nullptr || !own_widget(s, static_cast<GtkWidget*>(owner));
}

// Client device pixels of a point on the screen.
std::pair<double, double> client_point(const State& s, double x_root, double y_root) {
    int ox = 0, oy = 0;
    if (GdkWindow* w = gtk_widget_get_window(s.overlay)) gdk_window_get_origin(w, &ox, &oy);
    const int scale = s.scale_factor();
    return {(x_root - ox) * scale, (y_root - oy) * scale};
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<State*>(data)->emit(event::CloseRequested{});
    return TRUE;
}

gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
    static_cast<State*>(data)->emit(event::Moved{});
    return FALSE;
}

void on_size_allocate(GtkWidget* widget, GdkRectangle* alloc, gpointer data) {
    State& s = *static_cast<State*>(data);
    const int scale = gtk_widget_get_scale_factor(widget);
    const auto w = static_cast<std::uint32_t>(alloc->width * scale), h = static_cast<std::uint32_t>(alloc->height * scale);
    if (w == s.width && h == s.height) return;
    s.width = w;
    s.height = h;
    s.emit(event::Resized{w, h});
}

void on_scale(GObject*, GParamSpec*, gpointer data) { static_cast<State*>(data)->emit(event::ScaleChanged{}); }

gboolean on_focus(GtkWidget*, GdkEventFocus* e, gpointer data) {
    State& s = *static_cast<State*>(data);
    // The session lets every key go when the window loses the focus.
    if (e->in == 0) s.reported_presses.clear();
    s.emit(event::Focus{e->in != 0});
    return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* e, gpointer data) {
    State& s = *static_cast<State*>(data);
    if ((e->changed_mask & GDK_WINDOW_STATE_ICONIFIED) == 0) return FALSE;
    s.minimized = (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    s.emit(event::Minimized{s.minimized});
    return FALSE;
}

// A child that took the keyboard focus (the interface page) holds it instead of the window.
bool child_has_focus(const State& s) {
    if (s.window == nullptr) return false;
    GtkWidget* focused = gtk_window_get_focus(GTK_WINDOW(s.window));
    return focused != nullptr && focused != s.window && focused != s.surface;
}

// The focused child gets its keys through GTK's propagation and keeps hot keys from its page itself; the
// release of a key the session saw go down still reaches the session, so nothing stays held on the host.
gboolean on_key(GtkWidget*, GdkEventKey* e, gpointer data) {
    State& s = *static_cast<State*>(data);
    const bool pressed = e->type == GDK_KEY_PRESS;
    const bool to_child = child_has_focus(s);
    const bool heard_press = s.reported_presses.erase(e->hardware_keycode) > 0;
    if (to_child && (pressed || !heard_press)) return FALSE;
    if (pressed) s.reported_presses.insert(e->hardware_keycode);
    s.emit(event::Key{pressed, e->keyval, e->hardware_keycode, static_cast<std::uint32_t>(e->state)});
    return to_child ? FALSE : TRUE;
}

// Seen before the widget under the pointer (the page's view may keep a move for itself) has it.
void on_motion(GtkEventControllerMotion*, double, double, gpointer data) {
    State& s = *static_cast<State*>(data);
    GdkEvent* e = gtk_get_current_event();
    if (e == nullptr) return;
    double x_root = 0, y_root = 0;
    GdkModifierType state{};
    if (!emulated(e) && !page_holds(s, e) && gdk_event_get_root_coords(e, &x_root, &y_root)) {
        gdk_event_get_state(e, &state);
        const auto [x, y] = client_point(s, x_root, y_root);
        s.emit(event::PointerMotion{x, y, (state & kButtons) != 0});
    }
    gdk_event_free(e);
}

gboolean on_button(GtkWidget*, GdkEventButton* e, gpointer data) {
    if (emulated(reinterpret_cast<GdkEvent*>(e)) || page_holds(*static_cast<State*>(data), reinterpret_cast<GdkEvent*>(e))) return FALSE;
    if (e->type != GDK_BUTTON_PRESS && e->type != GDK_BUTTON_RELEASE) return FALSE;  // double-click repeats
    // The same button event can arrive twice (seen with XTest on Xvfb): it is reported once.
    State& s = *static_cast<State*>(data);
    const std::tuple<int, guint, guint32> seen{e->type, e->button, e->time};
    if (seen == s.last_button) return FALSE;
    s.last_button = seen;
    const auto [x, y] = client_point(s, e->x_root, e->y_root);
    s.emit(event::PointerButton{e->type == GDK_BUTTON_PRESS, e->button, x, y});
    return FALSE;
}

gboolean on_scroll(GtkWidget*, GdkEventScroll* e, gpointer data) {
    if (emulated(reinterpret_cast<GdkEvent*>(e)) || page_holds(*static_cast<State*>(data), reinterpret_cast<GdkEvent*>(e))) return FALSE;
    double dx = 0, dy = 0;
    switch (e->direction) {
        case GDK_SCROLL_UP: dy = -1; break;
        case GDK_SCROLL_DOWN: dy = 1; break;
        case GDK_SCROLL_LEFT: dx = -1; break;
        case GDK_SCROLL_RIGHT: dx = 1; break;
        case GDK_SCROLL_SMOOTH: gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(e), &dx, &dy); break;
    }
    static_cast<State*>(data)->emit(event::Scroll{dx, dy});
    return FALSE;
}

gboolean on_touch(GtkWidget* widget, GdkEventTouch* e, gpointer data) {
    using Kind = event::Touch::Kind;
    Kind kind = Kind::Move;
    switch (e->type) {
        case GDK_TOUCH_BEGIN: kind = Kind::Down; break;
        case GDK_TOUCH_END: kind = Kind::Up; break;
        case GDK_TOUCH_CANCEL: kind = Kind::Cancel; break;
        default: break;
    }
    const int scale = gtk_widget_get_scale_factor(widget);
    static_cast<State*>(data)->emit(event::Touch{kind, reinterpret_cast<std::uintptr_t>(e->sequence), e->x * scale,
                                                 e->y * scale, e->emulating_pointer != 0});
    return TRUE;
}

gboolean on_leave(GtkWidget*, GdkEventCrossing*, gpointer data) {
    static_cast<State*>(data)->emit(event::PointerLeft{});
    return FALSE;
}

// Broken grabs come to the grab's own window: the toplevel's, which the window grabs while a button is down.
gboolean on_grab_broken(GtkWidget*, GdkEventGrabBroken* e, gpointer data) {
    if (e->keyboard == 0) static_cast<State*>(data)->emit(event::PointerGrabLost{});
    return FALSE;
}

void on_drop(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint, guint time,
             gpointer data) {
    event::FilesDropped dropped;
    if (gchar** uris = gtk_selection_data_get_uris(selection)) {
        for (gchar** uri = uris; *uri != nullptr; ++uri) {
            if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
                dropped.paths.emplace_back(path);
                g_free(path);
            }
        }
        g_strfreev(uris);
    }
    gtk_drag_finish(context, !dropped.paths.empty(), FALSE, time);
    if (!dropped.paths.empty()) static_cast<State*>(data)->emit(dropped);
}

// GLib's monotonic clock is CLOCK_MONOTONIC, as the standard steady clock is here.
gboolean on_tick(GtkWidget*, GdkFrameClock* clock, gpointer data) {
    State& s = *static_cast<State*>(data);
    gint64 refresh = 0, presentation = 0;
    gdk_frame_clock_get_refresh_info(clock, gdk_frame_clock_get_frame_time(clock), &refresh, &presentation);
    s.frame_time_us = presentation != 0 ? presentation : gdk_frame_clock_get_frame_time(clock);
    s.refresh_us = refresh;
    return G_SOURCE_CONTINUE;
}

GtkWidget* make_gl_surface(State& s) {
    GtkWidget* area = gtk_gl_area_new();
    gtk_gl_area_set_required_version(GTK_GL_AREA(area), 3, 3);
    gtk_gl_area_set_has_alpha(GTK_GL_AREA(area), FALSE);
    g_signal_connect(area, "render", G_CALLBACK(render_gl), &s);
    g_signal_connect(area, "unrealize", G_CALLBACK(unrealize_gl), &s);
    return area;
}

GtkWidget* make_cairo_surface(State& s) {
    GtkWidget* area = gtk_drawing_area_new();
    g_signal_connect(area, "draw", G_CALLBACK(draw_cairo), &s);
    return area;
}

bool gl_context_works(GtkWidget* area) {
    gtk_widget_realize(area);
    if (gtk_gl_area_get_error(GTK_GL_AREA(area)) != nullptr) return false;
    gtk_gl_area_make_current(GTK_GL_AREA(area));
    return gtk_gl_area_get_error(GTK_GL_AREA(area)) == nullptr && gtk_gl_area_get_context(GTK_GL_AREA(area)) != nullptr;
}

// The name of the GL 3.3 renderer this process gets; none when no context can be made. Asked of a
// window-less context and released again: once a GL context belongs to a GTK window, GTK paints that
// window through GL for good, and this thread could make no other context current.
std::optional<std::string> gl_renderer_name() {
    EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor) || !eglBindAPI(EGL_OPENGL_API)) {
        return std::nullopt;
    }
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) return std::nullopt;
    std::optional<std::string> name;
    if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        name = renderer != nullptr ? renderer : "";
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    eglDestroyContext(display, context);
    // The display stays initialised: Mesa shares it between every user in the process.
    return name;
}

// Mesa's rasterisers on the processor.
bool software_rasteriser(const std::string& renderer) {
    for (const char* name : {"llvmpipe", "softpipe", "swrast"}) {
        if (renderer.find(name) != std::string::npos) return true;
    }
    return false;
}

struct SurfacePlan {
    SurfaceKind kind;
    std::string reason;
};

SurfacePlan plan_surface(SurfaceChoice choice) {
    if (choice == SurfaceChoice::Cairo) return {SurfaceKind::Cairo, "cairo was asked for"};
    const auto renderer = gl_renderer_name();
    if (!renderer) return {SurfaceKind::Cairo, "no OpenGL 3.3 context can be made"};
    if (!software_rasteriser(*renderer)) return {SurfaceKind::Gl, "the OpenGL renderer is " + *renderer + ", a GPU"};
    if (choice == SurfaceChoice::Gl) {
        return {SurfaceKind::OffscreenGl, "OpenGL was asked for; " + *renderer + " is a software rasteriser, so GL draws off the window"};
    }
    return {SurfaceKind::Cairo, "the OpenGL renderer is " + *renderer +
                                    ", a software rasteriser: cairo draws a picture in less time than GL's pixels take to read back"};
}

// "Ctrl+Alt+Shift+F" as GTK writes accelerators.
std::string gtk_accelerator(const std::string& text) {
    std::string out, part;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '+') {
            part.push_back(text[i]);
            continue;
        }
        if (i == text.size()) {
            out += part;
        } else if (part == "Ctrl") {
            out += "<Control>";
        } else {
            out += "<" + part + ">";
        }
        part.clear();
    }
    return out;
}

struct MenuRun {
    GMainLoop* loop = nullptr;
    std::int32_t chosen = 0;
};

void menu_chosen(GtkMenuItem* item, gpointer data) {
    static_cast<MenuRun*>(data)->chosen = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "quillmarsh-id"));
}

void menu_done(GtkMenuShell*, gpointer data) { g_main_loop_quit(static_cast<MenuRun*>(data)->loop); }

GtkWidget* build_menu(const std::vector<MenuEntry>& entries, MenuRun& run) {
    GtkWidget* menu = gtk_menu_new();
    for (const auto& entry : entries) {
        GtkWidget* item = nullptr;
        if (entry.kind == MenuEntry::Kind::Separator) {
            item = gtk_separator_menu_item_new();
        } else {
            const auto tab = entry.text.find('\t');
            const std::string label = entry.text.substr(0, tab);
            item = entry.checked ? gtk_check_menu_item_new_with_label(label.c_str()) : gtk_menu_item_new_with_label(label.c_str());
            if (entry.checked) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), TRUE);
            if (tab != std::string::npos) {
                guint key = 0;
                GdkModifierType mods{};
                gtk_accelerator_parse(gtk_accelerator(entry.text.substr(tab + 1)).c_str(), &key, &mods);
                GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
                if (GTK_IS_ACCEL_LABEL(child)) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(child), key, mods);
            }
            gtk_widget_set_sensitive(item, entry.enabled);
            if (entry.kind == MenuEntry::Kind::Submenu) {
                gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), build_menu(entry.entries, run));
            } else {
                g_object_set_data(G_OBJECT(item), "quillmarsh-id", GINT_TO_POINTER(entry.id));
                g_signal_connect(item, "activate", G_CALLBACK(menu_chosen), &run);
            }
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    return menu;
}

gboolean fire_timer(gpointer data);

struct TimerRef {
    std::shared_ptr<State> state;
    std::uint32_t id;
};
void drop_timer_ref(gpointer data) { delete static_cast<TimerRef*>(data); }

gboolean fire_timer(gpointer data) {
    auto& ref = *static_cast<TimerRef*>(data);
    ref.state->timers.erase(ref.id);
    ref.state->emit(event::Timer{ref.id});
    return G_SOURCE_REMOVE;
}

struct WatchRef {
    std::function<void()> readable;
};
void drop_watch_ref(gpointer data) { delete static_cast<WatchRef*>(data); }
gboolean fd_readable(gint, GIOCondition, gpointer data) {
    static_cast<WatchRef*>(data)->readable();
    return G_SOURCE_CONTINUE;
}

GdkDevice* seat_device(GtkWidget* widget, bool keyboard) {
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
    if (seat == nullptr) return nullptr;
    return keyboard ? gdk_seat_get_keyboard(seat) : gdk_seat_get_pointer(seat);
}

}  // namespace

bool display_available() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool named = (x != nullptr && x[0] != '\0') || (wayland != nullptr && wayland[0] != '\0');
    return named && gtk_init_check(nullptr, nullptr);
}

Result<std::unique_ptr<GtkMainWindow>> GtkMainWindow::create(const WindowOptions& options, SurfacePainter& painter,
                                                             std::function<void(const WindowEvent&)> on_event) {
    // WM_CLASS: the window manager sees both names as QuillmarshViewer.
    if (g_get_prgname() == nullptr) g_set_prgname("QuillmarshViewer");
    gdk_set_program_class("QuillmarshViewer");
    if (!gtk_init_check(nullptr, nullptr)) return fail("no display for the window");
    auto state = std::make_shared<State>();
    state->painter = &painter;
    state->on_event = std::move(on_event);
    State& s = *state;
    s.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_ref_sink(s.window);
    gtk_window_set_title(GTK_WINDOW(s.window), options.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(s.window), static_cast<gint>(options.width), static_cast<gint>(options.height));
    s.overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(s.window), s.overlay);
    SurfacePlan plan = plan_surface(options.surface);
    s.kind = plan.kind;
    s.surface_reason = std::move(plan.reason);
    s.surface = s.kind == SurfaceKind::Gl ? make_gl_surface(s) : make_cairo_surface(s);
    gtk_container_add(GTK_CONTAINER(s.overlay), s.surface);
    s.overlay_box = gtk_drawing_area_new();
    gtk_widget_set_halign(s.overlay_box, GTK_ALIGN_START);
    gtk_widget_set_valign(s.overlay_box, GTK_ALIGN_START);
    gtk_widget_set_no_show_all(s.overlay_box, TRUE);
    g_signal_connect(s.overlay_box, "draw", G_CALLBACK(draw_overlay_box), &s);
    gtk_overlay_add_overlay(GTK_OVERLAY(s.overlay), s.overlay_box);
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(s.overlay), s.overlay_box, TRUE);

    gtk_widget_add_events(s.window, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                        GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK | GDK_LEAVE_NOTIFY_MASK |
                                        GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK |
                                        GDK_STRUCTURE_MASK);
    g_signal_connect(s.window, "delete-event", G_CALLBACK(on_delete), &s);
    g_signal_connect(s.window, "configure-event", G_CALLBACK(on_configure), &s);
    g_signal_connect(s.overlay, "size-allocate", G_CALLBACK(on_size_allocate), &s);
    g_signal_connect(s.window, "notify::scale-factor", G_CALLBACK(on_scale), &s);
    g_signal_connect(s.window, "focus-in-event", G_CALLBACK(on_focus), &s);
    g_signal_connect(s.window, "focus-out-event", G_CALLBACK(on_focus), &s);
    g_signal_connect(s.window, "window-state-event", G_CALLBACK(on_window_state), &s);
    g_signal_connect(s.window, "key-press-event", G_CALLBACK(on_key), &s);
    g_signal_connect(s.window, "key-release-event", G_CALLBACK(on_key), &s);
    s.motion = gtk_event_controller_motion_new(s.window);
    gtk_event_controller_set_propagation_phase(s.motion, GTK_PHASE_CAPTURE);
    g_signal_connect(s.motion, "motion", G_CALLBACK(on_motion), &s);
    g_signal_connect(s.window, "button-press-event", G_CALLBACK(on_button), &s);
    g_signal_connect(s.window, "button-release-event", G_CALLBACK(on_button), &s);
    g_signal_connect(s.window, "scroll-event", G_CALLBACK(on_scroll), &s);
    g_signal_connect(s.window, "leave-notify-event", G_CALLBACK(on_leave), &s);
    g_signal_connect(s.window, "grab-broken-event", G_CALLBACK(on_grab_broken), &s);
    take_focus_without_window_manager(s.window);
    gtk_widget_add_events(s.window, GDK_TOUCH_MASK);
    g_signal_connect(s.window, "touch-event", G_CALLBACK(on_touch), &s);
    gtk_drag_dest_set(s.window, GTK_DEST_DEFAULT_ALL, nullptr, 0, GDK_ACTION_COPY);
    gtk_drag_dest_add_uri_targets(s.window);
    g_signal_connect(s.window, "drag-data-received", G_CALLBACK(on_drop), &s);

    gtk_widget_add_tick_callback(s.window, on_tick, &s, nullptr);
    gtk_widget_show_all(s.window);
    if (s.kind == SurfaceKind::Gl && !gl_context_works(s.surface)) {
        // No GL context here: draw with cairo instead.
        s.gl_released = true;
        gtk_container_remove(GTK_CONTAINER(s.overlay), s.surface);
        s.surface = make_cairo_surface(s);
        s.kind = SurfaceKind::Cairo;
        s.surface_reason = "the window's OpenGL context could not be made";
        gtk_container_add(GTK_CONTAINER(s.overlay), s.surface);
        gtk_widget_show(s.surface);
    }
    return std::unique_ptr<GtkMainWindow>(new GtkMainWindow(std::move(state)));
}

GtkMainWindow::GtkMainWindow(std::shared_ptr<State> state) : state_(std::move(state)) {}

GtkMainWindow::~GtkMainWindow() {
    destroy();
    if (state_->motion) g_object_unref(state_->motion);
    state_->motion = nullptr;
    if (state_->window) g_object_unref(state_->window);
    state_->window = nullptr;
    // What the destruction queued runs now; bounded, as a ticking source would never let it end.
    for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
}

void GtkMainWindow::destroy() {
    State& s = *state_;
    if (s.destroyed) return;
    for (auto& [id, source] : s.timers) g_source_remove(source);
    s.timers.clear();
    for (auto& [id, source] : s.watches) g_source_remove(source);
    s.watches.clear();
    s.wakes.close();
    gtk_widget_destroy(s.window);
    s.destroyed = true;
}

void GtkMainWindow::run() {
    if (!state_->quit) gtk_main();
    state_->wakes.close();
}

void GtkMainWindow::quit() { on_idle(state_, quit_loop); }

bool GtkMainWindow::run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

unsigned long GtkMainWindow::x_window() const {
    GdkWindow* w = gtk_widget_get_window(state_->window);
    return w != nullptr && GDK_IS_X11_WINDOW(w) ? GDK_WINDOW_XID(w) : 0;
}

void* GtkMainWindow::overlay_container() const { return state_->overlay; }

std::optional<FrameTiming> GtkMainWindow::frame_timing() const {
    const std::int64_t frame = state_->frame_time_us.load(), refresh = state_->refresh_us.load();
    if (frame == 0 || refresh <= 0) return std::nullopt;
    return FrameTiming{std::chrono::microseconds(refresh),
                       std::chrono::steady_clock::time_point(std::chrono::microseconds(frame))};
}

const std::string& GtkMainWindow::surface_reason() const { return state_->surface_reason; }

SurfaceKind GtkMainWindow::surface_kind() const { return state_->kind; }
std::uint32_t GtkMainWindow::client_width() const { return state_->width; }
std::uint32_t GtkMainWindow::client_height() const { return state_->height; }
double GtkMainWindow::scale() const { return state_->scale_factor(); }
bool GtkMainWindow::minimized() const { return state_->minimized; }

std::optional<MonitorInfo> GtkMainWindow::monitor() const {
    GdkWindow* w = gtk_widget_get_window(state_->window);
    if (w == nullptr) return std::nullopt;
    GdkMonitor* m = gdk_display_get_monitor_at_window(gdk_window_get_display(w), w);
    if (m == nullptr) return std::nullopt;
    GdkRectangle area;
    gdk_monitor_get_geometry(m, &area);
    const int scale = std::max(gdk_monitor_get_scale_factor(m), 1);
    MonitorInfo info;
    info.geometry = {area.x * scale, area.y * scale, area.width * scale, area.height * scale};
    info.scale = scale;
    info.refresh_mhz = static_cast<std::uint32_t>(std::max(gdk_monitor_get_refresh_rate(m), 0));
    return info;
}

Rect GtkMainWindow::placement() const {
    const int scale = state_->scale_factor();
    GdkWindow* w = gtk_widget_get_window(state_->window);
    if (w == nullptr) return {};
    GdkRectangle frame;
    gdk_window_get_frame_extents(w, &frame);
    return {frame.x * scale, frame.y * scale, frame.width * scale, frame.height * scale};
}

void GtkMainWindow::set_placement(const Rect& rect, bool decorated) {
    const int scale = state_->scale_factor();
    GtkWindow* w = GTK_WINDOW(state_->window);
    gtk_window_set_decorated(w, decorated);
    gtk_window_move(w, rect.x / scale, rect.y / scale);
    gtk_window_resize(w, std::max(rect.width / scale, 1), std::max(rect.height / scale, 1));
}

std::pair<std::int32_t, std::int32_t> GtkMainWindow::client_to_screen(std::int32_t x, std::int32_t y) const {
    const int scale = state_->scale_factor();
    GdkWindow* w = gtk_widget_get_window(state_->overlay);
    int ox = 0, oy = 0;
    if (w != nullptr) gdk_window_get_origin(w, &ox, &oy);
    return {ox * scale + x, oy * scale + y};
}

bool GtkMainWindow::post(std::uint32_t message) {
    if (!state_->wakes.post(message)) return false;
    on_idle(state_, drain_wakes);
    return true;
}

void GtkMainWindow::queue_redraw() {
    if (state_->paint_queued.exchange(true)) return;
    on_idle(state_, paint_surface, kPaintPriority);
}

void GtkMainWindow::set_timer(std::uint32_t id, std::chrono::milliseconds delay) {
    kill_timer(id);
    const guint source = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(std::max<long long>(delay.count(), 0)),
                                            fire_timer, new TimerRef{state_, id}, drop_timer_ref);
    state_->timers[id] = source;
}

void GtkMainWindow::kill_timer(std::uint32_t id) {
    auto it = state_->timers.find(id);
    if (it == state_->timers.end()) return;
    g_source_remove(it->second);
    state_->timers.erase(it);
}

void GtkMainWindow::show_overlay(std::optional<Rect> rect, const std::string& text) {
    State& s = *state_;
    if (!rect) {
        gtk_widget_hide(s.overlay_box);
        return;
    }
    const int scale = s.scale_factor();
    s.overlay_text = text;
    gtk_widget_set_margin_start(s.overlay_box, rect->x / scale);
    gtk_widget_set_margin_top(s.overlay_box, rect->y / scale);
    gtk_widget_set_size_request(s.overlay_box, std::max(rect->width / scale, 1), std::max(rect->height / scale, 1));
    gtk_widget_show(s.overlay_box);
    gtk_widget_queue_draw(s.overlay_box);
}

std::pair<std::int32_t, std::int32_t> GtkMainWindow::measure_overlay_text(const std::string& text,
                                                                          std::int32_t wrap_width) const {
    const int scale = state_->scale_factor();
    PangoLayout* layout = overlay_layout(state_->overlay_box, text, static_cast<double>(wrap_width) / scale);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    g_object_unref(layout);
    return {w * scale, h * scale};
}

std::int32_t GtkMainWindow::popup_menu(const std::vector<MenuEntry>& entries, std::int32_t x, std::int32_t y) {
    const int scale = state_->scale_factor();
    MenuRun run;
    run.loop = g_main_loop_new(nullptr, FALSE);
    GtkWidget* menu = build_menu(entries, run);
    g_object_ref_sink(menu);
    gtk_menu_attach_to_widget(GTK_MENU(menu), state_->window, nullptr);
    g_signal_connect(menu, "deactivate", G_CALLBACK(menu_done), &run);
    gtk_widget_show_all(menu);
    // The menu's top right corner at the point (the button's bottom right corner).
    const GdkRectangle at{x / scale, y / scale, 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(menu), gtk_widget_get_window(state_->overlay), &at, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_EAST, nullptr);
    if (gtk_widget_get_visible(menu)) g_main_loop_run(run.loop);
    // An item's activate signal follows the menu's deactivate.
    for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
    gtk_menu_detach(GTK_MENU(menu));
    gtk_widget_destroy(menu);
    g_object_unref(menu);
    g_main_loop_unref(run.loop);
    return run.chosen;
}

std::optional<std::size_t> GtkMainWindow::ask(const std::string& title, const std::string& text,
                                              const std::vector<std::string>& buttons) {
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(state_->window), GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                                               GTK_BUTTONS_NONE, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        gtk_dialog_add_button(GTK_DIALOG(dialog), buttons[i].c_str(), static_cast<gint>(i));
    }
    if (!buttons.empty()) gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
    const gint response = run_dialog(*state_, dialog);
    gtk_widget_destroy(dialog);
    if (response < 0 || static_cast<std::size_t>(response) >= buttons.size()) return std::nullopt;
    return static_cast<std::size_t>(response);
}

std::vector<std::string> GtkMainWindow::choose_files(const std::string& title, const std::string& accept) {
    GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), GTK_WINDOW(state_->window), GTK_FILE_CHOOSER_ACTION_OPEN,
                                                    "_Cancel", GTK_RESPONSE_CANCEL, accept.c_str(), GTK_RESPONSE_ACCEPT, nullptr);
    // Files on this machine's file system only: their paths are what the exchange reads.
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), TRUE);
    std::vector<std::string> paths;
    if (run_dialog(*state_, dialog) == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        for (GSList* f = files; f != nullptr; f = f->next) {
            paths.emplace_back(static_cast<char*>(f->data));
            g_free(f->data);
        }
        g_slist_free(files);
    }
    gtk_widget_destroy(dialog);
    return paths;
}

void GtkMainWindow::set_cursor(const BgraImage& image, std::uint32_t hot_x, std::uint32_t hot_y) {
    GdkWindow* w = gtk_widget_get_window(state_->overlay);
    if (w == nullptr) return;
    if (image.width == 0 || image.height == 0 || image.pixels.size() < std::size_t{image.width} * image.height * 4) {
        gdk_window_set_cursor(w, nullptr);
        return;
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width), static_cast<int>(image.height));
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    guchar* out = gdk_pixbuf_get_pixels(pixbuf);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const std::uint8_t* p = image.pixels.data() + (std::size_t{y} * image.width + x) * 4;
            guchar* q = out + y * stride + x * 4;
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
            q[3] = p[3];
        }
    }
    // The hot spot stays inside the picture.
    const int hx = static_cast<int>(std::min(hot_x, image.width - 1)), hy = static_cast<int>(std::min(hot_y, image.height - 1));
    GdkCursor* cursor = gdk_cursor_new_from_pixbuf(gdk_window_get_display(w), pixbuf, hx, hy);
    gdk_window_set_cursor(w, cursor);
    g_object_unref(cursor);
    g_object_unref(pixbuf);
}

void GtkMainWindow::hide_cursor(bool hidden) {
    GdkWindow* w = gtk_widget_get_window(state_->overlay);
    if (w == nullptr) return;
    if (!hidden) {
        gdk_window_set_cursor(w, nullptr);
        return;
    }
    GdkCursor* blank = gdk_cursor_new_for_display(gdk_window_get_display(w), GDK_BLANK_CURSOR);
    gdk_window_set_cursor(w, blank);
    g_object_unref(blank);
}

void GtkMainWindow::focus() {
    if (state_->destroyed) return;
    // No window manager keeps a dialog above its parent: the window presented would cover its own dialog
    // and take the keyboard from it, its buttons then out of reach.
    if (state_->dialog != nullptr) {
        gtk_window_present(GTK_WINDOW(state_->dialog));
        return;
    }
    // Keys come back from a focused child to the window.
    if (child_has_focus(*state_)) gtk_window_set_focus(GTK_WINDOW(state_->window), nullptr);
    gtk_window_present(GTK_WINDOW(state_->window));
}

bool GtkMainWindow::has_focus() const {
    return !state_->destroyed && gtk_window_has_toplevel_focus(GTK_WINDOW(state_->window)) && !child_has_focus(*state_);
}

std::optional<std::pair<double, double>> GtkMainWindow::pointer_position() const {
    if (state_->destroyed) return std::nullopt;
    GdkWindow* w = gtk_widget_get_window(state_->overlay);
    GdkDevice* pointer = seat_device(state_->window, false);
    if (w == nullptr || pointer == nullptr) return std::nullopt;
    GdkWindow* under = gdk_device_get_window_at_position(pointer, nullptr, nullptr);
    if (under == nullptr || gdk_window_get_toplevel(under) != gdk_window_get_toplevel(w)) return std::nullopt;
    double x = 0, y = 0;
    gdk_window_get_device_position_double(w, pointer, &x, &y, nullptr);
    const int scale = state_->scale_factor();
    return std::pair{x * scale, y * scale};
}

bool GtkMainWindow::key_down(std::uint32_t keycode) const {
    GdkDisplay* display = gtk_widget_get_display(state_->window);
    if (keycode > 255 || !GDK_IS_X11_DISPLAY(display)) return false;
    char keys[32] = {};
    XQueryKeymap(gdk_x11_display_get_xdisplay(display), keys);
    return (keys[keycode / 8] & (1 << (keycode % 8))) != 0;
}

// The device grabs of GDK 3: the seat's grab would take keyboard and pointer together.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS
Result<void> GtkMainWindow::grab_keyboard() {
    State& s = *state_;
    GdkWindow* w = gtk_widget_get_window(s.window);
    GdkDevice* keyboard = seat_device(s.window, true);
    if (s.destroyed || w == nullptr || keyboard == nullptr) return fail("no keyboard to grab");
    const GdkGrabStatus status = gdk_device_grab(keyboard, w, GDK_OWNERSHIP_NONE, FALSE,
                                                 static_cast<GdkEventMask>(GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK), nullptr,
                                                 GDK_CURRENT_TIME);
    if (status != GDK_GRAB_SUCCESS) {
        return fail(status == GDK_GRAB_ALREADY_GRABBED ? "the keyboard is grabbed by another program" : "the keyboard could not be grabbed");
    }
    s.keyboard_grabbed = true;
    return {};
}

void GtkMainWindow::ungrab_keyboard() {
    State& s = *state_;
    if (!std::exchange(s.keyboard_grabbed, false) || s.destroyed) return;
    if (GdkDevice* keyboard = seat_device(s.window, true)) gdk_device_ungrab(keyboard, GDK_CURRENT_TIME);
}

void GtkMainWindow::grab_pointer() {
    State& s = *state_;
    GdkWindow* w = gtk_widget_get_window(s.window);
    GdkDevice* pointer = seat_device(s.window, false);
    if (s.destroyed || w == nullptr || pointer == nullptr) return;
    const auto mask = static_cast<GdkEventMask>(GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                                GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
    s.pointer_grabbed = gdk_device_grab(pointer, w, GDK_OWNERSHIP_NONE, TRUE, mask, nullptr, GDK_CURRENT_TIME) == GDK_GRAB_SUCCESS;
}

void GtkMainWindow::ungrab_pointer() {
    State& s = *state_;
    if (!std::exchange(s.pointer_grabbed, false) || s.destroyed) return;
    if (GdkDevice* pointer = seat_device(s.window, false)) gdk_device_ungrab(pointer, GDK_CURRENT_TIME);
}
G_GNUC_END_IGNORE_DEPRECATIONS

std::uint64_t GtkMainWindow::watch_readable(int fd, std::function<void()> readable) {
    State& s = *state_;
    const std::uint64_t id = s.next_watch++;
    s.watches[id] = g_unix_fd_add_full(G_PRIORITY_DEFAULT, fd, G_IO_IN, fd_readable, new WatchRef{std::move(readable)}, drop_watch_ref);
    return id;
}

void GtkMainWindow::unwatch(std::uint64_t id) {
    auto it = state_->watches.find(id);
    if (it == state_->watches.end()) return;
    g_source_remove(it->second);
    state_->watches.erase(it);
}

}  // namespace quillmarsh::platform::window

#if defined(QUILLMARSH_ADDRESS_SANITIZER)
// GTK's session bus, GLib's process names and Mesa's software rasteriser keep what they allocate until
// the process ends.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:swrast_dri.so\nleak:libglib-2.0.so\nleak:libfontconfig.so\n"
           "leak:libjavascriptcoregtk\nleak:libwebkit2gtk\n";
}
#endif
