#include <glib.h>
#include <gtest/gtest.h>

#include "platform/data_dir.h"
#include "platform/origin.h"

namespace orvalen::platform {
namespace {

TEST(Platform, UserDataFolderIsTheDataHomePlusTheIdentifier) {
  auto dir = user_data_dir("app.orvalen.dashboard");
  ASSERT_TRUE(dir.has_value());
  EXPECT_EQ(*dir, std::filesystem::path(g_get_user_data_dir()) / "app.orvalen.dashboard");
  EXPECT_EQ(dir->filename(), "app.orvalen.dashboard");
}

TEST(Platform, PageOriginIsFixed) {
  // Local storage is keyed by the origin: changing it loses every user's record.
  EXPECT_EQ(kPageOrigin, "orvalen://orvalen.localhost");
  EXPECT_EQ(std::string(kPageScheme) + "://" + std::string(kPageHost), kPageOrigin);
}

}  // namespace
}  // namespace orvalen::platform
