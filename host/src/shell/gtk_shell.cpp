// GTK 3 + WebKitGTK 4.1 backend of the shell.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "page_scheme/page_scheme.h"
#include "permissions/permissions.h"
#include "platform/data_dir.h"
#include "platform/origin.h"
#include "shell/alert_box.h"
#include "shell/shell.h"
#include "shell/store_reports.h"
#include "sync_forward/forwarder.h"

namespace orvalen::shell {
namespace {

// What the signal handlers need; owned by the shell, outlives every window.
struct WindowState {
  const context::AppContext* context = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
};

// What the page-scheme handler needs; owned by the shell.
struct PageScheme {
  const context::AppContext* context;
  sync_forward::Forwarder forwarder;
};

void respond(WebKitURISchemeRequest* request, const page_scheme::Response& res) {
  GBytes* bytes = g_bytes_new(res.body.data(), res.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(res.body.size()));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(res.status), nullptr);
  // Headers must go through the header list: a type given only as the
  // content type is invisible to scripts.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : res.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// The account and sync requests go to the server the page named, answered
// once the server has (the loop runs on meanwhile); no answer in time fails
// the request as a dead network would.
void forward(PageScheme& scheme, WebKitURISchemeRequest* request, const sync_forward::Outgoing& out) {
  g_object_ref(request);
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  scheme.forwarder.send(out, body, [request](std::optional<page_scheme::Response> answer) {
    if (answer) {
      respond(request, *answer);
    } else {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_TIMED_OUT, "the sync server did not answer in time");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
    }
    g_object_unref(request);
  });
  if (body != nullptr) g_object_unref(body);
}

void answer_page_request(WebKitURISchemeRequest* request, gpointer user_data) {
  auto* scheme = static_cast<PageScheme*>(user_data);
  page_scheme::Request req;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  req.method = method != nullptr ? method : "GET";
  req.url = webkit_uri_scheme_request_get_uri(request);
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(headers, +[](const char* name, const char* value, gpointer out) {
      static_cast<page_scheme::Headers*>(out)->emplace_back(name, value);
    }, &req.headers);
  }
  if (auto out = sync_forward::decide(scheme->context->assets, req)) return forward(*scheme, request, *out);
  // The page set's answer depends on the URL alone, so the body stream is left unread.
  respond(request, page_scheme::handle(scheme->context->assets, req));
}

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer user_data) {
  const auto* state = static_cast<const WindowState*>(user_data);
  std::string command;
  if (jsc_value_is_object(message)) {
    JSCValue* cmd = jsc_value_object_get_property(message, "cmd");
    if (jsc_value_is_string(cmd)) {
      char* text = jsc_value_to_string(cmd);
      command = text;
      g_free(text);
    }
    g_object_unref(cmd);
  }
  if (command.empty()) {
    webkit_script_message_reply_return_error_message(reply, "invalid bridge message: expected {cmd: string}");
    return TRUE;
  }
  const char* uri = webkit_web_view_get_uri(state->view);
  std::string origin = permissions::origin_of(uri != nullptr ? uri : "");
  permissions::BridgeReply r =
      permissions::dispatch(state->context->authority, command, state->label, state->label, origin);
  if (r.ok) {
    JSCValue* null_value = jsc_value_new_null(jsc_value_get_context(message));
    webkit_script_message_reply_return_value(reply, null_value);
    g_object_unref(null_value);
  } else {
    webkit_script_message_reply_return_error_message(reply, r.error.c_str());
  }
  return TRUE;
}

// Keeps the window on the page set: a file dropped on the view or a stray
// link would otherwise replace the dashboard with another document.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  if (permissions::origin_of(uri != nullptr ? uri : "") == platform::kPageOrigin) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void disable_feature(WebKitSettings* settings, const char* identifier) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* f = webkit_feature_list_get(features, i);
    if (g_strcmp0(webkit_feature_get_identifier(f), identifier) == 0) webkit_settings_set_feature_enabled(settings, f, FALSE);
  }
  webkit_feature_list_unref(features);
}

WebKitSettings* make_settings(const config::WindowDefinition& def) {
  WebKitSettings* s = webkit_settings_new();
  webkit_settings_set_enable_javascript(s, TRUE);
  webkit_settings_set_enable_developer_extras(s, def.devtools ? TRUE : FALSE);
  // The GL compositor costs several times the CPU and memory here for no
  // visible gain on this page.
  webkit_settings_set_hardware_acceleration_policy(s, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // The page counts one second per timer callback, so timers must keep their
  // pace while the window is minimised or hidden.
  disable_feature(s, "HiddenPageDOMTimerThrottling");
  disable_feature(s, "HiddenPageDOMTimerThrottlingAutoIncreases");
  return s;
}

WebKitWebContext* make_web_context(const std::optional<std::filesystem::path>& dir, PageScheme& scheme) {
  WebKitWebContext* web_context = nullptr;
  if (dir) {
    const std::string data = dir->string();
    const std::string cache = (*dir / "cache").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    web_context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
  } else {
    web_context = webkit_web_context_new();  // the web view's own default location
  }
  webkit_web_context_register_uri_scheme(web_context, std::string(platform::kPageScheme).c_str(), answer_page_request,
                                         &scheme, nullptr);
  return web_context;
}

// The darkest tone of the page's own background: the window and the view show
// it until the page has painted, instead of a white or grey frame.
constexpr GdkRGBA kPageBase{15 / 255.0, 23 / 255.0, 42 / 255.0, 1.0};

void paint_page_base(GtkWidget* window) {
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "window { background-color: #0f172a; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

// Shows the still empty window and waits (at most a quarter of a second) until
// it has been drawn: building the web view blocks the loop for a few hundred
// milliseconds, and the window should be on screen meanwhile. Returns whether
// the user asked to close it meanwhile; the caller closes it once complete.
bool show_before_view(GtkWidget* window) {
  struct Wait {
    bool drawn = false;
    bool timed_out = false;
    bool close_requested = false;
  } wait;
  const gulong on_draw = g_signal_connect_after(window, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer w) {
                                                  static_cast<Wait*>(w)->drawn = true;
                                                  return FALSE;
                                                }),
                                                &wait);
  // A close request this early is remembered, not carried out: the window
  // must not be destroyed while it is still being built.
  const gulong on_delete = g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer w) {
                                              static_cast<Wait*>(w)->close_requested = true;
                                              return TRUE;
                                            }),
                                            &wait);
  const guint timer = g_timeout_add(250, +[](gpointer w) {
    static_cast<Wait*>(w)->timed_out = true;
    return G_SOURCE_REMOVE;
  }, &wait);
  gtk_widget_show(window);
  while (!wait.drawn && !wait.timed_out) g_main_context_iteration(nullptr, TRUE);
  if (!wait.timed_out) g_source_remove(timer);
  g_signal_handler_disconnect(window, on_draw);
  g_signal_handler_disconnect(window, on_delete);
  gdk_display_flush(gtk_widget_get_display(window));
  return wait.close_requested;
}

class GtkShell final : public Shell {
 public:
  explicit GtkShell(bool automation) : automation_(automation) {}

  std::optional<std::string> build(const context::AppContext& ctx) override {
    // The program takes no arguments of its own: GTK sees only its name.
    int argc = 1;
    char name[] = "orvalen";
    char* args[] = {name, nullptr};
    char** argv = args;
    // The view draws in software anyway (see make_settings); without the
    // DMA-BUF renderer the host maps about 5 MB less for the same frames.
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", TRUE);
    g_set_prgname("orvalen");
    g_set_application_name(ctx.config.product_name.c_str());
    if (!gtk_init_check(&argc, &argv)) return std::string("cannot open the display (GTK could not start)");
    gdk_set_program_class(ctx.config.product_name.c_str());

    // The sync server's cookies live beside the web view's data, in a jar of their own.
    auto dir = platform::user_data_dir(ctx.config.identifier);
    // Before any web view opens the storage file.
    store_reports_ = std::make_unique<StoreReports>(dir);
    page_scheme_.reset(
        new PageScheme{&ctx, sync_forward::Forwarder(dir ? *dir / "sync-cookies.sqlite" : std::filesystem::path())});
    WebKitWebContext* web_context = make_web_context(dir, *page_scheme_);
    if (automation_) allow_automation(web_context);
    for (const auto& def : ctx.config.windows) {
      if (!def.create_at_startup) continue;
      if (auto error = open_window(ctx, def, web_context)) {
        g_object_unref(web_context);
        return error;
      }
    }
    g_object_unref(web_context);
    return std::nullopt;
  }

  int run() override {
    if (open_windows_ == 0) return 0;
    gtk_main();
    return 0;
  }

 private:
  // A WebDriver session drives the first window's view, which was made
  // controlled by automation.
  void allow_automation(WebKitWebContext* web_context) {
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    g_signal_connect(web_context, "automation-started", G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session,
                                                                       gpointer self) {
      WebKitApplicationInfo* info = webkit_application_info_new();
      webkit_application_info_set_name(info, "Orvalen");
      webkit_automation_session_set_application_info(session, info);
      webkit_application_info_unref(info);
      g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer shell) {
        auto& windows = static_cast<GtkShell*>(shell)->windows_;
        return windows.empty() ? nullptr : windows.front()->view;
      }), self);
    }), this);
  }

  std::optional<std::string> open_window(const context::AppContext& ctx, const config::WindowDefinition& def,
                                         WebKitWebContext* web_context) {
    auto* state = windows_.emplace_back(std::make_unique<WindowState>(WindowState{&ctx, def.label, nullptr, nullptr})).get();

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (window == nullptr) return std::string("cannot create the window \"" + def.label + "\"");
    state->window = window;
    gtk_window_set_title(GTK_WINDOW(window), def.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), def.width, def.height);
    GdkGeometry hints{};
    hints.min_width = def.min_width;
    hints.min_height = def.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(GTK_WINDOW(window), def.resizable ? TRUE : FALSE);
    gtk_window_set_decorated(GTK_WINDOW(window), def.decorated ? TRUE : FALSE);
    gtk_window_set_deletable(GTK_WINDOW(window), def.closable ? TRUE : FALSE);
    if (def.centred) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);

    GdkPixbuf* icon = gdk_pixbuf_new_from_data(ctx.window_icon.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                               context::kIconSize, context::kIconSize, context::kIconSize * 4,
                                               nullptr, nullptr);
    gtk_window_set_icon(GTK_WINDOW(window), icon);
    g_object_unref(icon);
    paint_page_base(window);
    // Under automation the loop must not run before the view exists: the
    // driver's request for it may arrive in any iteration.
    const bool closed_early = def.visible && !automation_ && show_before_view(window);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "orvalenBridge", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::orvalenBridge", G_CALLBACK(on_bridge_message),
                     state);
    WebKitSettings* settings = make_settings(def);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "settings", settings,
                                              "user-content-manager", content, "is-controlled-by-automation",
                                              automation_ ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    if (view == nullptr) return std::string("cannot create the web view of \"" + def.label + "\"");
    state->view = WEBKIT_WEB_VIEW(view);
    webkit_web_view_set_background_color(state->view, &kPageBase);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    store_reports_->attach(state->view);
    // A driver reads and accepts the web view's own dialogs; the app's box would hide them from it.
    if (!automation_) use_alert_boxes(state->view, def.title.c_str());

    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       auto* shell = static_cast<GtkShell*>(self);
                       if (--shell->open_windows_ == 0) gtk_main_quit();
                     }),
                     this);
    ++open_windows_;

    const std::string url = std::string(platform::kPageOrigin) + def.page;
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
    gtk_widget_show_all(window);
    if (def.focus) gtk_window_present(GTK_WINDOW(window));
    // Carried out once the loop runs, so closing the last window ends it.
    if (closed_early) g_idle_add(+[](gpointer w) {
      gtk_window_close(GTK_WINDOW(w));
      return G_SOURCE_REMOVE;
    }, window);
    return std::nullopt;
  }

  bool automation_;
  std::unique_ptr<PageScheme> page_scheme_;
  std::vector<std::unique_ptr<WindowState>> windows_;
  std::unique_ptr<StoreReports> store_reports_;
  int open_windows_ = 0;
};

}  // namespace

std::unique_ptr<Shell> make_gtk_shell() { return std::make_unique<GtkShell>(false); }

std::unique_ptr<Shell> make_gtk_shell_for_automation() { return std::make_unique<GtkShell>(true); }

}  // namespace orvalen::shell
