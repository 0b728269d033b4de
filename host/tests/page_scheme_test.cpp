/*
 * Tests the page-scheme handler end to end and through its separate steps. A fixture table of
 * brotli-compressed entries serves as the asset store. `get` wraps `handle`, so each table case
 * drives one URL through parsing, key normalisation, fallback lookup, decompression and type
 * choice. It then checks the status, the type, the body and the three headers. Step tests call
 * `normalise_key`, `fallback_candidates` and `utf8_lossy` directly. One test runs the build's
 * embedded page set, and a last test splits the content security policy into directives and checks
 * each one.
 */
#include "page_scheme/page_scheme.h"

#include <gtest/gtest.h>

#include <map>

#include "fixture_assets.h"

namespace orvalen::page_scheme {
namespace {

using orvalen::testing::brotli;

// The document body ends in a multibyte sequence, so the document cases show that a valid UTF-8
// body comes back byte for byte. /latin1.html shows the other side: invalid bytes in a document
// are replaced.
const std::string kDoc = "<!DOCTYPE html><title>x</title>\xE4\xB8\xAA";  // ends in valid UTF-8 ("个")
const std::string kScript = "var a = 1;\n";

// The table is a function-local static, so it is built on the first call only and every test
// shares it. The brotli compression of each entry therefore runs once per process.
const orvalen::testing::FixtureTable& fixture() {
  // Keys carry a leading slash, the form `normalise_key` produces. /broken.js is stored
  // uncompressed and /truncated.js loses its last compressed byte, so both must decode to nothing
  // and be answered as absent rather than served.
  static const orvalen::testing::FixtureTable table({
      {"/dashboard.html", brotli(kDoc)},
      {"/js/app.js", brotli(kScript)},
      {"/css/style.css", brotli("body{}")},
      {"/manifest.json", brotli("{}")},
      {"/assets/Orvalen.svg", brotli("<svg/>")},
      {"/notes", brotli("plain")},
      {"/latin1.html", brotli("caf\xE9!")},        // not UTF-8: passed through lossy
      {"/binary.js", brotli(std::string("\xFF\xFE\x00x", 4))},     // not a document: sent unchanged
      {"/broken.js", std::string("\x1b\x03\x00\xff garbage", 12)},  // not a brotli stream
      {"/truncated.js", brotli(kScript).substr(0, brotli(kScript).size() - 1)},
      {"/sub/index.html", brotli("sub index")},
  });
  return table;
}

// The request's header list is always empty here, so the handler's answer can depend only on the
// method, the URL and the body.
Response get(const std::string& url, const std::string& method = "GET", const std::string& body = "") {
  return handle(fixture().store(), Request{method, url, {}, body});
}

// `name` becomes the generated test's suffix through the lambda at the end of the instantiation,
// so it must stay a valid test name and be unique among the cases.
struct Case {
  const char* name;
  std::string url;
  int status;
  std::string type;
  std::string body;
};

class PageSchemeCases : public ::testing::TestWithParam<Case> {};

// Every URL is sent with five methods and a JSON body, and all must get identical answers. This
// shows that method and body never change the outcome, including for the api paths.
TEST_P(PageSchemeCases, Answers) {
  const Case& c = GetParam();
  for (const char* method : {"GET", "POST", "PUT", "DELETE", "OPTIONS"}) {
    SCOPED_TRACE(method);
    Response r = get(c.url, method, "{\"ignored\":true}");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.header("Content-Type"), c.type);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "orvalen://orvalen.localhost");
    EXPECT_EQ(r.header("Content-Security-Policy"), orvalen::page_scheme::kContentSecurityPolicy);
    // Each answer, success or error, carries exactly these three headers. Adding a header to the
    // handler means changing this count.
    EXPECT_EQ(r.headers.size(), 3u) << "only the type, the origin and the policy header are sent";
  }
}

// Most cases use this prefix. other_origin_same_path and path_only show that only the path part of
// the URL selects the asset.
const std::string kO = "orvalen://orvalen.localhost";

// Traces for reference. `/js/app.js?x=/#/y` is cut at '?' first, so the '#' inside the query is
// never seen. `/dashboard` misses, then finds dashboard.html. `/sub` misses sub and sub.html, then
// finds sub/index.html. `%5C` is decoded before separators are unified, so it splits like '/'. '.'
// segments vanish but '..' stays, so `/x/../js/app.js` is not found. A trailing slash is dropped
// before lookup. Malformed escapes stay literal. An unknown ending gets text/html. The error names
// the normalised path without its slash, or index.html for an empty path.
INSTANTIATE_TEST_SUITE_P(
    Table, PageSchemeCases,
    ::testing::Values(
        Case{"document", kO + "/dashboard.html", 200, "text/html", kDoc},
        Case{"query_ignored", kO + "/js/app.js?v=2", 200, "text/javascript", kScript},
        Case{"fragment_ignored", kO + "/js/app.js#top", 200, "text/javascript", kScript},
        Case{"question_mark_cut_first", kO + "/js/app.js?x=/#/y", 200, "text/javascript", kScript},
        Case{"html_fallback", kO + "/dashboard", 200, "text/html", kDoc},
        Case{"index_fallback", kO + "/sub", 200, "text/html", "sub index"},
        Case{"root", kO + "/", 500, "text/plain", "asset not found: index.html"},
        Case{"bare_origin", kO, 500, "text/plain", "asset not found: index.html"},
        Case{"bare_origin_query", kO + "?a=b", 500, "text/plain", "asset not found: index.html"},
        Case{"case_sensitive", kO + "/Dashboard.html", 500, "text/plain", "asset not found: Dashboard.html"},
        Case{"doubled_separator", kO + "/js//app.js", 200, "text/javascript", kScript},
        Case{"backslash_separator", kO + "/js\\app.js", 200, "text/javascript", kScript},
        Case{"encoded_backslash", kO + "/js%5Capp.js", 200, "text/javascript", kScript},
        Case{"dot_segments_dropped", kO + "/./js/./app.js", 200, "text/javascript", kScript},
        Case{"dotdot_kept", kO + "/x/../js/app.js", 500, "text/plain", "asset not found: x/../js/app.js"},
        Case{"trailing_slash_dir", kO + "/js/", 500, "text/plain", "asset not found: js"},
        Case{"trailing_slash_file", kO + "/js/app.js/", 200, "text/javascript", kScript},
        Case{"percent_decoded", kO + "/js/app%2Ejs", 200, "text/javascript", kScript},
        Case{"percent_decoded_not_found", kO + "/a%20b", 500, "text/plain", "asset not found: a b"},
        Case{"bad_percent_kept", kO + "/a%zz%4", 500, "text/plain", "asset not found: a%zz%4"},
        Case{"invalid_utf8_replaced", kO + "/x%FFy%C3", 500, "text/plain", "asset not found: x\xEF\xBF\xBDy\xEF\xBF\xBD"},
        Case{"valid_utf8_decoded", kO + "/%E4%B8%AA", 500, "text/plain", "asset not found: \xE4\xB8\xAA"},
        Case{"api_status", kO + "/api/auth/status", 500, "text/plain", "asset not found: api/auth/status"},
        Case{"api_sync", kO + "/api/sync", 500, "text/plain", "asset not found: api/sync"},
        Case{"type_css", kO + "/css/style.css", 200, "text/css", "body{}"},
        Case{"type_json", kO + "/manifest.json", 200, "application/json", "{}"},
        Case{"type_svg", kO + "/assets/Orvalen.svg", 200, "image/svg+xml", "<svg/>"},
        Case{"type_unknown_ending", kO + "/notes", 200, "text/html", "plain"},
        Case{"document_lossy", kO + "/latin1.html", 200, "text/html", "caf\xEF\xBF\xBD!"},
        Case{"script_unchanged", kO + "/binary.js", 200, "text/javascript", std::string("\xFF\xFE\x00x", 4)},
        Case{"truncated_stream_absent", kO + "/truncated.js", 500, "text/plain", "asset not found: truncated.js"},
        Case{"corrupt_stream_absent", kO + "/broken.js", 500, "text/plain", "asset not found: broken.js"},
        Case{"other_origin_same_path", "http://127.0.0.1:1420/js/app.js", 200, "text/javascript", kScript},
        Case{"path_only", "/dashboard.html", 200, "text/html", kDoc}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Runs of '/' and '\\' collapse to one separator, '.' segments are dropped and one leading '/' is
// added. So "a//b\\\\c/./d" becomes "/a/b/c/d", and both "" and "./" become "/". A '..' segment is
// kept as it stands.
TEST(PageSchemeSteps, NormalisesCandidates) {
  EXPECT_EQ(normalise_key(""), "/");
  EXPECT_EQ(normalise_key("./"), "/");
  EXPECT_EQ(normalise_key("a//b\\\\c/./d"), "/a/b/c/d");
  EXPECT_EQ(normalise_key("../a"), "/../a");
}

// The lookup tries the exact key, then the key plus .html, then the key as a folder with
// index.html, then the site's index.html. The html_fallback and index_fallback cases depend on
// this order.
TEST(PageSchemeSteps, FallbackOrder) {
  EXPECT_EQ(fallback_candidates("js"),
            (std::vector<std::string>{"js", "js.html", "js/index.html", "index.html"}));
}

// A sequence cut short yields a single replacement for the whole fragment. Overlong, surrogate and
// out-of-range forms instead yield one replacement per input byte: two, three and four here.
TEST(PageSchemeSteps, Utf8Lossy) {
  struct {
    std::string in, out;
  } cases[] = {
      {"abc", "abc"},
      {"\xE4\xB8\xAA", "\xE4\xB8\xAA"},
      {"\xE4\xB8", "\xEF\xBF\xBD"},                   // truncated: one replacement
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},       // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out);
}

// The real page set, as embedded by the build.
TEST(EmbeddedPageSet, ServesEveryFileWithItsType) {
  // These checks depend on the page set the build embeds. Each listed key must exist and decode to
  // a non-empty body. The extensionless `/dashboard` must reach the HTML document through the
  // .html fallback, and api paths are not routed, even by POST.
  assets::AssetStore store = assets::embedded_store();
  ASSERT_FALSE(store.entries().empty());
  for (const char* key : {"/dashboard.html", "/js/app.js", "/js/ui.js", "/css/style.css", "/manifest.json",
                          "/assets/Orvalen.svg"}) {
    SCOPED_TRACE(key);
    Response r = handle(store, Request{"GET", "orvalen://orvalen.localhost" + std::string(key), {}, {}});
    EXPECT_EQ(r.status, 200);
    EXPECT_FALSE(r.body.empty());
  }
  Response doc = handle(store, Request{"GET", "orvalen://orvalen.localhost/dashboard", {}, {}});
  EXPECT_EQ(doc.status, 200);
  EXPECT_EQ(doc.header("Content-Type"), "text/html");
  EXPECT_NE(doc.body.find("<html"), std::string::npos);
  EXPECT_EQ(handle(store, Request{"POST", "orvalen://orvalen.localhost/api/auth/login", {}, "{\"u\":1}"}).body,
            "asset not found: api/auth/login");
  EXPECT_EQ(handle(store, Request{"GET", "orvalen://orvalen.localhost/", {}, {}}).status, 500);
}

}  // namespace
}  // namespace orvalen::page_scheme

// Every kind of load or connection the page could use to reach another
// address is held to the page's own origin.
TEST(PageSchemePolicy, OwnOriginOnly) {
  // The policy is split on ';' and leading spaces are trimmed. The first word of each part is the
  // directive and the rest is its value. For example, "default-src 'self'; object-src 'none'"
  // gives default-src → "'self'" and object-src → "'none'". A directive with no value maps to "".
  // A directive missing from the policy reads as "" through operator[], so dropping one makes its
  // check fail.
  const std::string policy(orvalen::page_scheme::kContentSecurityPolicy);
  std::map<std::string, std::string> directives;
  std::size_t start = 0;
  while (start < policy.size()) {
    std::size_t end = policy.find(';', start);
    if (end == std::string::npos) end = policy.size();
    std::string part = policy.substr(start, end - start);
    part.erase(0, part.find_first_not_of(' '));
    const std::size_t space = part.find(' ');
    directives[part.substr(0, space)] = space == std::string::npos ? "" : part.substr(space + 1);
    start = end + 1;
  }
  for (const char* name : {"default-src", "style-src", "img-src", "font-src", "connect-src", "media-src"})
    EXPECT_EQ(directives[name], "'self'") << name;
  EXPECT_EQ(directives["script-src"], "'self' 'unsafe-inline'") << "inline event attributes of the document";
  EXPECT_EQ(directives["object-src"], "'none'");
  EXPECT_EQ(directives["base-uri"], "'none'");
  EXPECT_EQ(directives["frame-ancestors"], "'none'");
  // count is used here because operator[] would insert the key. The earlier operator[] lookups
  // only insert names checked above, so they cannot make this count nonzero.
  EXPECT_EQ(directives.count("report-uri"), 0u);
}
