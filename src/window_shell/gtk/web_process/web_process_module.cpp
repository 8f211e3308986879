// The program's module in the engine's web processes. It gives the top frame
// of every page one function through which the page posts script messages to
// the program, and sends each message together with the URL of the document
// that posted it.
//
// Why here: the program's own message signal does not say which document sent
// a message, and the view's address changes to the target of a navigation
// while the old document still runs (and, across sites, runs in another
// process whose messages interleave with the new one's). Page scripts cannot
// reach what this module reads: the URL a document was created with is taken
// when the engine makes the document's global object, before any of its
// scripts run, and each function is bound to that one document.

#include <webkit2/webkit-web-extension.h>

#include <string>

#include "window_shell/gtk/glib_ptr.h"
#include "window_shell/gtk/jsc_text.h"
#include "window_shell/gtk/web_process/posted_message.h"
#include "window_shell/gtk/web_process/sender_origin.h"
#include "window_shell/web_content.h"

namespace {

using vq::window_shell::gtk::GPtr;
using vq::window_shell::gtk::web_process::kPostedMessageName;
using vq::window_shell::gtk::web_process::same_document_origin;

WebKitWebExtension* g_extension = nullptr;

// One per document: the page and the frame it lives in, and the URL it was
// created with.
struct Document {
  guint64 page_id = 0;
  GPtr<WebKitFrame> frame;
  std::string url;
};

void delete_document(gpointer data) {
  delete static_cast<Document*>(data);
}

// The sender's URL, or empty when it cannot be established. The frame's URL
// is the committed document's (pushState may have changed its path, never
// its origin); a document that is no longer the frame's, or not yet, sees a
// frame URL of another origin and is named nobody.
std::string sender_url(const Document& document) {
  const char* now = webkit_frame_get_uri(document.frame.get());
  if (now == nullptr || !same_document_origin(document.url, now)) return {};
  return now;
}

void on_post(const char* handler, JSCValue* body, gpointer data) {
  const auto* document = static_cast<const Document*>(data);
  WebKitWebPage* page = webkit_web_extension_get_page(g_extension, document->page_id);
  if (page == nullptr || handler == nullptr || body == nullptr) return;
  const std::string text = vq::window_shell::gtk::script_message_text(body);
  const std::string sender = sender_url(*document);
  GVariant* bytes =
      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, text.data(), text.size(), sizeof(char));
  GVariant* parameters = g_variant_new("(s@ays)", handler, bytes, sender.c_str());
  // Floating references: the message takes the parameters, the call the message.
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(kPostedMessageName, parameters), nullptr, nullptr, nullptr);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
  // Embedded frames get no bridge.
  if (!webkit_frame_is_main_frame(frame)) return;
  const char* uri = webkit_frame_get_uri(frame);
  auto* document =
      new Document{webkit_web_page_get_id(page), GPtr<WebKitFrame>::ref(frame), uri ? uri : ""};
  const std::string name(vq::window_shell::kPostMessageFunction);
  auto context =
      GPtr<JSCContext>::adopt(webkit_frame_get_js_context_for_script_world(frame, world));
  auto function = GPtr<JSCValue>::adopt(
      jsc_value_new_function(context.get(), name.c_str(), G_CALLBACK(on_post), document,
                             delete_document, G_TYPE_NONE, 2, G_TYPE_STRING, JSC_TYPE_VALUE));
  auto global = GPtr<JSCValue>::adopt(jsc_context_get_global_object(context.get()));
  jsc_value_object_define_property_data(global.get(), name.c_str(), JSC_VALUE_PROPERTY_CONFIGURABLE,
                                        function.get());
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_extension = extension;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
