#pragma once
// Resource tables: program-side objects that a page refers to by a number.
// There is one table per webview, one per window and one for the
// application. Ids are random 32-bit numbers from the operating system,
// drawn again while in use. Each table has its own lock, held for one
// insertion, lookup or removal only: a command works on a resource it looked
// up with no lock held.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vq::bridge {

class Resource {
 public:
  virtual ~Resource() = default;
  // Called once when the resource leaves its table by close or clear.
  virtual void close() {}
};

// "The resource id {rid} is invalid."
std::string invalid_resource_message(std::uint32_t rid);

class ResourceTable {
 public:
  using IdSource = std::function<base::Result<std::uint32_t>()>;

  // `ids` draws a candidate id; by default the operating system's random
  // source. A failure of the source is fatal: its message goes to standard
  // error and the process aborts.
  explicit ResourceTable(IdSource ids = {});
  ~ResourceTable();  // closes what is left
  ResourceTable(const ResourceTable&) = delete;
  ResourceTable& operator=(const ResourceTable&) = delete;

  // Fails only for a null resource.
  base::Result<std::uint32_t> add(std::shared_ptr<Resource> resource);

  std::shared_ptr<Resource> get(std::uint32_t rid) const;

  // Fails with invalid_resource_message when the id is unknown or holds
  // another kind of resource.
  template <class T>
  base::Result<std::shared_ptr<T>> get_as(std::uint32_t rid) const {
    auto typed = std::dynamic_pointer_cast<T>(get(rid));
    if (!typed) return base::make_error(invalid_resource_message(rid));
    return typed;
  }

  // Removes the resource without closing it; null when unknown.
  std::shared_ptr<Resource> take(std::uint32_t rid);

  // Removes and closes; false when unknown.
  bool close(std::uint32_t rid);

  // Removes and closes every resource (the clean-up before exit).
  void clear();

  std::size_t size() const;

 private:
  IdSource ids_;
  mutable std::mutex mutex_;
  std::map<std::uint32_t, std::shared_ptr<Resource>> resources_;
};

// `plugin:resources|close`: the first table that holds the id, in the order
// webview, window, application, loses it; else "The resource id {rid} is
// invalid."
base::Status close_resource(std::uint32_t rid, ResourceTable& webview, ResourceTable& window,
                            ResourceTable& app);

// Every table of the process: one per webview label, one per window label,
// one for the application. Tables are shared so that a command keeps its
// table alive while the webview or window that owned it goes away.
class ResourceTables {
 public:
  explicit ResourceTables(ResourceTable::IdSource ids = {});

  std::shared_ptr<ResourceTable> webview(std::string_view label);  // created on first use
  std::shared_ptr<ResourceTable> window(std::string_view label);   // created on first use
  ResourceTable& app() { return *app_; }

  // The close command for a call from `webview` in `window`.
  base::Status close(std::uint32_t rid, std::string_view webview, std::string_view window);

  // The webview or window was discarded: its table is emptied and closed.
  void drop_webview(std::string_view label);
  void drop_window(std::string_view label);

  // Closes everything in every table (the clean-up before exit): the
  // application's table, then every window's, then every webview's.
  void clear();

 private:
  using ByLabel = std::map<std::string, std::shared_ptr<ResourceTable>, std::less<>>;
  std::shared_ptr<ResourceTable> table_for(ByLabel& tables, std::string_view label);
  std::shared_ptr<ResourceTable> take(ByLabel& tables, std::string_view label);

  ResourceTable::IdSource ids_;
  std::mutex mutex_;  // guards the two maps, never held while resources close
  ByLabel webviews_;
  ByLabel windows_;
  std::shared_ptr<ResourceTable> app_;
};

}  // namespace vq::bridge
