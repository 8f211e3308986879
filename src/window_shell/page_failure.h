#pragma once
// How a web view's page can fail to arrive or go away, in the shell's own
// terms: the backend translates its engine's errors into these, and the
// recovery rules (page_recovery.h) decide what each one means for the user.
// Plain values, no platform types.

#include <string>
#include <string_view>

namespace vq::window_shell {

// Why the top frame's load failed.
enum class LoadError {
  kHostNotFound,       // the name did not resolve (DNS)
  kConnectionRefused,  // nothing listens at the address
  kConnectionReset,    // the connection broke before an answer came
  kTimedOut,           // no answer in time
  kNoRoute,            // the network or the host is unreachable
  kCertificate,        // the server's certificate was refused
  kCancelled,          // another load or the navigation policy replaced it
  kOther,              // anything else the engine reports
};

// What was wrong with a refused certificate; a set of these bits.
enum CertificateProblem : unsigned {
  kCertificateUnknownIssuer = 1u << 0,
  kCertificateBadIdentity = 1u << 1,
  kCertificateNotActivated = 1u << 2,
  kCertificateExpired = 1u << 3,
  kCertificateRevoked = 1u << 4,
  kCertificateInsecure = 1u << 5,
  kCertificateGenericError = 1u << 6,
};

struct LoadFailure {
  LoadError error = LoadError::kOther;
  unsigned certificate_problems = 0;  // CertificateProblem bits, for kCertificate
  std::string engine_message;         // the engine's own text, may be empty
};

// Why the process that ran a web view's page ended.
enum class WebProcessEnd {
  kCrashed,      // crashed or was killed from outside
  kOutOfMemory,  // the engine ended it for using too much memory
  kRequested,    // the program asked for it
};

// Failures that say the network or the server's host cannot be reached (no
// route, DNS, refused, reset, timeout): worth retrying by themselves.
bool is_network_failure(LoadError error);

// One sentence for the user on what failed, e.g. "The connection was
// refused."
std::string_view describe_load_error(LoadError error);

// One sentence on what is wrong with a certificate, naming every problem in
// `problems` ("The server's certificate is not trusted: ...").
std::string describe_certificate_problems(unsigned problems);

}  // namespace vq::window_shell
