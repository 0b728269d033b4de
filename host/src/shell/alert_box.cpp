/*
 * Shows a page's alerts in the app's own box instead of WebKit's. make_alert_box builds a modal
 * dialog, destroyed with its parent, that has no icon and a single button answering with the OK
 * response. on_script_dialog takes only alerts and keeps WebKit's dialog referenced until the box
 * is destroyed. Destroying the box closes the dialog, which answers the page. use_alert_boxes
 * hooks that handler to a view together with its own copy of the title.
 */
#include "shell/alert_box.h"

namespace orvalen::shell {

GtkWidget* make_alert_box(GtkWindow* parent, const char* title, const char* message) {
  // The "%s" format keeps any percent signs in the page's text from being read as format
  // directives.
  GtkWidget* box = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                          GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, "%s", message);
  gtk_window_set_title(GTK_WINDOW(box), title);
  gtk_dialog_add_button(GTK_DIALOG(box), "确定", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  return box;
}

namespace {

// The page waits for its alert to be answered; the box answers it when it
// goes, however it goes (its button, the window manager, the window closing).
gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer title) {
  // Returning FALSE for confirm, prompt and other types leaves them to the next handler, WebKit's
  // own.
  if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_ALERT) return FALSE;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  // A view not yet placed in a window has a toplevel that is not a window, and the box then opens
  // with no parent.
  GtkWidget* box = make_alert_box(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, static_cast<const char*>(title),
                                  webkit_script_dialog_get_message(dialog));
  // The page's dialog must outlive this handler, because the box is answered later; the destroy
  // handler drops this reference.
  webkit_script_dialog_ref(dialog);
  g_signal_connect(box, "response", G_CALLBACK(+[](GtkDialog* d, int, gpointer) { gtk_widget_destroy(GTK_WIDGET(d)); }),
                   nullptr);
  g_signal_connect(box, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer d) {
                     auto* script = static_cast<WebKitScriptDialog*>(d);
                     // Closing before unreferencing answers the page, so its script resumes.
                     webkit_script_dialog_close(script);
                     webkit_script_dialog_unref(script);
                   }),
                   dialog);
  gtk_window_present(GTK_WINDOW(box));
  // TRUE marks the alert as handled, so WebKit shows no box of its own.
  return TRUE;
}

}  // namespace

void use_alert_boxes(WebKitWebView* view, const char* title) {
  // The copied title lives as long as the connection; the destroy-notify frees it when the handler
  // is dropped.
  g_signal_connect_data(view, "script-dialog", G_CALLBACK(on_script_dialog), g_strdup(title),
                        [](gpointer data, GClosure*) { g_free(data); }, G_CONNECT_DEFAULT);
}

}  // namespace orvalen::shell
