// Which document URLs count as one origin for naming the sender of a script
// message: a wrong "yes" would let a document speak with another's address.

#include "window_shell/gtk/web_process/sender_origin.h"

#include <gtest/gtest.h>

namespace vq::window_shell::gtk::web_process {
namespace {

TEST(SameDocumentOrigin, SchemeAndAuthorityAsWritten) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"http://localhost:3000/", "http://localhost:3000/x?q#f", true},
      {"https://velquin.app/a", "https://velquin.app", true},
      {"http://localhost:3001/", "http://localhost:3000/x", false},
      {"http://localhost:3000/", "https://localhost:3000/", false},
      {"http://127.0.0.1:3000/", "http://localhost:3000/", false},
      {"http://localhost:3000/", "http://localhost:30000/", false},
      {"http://user@localhost:3000/", "http://localhost:3000/", false},
      {"quarn://localhost/x", "quarn://localhost/y", true},
      {"http://localhost:3000/", "quarn://localhost/", false},
      {"file:///home/a.html", "file:///home/b.html", true},
      // Without an authority nothing is one origin, not even the same text.
      {"about:blank", "about:blank", false},
      {"data:text/html,x", "data:text/html,x", false},
      {"http://localhost:3000/", "about:blank", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(window_shell::gtk::web_process::same_document_origin(c.a, c.b), c.same);
    EXPECT_EQ(window_shell::gtk::web_process::same_document_origin(c.b, c.a), c.same);
  }
}

}  // namespace
}  // namespace vq::window_shell::gtk::web_process
