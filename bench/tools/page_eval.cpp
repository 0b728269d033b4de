// page_eval URL SCRIPT: opens URL in a WebKitGTK view with the app's own
// painting settings, waits for the load, runs the file SCRIPT as the body of
// an async function and prints what it returns. Lets a benchmark time page
// code in the engine the app ships with, not only in Chromium.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

struct Run {
  char* script = nullptr;
  int status = 1;
};

void finished(GObject* view, GAsyncResult* result, gpointer data) {
  auto* run = static_cast<Run*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value == nullptr) {
    std::fprintf(stderr, "page_eval: %s\n", error->message);
    g_error_free(error);
  } else {
    char* text = jsc_value_to_string(value);
    std::printf("%s\n", text);
    g_free(text);
    g_object_unref(value);
    run->status = 0;
  }
  gtk_main_quit();
}

void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* run = static_cast<Run*>(data);
  webkit_web_view_call_async_javascript_function(view, run->script, -1, nullptr, nullptr, nullptr, nullptr, finished,
                                                 run);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: page_eval URL SCRIPT\n");
    return 2;
  }
  gtk_init(&argc, &argv);
  Run run;
  if (!g_file_get_contents(argv[2], &run.script, nullptr, nullptr)) {
    std::fprintf(stderr, "page_eval: cannot read %s\n", argv[2]);
    return 2;
  }
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 480, 820);
  GtkWidget* view = webkit_web_view_new_with_settings(settings);
  g_object_unref(settings);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(load_changed), &run);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  g_free(run.script);
  return run.status;
}
