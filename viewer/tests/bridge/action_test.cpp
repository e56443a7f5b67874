#include <gtest/gtest.h>

#include "outcome.hpp"

namespace quillmarsh::viewer::bridge {
namespace {

using testing::action_message;
using testing::Case;
using testing::outcome;

constexpr std::string_view kAllTags =
    "one of `zoom`, `setZoom`, `zoomReset`, `panView`, `pan`, `disconnect`, `reconnect`, `backToComputers`, `input`, "
    "`close`, `fullscreen`, `openSystemKeySettings`, `releaseMouse`, `focusStream`, `focusUi`, `releaseKeys`, `keys`, "
    "`pasteText`, `receiveClipboard`, `copyHere`, `chooseFiles`, `receiveFile`, `receiveAll`, `cancelTransfer`, "
    "`showReceivedFile`, `openUrl`, `update`, `pointer`, `wheel`, `signIn`, `cancelSignIn`, `signOut`, `refreshHome`, "
    "`connect`";

// The action read back, without the enclosing message.
std::string read(std::string_view action) {
    std::string out = outcome(action_message(action));
    const std::string_view prefix = R"({"type":"action","action":)";
    if (out.starts_with(prefix)) return out.substr(prefix.size(), out.size() - prefix.size() - 1);
    return out;
}

TEST(PageAction, TagsAndKindsWithoutMembers) {
    const Case cases[] = {
        {R"({"name":"zoomReset"})", R"({"name":"zoomReset"})"},
        {R"({"factor":2,"name":"zoomReset"})", R"({"name":"zoomReset"})"},
        {R"({"name":"ZoomReset"})", "error: unknown variant `ZoomReset`, expected " + std::string(kAllTags)},
        {R"({"name":2})", R"({"name":"zoomReset"})"},
        {R"({"name":27,"kind":"up","x":1,"y":2})", R"({"name":"pointer","kind":"up","x":1.0,"y":2.0,"button":-1})"},
        {R"({"name":34})", "error: invalid value: integer `34`, expected variant index 0 <= i < 34"},
        {R"({"name":-1})", "error: invalid type: integer `-1`, expected variant identifier"},
        {R"({"name":1.0})", "error: invalid type: floating point `1.0`, expected variant identifier"},
        {R"({"name":null})", "error: invalid type: null, expected variant identifier"},
        {R"({"name":"zoomReset","name":"zoomReset"})", "error: duplicate field `name`"},
        {R"({"factor":2})", "error: missing field `name`"},
        {R"(["zoomReset"])", R"({"name":"zoomReset"})"},
        {R"(["zoomReset",1])", "error: invalid length 1, expected 0 elements in sequence"},
        {R"([])", "error: missing field `name`"},
        {R"(null)", "error: invalid type: null, expected internally tagged enum Action"},
        {R"("zoomReset")", "error: invalid type: string \"zoomReset\", expected internally tagged enum Action"},
        {R"({"name":"signOut"})", R"({"name":"signOut"})"},
        {R"({"name":33,"device":"d"})", R"({"name":"connect","device":"d"})"},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.text), c.expected) << c.text;
}

TEST(PageAction, KindsWithMembers) {
    const Case cases[] = {
        {R"({"name":"zoom","factor":2,"x":0,"y":0})", R"({"name":"zoom","factor":2.0,"x":0.0,"y":0.0})"},
        {R"({"factor":2,"x":0,"y":0,"name":"zoom"})", R"({"name":"zoom","factor":2.0,"x":0.0,"y":0.0})"},
        {R"({"name":"zoom","factor":"2","x":0,"y":0})", "error: invalid type: string \"2\", expected f64"},
        {R"({"name":"zoom","factor":2,"x":0})", "error: missing field `y`"},
        {R"({"name":"zoom"})", "error: missing field `factor`"},
        {R"(["zoom",1.5,10])", "error: invalid length 2, expected struct variant Action::Zoom with 3 elements"},
        {R"(["zoom",1.5,10,20,30])", "error: invalid length 4, expected 3 elements in sequence"},
        {R"({"name":"setZoom"})", "error: missing field `zoom`"},
        {R"({"name":"panView","on":1})", "error: invalid type: integer `1`, expected a boolean"},
        {R"({"name":"pan","dy":1})", "error: missing field `dx`"},
        {R"({"name":"pointer","kind":"move","x":0.5,"y":0.25})", R"({"name":"pointer","kind":"move","x":0.5,"y":0.25,"button":-1})"},
        {R"({"name":"pointer","kind":"down","x":0,"y":0,"button":2})", R"({"name":"pointer","kind":"down","x":0.0,"y":0.0,"button":2})"},
        {R"({"name":"pointer","kind":"down","x":0,"y":0,"button":-5})", R"({"name":"pointer","kind":"down","x":0.0,"y":0.0,"button":-5})"},
        {R"({"name":"pointer","kind":"down","x":0,"y":0,"button":null})", "error: invalid type: null, expected i16"},
        {R"({"name":"pointer","kind":"down","x":0,"y":0,"button":32768})", "error: invalid value: integer `32768`, expected i16"},
        {R"({"name":"pointer","kind":"down","x":0,"y":0,"button":-32769})", "error: invalid value: integer `-32769`, expected i16"},
        {R"({"name":"pointer","kind":{"up":null},"x":0,"y":0})", R"({"name":"pointer","kind":"up","x":0.0,"y":0.0,"button":-1})"},
        {R"({"name":"pointer","kind":{"up":{}},"x":0,"y":0})", R"({"name":"pointer","kind":"up","x":0.0,"y":0.0,"button":-1})"},
        {R"({"name":"pointer","kind":{"up":1},"x":0,"y":0})", "error: invalid type: integer `1`, expected unit"},
        {R"({"name":"pointer","kind":"Up","x":0,"y":0})", "error: unknown variant `Up`, expected one of `move`, `down`, `up`"},
        {R"({"name":"pointer","kind":1,"x":0,"y":0})", "error: invalid type: integer `1`, expected string or map"},
        {R"({"name":"pointer","kind":{"up":null,"down":null},"x":0,"y":0})", "error: invalid value: map, expected map with a single key"},
        {R"({"name":"pointer","x":0,"y":0})", "error: missing field `kind`"},
        {R"(["pointer","down",1,2])", R"({"name":"pointer","kind":"down","x":1.0,"y":2.0,"button":-1})"},
        {R"(["pointer","down",1,2,0])", R"({"name":"pointer","kind":"down","x":1.0,"y":2.0,"button":0})"},
        {R"(["pointer","down",1])", "error: invalid length 2, expected struct variant Action::Pointer with 4 elements"},
        {R"({"name":"wheel","x":0,"y":0,"dx":1})", "error: missing field `dy`"},
        {R"({"name":"cancelTransfer"})", R"({"name":"cancelTransfer","id":null})"},
        {R"({"name":"cancelTransfer","id":null})", R"({"name":"cancelTransfer","id":null})"},
        {R"({"name":"cancelTransfer","id":7})", R"({"name":"cancelTransfer","id":7})"},
        {R"({"name":"cancelTransfer","id":-1})", "error: invalid value: integer `-1`, expected u32"},
        {R"({"name":"cancelTransfer","id":null,"id":1})", "error: duplicate field `id`"},
        {R"(["cancelTransfer"])", R"({"name":"cancelTransfer","id":null})"},
        {R"({"name":"receiveFile","index":0})", R"({"name":"receiveFile","index":0})"},
        {R"({"name":"receiveFile","index":18446744073709551615})", R"({"name":"receiveFile","index":18446744073709551615})"},
        {R"({"name":"receiveFile","index":-1})", "error: invalid value: integer `-1`, expected usize"},
        {R"({"name":"receiveFile","index":1.5})", "error: invalid type: floating point `1.5`, expected usize"},
        {R"({"name":"receiveFile"})", "error: missing field `index`"},
        {R"({"name":"keys","codes":[]})", R"({"name":"keys","codes":[]})"},
        {R"({"name":"keys","codes":"KeyA"})", "error: invalid type: string \"KeyA\", expected a sequence"},
        {R"({"name":"keys","codes":["KeyA",1]})", "error: invalid type: integer `1`, expected a string"},
        {R"({"name":"input","input":null})", R"({"name":"input","input":null})"},
        {R"({"name":"input","input":{"t":"kd"}})", R"({"name":"input","input":{"t":"kd"}})"},
        {R"({"name":"input"})", "error: missing field `input`"},
        {R"({"name":"pasteText","text":""})", R"({"name":"pasteText","text":""})"},
        {R"({"name":"openUrl"})", "error: missing field `url`"},
        {R"({"name":"connect"})", "error: missing field `device`"},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.text), c.expected) << c.text;
}

TEST(PageAction, ClipboardPayloads) {
    const auto copy = [](std::string_view payload) { return R"({"name":"copyHere","payload":)" + std::string(payload) + "}"; };
    const Case cases[] = {
        {copy(R"({"mime":"text/plain","text":"hi"})"), R"({"name":"copyHere","payload":{"mime":"text/plain","text":"hi"}})"},
        {copy(R"({"text":"hi","mime":0})"), R"({"name":"copyHere","payload":{"mime":"text/plain","text":"hi"}})"},
        {copy(R"({"mime":1,"base64":"iVBO"})"), R"({"name":"copyHere","payload":{"mime":"image/png","base64":"iVBO"}})"},
        {copy(R"({"mime":2,"text":"x"})"), "error: invalid value: integer `2`, expected variant index 0 <= i < 2"},
        {copy(R"({"mime":-1,"text":"x"})"), "error: invalid type: integer `-1`, expected variant identifier"},
        {copy(R"({"mime":"text/html","text":"x"})"), "error: unknown variant `text/html`, expected `text/plain` or `image/png`"},
        {copy(R"({"mime":"image/png","text":"x"})"), "error: missing field `base64`"},
        {copy(R"({"text":"x"})"), "error: missing field `mime`"},
        {copy(R"({"mime":"text/plain","mime":"text/plain","text":"x"})"), "error: duplicate field `mime`"},
        {copy(R"({"mime":"text/plain","text":1})"), "error: invalid type: integer `1`, expected a string"},
        {copy(R"(["text/plain","hi"])"), R"({"name":"copyHere","payload":{"mime":"text/plain","text":"hi"}})"},
        {copy(R"(["image/png"])"), "error: invalid length 0, expected struct variant ClipboardPayload::Png with 1 element"},
        {copy(R"([])"), "error: missing field `mime`"},
        {copy("null"), "error: invalid type: null, expected internally tagged enum ClipboardPayload"},
        {R"({"name":"copyHere"})", "error: missing field `payload`"},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace quillmarsh::viewer::bridge
