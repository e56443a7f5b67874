#include <algorithm>

#include "quillmarsh/json/write.hpp"

namespace quillmarsh::json {

void Writer::newline(std::size_t depth) {
    out_ += '\n';
    out_.append(depth * 2, ' ');
}

void Writer::item() {
    if (after_name_) {
        after_name_ = false;
        return;
    }
    if (filled_.empty()) return;
    if (filled_.back()) out_ += ',';
    filled_.back() = true;
    if (pretty_) newline(filled_.size());
}

void Writer::open(char bracket) {
    item();
    out_ += bracket;
    filled_.push_back(false);
}

void Writer::close(char bracket) {
    bool filled = filled_.back();
    filled_.pop_back();
    if (pretty_ && filled) newline(filled_.size());
    out_ += bracket;
}

void Writer::name(std::string_view name) {
    item();
    append_string(out_, name);
    out_ += pretty_ ? ": " : ":";
    after_name_ = true;
}

void Writer::value(const Value& v, bool sorted_names) {
    switch (v.kind()) {
        case Kind::Null: null(); return;
        case Kind::Bool: boolean(*v.as_bool()); return;
        case Kind::Unsigned: integer(*v.as_unsigned()); return;
        case Kind::Negative: integer(*v.as_negative()); return;
        case Kind::Float: floating(*v.as_float()); return;
        case Kind::String: string(*v.as_string()); return;
        case Kind::Array:
            begin_array();
            for (const Value& element : *v.as_array()) value(element, sorted_names);
            end_array();
            return;
        case Kind::Object: {
            begin_object();
            const Object& members = *v.as_object();
            if (sorted_names && !std::is_sorted(members.begin(), members.end(),
                                                [](const Member& a, const Member& b) { return a.first < b.first; })) {
                std::vector<const Member*> order;
                for (const Member& m : members) order.push_back(&m);
                std::stable_sort(order.begin(), order.end(),
                                 [](const Member* a, const Member* b) { return a->first < b->first; });
                for (const Member* m : order) {
                    name(m->first);
                    value(m->second, sorted_names);
                }
            } else {
                for (const Member& m : members) {
                    name(m.first);
                    value(m.second, sorted_names);
                }
            }
            end_object();
            return;
        }
    }
}

std::string to_text(const Value& value, Layout layout) {
    std::string out;
    Writer(out, layout).value(value);
    return out;
}

std::string to_sorted_text(const Value& value) {
    std::string out;
    Writer(out).value(value, true);
    return out;
}

}  // namespace quillmarsh::json
