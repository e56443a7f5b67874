#include "quillmarsh/exchange/host_messages.hpp"

#include <gtest/gtest.h>

namespace quillmarsh::exchange {
namespace {

TEST(HostMessages, BytesOnTheWire) {
    json::Value result;
    result.set("transfer", 7);
    result.set("kind", "file");
    const std::vector<records::RemoteFile> two{{"a.txt", 5, false}, {"photos", 0, true}};
    const ClipboardDigest text_digest{"text:" + std::string(64, 'a'), 3};
    struct Case {
        std::string got;
        std::string want;
    };
    const Case cases[] = {
        {greeting_text(),
         R"({"batchFiles":20,"batchLimit":10737418240,"clipboardEvents":true,"clipboardImages":true,"exchange":2,)"
         R"("fileLimit":4294967296,"imageLimit":67108864,"ready":true,"textLimit":4194304})"},
        {reply_ok_text(3, {}), R"({"id":3,"ok":true,"result":{}})"},
        {reply_ok_text(0, result), R"({"id":0,"ok":true,"result":{"kind":"file","transfer":7}})"},
        {reply_error_text(9, "No active image"), R"({"error":"No active image","id":9,"ok":false})"},
        {ack_text(4294967295u, 2500000), R"({"event":"ack","offset":2500000,"transfer":4294967295})"},
        {done_text(2, "ab"), R"({"event":"done","sha256":"ab","transfer":2})"},
        {host_cancel_text(std::nullopt, "There is no file being sent."),
         R"({"error":"There is no file being sent.","op":"cancel","transfer":null})"},
        {host_cancel_text(5, "Invalid file chunk"), R"({"error":"Invalid file chunk","op":"cancel","transfer":5})"},
        {clipboard_changed_text(two, text_digest),
         R"({"event":"clipboard-changed","files":[{"dir":false,"name":"a.txt","size":5},)"
         R"({"dir":true,"name":"photos","size":0}]})"},
        {clipboard_changed_text({}, text_digest),
         R"({"digest":"text:)" + std::string(64, 'a') + R"(","event":"clipboard-changed","files":[],"size":3})"},
        {clipboard_changed_text({}, ClipboardDigest{"text:x", 0}), R"({"event":"clipboard-changed","files":[]})"},
        {clipboard_changed_text({}, std::nullopt), R"({"event":"clipboard-changed","files":[]})"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
}  // namespace quillmarsh::exchange
