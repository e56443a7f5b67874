#include "quillmarsh/exchange/host_messages.hpp"

#include "quillmarsh/exchange/limits.hpp"
#include "quillmarsh/json/write.hpp"

namespace quillmarsh::exchange {

std::string greeting_text() {
    json::Value greeting;
    greeting.set("ready", true);
    greeting.set("exchange", 2);
    greeting.set("clipboardEvents", true);
    greeting.set("clipboardImages", true);
    greeting.set("fileLimit", kFileLimit);
    greeting.set("batchLimit", kBatchLimit);
    greeting.set("batchFiles", kBatchFiles);
    greeting.set("textLimit", kTextLimit);
    greeting.set("imageLimit", kImageLimit);
    return json::to_sorted_text(greeting);
}

std::string reply_ok_text(std::uint64_t id, json::Value result) {
    json::Value reply;
    reply.set("id", id);
    reply.set("ok", true);
    reply.set("result", result.is_null() ? json::Value(json::Object{}) : std::move(result));
    return json::to_sorted_text(reply);
}

std::string reply_error_text(std::uint64_t id, std::string_view error) {
    json::Value reply;
    reply.set("id", id);
    reply.set("ok", false);
    reply.set("error", error);
    return json::to_sorted_text(reply);
}

std::string ack_text(std::uint32_t transfer, std::uint64_t offset) {
    json::Value ack;
    ack.set("event", "ack");
    ack.set("transfer", static_cast<std::uint64_t>(transfer));
    ack.set("offset", offset);
    return json::to_sorted_text(ack);
}

std::string done_text(std::uint32_t transfer, std::string_view sha256) {
    json::Value done;
    done.set("event", "done");
    done.set("transfer", static_cast<std::uint64_t>(transfer));
    done.set("sha256", sha256);
    return json::to_sorted_text(done);
}

std::string host_cancel_text(std::optional<std::uint32_t> transfer, std::string_view error) {
    json::Value cancel;
    cancel.set("op", "cancel");
    cancel.set("transfer", transfer ? json::Value(static_cast<std::uint64_t>(*transfer)) : json::Value(nullptr));
    cancel.set("error", error);
    return json::to_sorted_text(cancel);
}

std::string clipboard_changed_text(const std::vector<records::RemoteFile>& files,
                                   const std::optional<ClipboardDigest>& digest) {
    json::Value event;
    event.set("event", "clipboard-changed");
    json::Array entries;
    for (const records::RemoteFile& file : files) {
        json::Value entry;
        entry.set("name", file.name);
        entry.set("size", file.size);
        entry.set("dir", file.dir);
        entries.push_back(std::move(entry));
    }
    event.set("files", std::move(entries));
    if (files.empty() && digest && digest->size > 0) {
        event.set("digest", digest->digest);
        event.set("size", digest->size);
    }
    return json::to_sorted_text(event);
}

}  // namespace quillmarsh::exchange
