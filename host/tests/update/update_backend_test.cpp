// The check and the download against the local backend's release routes.

#include <gtest/gtest.h>

#include "quillmarsh/common/private_file.hpp"
#include "quillmarsh/json/parse.hpp"
#include "quillmarsh/json/write.hpp"
#include "quillmarsh/local_backend/releases.hpp"
#include "support/local_backend.hpp"
#include "update/update_check.hpp"
#include "update/update_download.hpp"
#include "update/update_fetch.hpp"
#include "update/update_state.hpp"
#include "update/updates_folder.hpp"
#include "update/version.hpp"

namespace quillmarsh::host::update {
namespace {

using local_backend::RedirectOrder;
using local_backend::ReleaseOrder;

class UpdateAgainstBackend : public testing::AccountTest {
protected:
    testing::ScopedEnv trust{"SSL_CERT_FILE", backend->ca_path().string()};
    testing::ScopedEnv no_override{"QUILLMARSH_UPDATE_BASE", std::nullopt};
    std::filesystem::path folder_path = folder.path();
    TrustAnchor anchor{{local_backend::release_public_key()}, std::string(local_backend::kReleaseSigningLabel)};

    local_backend::Release publish(ReleaseOrder order) { return backend->releases().publish(std::move(order)); }

    UpdateResult check() {
        return run(check_for_update_in(CheckInputs{backend->origin(), "windows", false, anchor}, folder_path));
    }

    std::vector<std::string> progress;
    std::size_t completions = 0;  // lines that report the whole file
    UpdateResult download(bool json = true) {
        DownloadInputs inputs{backend->origin(), "windows", false, json, anchor, [this](const json::Value& line) {
                                  progress.push_back(json::to_sorted_text(line));
                                  const auto* counts = line.find("progress");
                                  if (counts && *counts->find("received")->as_unsigned() == *counts->find("total")->as_unsigned()) {
                                      ++completions;
                                  }
                              }};
        return run(run_update_in(std::move(inputs), folder_path));
    }

    std::size_t requests_to(std::string_view prefix) const {
        std::size_t count = 0;
        for (const auto& request : backend->requests()) count += request.path().starts_with(prefix) ? 1 : 0;
        return count;
    }

    std::string state_text() const {
        auto text = read_file(folder_path / "update.json");
        return text ? *text : "(none)";
    }

    std::vector<std::filesystem::path> updates_files() const {
        std::vector<std::filesystem::path> files;
        std::error_code ignored;
        for (const auto& item : std::filesystem::directory_iterator(updates_folder(folder_path), ignored)) {
            files.push_back(item.path().filename());
        }
        return files;
    }
};

std::string reason_of(const UpdateResult& result) { return result ? "ok" : result.error().reason; }

TEST_F(UpdateAgainstBackend, CheckRecordsANewerSignedRelease) {
    publish({.version = "99.1.0", .size = 4096});
    auto result = check();
    ASSERT_TRUE(result) << result.error().error;
    EXPECT_EQ(json::to_sorted_text(*result),
              fmt::format(R"({{"available":true,"current":"{}","latest":"99.1.0","ok":true,"snoozed":false}})",
                          host_version()));
    auto state = load_update_state(folder_path);
    ASSERT_TRUE(state && state->entry);
    EXPECT_EQ(state->entry->name, "Quillmarsh-99.1.0-Setup.exe");
    EXPECT_GT(state->checked_at_ms, 0u);
}

TEST_F(UpdateAgainstBackend, CheckReasons) {
    struct Case {
        const char* what;
        std::optional<ReleaseOrder> release;
        std::optional<std::string> manifest;
        std::optional<RedirectOrder> redirects;
        std::optional<local_backend::Fault> fault;
        const char* reason;
        bool available = false;
    };
    const Case cases[] = {
        {"older release", ReleaseOrder{.version = "0.0.1"}, {}, {}, {}, "ok", false},
        {"bad signature", ReleaseOrder{.version = "99.0.0", .bad_signature = true}, {}, {}, {}, "signature"},
        {"older with bad signature", ReleaseOrder{.version = "0.0.1", .bad_signature = true}, {}, {}, {}, "ok"},
        {"no windows entry", ReleaseOrder{.version = "99.0.0", .platform = "macos"}, {}, {}, {}, "manifest"},
        {"not json", {}, "<html>", {}, {}, "manifest"},
        {"windows twice", {}, R"({"version":"1.0","files":[{"platform":"windows"},{"platform":"windows"}]})", {}, {},
         "manifest"},
        {"newer entry unreadable", {}, R"({"version":"1.0","files":[{"platform":"windows","version":"99.0","size":-1}]})",
         {}, {}, "signature"},
        {"older entry unreadable", {}, R"({"version":"1.0","files":[{"platform":"windows","version":"0.1","size":-1}]})",
         {}, {}, "manifest"},
        {"five redirects", ReleaseOrder{.version = "99.0.0"}, {}, RedirectOrder{"/api/app/release", 5, "relative"}, {},
         "ok", true},
        {"five absolute redirects", ReleaseOrder{.version = "99.0.0"}, {}, RedirectOrder{"/api/app/release", 5, "absolute"},
         {}, "ok", true},
        {"six redirects", ReleaseOrder{.version = "99.0.0"}, {}, RedirectOrder{"/api/app/release", 6, "relative"}, {},
         "network"},
        {"bad Location", ReleaseOrder{.version = "99.0.0"}, {}, RedirectOrder{"/api/app/release", 1, "bad-location"}, {},
         "network"},
        {"no Location", ReleaseOrder{.version = "99.0.0"}, {}, RedirectOrder{"/api/app/release", 1, "missing"}, {},
         "network"},
        {"304", ReleaseOrder{.version = "99.0.0"}, {}, RedirectOrder{"/api/app/release", 1, "304"}, {}, "network"},
        {"404", {}, {}, {}, local_backend::Fault::status_with(404, "{}"), "network"},
        {"204", {}, {}, {}, local_backend::Fault::status_with(204, ""), "manifest"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(folder_path / "update.json");
        backend->releases().clear();
        if (c.release) publish(*c.release);
        backend->releases().set_manifest_override(c.manifest);
        backend->releases().set_redirects(c.redirects.value_or(RedirectOrder{"/api/app/release", 0}));
        if (c.fault) {
            backend->faults().set("/api/app/release", *c.fault);
        } else {
            backend->faults().clear("/api/app/release");
        }
        auto result = check();
        EXPECT_EQ(reason_of(result), c.reason);
        if (result) EXPECT_EQ(*result->find("available")->as_bool(), c.available);
        if (!result) EXPECT_EQ(state_text(), "(none)") << "a failed check leaves no state";
    }
}

TEST_F(UpdateAgainstBackend, ManifestOfOneMebibyteIsReadAndOneByteMoreIsNot) {
    std::string body =
        R"({"version":"0.0.1","files":[{"platform":"windows","version":"0.0.1","name":"Quillmarsh-0.0.1-Setup.exe"}]})";
    body += std::string(kMaxManifestBytes - body.size(), ' ');
    backend->releases().set_manifest_override(body);
    EXPECT_EQ(reason_of(check()), "ok");
    backend->releases().set_manifest_override(body + " ");
    EXPECT_EQ(reason_of(check()), "manifest");
}

TEST_F(UpdateAgainstBackend, DownloadLeavesAVerifiedInstaller) {
    auto release = publish({.version = "99.2.0-beta", .size = 300'000});
    ASSERT_TRUE(check());
    auto result = download();
    ASSERT_TRUE(result) << result.error().error;
    const std::string path = *result->find("path")->as_string();
    EXPECT_EQ(*result->find("version")->as_string(), "99.2.0");
    EXPECT_EQ(std::filesystem::path(path), updates_folder(folder_path) / "Quillmarsh-99.2.0-beta-Setup.exe");
    EXPECT_EQ(*read_file(path), release.bytes);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), R"({"progress":{"received":300000,"total":300000}})");
    EXPECT_EQ(updates_files().size(), 1u) << "no partial file left";

    // Already in place: no request, only the final progress line.
    progress.clear();
    const auto before = requests_to("/downloads/");
    ASSERT_TRUE(download());
    EXPECT_EQ(requests_to("/downloads/"), before);
    EXPECT_EQ(progress, std::vector<std::string>{R"({"progress":{"received":300000,"total":300000}})"});
}

TEST_F(UpdateAgainstBackend, DownloadRefusals) {
    struct Case {
        const char* what;
        ReleaseOrder release;
        std::optional<local_backend::Fault> fault;
        const char* reason;
        bool request_made;
    };
    const Case cases[] = {
        {"altered bytes", {.version = "99.3.0", .bytes = "altered"}, {}, "verification", true},
        {"short body", {.version = "99.3.0", .bytes = "short"}, {}, "verification", true},
        {"long body", {.version = "99.3.0", .bytes = "long"}, {}, "verification", true},
        {"older", {.version = "0.0.1"}, {}, "none", false},
        {"404", {.version = "99.3.0"}, local_backend::Fault::status_with(404, "{}"), "network", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(updates_folder(folder_path));
        publish(c.release);
        ASSERT_TRUE(check());
        const std::string name = load_update_state(folder_path)->entry->name;
        if (c.fault) backend->faults().set("/downloads/" + name, *c.fault);
        // A file already at the installer path that does not match stays as it is unless replaced by a good one.
        std::filesystem::create_directories(updates_folder(folder_path));
        ASSERT_TRUE(write_private_file(updates_folder(folder_path) / name, "old"));
        const std::string state_before = state_text();
        const auto before = requests_to("/downloads/");
        completions = 0;
        auto result = download();
        EXPECT_EQ(reason_of(result), c.reason);
        EXPECT_EQ(requests_to("/downloads/") > before, c.request_made);
        EXPECT_EQ(state_text(), state_before);
        EXPECT_EQ(updates_files(), std::vector<std::filesystem::path>{name}) << "no .part left";
        EXPECT_EQ(*read_file(updates_folder(folder_path) / name), "old");
        // Lines while it downloads are allowed (a slow machine takes a quarter second); never the whole file.
        EXPECT_EQ(completions, 0u);
        backend->faults().clear_all();
    }
}

TEST_F(UpdateAgainstBackend, EditedEntryIsRefusedWithoutARequest) {
    publish({.version = "99.4.0"});
    ASSERT_TRUE(check());
    auto state = *load_update_state(folder_path);
    state.entry->size += 1;
    ASSERT_TRUE(save_update_state(state, folder_path));
    EXPECT_EQ(reason_of(download()), "verification");
    EXPECT_EQ(requests_to("/downloads/"), 0u);
}

TEST_F(UpdateAgainstBackend, DownloadFollowsRedirects) {
    publish({.version = "99.5.0", .size = 1000});
    ASSERT_TRUE(check());
    backend->releases().set_redirects({"/downloads/Quillmarsh-99.5.0-Setup.exe", 5, "absolute"});
    EXPECT_EQ(reason_of(download(false)), "ok");
    EXPECT_TRUE(progress.empty()) << "no progress lines without --json";
}

}  // namespace
}  // namespace quillmarsh::host::update
