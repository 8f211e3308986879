#pragma once
// The per-process invoke key: proves that a call comes from a frame into
// which the program injected its scripts. 16 bytes from the operating
// system's random source, Z85-encoded (20 characters); never stored.

#include <string>
#include <string_view>

#include "base/result.h"

namespace vq::bridge {

// Fails only when the random source fails ("failed to get random bytes"),
// which is fatal for the caller.
base::Result<std::string> generate_invoke_key();

// Compares in time that depends only on the expected key's length.
bool invoke_key_matches(std::string_view expected, std::string_view received);

// The standard-error line for a mismatch, without a line break. It never
// holds the expected key (a log would keep the secret in the clear), and the
// received text is written as a JSON string, cut to 128 bytes, so a page
// cannot forge log lines or send terminal escapes.
std::string invoke_key_mismatch_line(std::string_view received);

}  // namespace vq::bridge
