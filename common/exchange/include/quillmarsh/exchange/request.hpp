#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "quillmarsh/json/record.hpp"

// The first exchange protocol's requests, tagged by "op"; the viewer writes them, the host reads them.
namespace quillmarsh::exchange::request {

struct ClipboardRead {};
struct ClipboardWrite {
    std::string text;  // base64 of the UTF-8 text
    bool paste = false;
};
struct CopySelection {};
struct ClipboardImageStart {
    std::uint64_t size = 0;
};
struct ClipboardImageChunk {
    std::uint64_t offset = 0;
    std::string data;
};
struct ClipboardImageEnd {
    std::string sha256;
    bool paste = false;
};
struct ClipboardContent {};
struct ClipboardImageRead {
    std::uint64_t offset = 0;
};
struct ClipboardImageRelease {};
struct FileStart {
    std::string name;
    std::uint64_t size = 0;
};
struct FileChunk {
    std::uint64_t offset = 0;
    std::string data;
};
struct FileEnd {
    std::string sha256;
};
struct Cancel {};

}  // namespace quillmarsh::exchange::request

namespace quillmarsh::exchange {

using Request = std::variant<request::ClipboardRead, request::ClipboardWrite, request::CopySelection,
                             request::ClipboardImageStart, request::ClipboardImageChunk, request::ClipboardImageEnd,
                             request::ClipboardContent, request::ClipboardImageRead, request::ClipboardImageRelease,
                             request::FileStart, request::FileChunk, request::FileEnd, request::Cancel>;

}  // namespace quillmarsh::exchange

namespace quillmarsh::json {

#define QUILLMARSH_EXCHANGE_EMPTY_REQUEST(Type)                              \
    template <>                                                             \
    struct Record<exchange::request::Type> {                                \
        static constexpr std::string_view name = #Type;                     \
        static constexpr auto members = std::tuple{};                       \
    };
QUILLMARSH_EXCHANGE_EMPTY_REQUEST(ClipboardRead)
QUILLMARSH_EXCHANGE_EMPTY_REQUEST(CopySelection)
QUILLMARSH_EXCHANGE_EMPTY_REQUEST(ClipboardContent)
QUILLMARSH_EXCHANGE_EMPTY_REQUEST(ClipboardImageRelease)
QUILLMARSH_EXCHANGE_EMPTY_REQUEST(Cancel)
#undef QUILLMARSH_EXCHANGE_EMPTY_REQUEST

template <>
struct Record<exchange::request::ClipboardWrite> {
    using R = exchange::request::ClipboardWrite;
    static constexpr std::string_view name = "ClipboardWrite";
    static constexpr auto members = std::tuple{member("text", &R::text), member("paste", &R::paste, kDefaulted)};
};
template <>
struct Record<exchange::request::ClipboardImageStart> {
    using R = exchange::request::ClipboardImageStart;
    static constexpr std::string_view name = "ClipboardImageStart";
    static constexpr auto members = std::tuple{member("size", &R::size)};
};
template <>
struct Record<exchange::request::ClipboardImageChunk> {
    using R = exchange::request::ClipboardImageChunk;
    static constexpr std::string_view name = "ClipboardImageChunk";
    static constexpr auto members = std::tuple{member("offset", &R::offset), member("data", &R::data)};
};
template <>
struct Record<exchange::request::ClipboardImageEnd> {
    using R = exchange::request::ClipboardImageEnd;
    static constexpr std::string_view name = "ClipboardImageEnd";
    static constexpr auto members = std::tuple{member("sha256", &R::sha256), member("paste", &R::paste, kDefaulted)};
};
template <>
struct Record<exchange::request::ClipboardImageRead> {
    using R = exchange::request::ClipboardImageRead;
    static constexpr std::string_view name = "ClipboardImageRead";
    static constexpr auto members = std::tuple{member("offset", &R::offset)};
};
template <>
struct Record<exchange::request::FileStart> {
    using R = exchange::request::FileStart;
    static constexpr std::string_view name = "FileStart";
    static constexpr auto members = std::tuple{member("name", &R::name), member("size", &R::size)};
};
template <>
struct Record<exchange::request::FileChunk> {
    using R = exchange::request::FileChunk;
    static constexpr std::string_view name = "FileChunk";
    static constexpr auto members = std::tuple{member("offset", &R::offset), member("data", &R::data)};
};
template <>
struct Record<exchange::request::FileEnd> {
    using R = exchange::request::FileEnd;
    static constexpr std::string_view name = "FileEnd";
    static constexpr auto members = std::tuple{member("sha256", &R::sha256)};
};
template <>
struct Enum<exchange::Request> {
    static constexpr std::string_view name = "Request";
    static constexpr std::string_view tag = "op";
    static constexpr std::array<std::string_view, 13> tags{
        "clipboard-read",        "clipboard-write",       "copy-selection", "clipboard-image-start",
        "clipboard-image-chunk", "clipboard-image-end",   "clipboard-content", "clipboard-image-read",
        "clipboard-image-release", "file-start",          "file-chunk",     "file-end",
        "cancel"};
};

}  // namespace quillmarsh::json
