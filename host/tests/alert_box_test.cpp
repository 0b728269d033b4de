// The page's alert box, built on a real display (the test runs under Xvfb).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "shell/alert_box.h"

namespace {

// Buttons anywhere in the box, its internal parts included.
int count_buttons(GtkWidget* widget) {
  int n = GTK_IS_BUTTON(widget) ? 1 : 0;
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(GTK_CONTAINER(widget), [](GtkWidget* child, gpointer total) {
      *static_cast<int*>(total) += count_buttons(child);
    }, &n);
  }
  return n;
}

class AlertBox : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { has_display_ = gtk_init_check(nullptr, nullptr); }
  void SetUp() override {
    if (!has_display_) GTEST_SKIP() << "no display";
  }
  static inline bool has_display_ = false;
};

TEST_F(AlertBox, TitledAndWordedByTheAppModalToItsWindow) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  const std::string message = "当前为本地离线模式。请在\"设置\"中绑定云端账号以实现多端同步。<b>x</b>";
  GtkWidget* box = orvalen::shell::make_alert_box(GTK_WINDOW(window), "Orvalen", message.c_str());

  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(box)), "Orvalen");
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(box)));
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(box)), GTK_WINDOW(window));
  EXPECT_TRUE(gtk_window_get_destroy_with_parent(GTK_WINDOW(box)));

  // The page's text as it is (not read as markup), and one button, 确定.
  gchar* text = nullptr;
  gboolean markup = TRUE;
  g_object_get(box, "text", &text, "use-markup", &markup, nullptr);
  EXPECT_EQ(std::string(text), message);
  EXPECT_FALSE(markup);
  g_free(text);
  GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  ASSERT_NE(ok, nullptr);
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(ok)), "确定");
  EXPECT_EQ(count_buttons(box), 1);

  gtk_widget_destroy(box);
  gtk_widget_destroy(window);
}

}  // namespace
