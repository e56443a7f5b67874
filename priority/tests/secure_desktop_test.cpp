#include "secure_desktop.hpp"

#include <gtest/gtest.h>

namespace quillmarsh::priority {
namespace {

TEST(SecureDesktop, WinlogonInAnyCaseIsTheSecureDesktop) {
    EXPECT_TRUE(is_winlogon_desktop_name("Winlogon"));
    EXPECT_TRUE(is_winlogon_desktop_name("WINLOGON"));
    EXPECT_FALSE(is_winlogon_desktop_name("Default"));
    EXPECT_FALSE(is_winlogon_desktop_name("winlogon2"));
    EXPECT_FALSE(is_winlogon_desktop_name(std::nullopt));
}

TEST(SecureDesktop, SignInUiIsLockAppOrLogonUi) {
    EXPECT_TRUE(is_sign_in_ui_image("/windows/system32/LogonUI.exe"));
    EXPECT_TRUE(is_sign_in_ui_image("/windows/SystemApps/lockapp.exe"));
    EXPECT_FALSE(is_sign_in_ui_image("/windows/explorer.exe"));
    EXPECT_FALSE(is_sign_in_ui_image("/windows/xlogonui.exe"));
    EXPECT_FALSE(is_sign_in_ui_image(std::nullopt));
}

}  // namespace
}  // namespace quillmarsh::priority
