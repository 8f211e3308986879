/*
 * Translates GLib errors of failed page loads, and GIO's certificate flags, into the shell's own
 * failure values. load_failure_from branches on the error's domain before it looks at the code,
 * because code numbers are only unique within one domain. io_error and webkit_error then map the
 * codes of their domains, with kOther for what they don't recognise.
 */
#include "window_shell/gtk/gtk_load_error.h"

#include <webkit2/webkit2.h>

namespace vq::window_shell::gtk {

namespace {

LoadError io_error(int code) {
  switch (code) {
    case G_IO_ERROR_HOST_NOT_FOUND:
      return LoadError::kHostNotFound;
    case G_IO_ERROR_CONNECTION_REFUSED:
      return LoadError::kConnectionRefused;
    case G_IO_ERROR_CONNECTION_CLOSED:  // also G_IO_ERROR_BROKEN_PIPE
    case G_IO_ERROR_NOT_CONNECTED:
      return LoadError::kConnectionReset;
    case G_IO_ERROR_TIMED_OUT:
      return LoadError::kTimedOut;
    case G_IO_ERROR_NETWORK_UNREACHABLE:
    case G_IO_ERROR_HOST_UNREACHABLE:
      return LoadError::kNoRoute;
    case G_IO_ERROR_CANCELLED:
      return LoadError::kCancelled;
    default:
      return LoadError::kOther;
  }
}

LoadError webkit_error(GQuark domain, int code) {
  if (domain == WEBKIT_NETWORK_ERROR) {
    return code == WEBKIT_NETWORK_ERROR_CANCELLED ? LoadError::kCancelled : LoadError::kOther;
  }
  // A navigation the policy stopped, a download, a plug-in: nothing failed.
  if (domain == WEBKIT_POLICY_ERROR || domain == WEBKIT_DOWNLOAD_ERROR ||
      domain == WEBKIT_PLUGIN_ERROR) {
    // In the policy domain only this code counts as cancelled. For downloads and plug-ins the
    // number is not consulted, as it belongs to another enumeration.
    return code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE ||
                   domain != WEBKIT_POLICY_ERROR
               ? LoadError::kCancelled
               : LoadError::kOther;
  }
  return LoadError::kOther;
}

}  // namespace

LoadFailure load_failure_from(const GError* error) {
  LoadFailure failure;
  // Without an error the caller gets the failure as default-constructed.
  if (error == nullptr) return failure;
  if (error->message != nullptr) failure.engine_message = error->message;
  if (error->domain == G_IO_ERROR) {
    failure.error = io_error(error->code);
  } else if (error->domain == G_RESOLVER_ERROR) {
    failure.error = LoadError::kHostNotFound;
  } else if (error->domain == G_TLS_ERROR) {
    failure.error = LoadError::kCertificate;
    // A TLS error carries no certificate flags, so the generic bit stands in.
    // GtkNativeWindow::on_load_failed replaces it with the recorded problems when it has them for
    // the same address.
    failure.certificate_problems = kCertificateGenericError;
  } else {
    failure.error = webkit_error(error->domain, error->code);
  }
  return failure;
}

unsigned certificate_problems_from(GTlsCertificateFlags flags) {
  unsigned problems = 0;
  if (flags & G_TLS_CERTIFICATE_UNKNOWN_CA) problems |= kCertificateUnknownIssuer;
  if (flags & G_TLS_CERTIFICATE_BAD_IDENTITY) problems |= kCertificateBadIdentity;
  if (flags & G_TLS_CERTIFICATE_NOT_ACTIVATED) problems |= kCertificateNotActivated;
  if (flags & G_TLS_CERTIFICATE_EXPIRED) problems |= kCertificateExpired;
  if (flags & G_TLS_CERTIFICATE_REVOKED) problems |= kCertificateRevoked;
  if (flags & G_TLS_CERTIFICATE_INSECURE) problems |= kCertificateInsecure;
  if (flags & G_TLS_CERTIFICATE_GENERIC_ERROR) problems |= kCertificateGenericError;
  // The result is never zero: flags without a bit listed above still come out as the generic
  // problem.
  if (problems == 0) problems = kCertificateGenericError;
  return problems;
}

}  // namespace vq::window_shell::gtk
