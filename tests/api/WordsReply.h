#pragma once

// A reply of the service with ordinary words, a date, a model, an address and flags below its
// hidden keys, besides a password's path and a number under a hidden name.
inline constexpr const char* kWordsReply =
    R"({"data":{"token":{"token_type":"Bearer","uid_token":10086123,"status":"online"},)"
    R"("sign":{"status":"success","date":"20261213"},"phone":{"ip":"10.0.0.12",)"
    R"("model":"Pixel 7","status":"running"},"list":[{"name":"password",)"
    R"("value":"default"}],"ak":"upload","pwd":"/home/xiaoming",)"
    R"("signature":"undefined"}})";
