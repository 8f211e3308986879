#pragma once
// What the program's web-process module and the window glue agree on: the
// user message that carries a page's script message to the program together
// with the URL of the document that posted it.

namespace vq::window_shell::gtk::web_process {

// Versioned: after a self-update, web processes started by the old program
// load the new module; a message the program does not know is dropped.
inline constexpr char kPostedMessageName[] = "vq-posted-message-1";

// (handler name, message body as UTF-8 bytes, sender URL; empty when unknown)
inline constexpr char kPostedMessageType[] = "(says)";

// The folder beside the program's module that holds the web-process module
// (the engine loads every module in it).
inline constexpr char kWebProcessFolder[] = "web-process";

}  // namespace vq::window_shell::gtk::web_process
