// Tells the page what the host found out about its local storage: a damaged
// storage file that was kept aside at start, and whether saves reach the disk
// while the program runs. The page hears it as a window event.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>

#include "storage/disk_probe.h"
#include "storage/store_check.h"

namespace orvalen::shell {

class StoreReports {
 public:
  // Checks the storage file in `data_dir` at once: construct it before any
  // web view opens the store. No folder: nothing to check or watch.
  explicit StoreReports(std::optional<std::filesystem::path> data_dir);
  ~StoreReports();
  StoreReports(const StoreReports&) = delete;
  StoreReports& operator=(const StoreReports&) = delete;

  // Reports to the page of `view` after its loads, and watches the disk
  // while the view lives.
  void attach(WebKitWebView* view);

 private:
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_watch(gpointer self);
  void probe();
  void report_disk() const;
  void report_damage() const;

  std::optional<std::filesystem::path> data_dir_;
  storage::CheckOutcome outcome_;
  storage::DiskState disk_ = storage::DiskState::ok;
  bool damage_reported_ = false;
  // The stored record may not have reached the page: the store could not be
  // checked, or saves did not reach the disk at start. The web view then
  // shows an empty record, and a save once the disk is back would replace
  // the stored one, so the page is told to hold its saves.
  bool held_ = false;
  WebKitWebView* view_ = nullptr;
  guint timer_ = 0;
};

}  // namespace orvalen::shell
