#include "quillmarsh/common/log.hpp"

#include <gtest/gtest.h>

#include "quillmarsh/common/private_file.hpp"
#include "quillmarsh/testing/file_modes.hpp"
#include "quillmarsh/testing/temp_dir.hpp"

namespace quillmarsh::log {
namespace {

TEST(LogFilter, DirectivesTable) {
    struct Case {
        const char* directives;
        const char* target;
        Level level;
    };
    const Case cases[] = {
        {"info", "quillmarsh_host::agent", Level::Info},
        {"debug", "anything", Level::Debug},
        {"info,quillmarsh_host::session=debug", "quillmarsh_host::session", Level::Debug},
        {"info,quillmarsh_host::session=debug", "quillmarsh_host::session::control", Level::Debug},
        {"info,quillmarsh_host::session=debug", "quillmarsh_host::sessions", Level::Info},
        {"info,quillmarsh_host::session=debug", "quillmarsh_host::agent", Level::Info},
        {"warn,quillmarsh_host=trace,quillmarsh_host::agent=error", "quillmarsh_host::agent", Level::Error},
        {"warn,quillmarsh_host=trace,quillmarsh_host::agent=error", "quillmarsh_host::api", Level::Trace},
        {"quillmarsh_host=debug", "other", Level::Error},
        {"quillmarsh_host", "quillmarsh_host::x", Level::Trace},
        {"INFO", "x", Level::Info},
        {"warning", "x", Level::Warn},
        {"off", "x", Level::Off},
        {" info , a=warn ", "a", Level::Warn},
    };
    for (const auto& c : cases) {
        auto filter = Filter::parse(c.directives);
        ASSERT_TRUE(filter) << c.directives;
        EXPECT_EQ(filter->level_for(c.target), c.level) << c.directives << " / " << c.target;
    }
}

TEST(LogFilter, MalformedListsAreRefusedWhole) {
    for (const char* bad : {"", ",", "info,quillmarsh_host=loud", "=debug", "info,a b=debug", "a=debug=x", "inf0!"}) {
        EXPECT_FALSE(Filter::parse(bad)) << bad;
    }
}

TEST(LogFilter, DefaultQuietsTheWebRtcStack) {
    Filter f = Filter::default_filter();
    EXPECT_TRUE(f.enabled("quillmarsh_host::agent", Level::Info));
    EXPECT_FALSE(f.enabled("quillmarsh_host::agent", Level::Debug));
    EXPECT_FALSE(f.enabled("quillmarsh_rtc::sctp", Level::Info));
    EXPECT_TRUE(f.enabled("quillmarsh_rtc::sctp", Level::Warn));
    EXPECT_FALSE(f.enabled("quillmarsh_rtc::ice", Level::Warn));
    EXPECT_TRUE(f.enabled("quillmarsh_rtc::dtls", Level::Error));
    EXPECT_FALSE(f.enabled("quillmarsh_rtc::ice::gather", Level::Error));
}

TEST(LogFilter, EnvironmentFallsBackToDefaultWhenMalformed) {
    ::setenv("QUILLMARSH_LOG", "debug,broken=", 1);
    EXPECT_FALSE(filter_from_environment().enabled("x", Level::Debug));
    ::setenv("QUILLMARSH_LOG", "debug", 1);
    EXPECT_TRUE(filter_from_environment().enabled("x", Level::Debug));
    ::unsetenv("QUILLMARSH_LOG");
}

TEST(Log, FieldsAreRenderedIntoTheLineAndCaptured) {
    constexpr Target kLog{"quillmarsh_host::agent"};
    Capture capture{Filter(Level::Info)};
    info(kLog, "heartbeat failed: {}", "timeout").field("status", 503).field("peer", "a b");
    debug(kLog, "not shown");
    auto records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].target, "quillmarsh_host::agent");
    EXPECT_EQ(render_body(records[0]), "heartbeat failed: timeout status=503 peer=\"a b\"");
    EXPECT_TRUE(capture.contains("status=503"));
}

TEST(Log, NoColorNeedsANonEmptyValue) {
    ::setenv("NO_COLOR", "", 1);
    EXPECT_TRUE(colours_wanted());
    ::setenv("NO_COLOR", "1", 1);
    EXPECT_FALSE(colours_wanted());
    ::unsetenv("NO_COLOR");
    EXPECT_TRUE(colours_wanted());
}

}  // namespace
}  // namespace quillmarsh::log

namespace quillmarsh::log {
namespace {

TEST(LogLine, FullLineFormAndOneCallPerLineToEverySink) {
    std::vector<std::string> first, second;
    auto sink = tee_sink({line_sink([&](std::string_view l) { first.emplace_back(l); }, false),
                          line_sink([&](std::string_view l) { second.emplace_back(l); }, true)});
    sink->write(Record{Level::Info, "quillmarsh_client", "exit", {{"code", "0"}}});
    sink->write(Record{Level::Error, "t", "a b", {}});
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 2u);
    // 2026-12-15T18:14:09.123456Z is 27 characters.
    EXPECT_EQ(first[0].substr(27), "  INFO quillmarsh_client: exit code=0\n");
    EXPECT_EQ(first[0][10], 'T');
    EXPECT_EQ(first[1].substr(27), " ERROR t: a b\n");
    EXPECT_EQ(second[1].substr(27), " \x1b[31mERROR\x1b[0m t: a b\n");
}

// A log holds channel names and ids: other local users cannot read it, whether new or left by an older version.
TEST(LogFile, IsTheOwnersAloneUnderAnOpenUmask) {
    quillmarsh::testing::ScopedUmask umask(022);
    quillmarsh::testing::TempDir dir;
    for (const bool truncate : {false, true}) {
        const std::string path = (dir / (truncate ? "truncated.log" : "appended.log")).string();
        {
            auto sink = file_sink(path, truncate);
            ASSERT_TRUE(sink);
            sink->write(Record{Level::Info, "t", "first", {}});
        }
        EXPECT_EQ(quillmarsh::testing::permission_bits(path), 0600u) << path;
        ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
        {
            auto sink = file_sink(path, truncate);
            ASSERT_TRUE(sink);
            sink->write(Record{Level::Info, "t", "second", {}});
        }
        EXPECT_EQ(quillmarsh::testing::permission_bits(path), 0600u) << path;
        const std::string text = *read_file(path);
        EXPECT_EQ(text.find("first") != std::string::npos, !truncate) << text;
        EXPECT_NE(text.find("second"), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace quillmarsh::log
