#include "audio/muted_outputs_file.hpp"

#include <set>
#include <system_error>

#include "config/config_paths.hpp"
#include "quillmarsh/common/private_file.hpp"
#include "quillmarsh/json/parse.hpp"
#include "quillmarsh/json/write.hpp"

namespace quillmarsh::host::audio {
namespace {

// An unsigned integer, or null for none; anything else is a fault.
bool read_away_since(const json::Value& value, std::optional<std::uint64_t>& out) {
    if (value.is_null()) return true;
    const std::uint64_t* u = value.as_unsigned();
    if (u == nullptr) return false;
    out = *u;
    return true;
}

std::optional<Muted> read_record(const json::Value& value) {
    if (const bool* b = value.as_bool()) return Muted{.before = *b};
    Muted muted;
    if (const json::Array* array = value.as_array()) {
        if (array->empty() || array->size() > 2) return std::nullopt;
        const bool* before = (*array)[0].as_bool();
        if (before == nullptr) return std::nullopt;
        muted.before = *before;
        if (array->size() == 2 && !read_away_since((*array)[1], muted.away_since)) return std::nullopt;
        return muted;
    }
    const json::Object* object = value.as_object();
    if (object == nullptr) return std::nullopt;
    std::set<std::string_view> seen;
    bool have_before = false;
    for (const auto& member : *object) {
        if (!seen.insert(member.first).second) return std::nullopt;
        if (member.first == "before") {
            const bool* before = member.second.as_bool();
            if (before == nullptr) return std::nullopt;
            muted.before = *before;
            have_before = true;
        } else if (member.first == "away_since") {
            if (!read_away_since(member.second, muted.away_since)) return std::nullopt;
        }
    }
    if (!have_before) return std::nullopt;
    return muted;
}

}  // namespace

SavedOutputs load_muted_outputs(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed) return {};
    const json::Object* object = parsed->as_object();
    if (object == nullptr) return {};
    SavedOutputs saved;
    for (const auto& member : *object) {
        std::optional<Muted> muted = read_record(member.second);
        if (!muted) return {};
        saved.insert_or_assign(member.first, *muted);  // a repeated output: the later one counts
    }
    return saved;
}

std::optional<std::string> save_muted_outputs(const SavedOutputs& saved) {
    if (saved.empty()) return std::nullopt;
    std::string out = "{";
    bool first = true;
    for (const auto& [id, muted] : saved) {
        if (!first) out += ',';
        first = false;
        json::append_string(out, id);
        out += muted.before ? ":{\"before\":true" : ":{\"before\":false";
        if (muted.away_since) {
            out += ",\"away_since\":";
            json::append_integer(out, *muted.away_since);
        }
        out += '}';
    }
    out += '}';
    return out;
}

std::optional<std::filesystem::path> muted_outputs_path() {
    auto log = config::log_file_path();
    if (!log) return std::nullopt;
    return log->replace_filename("muted-outputs.json");
}

SavedOutputs read_muted_outputs(const std::optional<std::filesystem::path>& path) {
    if (!path) return {};
    auto text = read_file(*path);
    if (!text) return {};
    return load_muted_outputs(*text);
}

void persist_muted_outputs(const std::optional<std::filesystem::path>& path, const SavedOutputs& saved) {
    if (!path) return;
    const std::optional<std::string> text = save_muted_outputs(saved);
    if (text) {
        // A configuration folder that is not there is not made for this file.
        std::error_code missing;
        if (!std::filesystem::is_directory(path->parent_path(), missing)) return;
        (void)write_private_file(*path, *text);
        return;
    }
    std::error_code ignored;
    std::filesystem::remove(*path, ignored);
}

}  // namespace quillmarsh::host::audio
