// norwik/providers/alidns/signature.h
//
// Alibaba Cloud's RPC request signature, version 1.0, as AliDNS takes it:
// every parameter but Signature sorted by name in byte order, each name and
// value percent-encoded as RFC 3986 writes it and joined "k=v&k=v"; the
// string to sign is METHOD + "&%2F&" + that text percent-encoded once more;
// the signature is the Base64 of its HMAC-SHA1 under the AccessKey secret
// followed by "&". And the two common parameters that change with every
// request: the UTC timestamp and the nonce. Pure but for the nonce's random
// bytes; safe on any thread.
#ifndef NORWIK_NORWIK_PROVIDERS_ALIDNS_SIGNATURE_H_
#define NORWIK_NORWIK_PROVIDERS_ALIDNS_SIGNATURE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "norwik/base/error.h"
#include "norwik/base/form.h"

namespace norwik {

// `text` percent-encoded as RFC 3986 has it: A-Z, a-z, 0-9 and "-_.~"
// stand, every other byte is "%XX" in upper-case hex (a space "%20", "*"
// "%2A").
std::string AliPercentEncode(std::string_view text);

// The canonicalized query: `params` (sorted by name, as Form keeps them),
// each name and value percent-encoded, joined "k=v&k=v". The body of a
// request is this text too.
std::string AliCanonicalQuery(const Form& params);

// METHOD&%2F&percentEncode(AliCanonicalQuery(params)).
std::string AliStringToSign(std::string_view method, const Form& params);

// Base64(HMAC-SHA1(secret + "&", AliStringToSign(method, params))); `params`
// must not hold Signature.
std::string AliSignature(std::string_view method, const Form& params, std::string_view secret);

// "YYYY-MM-DDThh:mm:ssZ", the UTC time of `unixSeconds`.
std::string AliTimestamp(int64_t unixSeconds);

// A fresh SignatureNonce: 16 random bytes from libcrypto as a UUID
// ("xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx"); fails "no random bytes for the
// request's nonce" when libcrypto has none to give.
Result<std::string> AliNonce();

}  // namespace norwik

#endif  // NORWIK_NORWIK_PROVIDERS_ALIDNS_SIGNATURE_H_
