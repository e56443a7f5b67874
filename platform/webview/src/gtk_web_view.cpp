#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <set>

#include "quillmarsh/common/private_file.hpp"
#include "quillmarsh/platform/known_folders.hpp"
#include "quillmarsh/platform/web_view.hpp"
#include "page_certificate.hpp"
#include "web_error_status.hpp"

// The view paints only inside its region: a window shape does not clip what GTK draws, and WebKit
// paints its transparent background opaque.
typedef struct {
    WebKitWebView parent;
} QuillmarshWebView;
typedef struct {
    WebKitWebViewClass parent;
} QuillmarshWebViewClass;
G_DEFINE_TYPE(QuillmarshWebView, quillmarsh_web_view, WEBKIT_TYPE_WEB_VIEW)

static GQuark paint_region_quark() { return g_quark_from_static_string("quillmarsh-paint-region"); }

static gboolean quillmarsh_web_view_draw(GtkWidget* widget, cairo_t* cr) {
    if (auto* region = static_cast<cairo_region_t*>(g_object_get_qdata(G_OBJECT(widget), paint_region_quark()))) {
        gdk_cairo_region(cr, region);
        cairo_clip(cr);
    }
    return GTK_WIDGET_CLASS(quillmarsh_web_view_parent_class)->draw(widget, cr);
}
static void quillmarsh_web_view_class_init(QuillmarshWebViewClass* type) {
    GTK_WIDGET_CLASS(type)->draw = quillmarsh_web_view_draw;
}
static void quillmarsh_web_view_init(QuillmarshWebView*) {}

namespace quillmarsh::platform::webview {
namespace {

constexpr const char* kHandlerName = "quillmarsh";

struct State {
    WebViewEvents* events = nullptr;
    WebViewOptions options;
    GtkWidget* overlay = nullptr;
    WebKitWebContext* context = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    std::optional<PageOrigin> page_origin;
    GTlsCertificate* extra_root = nullptr;
    Regions regions;
    std::set<std::uint32_t> held_keys;
    bool pending_focus = false;
    bool loaded = false;
    bool tls_retry = false;
    bool closed = false;

    ~State() {
        if (context) g_object_unref(context);
        if (extra_root) g_object_unref(extra_root);
    }
    void fail(const std::string& reason) {
        if (!closed) events->failed(reason);
    }
};

// A strong reference for a main-loop source or signal, dropped with it.
struct StateRef {
    std::shared_ptr<State> state;
};
void drop_ref(gpointer data, GClosure* = nullptr) { delete static_cast<StateRef*>(data); }
void drop_source(gpointer data) { drop_ref(data); }
State& state_of(gpointer data) { return *static_cast<StateRef*>(data)->state; }

template <typename Handler>
void connect(gpointer instance, const char* signal, Handler handler, const std::shared_ptr<State>& state) {
    g_signal_connect_data(instance, signal, G_CALLBACK(handler), new StateRef{state}, drop_ref, GConnectFlags(0));
}

int clamp_int(double value) {
    if (std::isnan(value)) return 0;
    const double t = std::trunc(value);
    if (t <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    if (t >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    return static_cast<int>(t);
}

// Window pixels to the toolkit units of the view's window.
cairo_region_t* region_of(const std::vector<Rect>& rects, int scale) {
    cairo_region_t* region = cairo_region_create();
    for (const Rect& r : rects) {
        const int left = clamp_int(r.x), top = clamp_int(r.y);
        const int right = clamp_int(r.x + r.width), bottom = clamp_int(r.y + r.height);
        if (right <= left || bottom <= top) continue;
        const cairo_rectangle_int_t box{left / scale, top / scale, (right - left + scale - 1) / scale,
                                        (bottom - top + scale - 1) / scale};
        cairo_region_union_rectangle(region, &box);
    }
    return region;
}

// Hidden is an empty shape rather than an unmapped widget, so the page keeps its viewport and its frames.
void apply_shape(State& s) {
    if (!s.view) return;
    GtkWidget* widget = GTK_WIDGET(s.view);
    GdkWindow* window = gtk_widget_get_window(widget);
    if (window == nullptr || !gtk_widget_get_has_window(widget)) return;
    cairo_region_t* region = nullptr;
    if (s.regions.kind != Regions::Kind::WholeWindow) {
        const std::vector<Rect> none;
        const auto& rects = s.regions.kind == Regions::Kind::Rects ? s.regions.rects : none;
        region = region_of(rects, std::max(gtk_widget_get_scale_factor(widget), 1));
    }
    gdk_window_input_shape_combine_region(window, region, 0, 0);
    gdk_window_shape_combine_region(window, region, 0, 0);
    // No region: the whole window.
    g_object_set_qdata_full(G_OBJECT(widget), paint_region_quark(), region,
                            reinterpret_cast<GDestroyNotify>(cairo_region_destroy));
    gtk_widget_queue_draw(widget);
    if (s.regions.kind != Regions::Kind::Hidden && s.pending_focus) {
        s.pending_focus = false;
        gtk_widget_grab_focus(widget);
    }
}

void on_realize(GtkWidget*, gpointer data) { apply_shape(state_of(data)); }

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    State& s = state_of(data);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    G_GNUC_END_IGNORE_DEPRECATIONS
    // Objects and every other non-string post are dropped.
    if (s.closed || value == nullptr || !jsc_value_is_string(value)) return;
    gchar* text = jsc_value_to_string(value);
    const gchar* uri = s.view ? webkit_web_view_get_uri(s.view) : nullptr;
    const std::string source = uri ? uri : "";
    const std::string body = text ? text : "";
    g_free(text);
    s.events->message(source, body);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
    State& s = state_of(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const gchar* raw = request ? webkit_uri_request_get_uri(request) : nullptr;
    const std::string uri = raw ? raw : "";
    // Only what the user asked for reaches the system's browser: a page's own script or an iframe's
    // load cannot send them there.
    const bool asked = webkit_navigation_action_is_user_gesture(action);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        if (!s.closed && asked) s.events->handed_out(uri);
        return TRUE;
    }
    if (s.closed || s.events->navigation_allowed(uri)) return FALSE;
    webkit_policy_decision_ignore(decision);
    if (asked) s.events->handed_out(uri);
    return TRUE;
}

void first_load_ended(State& s, std::optional<int> error_status) {
    if (s.loaded) return;
    s.loaded = true;
    if (error_status && *error_status != kWebErrorCancelled)
        s.fail("the page did not load (web error " + std::to_string(*error_status) + ")");
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    State& s = state_of(data);
    if (event == WEBKIT_LOAD_FINISHED && !s.tls_retry) first_load_ended(s, std::nullopt);
    if (event == WEBKIT_LOAD_STARTED) s.tls_retry = false;
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
    State& s = state_of(data);
    if (!s.tls_retry) first_load_ended(s, web_error_status(error ? error->domain : 0, error ? error->code : 0));
    return FALSE;
}

GTlsCertificate* extra_root(State& s) {
    if (s.extra_root == nullptr) {
        if (s.options.test_ca_file) {
            s.extra_root = g_tls_certificate_new_from_file(s.options.test_ca_file->c_str(), nullptr);
        } else if (s.options.extra_root_pem) {
            s.extra_root = g_tls_certificate_new_from_pem(s.options.extra_root_pem->c_str(), -1, nullptr);
        }
    }
    return s.extra_root;
}

// WebKit gives no way to add a root, so its refusal is overruled here, for the configured page's origin alone.
gboolean on_tls_errors(WebKitWebView* view, gchar* failing_uri, GTlsCertificate* certificate, GTlsCertificateFlags,
                       gpointer data) {
    State& s = state_of(data);
    const auto origin = page_origin(failing_uri);
    if (!origin || origin->scheme != "https" || origin != s.page_origin) return FALSE;
    if (!certificate_verifies(certificate, extra_root(s), *origin)) return FALSE;
    webkit_web_context_allow_tls_certificate_for_host(s.context, certificate, origin->host.c_str());
    s.tls_retry = true;
    webkit_web_view_load_uri(view, failing_uri);
    return TRUE;
}

void on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    state_of(data).fail("the web view's process failed (1)");
}

void on_responsive(GObject* object, GParamSpec*, gpointer data) {
    if (!webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(object)))
        state_of(data).fail("the web view's process failed (2)");
}

gboolean refuse(gpointer, gpointer, gpointer, gpointer, gpointer) { return TRUE; }

gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog*, gpointer) { return TRUE; }

gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
    State& s = state_of(data);
    const std::uint32_t code = event->hardware_keycode;
    if (event->type == GDK_KEY_RELEASE) {
        s.held_keys.erase(code);
        return FALSE;
    }
    PageKey key;
    key.x_keycode = code;
    key.ctrl = (event->state & GDK_CONTROL_MASK) != 0;
    key.shift = (event->state & GDK_SHIFT_MASK) != 0;
    key.alt = (event->state & GDK_MOD1_MASK) != 0;
    key.super = (event->state & (GDK_SUPER_MASK | GDK_MOD4_MASK)) != 0;
    key.alt_gr = (event->state & GDK_MOD5_MASK) != 0;
    key.repeat = !s.held_keys.insert(code).second;
    return !s.closed && s.events->key_press(key) ? TRUE : FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    state_of(data).held_keys.clear();
    return FALSE;
}

void apply_settings(WebKitWebView* view) {
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    g_object_set(settings, "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
                 "enable-back-forward-navigation-gestures", FALSE, "enable-page-cache", FALSE, nullptr);
}

gboolean finish_creation(gpointer data) {
    State& s = state_of(data);
    if (s.closed) return G_SOURCE_REMOVE;
    // Cookies and storage of the account's pages: the owner's alone. WebKit makes it when this cannot.
    (void)create_private_folders(s.options.data_folder);
    const std::string cache = (std::filesystem::path(s.options.data_folder) / "cache").string();
    WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
        "base-data-directory", s.options.data_folder.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    s.context = webkit_web_context_new_with_website_data_manager(data_manager);
    g_object_unref(data_manager);
    const gchar* languages[] = {s.options.language.c_str(), nullptr};
    webkit_web_context_set_preferred_languages(s.context, languages);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const auto shared = static_cast<StateRef*>(data)->state;
    connect(content, "script-message-received::quillmarsh", on_message, shared);
    if (!webkit_user_content_manager_register_script_message_handler(content, kHandlerName)) {
        g_object_unref(content);
        s.fail("web view setup: the message handler could not be registered");
        return G_SOURCE_REMOVE;
    }
    s.view = WEBKIT_WEB_VIEW(
        g_object_new(quillmarsh_web_view_get_type(), "web-context", s.context, "user-content-manager", content, nullptr));
    s.content = content;
    g_object_ref_sink(s.view);
    apply_settings(s.view);
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(s.view, &clear);

    GtkWidget* widget = GTK_WIDGET(s.view);
    connect(widget, "context-menu", refuse, shared);
    connect(widget, "script-dialog", on_script_dialog, shared);
    connect(widget, "decide-policy", on_decide_policy, shared);
    connect(widget, "load-changed", on_load_changed, shared);
    connect(widget, "load-failed", on_load_failed, shared);
    connect(widget, "load-failed-with-tls-errors", on_tls_errors, shared);
    connect(widget, "web-process-terminated", on_process_terminated, shared);
    connect(widget, "notify::is-web-process-responsive", on_responsive, shared);
    connect(widget, "key-press-event", on_key, shared);
    connect(widget, "key-release-event", on_key, shared);
    connect(widget, "focus-out-event", on_focus_out, shared);
    connect(widget, "realize", on_realize, shared);
    gtk_overlay_add_overlay(GTK_OVERLAY(s.overlay), widget);
    // Outside its shape the view lets events through to the video below.
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(s.overlay), widget, TRUE);
    gtk_widget_realize(widget);
    // No drops: files dropped on the window go to the window.
    gtk_drag_dest_unset(widget);
    apply_shape(s);
    gtk_widget_show(widget);
    webkit_web_view_load_uri(s.view, s.options.url.c_str());
    return G_SOURCE_REMOVE;
}

class GtkWebView final : public WebView {
public:
    explicit GtkWebView(std::shared_ptr<State> state) : state_(std::move(state)) {}
    ~GtkWebView() override {
        State& s = *state_;
        s.closed = true;
        // The handlers hold the state: dropping them breaks the cycle.
        if (s.content) {
            g_signal_handlers_disconnect_matched(s.content, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                                 reinterpret_cast<gpointer>(on_message), nullptr);
            g_object_unref(s.content);
            s.content = nullptr;
        }
        if (s.view) {
            gtk_widget_destroy(GTK_WIDGET(s.view));
            g_object_unref(s.view);
            s.view = nullptr;
        }
    }

    void post_json(const std::string& json_text) override {
        if (!state_->view) return;
        const std::string script = dispatch_script(json_text);
        webkit_web_view_evaluate_javascript(state_->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
    }
    void set_regions(const Regions& regions) override {
        state_->regions = regions;
        apply_shape(*state_);
    }
    void focus() override {
        if (state_->view && state_->regions.kind != Regions::Kind::Hidden)
            gtk_widget_grab_focus(GTK_WIDGET(state_->view));
        else
            state_->pending_focus = true;
    }
    bool has_focus() const override {
        return state_->pending_focus || (state_->view && gtk_widget_has_focus(GTK_WIDGET(state_->view)));
    }
    std::string uri() const override {
        const gchar* uri = state_->view ? webkit_web_view_get_uri(state_->view) : nullptr;
        return uri ? uri : "";
    }
    void run_script(const std::string& script, std::function<void(std::optional<std::string>)> done) override {
        if (!state_->view) {
            done(std::nullopt);
            return;
        }
        auto* pending = new std::function<void(std::optional<std::string>)>(std::move(done));
        webkit_web_view_evaluate_javascript(state_->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, script_done, pending);
    }

private:
    static void script_done(GObject* object, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(std::optional<std::string>)>> done(
            static_cast<std::function<void(std::optional<std::string>)>*>(data));
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, nullptr);
        if (value == nullptr) {
            (*done)(std::nullopt);
            return;
        }
        gchar* json = jsc_value_to_json(value, 0);
        std::optional<std::string> text = json ? std::optional<std::string>(json) : std::optional<std::string>("null");
        g_free(json);
        g_object_unref(value);
        (*done)(std::move(text));
    }

    std::shared_ptr<State> state_;
};

}  // namespace

std::optional<std::string> default_data_folder() {
    auto home = known_folder_path(KnownFolder::LocalAppData);
    if (!home) return std::nullopt;
    return (*home / "Quillmarsh" / "WebView2").string();
}

Result<std::unique_ptr<WebView>> create_web_view(void* gtk_overlay, const WebViewOptions& options, WebViewEvents& events) {
    // Under Xvfb WebKit draws nothing in its compositing mode.
    ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
    if (gtk_overlay == nullptr || !GTK_IS_OVERLAY(gtk_overlay)) return fail("no window to hold the web view");
    if (options.data_folder.empty()) return fail("no folder for the web view's data");
    auto state = std::make_shared<State>();
    state->events = &events;
    state->options = options;
    state->overlay = GTK_WIDGET(gtk_overlay);
    state->page_origin = page_origin(options.url.c_str());
    // Made on the loop's next turn, so no event reaches the caller before this returns; at the default
    // priority, since a session window's loop is never idle while pictures come.
    g_idle_add_full(G_PRIORITY_DEFAULT, finish_creation, new StateRef{state}, drop_source);
    return std::unique_ptr<WebView>(new GtkWebView(std::move(state)));
}

}  // namespace quillmarsh::platform::webview
