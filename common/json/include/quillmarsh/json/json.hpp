#pragma once

// The strict JSON core of Quillmarsh: a reader into a buffered value (members in document order,
// duplicates kept, number kinds kept), compact and pretty writers with the exact float layout, and
// records declared once (a plain struct plus one member table) that drive reader, writer and errors.
//
//   struct MonitorInfo {
//       std::uint32_t index = 0;
//       std::string name;
//       std::optional<std::string> label;
//       double scale = 1.0;
//       bool primary = false;
//   };
//   template <> struct quillmarsh::json::Record<MonitorInfo> {
//       static constexpr std::string_view name = "MonitorInfo";        // "struct MonitorInfo" in errors
//       static constexpr auto members = std::tuple{
//           member("index", &MonitorInfo::index),                           // required
//           member("name", &MonitorInfo::name),
//           member("label", &MonitorInfo::label, kLeftOut),                 // optional, left out when absent
//           member("scale", &MonitorInfo::scale, kDefaulted | kCompactNumber),
//           member("primary", &MonitorInfo::primary, kDefaulted | kOnlyWhenTrue),
//       };
//   };
//
//   // Tagged: one Record per alternative (its name is the variant's name), tags in the same order.
//   struct Ping { double sent_at = 0; };   // Record<Ping>: name "Ping", members {"sentAt"}
//   struct Keyframe {};                    // Record<Keyframe>: name "VideoKeyframe", members std::tuple{}
//   using Control = std::variant<Ping, Keyframe>;
//   template <> struct quillmarsh::json::Enum<Control> {
//       static constexpr std::string_view name = "ControlMessage";
//       static constexpr std::string_view tag = "type";
//       static constexpr std::array<std::string_view, 2> tags{"ping", "video-keyframe"};
//   };
//
//   Result<MonitorInfo> info = json::read<MonitorInfo>(text);           // host nesting limit by default
//   Result<Control> c = json::read<Control>(text, json::kViewer);       // the viewer's limit
//   std::string out = json::to_json(*info);                             // compact
//   std::string file = json::to_json(config, json::Layout::Pretty);     // config.json layout
//   Result<json::Value> v = json::parse(text);                          // buffered value
//   Result<Control> d = json::from_value<Control>(*v);
//   std::string sorted = json::to_sorted_json(*info);                   // members in byte order of names
//
// Options: json::kHost (127 levels), json::kViewer (128), json::kViewerText (record errors also carry
// " at line L column C"), json::kViewerLoose (a repeated member: the last wins). Syntax errors always
// carry the position. A member may have its own reader: member(...).read_with(&fn), where fn sees
// ReadContext::program for a reading that differs between host and viewer.
//
// Untagged<std::variant<...>> { name } tries alternatives in order; Names<E> { names } maps an enum
// to strings; json::Value as a member type is a free-form value.

#include "quillmarsh/json/error_text.hpp"
#include "quillmarsh/json/parse.hpp"
#include "quillmarsh/json/record.hpp"
#include "quillmarsh/json/value.hpp"
#include "quillmarsh/json/write.hpp"
