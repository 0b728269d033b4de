/*
 * Tests the permission authority resolved from the shipped grant. It covers the whole allowed
 * table, single checks of a command against window labels and an origin, the replies `dispatch`
 * gives, and the label glob and origin helpers the checks rest on. Every refusal must carry the
 * same error text built from the command name.
 */
#include "permissions/permissions.h"

#include <gtest/gtest.h>

namespace orvalen::permissions {
namespace {

constexpr const char* kPage = "orvalen://orvalen.localhost";

// The map is walked in order. Comparing each name with the previous one, starting from "", proves
// the names strictly ascend with no duplicates. `substr(7, find('|') - 7)` takes the area after
// the seven characters of "plugin:". For "plugin:window|inner_size" the '|' sits at 13, giving
// "window". The area counts sum to 92: 8+4+5+22+8+1+12+4+28.
TEST(Grant, NinetyTwoNamesInAscendingOrderEachWithOneLocalMainEntry) {
  Authority a = Authority::resolved();
  const auto& allowed = a.allowed();
  ASSERT_EQ(allowed.size(), 92u);
  std::string previous;
  std::map<std::string, int> per_area;
  for (const auto& [name, entries] : allowed) {
    EXPECT_LT(previous, name);
    previous = name;
    ASSERT_EQ(name.rfind("plugin:", 0), 0u) << name;
    per_area[name.substr(7, name.find('|') - 7)]++;
    ASSERT_EQ(entries.size(), 1u) << name;
    EXPECT_EQ(entries[0].window_patterns, std::vector<std::string>{"main"});
    EXPECT_TRUE(entries[0].webview_patterns.empty());
    EXPECT_EQ(entries[0].context, CallingContext::kLocal);
  }
  EXPECT_EQ(per_area, (std::map<std::string, int>{{"app", 8}, {"event", 4}, {"image", 5}, {"menu", 22},
                                                  {"path", 8}, {"resources", 1}, {"tray", 12}, {"webview", 4},
                                                  {"window", 28}}));
}

// The same label is passed in both label positions. Labels and origins must match exactly: "main2"
// and "Main"-style variants are refused, as are the page host under another name, another scheme
// and an empty origin. An allowed check returns an empty error.
TEST(Check, Table) {
  Authority a = Authority::resolved();
  struct {
    const char* command;
    const char* window;
    const char* origin;
    bool allowed;
  } cases[] = {
      {"plugin:window|inner_size", "main", kPage, true},
      {"plugin:window|internal_toggle_maximize", "main", kPage, true},
      {"plugin:event|listen", "main", kPage, true},
      {"plugin:webview|internal_toggle_devtools", "main", kPage, true},
      {"plugin:window|set_title", "main", kPage, false},       // window-changing commands are not granted
      {"plugin:window|set_size", "main", kPage, false},
      {"plugin:webview|create_webview", "main", kPage, false},
      {"plugin:window|inner_size", "other", kPage, false},     // another window
      {"plugin:window|inner_size", "main2", kPage, false},
      {"plugin:window|inner_size", "", kPage, false},
      {"plugin:window|inner_size", "main", "http://127.0.0.1:1420", false},  // not the page scheme
      {"plugin:window|inner_size", "main", "orvalen://evil.localhost", false},
      {"plugin:window|inner_size", "main", "", false},
      {"plugin:Window|inner_size", "main", kPage, false},      // names are exact
      {"window|inner_size", "main", kPage, false},
      {"plugin:nothing|here", "main", kPage, false},
  };
  for (const auto& c : cases) {
    Decision d = a.check(c.command, c.window, c.window, c.origin);
    EXPECT_EQ(d.allowed, c.allowed) << c.command << " from " << c.window << " at " << c.origin;
    EXPECT_EQ(d.error, c.allowed ? "" : "Command " + std::string(c.command) + " not allowed by ACL");
  }
}

// `dispatch` answers a refused command with the ACL error. A command that passes the check fails
// next with "not found", because no handler exists for it.
TEST(Bridge, Replies) {
  Authority a = Authority::resolved();
  BridgeReply refused = dispatch(a, "plugin:window|set_title", "main", "main", kPage);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "Command plugin:window|set_title not allowed by ACL");

  // Allowed, but this program registers no handlers.
  BridgeReply unhandled = dispatch(a, "plugin:window|inner_size", "main", "main", kPage);
  EXPECT_FALSE(unhandled.ok);
  EXPECT_EQ(unhandled.error, "Command plugin:window|inner_size not found");

  // The channel fetch skips the check even from a foreign origin or window.
  EXPECT_FALSE(a.check(kChannelFetchCommand, "main", "main", kPage).allowed);
  BridgeReply channel = dispatch(a, kChannelFetchCommand, "other", "other", "http://example.com");
  EXPECT_EQ(channel.error.find("not allowed"), std::string::npos);
}

// '*' matches any run of characters, including an empty one. '?' matches exactly one character, so
// "ma?n" cannot match the three-letter "man". Matching is case-sensitive.
TEST(Labels, GlobPatterns) {
  EXPECT_TRUE(label_matches("main", "main"));
  EXPECT_FALSE(label_matches("main", "Main"));
  EXPECT_TRUE(label_matches("m*", "main"));
  EXPECT_TRUE(label_matches("*", ""));
  EXPECT_TRUE(label_matches("ma?n", "main"));
  EXPECT_FALSE(label_matches("ma?n", "man"));
  EXPECT_TRUE(label_matches("*a*n", "main"));
}

// The scheme and host are lowercased, while path, query and user info are dropped and a port is
// kept. A URL with no host, such as about:blank or an empty string, gives "".
TEST(Origins, OfUrl) {
  EXPECT_EQ(origin_of("orvalen://orvalen.localhost/dashboard.html"), kPage);
  EXPECT_EQ(origin_of("orvalen://orvalen.localhost"), kPage);
  EXPECT_EQ(origin_of("ORVALEN://Orvalen.Localhost/x?y"), kPage);
  EXPECT_EQ(origin_of("http://127.0.0.1:1420/a"), "http://127.0.0.1:1420");
  EXPECT_EQ(origin_of("http://user@orvalen.localhost/"), "http://orvalen.localhost");
  EXPECT_EQ(origin_of("about:blank"), "");
  EXPECT_EQ(origin_of(""), "");
}

}  // namespace
}  // namespace orvalen::permissions
