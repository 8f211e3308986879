#pragma once
// Loopback ports for tests' local servers.

namespace vq::test {

// A loopback port nobody listens on right now (bound, then released).
int free_port();

}  // namespace vq::test
