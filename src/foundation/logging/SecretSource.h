#pragma once

#include <cstdint>

// Where a secret came from: the client's own (its sign-in record, its encrypted store, a device's
// credentials, the upload's) or received (the page's messages and protected values, the service's
// replies, cookies, settings).
enum class SecretSource : std::uint8_t { received, own };
