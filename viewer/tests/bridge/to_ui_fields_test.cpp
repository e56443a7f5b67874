#include "bridge/to_ui_fields.hpp"

#include <gtest/gtest.h>

namespace quillmarsh::viewer::bridge {
namespace {

TEST(ToUiFields, ScreenDisplaysAndEdition) {
    std::string out;
    json::Writer writer(out);
    writer.begin_object();
    serialize_screen_field(writer, "screen", records::ViewerDisplay{1920, 1080, 1.5, 60});
    serialize_screen_field(writer, "same", records::ViewerDisplay{1920, 1080, 1.0, 60});
    serialize_screen_field(writer, "none", std::nullopt);
    const records::MonitorInfo displays[] = {{0, "Left", 1920, 1080, -1920, 0, 1.25, false}, {1, "Main", 2560, 1440, 0, 0, 1.0, true}};
    serialize_monitor_list_field(writer, "list", displays);
    serialize_monitor_list_field(writer, "empty", {});
    serialize_app_edition(writer, "a", DistributionChannel::MicrosoftStore);
    serialize_app_edition(writer, "b", DistributionChannel::Direct);
    writer.end_object();
    EXPECT_EQ(out,
              R"({"screen":{"width":1920,"height":1080,"scale":1.5,"refresh":60},"same":{"width":1920,"height":1080,"scale":1,"refresh":60},)"
              R"("none":null,"list":[{"index":0,"name":"Left","width":1920,"height":1080,"x":-1920,"y":0,"scale":1.25,"primary":false},)"
              R"({"index":1,"name":"Main","width":2560,"height":1440,"x":0,"y":0,"scale":1,"primary":true}],"empty":[],)"
              R"("a":"microsoft-store","b":"direct"})");
}

}  // namespace
}  // namespace quillmarsh::viewer::bridge
