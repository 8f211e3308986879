/*
 * Sorts load errors into network failures and the rest, and turns errors and certificate problem
 * bits into sentences for the user. The functions keep no state. PageRecovery uses the sorting to
 * choose between its own retry page and leaving the failure to the engine.
 */
#include "window_shell/page_failure.h"

#include <utility>
#include <vector>

namespace vq::window_shell {

bool is_network_failure(LoadError error) {
  switch (error) {
    case LoadError::kHostNotFound:
    case LoadError::kConnectionRefused:
    case LoadError::kConnectionReset:
    case LoadError::kTimedOut:
    case LoadError::kNoRoute:
      return true;
    case LoadError::kCertificate:
    case LoadError::kCancelled:
    case LoadError::kOther:
      return false;
  }
  // Reached only by a value outside the enumerators, which then counts as no network failure.
  return false;
}

std::string_view describe_load_error(LoadError error) {
  switch (error) {
    case LoadError::kHostNotFound:
      return "The server's name could not be found.";
    case LoadError::kConnectionRefused:
      return "The connection was refused.";
    case LoadError::kConnectionReset:
      return "The connection was interrupted.";
    case LoadError::kTimedOut:
      return "The server took too long to answer.";
    case LoadError::kNoRoute:
      return "There is no network route to the server.";
    case LoadError::kCertificate:
      return "The server's certificate is not trusted.";
    case LoadError::kCancelled:
      return "The load was cancelled.";
    case LoadError::kOther:
      // Leaves the switch to share the general sentence below with values outside the enumerators.
      break;
  }
  return "The page could not be loaded.";
}

std::string describe_certificate_problems(unsigned problems) {
  // The order of this table is the order in which the problems appear in the sentence.
  static const std::pair<unsigned, const char*> kTexts[] = {
      {kCertificateUnknownIssuer, "it is not signed by an authority this computer trusts"},
      {kCertificateBadIdentity, "it was not issued for this server's name"},
      {kCertificateNotActivated, "it is not valid yet"},
      {kCertificateExpired, "it has expired"},
      {kCertificateRevoked, "it has been revoked"},
      {kCertificateInsecure, "it uses an insecure algorithm"},
      {kCertificateGenericError, "it could not be checked"},
  };
  std::vector<const char*> named;
  for (const auto& [bit, text] : kTexts) {
    if ((problems & bit) != 0) named.push_back(text);
  }
  // Zero, or only bits missing from the table, gives the same sentence as describe_load_error for
  // kCertificate.
  if (named.empty()) return "The server's certificate is not trusted.";
  std::string out = "The server's certificate is not trusted: ";
  for (std::size_t i = 0; i < named.size(); ++i) {
    // The last of several problems is joined with " and ", earlier ones with commas: bits 8 and 16
    // give "it has expired and it has been revoked".
    if (i > 0) out += i + 1 == named.size() ? " and " : ", ";
    out += named[i];
  }
  out += ".";
  return out;
}

}  // namespace vq::window_shell
