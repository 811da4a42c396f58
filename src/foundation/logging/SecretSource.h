#pragma once

#include <cstdint>

// Where a secret came from, each with a share of its own, in the order of their rank: received
// (the page's messages and protected values, the service's replies, cookies, settings), a device's
// credentials as the page opens it, and the client's own (its sign-in record, its encrypted store,
// the upload credentials). A value from two is kept by the higher.
enum class SecretSource : std::uint8_t { received, device, own };
