#include "quillmarsh/platform/script_socket.hpp"

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <unistd.h>

namespace quillmarsh::platform::webview {

struct ScriptSocket::State {
    WebView* view = nullptr;
    GSocketService* service = nullptr;
    GCancellable* cancel = g_cancellable_new();
    std::string path;
    ~State() { g_object_unref(cancel); }
};

namespace {

struct Connection {
    std::weak_ptr<ScriptSocket::State> owner;
    GSocketConnection* socket = nullptr;
    GDataInputStream* lines = nullptr;
    GCancellable* cancel = nullptr;
    ~Connection() {
        g_object_unref(lines);
        g_object_unref(socket);
        g_object_unref(cancel);
    }
};

void read_next(std::shared_ptr<Connection> connection);

void answer(const std::shared_ptr<Connection>& connection, const std::optional<std::string>& result) {
    const std::string line = result.value_or("null") + "\n";
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection->socket));
    if (!g_output_stream_write_all(out, line.data(), line.size(), nullptr, connection->cancel, nullptr)) return;
    read_next(connection);
}

void line_read(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<Connection>> held(static_cast<std::shared_ptr<Connection>*>(data));
    std::shared_ptr<Connection> connection = *held;
    gsize length = 0;
    gchar* line = g_data_input_stream_read_line_finish_utf8(G_DATA_INPUT_STREAM(source), result, &length, nullptr);
    auto owner = connection->owner.lock();
    if (line == nullptr || !owner) {
        g_free(line);
        return;  // closed, cancelled or not text
    }
    std::string script(line, length);
    g_free(line);
    owner->view->run_script(script, [connection](std::optional<std::string> value) { answer(connection, value); });
}

void read_next(std::shared_ptr<Connection> connection) {
    GDataInputStream* lines = connection->lines;
    GCancellable* cancel = connection->cancel;
    g_data_input_stream_read_line_async(lines, G_PRIORITY_DEFAULT, cancel, line_read,
                                        new std::shared_ptr<Connection>(std::move(connection)));
}

gboolean on_incoming(GSocketService*, GSocketConnection* socket, GObject*, gpointer data) {
    auto& owner = *static_cast<std::shared_ptr<ScriptSocket::State>*>(data);
    auto connection = std::make_shared<Connection>();
    connection->owner = owner;
    connection->socket = G_SOCKET_CONNECTION(g_object_ref(socket));
    connection->lines = g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(socket)));
    connection->cancel = G_CANCELLABLE(g_object_ref(owner->cancel));
    read_next(std::move(connection));
    return TRUE;
}

void drop_owner(gpointer data, GClosure*) { delete static_cast<std::shared_ptr<ScriptSocket::State>*>(data); }

}  // namespace

Result<std::unique_ptr<ScriptSocket>> ScriptSocket::listen(const std::string& path, WebView& view) {
    auto state = std::make_shared<State>();
    state->view = &view;
    state->path = path;
    ::unlink(path.c_str());
    state->service = g_socket_service_new();
    GSocketAddress* address = g_unix_socket_address_new(path.c_str());
    GError* error = nullptr;
    const bool added = g_socket_listener_add_address(G_SOCKET_LISTENER(state->service), address, G_SOCKET_TYPE_STREAM,
                                                     G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error);
    g_object_unref(address);
    if (!added) {
        std::string text = error ? error->message : "unknown error";
        g_clear_error(&error);
        g_object_unref(state->service);
        state->service = nullptr;
        return fail("test script socket: " + text);
    }
    g_signal_connect_data(state->service, "incoming", G_CALLBACK(on_incoming),
                          new std::shared_ptr<State>(state), drop_owner, GConnectFlags(0));
    g_socket_service_start(state->service);
    return std::unique_ptr<ScriptSocket>(new ScriptSocket(std::move(state)));
}

ScriptSocket::~ScriptSocket() {
    g_cancellable_cancel(state_->cancel);
    if (state_->service) {
        g_socket_service_stop(state_->service);
        g_socket_listener_close(G_SOCKET_LISTENER(state_->service));
        g_object_unref(state_->service);
    }
    ::unlink(state_->path.c_str());
}

}  // namespace quillmarsh::platform::webview
