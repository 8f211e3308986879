/*
 * Hands out random numbers for shared objects and finds, removes or closes the objects by number.
 * Closing takes two steps: the entry leaves the map under the lock, then close() runs with the
 * lock released, so a resource may call back into its table without a deadlock. ResourceTables
 * keeps such tables by label, creates them on demand and drops them with their webview or window.
 */
#include "bridge/resources.h"

#include <fmt/format.h>

#include <vector>

#include "base/fatal.h"
#include "base/random.h"

namespace vq::bridge {

std::string invalid_resource_message(std::uint32_t rid) {
  return fmt::format("The resource id {} is invalid.", rid);
}

ResourceTable::ResourceTable(IdSource ids)
    : ids_(ids ? std::move(ids) : IdSource(base::random_u32)) {}

ResourceTable::~ResourceTable() {
  clear();
}

// Draws ids until one is free: if 7 is taken, try_emplace inserts nothing and the loop draws
// again. The pointer is copied in, not moved, so it is still there for the next round. The lock is
// taken after the draw, so a slow source holds up no other caller.
base::Result<std::uint32_t> ResourceTable::add(std::shared_ptr<Resource> resource) {
  if (!resource) return base::make_error("no resource to add");
  for (;;) {
    auto id = ids_();
    // Ids must be unguessable; without a working random source none can be
    // made, and nothing the program could do instead would be sound.
    if (!id) base::fatal(id.message());
    std::lock_guard lock(mutex_);
    if (resources_.try_emplace(*id, resource).second) return *id;
  }
}

std::shared_ptr<Resource> ResourceTable::get(std::uint32_t rid) const {
  std::lock_guard lock(mutex_);
  auto it = resources_.find(rid);
  return it == resources_.end() ? nullptr : it->second;
}

std::shared_ptr<Resource> ResourceTable::take(std::uint32_t rid) {
  std::lock_guard lock(mutex_);
  auto node = resources_.extract(rid);
  return node.empty() ? nullptr : std::move(node.mapped());
}

// Of two threads closing the same id, only one gets the resource from take; the other sees null
// and returns false, so close() does not run twice for one entry.
bool ResourceTable::close(std::uint32_t rid) {
  auto resource = take(rid);
  if (!resource) return false;
  resource->close();
  return true;
}

void ResourceTable::clear() {
  std::map<std::uint32_t, std::shared_ptr<Resource>> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(resources_);
  }
  for (auto& [id, resource] : taken) resource->close();
}

std::size_t ResourceTable::size() const {
  std::lock_guard lock(mutex_);
  return resources_.size();
}

base::Status close_resource(std::uint32_t rid, ResourceTable& webview, ResourceTable& window,
                            ResourceTable& app) {
  for (ResourceTable* table : {&webview, &window, &app}) {
    if (table->close(rid)) return {};
  }
  return base::make_error(invalid_resource_message(rid));
}

// ids_ is declared before app_, so it is already set when the application's table copies it.
ResourceTables::ResourceTables(ResourceTable::IdSource ids)
    : ids_(std::move(ids)), app_(std::make_shared<ResourceTable>(ids_)) {}

std::shared_ptr<ResourceTable> ResourceTables::table_for(ByLabel& tables, std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = tables.find(label);
  if (it == tables.end()) {
    it = tables.emplace(std::string(label), std::make_shared<ResourceTable>(ids_)).first;
  }
  return it->second;
}

std::shared_ptr<ResourceTable> ResourceTables::take(ByLabel& tables, std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = tables.find(label);
  if (it == tables.end()) return nullptr;
  auto table = std::move(it->second);
  tables.erase(it);
  return table;
}

std::shared_ptr<ResourceTable> ResourceTables::webview(std::string_view label) {
  return table_for(webviews_, label);
}

std::shared_ptr<ResourceTable> ResourceTables::window(std::string_view label) {
  return table_for(windows_, label);
}

base::Status ResourceTables::close(std::uint32_t rid, std::string_view webview,
                                   std::string_view window) {
  // The temporary pointers live until the call returns, which keeps both tables alive even if
  // another thread drops a label meanwhile.
  return close_resource(rid, *this->webview(webview), *this->window(window), *app_);
}

void ResourceTables::drop_webview(std::string_view label) {
  if (auto table = take(webviews_, label)) table->clear();
}

void ResourceTables::drop_window(std::string_view label) {
  if (auto table = take(windows_, label)) table->clear();
}

void ResourceTables::clear() {
  // Shared pointers are collected first so that mutex_ is free while resources close. The tables
  // stay in the maps, emptied, and can be used again.
  std::vector<std::shared_ptr<ResourceTable>> tables{app_};
  {
    std::lock_guard lock(mutex_);
    for (auto* by_label : {&windows_, &webviews_}) {
      for (auto& [label, table] : *by_label) tables.push_back(table);
    }
  }
  for (auto& table : tables) table->clear();
}

}  // namespace vq::bridge
