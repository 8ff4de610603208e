// norwik/base/form.h
//
// HTML form bodies (application/x-www-form-urlencoded) as the DNSPod API takes
// them. Pure functions.
#ifndef NORWIK_NORWIK_BASE_FORM_H_
#define NORWIK_NORWIK_BASE_FORM_H_

#include <map>
#include <string>
#include <string_view>

#include "norwik/base/error.h"

namespace norwik {

// Key/value pairs; std::map keeps the keys in ascending byte order.
using Form = std::map<std::string, std::string>;

// "key=value" pairs joined by "&" in key order. Letters, digits and "-_.~"
// stand, a space becomes "+", every other byte "%XX" (upper-case hex); an
// empty value is sent as "key=".
std::string EncodeForm(const Form& form);

// One key or value as EncodeForm writes it.
std::string EscapeFormText(std::string_view text);

// The pairs of an encoded form; for a later duplicate key, the first value
// stays. A "%" not followed by two hex digits is an error.
Result<Form> DecodeForm(std::string_view body);

}  // namespace norwik

#endif  // NORWIK_NORWIK_BASE_FORM_H_
