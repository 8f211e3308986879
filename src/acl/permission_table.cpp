/*
 * Decides which grants let a command run for a given window, webview and origin, and gathers the
 * scopes attached to them. Denials are tested first, then the allowed entries that fit are
 * recorded as bits in a mask. The result points into the table, so the table must outlive it
 * unchanged until the entries are copied out and their scopes merged.
 */
#include "acl/permission_table.h"

#include <fmt/format.h>

#include "base/fatal.h"

namespace vq::acl {

// A remote origin without a URL, or a remote context without a pattern, never matches.
bool ExecutionContext::matches(const CallOrigin& origin) const {
  if (is_local) return origin.is_local;
  return !origin.is_local && origin.url != nullptr && pattern && pattern->test(*origin.url);
}

// One hit in either list is enough; with both lists empty nothing matches.
bool GrantEntry::matches_labels(std::string_view window, std::string_view webview) const {
  for (const auto& p : webviews) {
    if (p.matches(webview)) return true;
  }
  for (const auto& p : windows) {
    if (p.matches(window)) return true;
  }
  return false;
}

PermissionTable::Entries PermissionTable::Access::matching() const {
  Entries out;
  if (entries == nullptr) return out;
  for (size_t i = 0; i < entries->size() && i < 64; ++i) {
    // Bit i stands for entry i, so mask 5 yields entries 0 and 2.
    if (mask & (uint64_t{1} << i)) out.push_back((*entries)[i]);
  }
  return out;
}

PermissionTable::Access PermissionTable::resolve(std::string_view command, std::string_view window,
                                                 std::string_view webview,
                                                 const CallOrigin& origin) const {
  if (auto d = denied.find(command); d != denied.end()) {
    for (const auto& entry : d->second) {
      // Labels are not consulted: a denial matching the origin refuses the command in every
      // window.
      if (entry.context.matches(origin)) return {};
    }
  }
  auto a = allowed.find(command);
  if (a == allowed.end()) return {};
  Access access{&a->second, 0};
  // A command carries one entry per execution context of each capability
  // that grants it; 64 is far beyond what a table holds.
  const size_t n = std::min<size_t>(a->second.size(), 64);
  for (size_t i = 0; i < n; ++i) {
    const GrantEntry& entry = a->second[i];
    // Labels first: a refusal by label never runs the URL pattern.
    if (entry.matches_labels(window, webview) && entry.context.matches(origin)) {
      access.mask |= uint64_t{1} << i;
    }
  }
  return access;
}

// Entries sharing a scope id append its rules again each time. An id absent from the table is
// fatal, whereas an unknown service below gets an empty scope.
Scope PermissionTable::command_scope(const Entries& matching) const {
  Scope out;
  for (const auto& entry : matching) {
    if (!entry.scope_id) continue;
    auto s = command_scopes.find(*entry.scope_id);
    if (s == command_scopes.end()) {
      base::fatal(fmt::format("missing command scope for key {}", *entry.scope_id));
    }
    out.allow.insert(out.allow.end(), s->second.allow.begin(), s->second.allow.end());
    out.deny.insert(out.deny.end(), s->second.deny.begin(), s->second.deny.end());
  }
  return out;
}

Scope PermissionTable::service_scope(std::string_view service) const {
  auto s = service_scopes.find(service);
  return s == service_scopes.end() ? Scope{} : s->second;
}

}  // namespace vq::acl
