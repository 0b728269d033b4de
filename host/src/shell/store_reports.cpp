/*
 * Reports the health of the local storage file to one web view's page. The constructor checks the
 * store once, logs any damage and makes a first disk probe. From that probe and whether the store
 * file exists, it decides whether the page must hold its saves. attach binds the first view. Each
 * finished load repeats the disk report, and the damage report is sent once only. A timer
 * re-probes every kWatchSeconds and reports any change. The view's destruction clears view_ and
 * stops the timer. Each report reaches the page as an 'orvalen-host' CustomEvent, and the page's
 * status text is logged back.
 */
#include "shell/store_reports.h"

#include <cstdio>
#include <ctime>
#include <string>

namespace orvalen::shell {
namespace {

// How often the disk is looked at while the program runs: a failure shows
// within a few of the page's one-second saves.
constexpr guint kWatchSeconds = 3;

// Any value without a case falls through to "none".
const char* restored_name(storage::Restored restored) {
  switch (restored) {
    case storage::Restored::file: return "file";
    case storage::Restored::copy: return "copy";
    case storage::Restored::none: break;
  }
  return "none";
}

// Logs what the page's status line reads once it has taken a report in.
void log_status(GObject* view, GAsyncResult* result, gpointer) {
  // A failed or thrown script yields null here, and nothing is logged.
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  if (value == nullptr) return;
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    std::fprintf(stderr, "orvalen: the page shows \"%s\"\n", text);
    g_free(text);
  }
  g_object_unref(value);
}

// Sends the page the event `detail` (a script expression over the named
// string arguments); the page's own listener turns it into what the user sees.
void dispatch(WebKitWebView* view, const std::string& detail, GVariant* arguments) {
  // The GVariant dictionary's keys become named parameters of this function body, so the detail
  // expression refers to them by name rather than having their text spliced into the script. The
  // return hands the status line's text to log_status.
  const std::string body = "window.dispatchEvent(new CustomEvent('orvalen-host', { detail: " + detail +
                           " }));\n"
                           "const status = document.getElementById('sync-status');\n"
                           "return status ? status.textContent : null;";
  webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, arguments, nullptr, nullptr, nullptr,
                                                 log_status, nullptr);
}

}  // namespace

StoreReports::StoreReports(std::optional<std::filesystem::path> data_dir) : data_dir_(std::move(data_dir)) {
  if (!data_dir_) return;
  outcome_ = storage::check_store(*data_dir_, std::time(nullptr));
  if (outcome_.damaged) {
    std::fprintf(stderr, "orvalen: the storage file was damaged; kept as %s; %d rows restored (from %s)\n",
                 outcome_.kept.c_str(), outcome_.rows, restored_name(outcome_.restored));
  }
  if (!outcome_.problem.empty()) std::fprintf(stderr, "orvalen: %s\n", outcome_.problem.c_str());
  // With view_ still null, this first probe only sets disk_ and logs a failure; it reports nothing
  // to a page.
  probe();
  std::error_code ec;
  // With no store file there is no stored record to lose, so held_ stays false whatever the disk.
  // Example: the file exists and the first probe is full, so held_ is true. held_ is set only here
  // and keeps its value for the run.
  held_ = std::filesystem::exists(storage::store_path(*data_dir_), ec) &&
          (outcome_.unchecked || disk_ != storage::DiskState::ok);
  if (held_) std::fprintf(stderr, "orvalen: the stored record may not have been read; the page holds its saves\n");
}

StoreReports::~StoreReports() {
  // Removing the timer stops on_watch from running on a destroyed object.
  if (timer_ != 0) g_source_remove(timer_);
}

void StoreReports::attach(WebKitWebView* view) {
  // Only the first view is watched; later calls and a missing folder do nothing.
  if (!data_dir_ || view_ != nullptr) return;
  view_ = view;
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* reports = static_cast<StoreReports*>(self);
                     reports->view_ = nullptr;
                     // Zeroing timer_ keeps the destructor from removing the same source a second
                     // time.
                     if (reports->timer_ != 0) g_source_remove(reports->timer_);
                     reports->timer_ = 0;
                   }),
                   this);
  timer_ = g_timeout_add_seconds(kWatchSeconds, on_watch, this);
}

void StoreReports::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // Only a finished load has the page's listener in place to hear the event.
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* reports = static_cast<StoreReports*>(self);
  // A page loaded anew knows nothing yet: tell it again, except the damage,
  // which is told once.
  if (reports->outcome_.damaged && !reports->damage_reported_) {
    reports->damage_reported_ = true;
    reports->report_damage();
  }
  // With the disk ok and nothing held, silence is the report.
  if (reports->disk_ != storage::DiskState::ok || reports->held_) reports->report_disk();
}

gboolean StoreReports::on_watch(gpointer self) {
  static_cast<StoreReports*>(self)->probe();
  return G_SOURCE_CONTINUE;
}

void StoreReports::probe() {
  const std::filesystem::path store = storage::store_path(*data_dir_);
  const storage::DiskState now = storage::probe_disk(store.parent_path(), storage::room_needed(store));
  // Only a change is logged and reported. A disk that stays full is told once, not every three
  // seconds.
  if (now == disk_) return;
  disk_ = now;
  std::fprintf(stderr, "orvalen: saves %s (%s)\n",
               now == storage::DiskState::ok ? "reach the disk again" : "do not reach the disk",
               std::string(storage::state_name(now)).c_str());
  if (view_ != nullptr) report_disk();
}

void StoreReports::report_disk() const {
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "disk", "s", std::string(storage::state_name(disk_)).c_str());
  // Sent as the text 'yes' or 'no', it becomes a boolean in the detail expression.
  g_variant_dict_insert(&args, "held", "s", held_ ? "yes" : "no");
  dispatch(view_, "{ disk: disk, held: held === 'yes' }", g_variant_dict_end(&args));
}

void StoreReports::report_damage() const {
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "kept", "s", outcome_.kept.c_str());
  g_variant_dict_insert(&args, "restored", "s", restored_name(outcome_.restored));
  dispatch(view_, "{ damaged: { kept: kept, restored: restored } }", g_variant_dict_end(&args));
}

}  // namespace orvalen::shell
