// The page's alert boxes: the app's own, titled with the window's title, the
// page's text and one "确定" button, modal to the window. WebKit's own box
// would show the page's address as its title and a button in the system's
// language.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace orvalen::shell {

// The alert box for MESSAGE over PARENT, not yet shown.
GtkWidget* make_alert_box(GtkWindow* parent, const char* title, const char* message);

// Shows VIEW's alerts in such boxes, titled TITLE; other script dialogs
// keep WebKit's handling.
void use_alert_boxes(WebKitWebView* view, const char* title);

}  // namespace orvalen::shell
