#include "home/home_view.hpp"

#include "quillmarsh/json/write.hpp"

namespace quillmarsh::viewer::home {
namespace {

void optional_string(json::Writer& writer, const std::optional<std::string>& text) {
    if (text) {
        writer.string(*text);
    } else {
        writer.null();
    }
}

void write_computer(json::Writer& writer, const signal::Computer& computer) {
    writer.begin_object();
    writer.name("id");
    writer.string(computer.id);
    writer.name("name");
    writer.string(computer.name);
    writer.name("platform");
    writer.string(computer.platform);
    writer.name("online");
    writer.boolean(computer.online);
    writer.name("lastSeenAt");
    optional_string(writer, computer.last_seen_at);
    writer.name("locked");
    writer.boolean(computer.locked);
    writer.end_object();
}

}  // namespace

std::string write_home_view(const HomeView& view) {
    std::string out;
    json::Writer writer(out);
    writer.begin_object();
    writer.name("site");
    writer.string(view.site);
    writer.name("loaded");
    writer.boolean(view.loaded);
    writer.name("account");
    if (view.account) {
        writer.begin_object();
        writer.name("email");
        optional_string(writer, view.account->email);
        writer.end_object();
    } else {
        writer.null();
    }
    writer.name("computers");
    writer.begin_array();
    for (const auto& computer : view.computers) write_computer(writer, computer);
    writer.end_array();
    writer.name("signingIn");
    writer.boolean(view.signing_in);
    writer.name("opening");
    optional_string(writer, view.opening);
    writer.name("error");
    optional_string(writer, view.error);
    writer.name("refused");
    if (view.refused) {
        writer.begin_object();
        writer.name("device");
        writer.string(view.refused->device);
        writer.name("message");
        writer.string(view.refused->message);
        writer.name("reason");
        optional_string(writer, view.refused->reason);
        writer.end_object();
    } else {
        writer.null();
    }
    writer.end_object();
    return out;
}

}  // namespace quillmarsh::viewer::home
